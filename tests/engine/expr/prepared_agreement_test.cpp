// One table of expressions evaluated twice over the same records: as verified, and prepared as a
// filter or WHERE clause is (constants folded, LIKE prefixes made partial comparisons). The two
// must give the same value, or the same kind of error, for every record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/filter_preparation.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

using test::NamedRecord;

// A NULL record, then two with values chosen to meet the edges: a text with a wildcard sign in it,
// an integer beyond 16 bits, a zero divisor.
std::vector<NamedRecord> Records() {
  return {
      {},
      {{"Name", "Smith"}, {"Qty", "5"}, {"Small", "2"}, {"Active", "1"}, {"Price", "2.5"}},
      {{"Name", "ab%c"}, {"Qty", "65536"}, {"Small", "0"}, {"Active", "0"}, {"Price", "-1"}},
  };
}

TEST(PreparedAgreement, PreparedAndUnpreparedTreesGiveTheSameValues) {
  const char* const expressions[] = {
      // LIKE, its prepared prefixes and the pattern that matches everything.
      "Name LIKE '%'",
      "Name LIKE '%%'",
      "Name NOT LIKE '%'",
      "'' LIKE '%'",
      "'' NOT LIKE '%'",
      "Name LIKE 'Smi%'",
      "Name NOT LIKE 'Smi%'",
      "Name LIKE 'S_i%'",
      "Name LIKE '%th'",
      "Name LIKE 'ab\\%%' ESCAPE '\\'",
      "Name LIKE ''",
      "UPPER(Name) LIKE UPPER('smi%')",
      "Name LIKE '%%' ESCAPE '%'",
      "REPEAT(Name FOR 2147483647) LIKE '%'",
      // Comparisons whose constant meets a column of another type.
      "Qty = TRUE",
      "Qty <> TRUE",
      "Qty = FALSE",
      "Active = 5",
      "Qty IN (TRUE, 7)",
      "Small = 100000",
      "Small < 100000",
      "Qty > 1 + 2",
      "Qty = 1 / 0",
      "-(2) < Qty",
      "Qty BETWEEN 2.5 AND 7.5",
      "Price > 1 + 1.5",
      "Name = 'Smith'",
      "Name IN ('Smith', 'x')",
      // CASE, IF, IFNULL, COALESCE and NULLIF.
      "CASE WHEN FALSE THEN 1 ELSE 99999 END",
      "CASE WHEN Qty > 1 THEN 'a' ELSE 'b' END = 'a'",
      "CASE WHEN 65536 THEN 'a' ELSE 'b' END",
      "CASE WHEN Qty THEN 'a' ELSE 'b' END",
      "CASE WHEN MOD(Qty, Small) THEN 'a' ELSE 'b' END",
      "CASE Qty WHEN 5 THEN 'five' END",
      "IF(Qty > 2 THEN Name ELSE 'none')",
      "IF(Active THEN 1 ELSE 2)",
      "IF(Qty THEN 1 ELSE 2)",
      "COALESCE(Qty, 7)",
      "COALESCE(Qty, SQRT(-5))",
      "COALESCE(NULL, 2 + 3) = Qty",
      "IFNULL(Name THEN 'none' ELSE Name)",
      "NULLIF(Qty, 5)",
      "IF(Qty > 0 THEN 1 ELSE SQRT(-1))",
      // String functions, their sizes and their NULLs.
      "UPPER(Name) = 'SMITH'",
      "LENGTH(REPLACE('a' WITH 'bbb' IN Name))",
      "COALESCE(REPLACE('a' WITH 'bbb' IN 'a'), 'x')",
      "SUBSTRING(Name FROM 2 FOR 3)",
      "TRIM(BOTH 'S' FROM Name)",
      "REPEAT(Name FOR 2) + 'x'",
      "CONCAT(Name WITH 'x')",
      "LEFT(Name FOR 2) = 'Sm'",
      "POS('i' IN Name)",
      "LENGTH(Name) > 3",
      "LENGTH(COALESCE(REPEAT(Name FOR 20000), 'x'))",
      // NULLs.
      "Qty IS NULL",
      "Name IS NOT NULL",
      "NOT Active",
      "Qty + NULL IS NULL",
      "Name = NULL",
      "Name <> NULL",
      "Name > NULL",
      "'z' > NULL + NULL",
      "Qty < NULL",
      "Name >= RIGHT(NULL FOR 3)",
      "Qty > 1 AND Name LIKE 'S%'",
      "Qty > 1 OR Name LIKE '%'",
      // Operator chains: the constant part below the column is folded in one piece.
      "1 + 2 + Qty + 3 = 11",
      "Qty * 2 - 1 - Small > 7",
      "1 - 2 - 3 + Qty",
      "Name + 'x' + 'y' = 'Smithxy'",
      "(Qty > 1) = TRUE",
  };
  for (const char* text : expressions) {
    TExpTokenPtr plain = test::VerifiedExpression(text);
    TExpTokenPtr source = test::VerifiedExpression(text);
    TExpTokenPtr prepared;
    try {
      prepared = PrepareFilterExpression(*source, nullptr, nullptr, 0, false, true);
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << " does not prepare: " << e.what();
      continue;
    }
    ASSERT_NE(prepared, nullptr) << text;
    int row = 0;
    for (const NamedRecord& record : Records()) {
      test::FieldValues fields = test::RecordValues(record);
      EXPECT_EQ(test::EvaluationOutcome(*prepared, fields), test::EvaluationOutcome(*plain, fields))
          << text << ", record " << row;
      ++row;
    }
  }
}

}  // namespace
}  // namespace qdb

// The LIKE terms of a WHERE asked of each row a walk reads are answered from the record's text
// with the pattern read once; the rows must stay those the evaluator keeps (the same term behind
// a NOT NOT, which the walk leaves to it): every pattern form, escapes, NOT LIKE, UPPER, NULL and
// empty texts, a text that fills its column and a NULL whose bytes were not cleared.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

class RowLikeTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    const std::vector<TCell> names = {std::string("a floresta"),
                                      std::string("FLORESTA umida"),
                                      std::string("reacao"),
                                      TCell{},
                                      std::string("a_b%c"),
                                      std::string("flor"),
                                      std::string("florestas"),
                                      std::string("x"),
                                      std::string("abab"),
                                      std::string("zzzz"),
                                      TCell{}};
    std::vector<TRow> rows;
    for (size_t i = 0; i < names.size(); ++i)
      rows.push_back({static_cast<int32_t>(i + 1), names[i], static_cast<int32_t>(i)});
    MakeTable("exemplar", {.Fields = {Column("codigo", kTypeInteger),
                                      Column("nome", kTypeString, 10), Column("ano", kTypeInteger)},
                           .Primary = {.Fields = {1}},
                           .Rows = rows,
                           .Patch = [](size_t row, TDataCursor& cursor, uint8_t* record) {
                             const TFieldDefinition& name = *cursor.GetPhysicalFieldDefinition(2);
                             // Row 10 fills its column to the last byte (the next byte, the year's
                             // null byte, is 1); row 11 is NULL over the bytes of a text.
                             if (row == 9)
                               std::memset(record + name.Offset + 1, 'z', name.DataSize);
                             if (row == 10) std::memcpy(record + name.Offset + 1, "a floresta", 10);
                           }});
  }

  std::vector<int32_t> Codes(const std::string& where) {
    TQueryStatement& statement =
        Prepare("SELECT codigo FROM exemplar WHERE " + where + " ORDER BY codigo");
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan);
    std::vector<int32_t> codes =
        result != nullptr ? IntegerColumn(*result, 1) : std::vector<int32_t>{};
    directory_->FreeQueryStatement(&statement);
    return codes;
  }
};

TEST_F(RowLikeTest, AnswersAsTheEvaluator) {
  const std::vector<std::string> terms = {"nome LIKE '%floresta%'",
                                          "UPPER(nome) LIKE '%FLORESTA%'",
                                          "nome LIKE 'flor%'",
                                          "UPPER(nome) LIKE 'FLOR%'",
                                          "nome LIKE 'flor'",
                                          "UPPER(nome) LIKE 'X'",
                                          "nome LIKE '%'",
                                          "UPPER(nome) LIKE '%%'",
                                          "nome NOT LIKE '%floresta%'",
                                          "UPPER(nome) NOT LIKE '%A%'",
                                          "nome LIKE '%bab%'",
                                          "nome LIKE 'a!_b%' ESCAPE '!'",
                                          "nome LIKE '%!%c' ESCAPE '!'",
                                          "nome LIKE '_lor%'",
                                          "nome LIKE '%a%b%'",
                                          "nome LIKE '%z\x01%'",
                                          "nome LIKE '%zz'",
                                          "UPPER(nome) LIKE '%Z\x01'"};
  for (const std::string& term : terms) {
    SCOPED_TRACE(term);
    const std::vector<int32_t> read = Codes(term + " AND ano >= 0");
    EXPECT_EQ(read, Codes("NOT (NOT (" + term + ")) AND ano >= 0"));
  }
  EXPECT_EQ(Codes("UPPER(nome) LIKE '%FLORESTA%' AND ano >= 0"), (std::vector<int32_t>{1, 2, 7}));
  EXPECT_EQ(Codes("nome LIKE '%zz' AND ano >= 0"), (std::vector<int32_t>{10}));
}

// A WHERE made only of LIKE and null tests of the walked table is answered from each record's
// bytes as the walk asks it: the same rows as the evaluator's, alone and beside null tests.
TEST_F(RowLikeTest, ConditionsOfLikeAndNullTestsAloneAnswerAsTheEvaluator) {
  const std::vector<std::string> terms = {"nome LIKE '%floresta%'",
                                          "UPPER(nome) LIKE '%FLORESTA%'",
                                          "nome LIKE 'flor%'",
                                          "nome LIKE 'flor'",
                                          "nome LIKE '%'",
                                          "nome NOT LIKE '%floresta%'",
                                          "UPPER(nome) NOT LIKE '%A%'",
                                          "nome NOT LIKE '%'",
                                          "nome LIKE 'a!_b%' ESCAPE '!'",
                                          "nome LIKE '_lor%'",
                                          "nome LIKE '%zz'",
                                          "nome LIKE ''"};
  const std::vector<std::string> besides = {"", " AND nome IS NOT NULL", " AND nome IS NULL",
                                            " AND ano IS NOT NULL AND nome <> NULL"};
  for (const std::string& term : terms)
    for (const std::string& beside : besides) {
      SCOPED_TRACE(term + beside);
      EXPECT_EQ(Codes(term + beside), Codes("NOT (NOT (" + term + "))" + beside));
    }
  EXPECT_EQ(Codes("UPPER(nome) LIKE '%FLORESTA%' AND nome IS NOT NULL"),
            (std::vector<int32_t>{1, 2, 7}));
  EXPECT_EQ(Codes("nome NOT LIKE '%'"), (std::vector<int32_t>{}));
}

// One preparation run with one pattern after another, canned and live: each run reads its own.
TEST_F(RowLikeTest, EachRunReadsItsOwnPattern) {
  const std::vector<std::string> patterns = {"%flor%", "flor%", "%bab%", "x", "%", "%FLOR%"};
  for (const bool live : {false, true}) {
    TQueryStatement& statement =
        Prepare("SELECT codigo FROM exemplar WHERE nome LIKE ? AND ano >= 0 ORDER BY codigo", live);
    for (const std::string& pattern : patterns) {
      SCOPED_TRACE(pattern + (live ? " live" : " canned"));
      TFieldDefinition definition = Column("p", kTypeString, 10);
      SetFieldDataSize(definition);
      std::vector<uint8_t> record(1 + definition.DataSize, 0);
      record[0] = 1;
      std::memcpy(record.data() + 1, pattern.data(), pattern.size());
      const TFieldDefinition* definitions[] = {&definition};
      statement.SetStatementParameters({definitions, record});
      TDataCursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, {}, false, plan);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(IntegerColumn(*result, 1), Codes("nome LIKE '" + pattern + "' AND ano >= 0"));
    }
    directory_->FreeQueryStatement(&statement);
  }
}

}  // namespace
}  // namespace qdb::sql_testing

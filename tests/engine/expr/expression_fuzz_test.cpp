// Expression text through parse, verify, evaluate and prepare, fuzzed with a fixed seed.
//
// Texts come from a small grammar of the dialect, with sizes, counts and divisors picked near the
// edges, and some are then damaged a character at a time. Each must end in a value or the
// engine's error (or the platform's floating-point error of SQRT and its kin), never a crash,
// a hang or a buffer beyond the ceiling of computed values; and the prepared tree must give what
// the verified tree gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/expr/filter_preparation.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

class TExpressionGenerator {
 public:
  explicit TExpressionGenerator(uint32_t seed) : random_(seed) {}

  std::string Condition() { return Boolean(4); }

  // Deletes, doubles or replaces a character here and there.
  std::string Damage(std::string text) {
    static const char kCharacters[] = "()',+-*/=<>%_ \\0aZ.";
    const int changes = 1 + Pick(3);
    for (int i = 0; i < changes && !text.empty(); ++i) {
      const size_t at = Pick(static_cast<int>(text.size()));
      switch (Pick(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, text[at]);
          break;
        default:
          text[at] = kCharacters[Pick(sizeof kCharacters - 1)];
          break;
      }
    }
    return text;
  }

  int Pick(int count) { return static_cast<int>(random_() % static_cast<uint32_t>(count)); }

 private:
  template <size_t N>
  const char* OneOf(const char* const (&choices)[N]) {
    return choices[Pick(static_cast<int>(N))];
  }

  std::string Count() {
    static const char* const kCounts[] = {"0",     "1",     "2",          "-1",        "3",
                                          "40000", "65536", "2000000000", "2147483647"};
    return OneOf(kCounts);
  }

  std::string Text(int depth) {
    static const char* const kLeaves[] = {"'abc'", "''", "'a%b'", "'x'", "Name", "Code", "NULL"};
    if (depth <= 0) return OneOf(kLeaves);
    const int d = depth - 1;
    switch (Pick(16)) {
      case 0:
        return std::string(Pick(2) ? "UPPER(" : "LOWER(") + Text(d) + ")";
      case 1:
        return "SUBSTRING(" + Text(d) + " FROM " + Integer(d) + " FOR " + Integer(d) + ")";
      case 2:
        return std::string(Pick(2) ? "LEFT(" : "RIGHT(") + Text(d) + " FOR " + Count() + ")";
      case 3:
        return "REPEAT(" + Text(d) + " FOR " + (Pick(2) ? Count() : Integer(d)) + ")";
      case 4:
        return "REPLACE(" + Text(d) + " WITH " + Text(d) + " IN " + Text(d) + ")";
      case 5:
        return "TRIM(BOTH 'a' FROM " + Text(d) + ")";
      case 6:
        return "CONCAT(" + Text(d) + " WITH " + Text(d) + ")";
      case 7:
        return Text(d) + " + " + Text(d);
      case 8:
        return "IF(" + Boolean(d) + " THEN " + Text(d) + " ELSE " + Text(d) + ")";
      case 9:
        return "COALESCE(" + Text(d) + ", " + Text(d) + ", 'z')";
      case 10:
        return "CASE WHEN " + Boolean(d) + " THEN " + Text(d) + " WHEN " + Boolean(d) + " THEN " +
               Text(d) + " ELSE " + Text(d) + " END";
      case 11:
        return "CAST(" + Integer(d) + " AS VARCHAR(" + std::to_string(1 + Pick(40)) + "))";
      case 12:
        return "IFNULL(" + Text(d) + " THEN 'n' ELSE " + Text(d) + ")";
      default:
        return "(" + Text(d) + ")";
    }
  }

  std::string Integer(int depth) {
    static const char* const kLeaves[] = {"Qty", "Small", "Big",   "Wrd",       "0",
                                          "7",   "-3",    "65536", "2147483647"};
    if (depth <= 0) return Pick(3) ? OneOf(kLeaves) : Count();
    const int d = depth - 1;
    switch (Pick(12)) {
      case 0:
        return "LENGTH(" + Text(d) + ")";
      case 1:
        return "POS(" + Text(d) + " IN " + Text(d) + ")";
      case 2:
        return Integer(d) + " " + OneOf({"+", "-", "*"}) + " " + Integer(d);
      case 3:
        return "MOD(" + Integer(d) + ", " + Integer(d) + ")";
      case 4:
        return "ABS(" + Integer(d) + ")";
      case 5:
        return "IF(" + Boolean(d) + " THEN " + Integer(d) + " ELSE " + Integer(d) + ")";
      case 6:
        return "COALESCE(" + Integer(d) + ", " + Integer(d) + ", 1)";
      case 7:
        return "CASE " + Integer(d) + " WHEN " + Integer(d) + " THEN " + Integer(d) + " ELSE " +
               Integer(d) + " END";
      case 8:
        return "NULLIF(" + Integer(d) + ", " + Integer(d) + ")";
      case 9:
        return "-(" + Integer(d) + ")";
      case 10:
        return "OCCURS(" + Text(d) + " IN " + Text(d) + ")";
      default:
        return "(" + Integer(d) + ")";
    }
  }

  std::string Number(int depth) {
    static const char* const kLeaves[] = {"Price", "Amount", "2.5", "-1.5", "0.0"};
    if (depth <= 0) return OneOf(kLeaves);
    const int d = depth - 1;
    switch (Pick(5)) {
      case 0:
        return std::string(OneOf({"SQRT(", "LOG(", "ACOS(", "EXP(", "ROUND("})) + Number(d) + ")";
      case 1:
        return Number(d) + " " + OneOf({"+", "-", "*", "/"}) + " " + Integer(d);
      case 2:
        return "COALESCE(" + Number(d) + ", " + Number(d) + ")";
      default:
        return Integer(d);
    }
  }

  std::string Pattern() {
    static const char* const kPatterns[] = {"'%'",   "'%%'",   "'a%'", "'%b'", "'a_c'",
                                            "'Sm%'", "'a\\%'", "''",   "'_'",  "'%a%b%'"};
    return OneOf(kPatterns);
  }

  std::string Boolean(int depth) {
    static const char* const kLeaves[] = {"Active", "TRUE", "FALSE", "Qty > 1", "Name IS NULL"};
    if (depth <= 0) return OneOf(kLeaves);
    const int d = depth - 1;
    static const char* const kComparisons[] = {"=", "<>", ">", "<", ">=", "<="};
    switch (Pick(13)) {
      case 0:
        return Integer(d) + " " + OneOf(kComparisons) + " " + Integer(d);
      case 1:
        return Text(d) + " " + OneOf(kComparisons) + " " + Text(d);
      case 2:
        return Text(d) + (Pick(2) ? " LIKE " : " NOT LIKE ") + Pattern() +
               (Pick(4) == 0 ? " ESCAPE '\\'" : "");
      case 3:
        return Integer(d) + (Pick(2) ? " IN (" : " NOT IN (") + Integer(d) + ", " + Integer(d) +
               ")";
      case 4:
        return Integer(d) + " BETWEEN " + Integer(d) + " AND " + Integer(d);
      case 5:
        return Boolean(d) + (Pick(2) ? " AND " : " OR ") + Boolean(d);
      case 6:
        return "NOT (" + Boolean(d) + ")";
      case 7:
        return Text(d) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      case 8:
        return Integer(d) + " = " + OneOf({"TRUE", "FALSE"});
      case 9:
        return Number(d) + " " + OneOf(kComparisons) + " " + Number(d);
      case 10:
        return "CASE WHEN " + Boolean(d) + " THEN " + Boolean(d) + " ELSE " + Boolean(d) + " END";
      case 11:
        return "IF(" + Integer(d) + " THEN " + Boolean(d) + " ELSE " + Boolean(d) + ")";
      default:
        return "(" + Boolean(d) + ")";
    }
  }

  std::mt19937 random_;
};

// The verified tree of a text as an SQL statement's select list has it; nil when the text is
// refused with the engine's error, or leaves text over (which the statement refuses).
TExpTokenPtr ParsedAndVerified(const std::string& text) {
  try {
    TExpressionParser parser;
    parser.ErrorCode = test::kSqlError;
    parser.SetExpression(text);
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression1(test::AllOptions());
    if (parser.Token() != TExpressionParser::tkEnd) return nullptr;
    TExpressionVerifier verifier;
    verifier.ErrorCode = test::kSqlError;
    verifier.SetFieldCallback(nullptr, test::ResolveTestColumn);
    verifier.VerifyExpression(*tree, false, true);
    return tree;
  } catch (const EQDBEngineError&) {
    return nullptr;
  }
}

TEST(ExpressionFuzz, TextsGiveAValueOrTheEnginesError) {
  TExpressionGenerator generator(20261212);
  test::FieldValues records[2];
  records[1].Set("Name", test::ColumnValue("Name", "Smith"));
  records[1].Set("Code", test::ColumnValue("Code", "ab"));
  records[1].Set("Qty", test::ColumnValue("Qty", "5"));
  records[1].Set("Small", test::ColumnValue("Small", "0"));
  records[1].Set("Big", test::ColumnValue("Big", "4294967296"));
  records[1].Set("Active", test::ColumnValue("Active", "1"));
  records[1].Set("Price", test::ColumnValue("Price", "2.5"));
  int verified = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string text = generator.Condition();
    if (generator.Pick(5) == 0) text = generator.Damage(text);
    SCOPED_TRACE(text);
    TExpTokenPtr plain = ParsedAndVerified(text);
    if (plain == nullptr) continue;
    TExpTokenPtr source = ParsedAndVerified(text);
    ++verified;
    ASSERT_TRUE(test::WithinCeiling(*plain));
    // Folding may raise what a record would have skipped (a constant that fails beside AND); such
    // a condition is not prepared, and only the verified tree is run.
    TExpTokenPtr prepared;
    try {
      prepared = PrepareFilterExpression(*source, nullptr, nullptr, 0, false, true);
    } catch (const EQDBEngineError&) {
    } catch (const EMathError&) {
    }
    for (test::FieldValues& record : records) {
      const std::string expected = test::EvaluationOutcome(*plain, record);
      ASSERT_TRUE(test::WithinCeiling(*plain));
      if (prepared == nullptr) continue;
      EXPECT_EQ(test::EvaluationOutcome(*prepared, record), expected);
      ASSERT_TRUE(test::WithinCeiling(*prepared));
    }
  }
  // The grammar is meant to give mostly valid texts; a change that makes the verifier refuse
  // them all would leave nothing fuzzed.
  EXPECT_GT(verified, 400);
}

}  // namespace
}  // namespace qdb

/*
 * Checks the answers of expression trees, from NULL tests and skipped operands to collation and
 * damaged nodes. Text expressions are turned into trees and evaluated against a set of field
 * values, and the result is compared as rendered text, where "1" is True and "0" is False. A
 * column that was given no value reads as NULL, so an empty set of fields is itself a test case.
 * Compare nodes, nested queries and broken trees are put together by hand instead. Several trees
 * are evaluated repeatedly with other values, locales or operators, so a result must not linger
 * from the run before.
 */
#include "engine/expr/expression_evaluator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/code_page.h"
#include "engine/base/engine_error.h"
#include "engine/base/locale_compare.h"
#include "engine/base/locale_identifiers.h"
#include "engine/base/pattern_match.h"
#include "engine/expr/expression_sources.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

using test::ColumnValue;
using test::ValueOf;

// The first pair runs before Qty has a value and so sees a NULL. The second pair uses 0 rather
// than another number because a zero must not be mistaken for a missing value.
TEST(Evaluator, IsNullAndIsNotNull) {
  test::FieldValues fields;
  EXPECT_EQ(ValueOf("Qty IS NULL", &fields), "1");
  EXPECT_EQ(ValueOf("Qty IS NOT NULL", &fields), "0");
  fields.Set("Qty", ColumnValue("Qty", "0"));
  EXPECT_EQ(ValueOf("Qty IS NULL", &fields), "0");
  EXPECT_EQ(ValueOf("Qty IS NOT NULL", &fields), "1");
}

// Predicates answer only True or False here, never NULL. Qty and Code are not set, so a positive
// test on them is False and its negation True: Qty BETWEEN 1 AND 5 gives 0 and Qty NOT BETWEEN 1
// AND 5 gives 1. A NULL inside an IN list does match a NULL value.
TEST(Evaluator, PredicatesFollowTheNullRules) {
  test::FieldValues fields;
  fields.Set("Name", ColumnValue("Name", "abc"));
  test::ExpectValues(
      {
          {"3 IN (1, 2, 3)", "1"},
          {"4 IN (1, 2, 3)", "0"},
          {"Qty NOT IN (1, 2)", "1"},
          {"Qty IN (1, NULL)", "1"},
          {"'a' IN ('A', 'b')", "0"},
          {"Code NOT LIKE 'a%'", "1"},
          // A pattern made only of "%" matches a NULL too, as the prepared filter does.
          {"Code LIKE '%'", "1"},
          {"Name LIKE 'a_c'", "1"},
          {"Name LIKE 'A%'", "0"},
          {"Name NOT LIKE 'b%'", "1"},
          {"'a%c' LIKE 'a\\%c' ESCAPE '\\'", "1"},
          {"'abc' LIKE 'a\\%c' ESCAPE '\\'", "0"},
          {"Qty NOT BETWEEN 1 AND 5", "1"},
          {"Qty BETWEEN 1 AND 5", "0"},
          {"3 BETWEEN 1 AND 5", "1"},
          {"3 BETWEEN Qty AND 5", "0"},
          {"6 NOT BETWEEN 1 AND 5", "1"},
      },
      &fields);
}

// SQRT(-1) serves as a tripwire: it raises as soon as it is evaluated, so getting "1" proves that
// the operand was skipped. With Qty = 1 the left side decides the OR, the AND is decided by a
// False left side, and IN stops at its first match.
TEST(Evaluator, DecidedOperandsAndUnchosenBranchesAreSkipped) {
  test::FieldValues fields;
  fields.Set("Qty", ColumnValue("Qty", "1"));
  // The skipped operands would raise.
  for (const char* expression :
       {"Qty = 1 OR SQRT(-1) > 0", "NOT (Qty = 2 AND SQRT(-1) > 0)", "1 IN (Qty, SQRT(-1))",
        "IF(Qty > 0 THEN TRUE ELSE SQRT(-1) > 0)", "COALESCE(Qty, SQRT(-1)) = 1",
        "CASE WHEN Qty = 1 THEN TRUE WHEN SQRT(-1) > 0 THEN FALSE END"})
    EXPECT_EQ(ValueOf(expression, &fields), "1") << expression;
  // The counter-check: Qty = 2 is False and cannot decide the OR, so the right side must run and
  // raise. Without it, the cases above would also pass if SQRT(-1) had stopped raising.
  EXPECT_THROW(ValueOf("Qty = 2 OR SQRT(-1) > 0", &fields), EMathError);
}

// Three texts of 20 characters give 60, more than the single column holds, so a result buffer
// sized from one operand would cut the text short.
TEST(Evaluator, TextConcatenationIsSizedByTheWalk) {
  test::FieldValues fields;
  fields.Set("Name", ColumnValue("Name", "abcdefghijklmnopqrst"));
  const std::string name = "abcdefghijklmnopqrst";
  EXPECT_EQ(ValueOf("Name + Name + Name", &fields), name + name + name);
}

TEST(Evaluator, ColumnWithoutCallbackRaises) {
  TExpTokenPtr tree = test::VerifiedExpression("Qty + 1");
  try {
    // The tree is verified and valid. Only the means of reading a column is missing, so the error
    // has to come from the evaluation and name the column.
    EvaluateExpression(*tree, nullptr, nullptr, nullptr, 0);
    FAIL() << "no error";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11949);
    EXPECT_EQ(e.ErrorMessage(), "Internal error: Column \"Qty\" specified illegally");
    // Qty is the first word of the text, hence column 1. The position must survive from parsing
    // into the evaluation error.
    EXPECT_EQ(e.ErrorColumn(), 1);
  }
}

// Builds Name op pattern as a compare node. A partialLength of 0 compares whole texts, while 3
// compares only the first three characters, so "abcd" then equals "abc". The node takes ownership
// of the pattern.
TExpTokenPtr CompareToken(TExpOperator op, TExpTokenPtr pattern, int32_t partialLength,
                          bool caseInsensitive) {
  TExpTokenPtr token =
      test::Binary(op, test::Field("Name", kTypeString, 21), std::move(pattern), kTypeBoolean);
  token->TokenType = etCOMPARE;
  token->PartialLength = partialLength;
  token->CaseInsensitive = caseInsensitive;
  return token;
}

// A null value leaves Name unset, which makes it NULL rather than empty. The fields are new on
// each call, so one token can be asked about many values in turn.
std::string CompareWith(TExpToken& token, const char* value) {
  test::FieldValues fields;
  if (value != nullptr) fields.Set("Name", test::Str(value));
  return test::EvaluateText(token, &fields);
}

TEST(Evaluator, CompareTokensMatchPartiallyAndIgnoringCase) {
  TExpTokenPtr partial = CompareToken(eoEQ, test::Str("abc"), 3, false);
  EXPECT_EQ(CompareWith(*partial, "abcd"), "1");
  EXPECT_EQ(CompareWith(*partial, "abc"), "1");
  // "ab" is shorter than the three characters compared, so it does not match: a partial comparison
  // lets the value be longer than the pattern, not shorter.
  EXPECT_EQ(CompareWith(*partial, "ab"), "0");
  EXPECT_EQ(CompareWith(*partial, "ABCD"), "0");
  EXPECT_EQ(CompareWith(*partial, nullptr), "0");
  TExpTokenPtr whole = CompareToken(eoEQ, test::Str("abc"), 0, false);
  EXPECT_EQ(CompareWith(*whole, "abc"), "1");
  EXPECT_EQ(CompareWith(*whole, "abcd"), "0");
  EXPECT_EQ(CompareWith(*whole, "ab"), "0");
  TExpTokenPtr insensitive = CompareToken(eoEQ, test::Str("abc"), 3, true);
  EXPECT_EQ(CompareWith(*insensitive, "ABCD"), "1");
  TExpTokenPtr different = CompareToken(eoNE, test::Str("abc"), 3, true);
  EXPECT_EQ(CompareWith(*different, "ABCD"), "0");
  // Not-equal is the plain opposite of equal, also for NULL: a NULL value differs from "abc", so
  // the answer is True and not NULL.
  EXPECT_EQ(CompareWith(*different, nullptr), "1");
  // Against a NULL pattern only a NULL value is equal.
  TExpTokenPtr nullPattern = CompareToken(eoEQ, test::Null(), 0, false);
  EXPECT_EQ(CompareWith(*nullPattern, nullptr), "1");
  EXPECT_EQ(CompareWith(*nullPattern, "abc"), "0");
}

TEST(Evaluator, CompareTokensCollateThroughTheLocale) {
  // Brazilian Portuguese: accents are ignored, so "José" equals "Jose".
  TExpTokenPtr token = CompareToken(eoEQ, test::Str("Jos\xE9"), 0, false);
  test::FieldValues fields;
  fields.Set("Name", test::Str("Jose"));
  test::Evaluate(*token, &fields, 0x0416);
  EXPECT_EQ(test::RenderToken(*token), "1");
  // The same token is evaluated again without a locale. Now the accented byte and the plain "e"
  // differ, which also shows that the locale belongs to the run and not to the tree.
  test::Evaluate(*token, &fields, 0);
  EXPECT_EQ(test::RenderToken(*token), "0");
}

// UPPER(text) LIKE '%TEXT%' reads the text as upper-cased without making that copy: the answers
// are those of the upper-cased text asked the pattern, NULL and empty texts included, with and
// without the locale, and for patterns of other forms.
TEST(Evaluator, UpperOfATextLikeAPatternAnswersAsTheUpperCasedText) {
  // The accented literals are converted to the ANSI code page, because the engine's texts hold one
  // byte per letter. Left in UTF-8, an accented letter would take two bytes and "_" could not
  // match it as one character.
  const std::vector<std::optional<std::string>> values = {
      Utf8ToAnsi("a ação do réu"), Utf8ToAnsi("REAÇÃO"), "dacao", "x", "", std::nullopt};
  const std::vector<std::string> patterns = {
      "%ACAO%", Utf8ToAnsi("%AÇÃO%"), Utf8ToAnsi("%ação%"), "%O D%", "%X%", "%A_AO%", "A%"};
  for (const int32_t locale : {0, 0x0416}) {
    for (const std::string& pattern : patterns) {
      // Verified once per pattern and then evaluated for all the values, so anything the tree
      // keeps between runs must not depend on the previous text.
      TExpTokenPtr tree = test::VerifiedExpression("UPPER(Name) LIKE '" + pattern + "'");
      for (const std::optional<std::string>& value : values) {
        SCOPED_TRACE("locale " + std::to_string(locale) + ": '" + value.value_or("NULL") +
                     "' LIKE '" + pattern + "'");
        test::FieldValues fields;
        if (value) fields.Set("Name", ColumnValue("Name", *value));
        test::Evaluate(*tree, &fields, locale);
        // A copy is needed because the upper-casing is done in place. NULL becomes an empty text
        // here, which the expected answer below treats the same way.
        std::string upper = value.value_or("");
        TextStrUpper(locale, upper.data());  // as UPPER gives it
        // Empty and NULL texts are expected to fail without asking StrLike. That holds because
        // each pattern in the list needs at least one character; a bare "%" matches a NULL and
        // would need another expectation.
        const bool expected = !upper.empty() && StrLike(locale, upper.c_str(), pattern.c_str(), 0);
        EXPECT_EQ(test::RenderToken(*tree), expected ? "1" : "0");
      }
    }
  }
}

// Every letter of Windows-1252 with its other case in the code page, as (lower, upper).
std::vector<std::pair<unsigned char, unsigned char>> CodePageCasePairs() {
  std::vector<std::pair<unsigned char, unsigned char>> pairs;
  for (unsigned char c = 'a'; c <= 'z'; ++c) pairs.emplace_back(c, c - 0x20);
  // These four pairs do not follow the 0x20 distance of the other letters: the first three lie
  // 0x10 apart, and 0xFF has its capital at 0x9F.
  pairs.insert(pairs.end(), {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}});
  for (unsigned c = 0xE0; c <= 0xFE; ++c)
    if (c != 0xF7) pairs.emplace_back(c, c - 0x20);  // not the division and multiplication signs
  return pairs;
}

// A text searched in capitals finds its letters whatever their case, accented ones included:
// UPPER and LOWER map every letter of the code page to its other case, and UPPER(text) LIKE a
// pattern in capitals finds it, with no locale and under each of the engine's locales (those
// whose own casing of a letter leaves the code page, "i" in Turkish, use the code page's pair).
TEST(Evaluator, UpperLowerAndLikeKeepEveryLetterOfTheCodePageUnderEveryLocale) {
  std::vector<int32_t> locales = {0};
  for (const TLocaleIdentifier& locale : LocaleIdentifiers()) locales.push_back(locale.ID);
  const auto pairs = CodePageCasePairs();
  // Guards the table itself: 26 plain letters, the 4 irregular pairs, and 30 from the 31 codes
  // 0xE0 to 0xFE less 0xF7.
  ASSERT_EQ(pairs.size(), 26u + 4u + 30u);
  TExpTokenPtr upper = test::VerifiedExpression("UPPER(Name)");
  TExpTokenPtr lower = test::VerifiedExpression("LOWER(Name)");
  // Kept in the order of the pairs, so likes[i] searches for the capital of pairs[i]. Building the
  // trees once avoids parsing them again for each locale.
  std::vector<TExpTokenPtr> likes;
  for (const auto& [small, capital] : pairs)
    likes.push_back(test::VerifiedExpression(std::string("UPPER(Name) LIKE '%X") +
                                             static_cast<char>(capital) + "Y%'"));
  int failures = 0;
  for (const int32_t locale : locales) {
    // Stops the flood of messages when casing is broken throughout. One letter can add three
    // failures, so the count may reach 22 before the loops run dry.
    for (size_t i = 0; i < pairs.size() && failures < 20; ++i) {
      const std::string small(1, static_cast<char>(pairs[i].first));
      const std::string capital(1, static_cast<char>(pairs[i].second));
      const std::string trace = "locale " + std::to_string(locale) + ", letter byte " +
                                std::to_string(pairs[i].first);
      test::FieldValues fields;
      fields.Set("Name", ColumnValue("Name", "x" + small + "y"));
      test::Evaluate(*upper, &fields, locale);
      const bool upperOk = test::RenderToken(*upper) == "X" + capital + "Y";
      test::Evaluate(*likes[i], &fields, locale);
      const bool likeOk = test::RenderToken(*likes[i]) == "1";
      // UPPER and LIKE have both been asked about the small letter by now. LOWER needs the capital
      // form, so the column is replaced only at this point.
      fields.Set("Name", ColumnValue("Name", "X" + capital + "Y"));
      test::Evaluate(*lower, &fields, locale);
      const bool lowerOk = test::RenderToken(*lower) == "x" + small + "y";
      EXPECT_TRUE(upperOk) << trace << ": UPPER";
      EXPECT_TRUE(lowerOk) << trace << ": LOWER";
      EXPECT_TRUE(likeOk) << trace << ": UPPER LIKE";
      failures += !upperOk + !lowerOk + !likeOk;
    }
  }
}

// A nested query as IN (SELECT ...) sees it.
class StandInQuery : public TSubSelectSource {
 public:
  // Notes how often it was asked and with which token, then gives the answer the test has chosen.
  bool SubSelectHasRecords(TExpToken& inToken) override {
    ++Calls;
    Token = &inToken;
    return HasRecords;
  }
  bool HasRecords = false;
  int Calls = 0;
  TExpToken* Token = nullptr;
};

TEST(Evaluator, SubSelectInAsksTheNestedQuery) {
  StandInQuery query;
  TExpTokenPtr column = test::Field("*", 0);
  // Has to be set before the column is moved into the predicate. The tree holds only a pointer, so
  // the query is declared first and outlives it.
  column->SourceObject = &query;
  TExpTokenPtr in = test::Predicate(eoSUBIN, test::Args(test::Int(1), std::move(column)));
  query.HasRecords = true;
  EXPECT_EQ(test::EvaluateText(*in), "1");
  // The query receives the IN node itself and not the "*" column, which gives it access to the
  // value on the left side as well.
  EXPECT_EQ(query.Token, in.get());
  in->TokenOperator = eoNOTSUBIN;
  EXPECT_EQ(test::EvaluateText(*in), "0");
  // One call for each evaluation: the second run asks the query again instead of reusing the first
  // answer.
  EXPECT_EQ(query.Calls, 2);
}

TEST(Evaluator, DamagedTreesRaiseInsteadOfCrashing) {
  TExpTokenPtr unary = test::Unary(eoNOT, test::Int(1), kTypeBoolean);
  // Removes the operand after the node was built, which leaves a NOT with nothing to negate.
  unary->LeftExpToken.reset();
  EXPECT_THROW(test::Evaluate(*unary), EQDBEngineError);
  // SUBSTRING with its text but no start position. The missing argument must be noticed before it
  // is read.
  TExpTokenPtr function = test::Func(eoSUBSTRING, kTypeString, test::Args(test::Str("abc")));
  EXPECT_THROW(test::Evaluate(*function), EQDBEngineError);
}

}  // namespace
}  // namespace qdb

/*
 * Checks the step that turns a verified filter into the tree that is evaluated for each record.
 * Prepared verifies a text, prepares it and returns the new tree; Holds evaluates that tree for a
 * record with at most one column set and reads the answer from the root token. The tests look both
 * at the shape, such as node types, partial lengths and folded constants, and at the answers for
 * chosen records.
 */
#include "engine/expr/filter_preparation.h"

#include <gtest/gtest.h>

#include "engine/expr/expression_tree.h"
#include "tests/engine/expr/verified_expressions.h"

namespace qdb {
namespace {

using test::ColumnValue;

// The defaults prepare as SQL does, so a test names just the option it changes.
struct PrepareOptions {
  bool NoPartialMatch = true;
  bool CaseInsensitive = false;
};

TExpTokenPtr Prepared(const std::string& text, PrepareOptions options = {}) {
  TExpTokenPtr tree = test::VerifiedExpression(text);
  // Both flags are bool and easy to exchange: CaseInsensitive goes first, the reverse of their
  // order in PrepareOptions. The verified tree is destroyed on return, so the result must not
  // point into it.
  return PrepareFilterExpression(*tree, nullptr, nullptr, 0, options.CaseInsensitive,
                                 options.NoPartialMatch);
}

// Whether a prepared condition holds for a record whose `column` has `value` (nullptr: NULL).
bool Holds(TExpToken& condition, const std::string& column, const char* value) {
  test::FieldValues fields;
  if (value != nullptr) fields.Set(column, ColumnValue(column, value));
  test::Evaluate(condition, &fields);
  // Evaluation leaves its result in the root token. False and NULL both come out as false here, so
  // a test cannot tell them apart this way.
  return test::RenderToken(condition) == "1";
}

TEST(FilterPreparation, PartialMatchOfTextsEndingInAStar) {
  // The star is cut off and PartialLength counts the 3 characters that remain: Smith is compared
  // by its first three letters, and Sm is too short to match.
  TExpTokenPtr partial = Prepared("Name = 'Smi*'", {.NoPartialMatch = false});
  EXPECT_EQ(partial->TokenType, etCOMPARE);
  EXPECT_EQ(partial->PartialLength, 3);
  EXPECT_EQ(test::RenderToken(*partial->Right()), "Smi");
  EXPECT_TRUE(Holds(*partial, "Name", "Smith"));
  EXPECT_TRUE(Holds(*partial, "Name", "Smi"));
  EXPECT_FALSE(Holds(*partial, "Name", "Sm"));
  EXPECT_FALSE(Holds(*partial, "Name", "smith"));
  TExpTokenPtr other = Prepared("Name <> 'Smi**'", {.NoPartialMatch = false});
  EXPECT_FALSE(Holds(*other, "Name", "Smith"));
  EXPECT_TRUE(Holds(*other, "Name", "Sm"));

  // SQL prepares with NoPartialMatch: the star is a character like any other.
  TExpTokenPtr literal = Prepared("Name = 'Smi*'");
  EXPECT_EQ(literal->PartialLength, 0);
  EXPECT_FALSE(Holds(*literal, "Name", "Smith"));
  EXPECT_TRUE(Holds(*literal, "Name", "Smi*"));
  // A star inside the text is no wildcard.
  EXPECT_EQ(Prepared("Name = 'S*i*'", {.NoPartialMatch = false})->TokenType, etBINARY);
}

TEST(FilterPreparation, AStarAloneMatchesEveryRecord) {
  TExpTokenPtr all = Prepared("Name = '*'", {.NoPartialMatch = false});
  // The column drops out of the condition, which is why a NULL name matches as well; <> '*' in
  // turn matches neither a text nor NULL.
  EXPECT_EQ(ExpressionToText(all.get()), "TRUE = TRUE");
  EXPECT_TRUE(Holds(*all, "Name", "x"));
  EXPECT_TRUE(Holds(*all, "Name", nullptr));
  TExpTokenPtr none = Prepared("Name <> '*'", {.NoPartialMatch = false});
  EXPECT_FALSE(Holds(*none, "Name", "x"));
  EXPECT_FALSE(Holds(*none, "Name", nullptr));
}

TEST(FilterPreparation, CaseInsensitiveOptionMakesTextEqualityIgnoreCase) {
  // The option turns a plain binary node into a compare node that can ignore case. The whole text
  // still has to match, so ABCD fails.
  TExpTokenPtr condition = Prepared("Name = 'abc'", {.CaseInsensitive = true});
  EXPECT_EQ(condition->TokenType, etCOMPARE);
  EXPECT_TRUE(Holds(*condition, "Name", "ABC"));
  EXPECT_FALSE(Holds(*condition, "Name", "ABCD"));
}

TEST(FilterPreparation, LikeWithATrailingPercentBecomesAPartialComparison) {
  // A LIKE whose only wildcards are % signs at the end becomes a comparison of the first
  // characters, with = for LIKE and <> for NOT LIKE.
  TExpTokenPtr prefix = Prepared("Name LIKE 'Smi%'");
  EXPECT_EQ(prefix->TokenType, etCOMPARE);
  EXPECT_EQ(prefix->TokenOperator, eoEQ);
  EXPECT_EQ(prefix->PartialLength, 3);
  EXPECT_TRUE(Holds(*prefix, "Name", "Smith"));
  EXPECT_FALSE(Holds(*prefix, "Name", "Sm"));
  TExpTokenPtr notPrefix = Prepared("Name NOT LIKE 'Smi%%'");
  EXPECT_EQ(notPrefix->TokenOperator, eoNE);
  EXPECT_FALSE(Holds(*notPrefix, "Name", "Smith"));

  // A one-character wildcard in the prefix or a % in the middle cannot be expressed as a plain
  // prefix, so the node stays a LIKE.
  EXPECT_EQ(Prepared("Name LIKE 'S_i%'")->TokenType, etEXTBINARY);
  EXPECT_EQ(Prepared("Name LIKE 'S%h'")->TokenType, etEXTBINARY);
  TExpTokenPtr any = Prepared("Name LIKE '%'");
  EXPECT_TRUE(Holds(*any, "Name", nullptr));
  EXPECT_FALSE(Holds(*Prepared("Name NOT LIKE '%%'"), "Name", "x"));
}

TEST(FilterPreparation, LikePrefixesReadEscapesAsTheMatcherDoes) {
  TExpTokenPtr escaped = Prepared("Name LIKE 'ab\\%%' ESCAPE '\\'");
  EXPECT_EQ(escaped->TokenType, etCOMPARE);
  EXPECT_EQ(escaped->PartialLength, 3);
  EXPECT_EQ(test::RenderToken(*escaped->Right()), "ab%");
  EXPECT_TRUE(Holds(*escaped, "Name", "ab%cd"));
  EXPECT_FALSE(Holds(*escaped, "Name", "abc"));

  // An escape inside the prefix is read too: the prefix is a%b, not a\%b.
  TExpTokenPtr inner = Prepared("Name LIKE 'a\\%b%' ESCAPE '\\'");
  EXPECT_TRUE(Holds(*inner, "Name", "a%bc"));
  // A pattern that is only an escaped percent sign matches that sign alone, not every text
  // starting with it.
  TExpTokenPtr sign = Prepared("Name LIKE '\\%' ESCAPE '\\'");
  EXPECT_EQ(sign->TokenType, etEXTBINARY);
  EXPECT_TRUE(Holds(*sign, "Name", "%"));
  EXPECT_FALSE(Holds(*sign, "Name", "%x"));
}

TEST(FilterPreparation, CaseFunctionsOnBothSidesAreCaseInsensitive) {
  EXPECT_TRUE(Prepared("UPPER(Name) = UPPER('abc')")->CaseInsensitive);
  // LOWER('ABC') gives abc, which no result of UPPER equals; ignoring case here would find matches
  // that the written condition does not have.
  EXPECT_FALSE(Prepared("UPPER(Name) = LOWER('ABC')")->CaseInsensitive);
  EXPECT_TRUE(Prepared("LOWER(Name) LIKE LOWER('a%b')")->CaseInsensitive);
  EXPECT_TRUE(Prepared("UPPER(Name) IN (UPPER('a'), UPPER('b'))")->CaseInsensitive);
  EXPECT_FALSE(Prepared("UPPER(Name) IN (UPPER('a'), 'B')")->CaseInsensitive);
}

TEST(FilterPreparation, ConstantSubtreesFoldIntoTheColumnsType) {
  TExpTokenPtr sum = Prepared("Small > 10 + 5");
  ASSERT_EQ(sum->Right()->TokenType, etCONST);
  // The folded 10 + 5 takes the type of Small, and InvalidValue stays clear below because 15 fits.
  EXPECT_EQ(sum->Right()->DataType, kTypeSmallInt);
  EXPECT_EQ(test::RenderToken(*sum->Right()), "15");
  EXPECT_FALSE(sum->Right()->InvalidValue);

  TExpTokenPtr money = Prepared("Amount > 10 + 5");
  EXPECT_EQ(money->Right()->DataType, kTypeBcd);
  EXPECT_EQ(test::RenderToken(*money->Right()), "15.00");

  TExpTokenPtr negative = Prepared("-(2) < Qty");
  ASSERT_EQ(negative->Left()->TokenType, etCONST);
  EXPECT_EQ(test::RenderToken(*negative->Left()), "-2");
  EXPECT_TRUE(Holds(*negative, "Qty", "-1"));

  // A constant that divides by zero folds to NULL.
  TExpTokenPtr nothing = Prepared("Qty = 1 / 0");
  EXPECT_TRUE(nothing->Right()->IsNull);
  EXPECT_FALSE(Holds(*nothing, "Qty", "1"));
}

// CASE, IF, IFNULL and COALESCE are prepared as units: their holders stay, and a branch is never
// evaluated ahead of the record that takes it.
TEST(FilterPreparation, ConditionalsArePreparedAsUnits) {
  TExpTokenPtr constant = Prepared("CASE WHEN FALSE THEN 1 ELSE 99999 END");
  test::Evaluate(*constant);
  EXPECT_EQ(test::RenderToken(*constant), "99999");

  TExpTokenPtr chosen = Prepared("CASE WHEN Qty > 1 THEN 'a' ELSE 'b' END = 'a'");
  EXPECT_TRUE(Holds(*chosen, "Qty", "5"));
  EXPECT_FALSE(Holds(*chosen, "Qty", "0"));
  TExpTokenPtr constantCondition = Prepared("CASE WHEN FALSE THEN 0 ELSE Qty END = 5");
  EXPECT_TRUE(Holds(*constantCondition, "Qty", "5"));

  // Branches that would raise are left for the records that reach them.
  struct Case {
    const char* Condition;
    const char* Raising;  // the Qty that reaches the raising branch; nullptr: NULL
  };
  // SQRT of a negative number raises, but a record with Qty 5 does not get that far. Folding these
  // constant calls during preparation would raise for every record.
  const Case cases[] = {
      {"COALESCE(Qty, SQRT(-5)) > 0", nullptr},
      {"IFNULL(Qty THEN SQRT(-1) ELSE Qty) > 0", nullptr},
      {"IF(Qty > 0 THEN 1 ELSE SQRT(-1)) = 1", "-5"},
      {"CASE WHEN Qty > 0 THEN 1 WHEN SQRT(-1) > 0 THEN 2 ELSE SQRT(-2) END = 1", "-5"},
  };
  for (const Case& c : cases) {
    TExpTokenPtr prepared;
    ASSERT_NO_THROW(prepared = Prepared(c.Condition)) << c.Condition;
    EXPECT_TRUE(Holds(*prepared, "Qty", "5")) << c.Condition;
    EXPECT_THROW(Holds(*prepared, "Qty", c.Raising), EMathError) << c.Condition;
  }
  // A constant branch of a column-free unit still folds once.
  TExpTokenPtr folded = Prepared("Qty = COALESCE(NULL, 2 + 3)");
  EXPECT_EQ(folded->Right()->TokenType, etCONST);
  EXPECT_TRUE(Holds(*folded, "Qty", "5"));
}

TEST(FilterPreparation, BooleanConstantsMeetIntegersByTruth) {
  TExpTokenPtr equal = Prepared("Qty = TRUE");
  // A number other than zero counts as true; converting TRUE to 1 would make 5 fail.
  EXPECT_TRUE(Holds(*equal, "Qty", "5"));
  EXPECT_FALSE(Holds(*equal, "Qty", "0"));
  EXPECT_TRUE(Holds(*Prepared("Qty <> FALSE"), "Qty", "5"));
  EXPECT_TRUE(Holds(*Prepared("Qty IN (TRUE)"), "Qty", "5"));
}

// The tree is built by hand because the verifier would already have turned the text into a date.
TEST(FilterPreparation, TextConstantsStayTexts) {
  TExpTokenPtr comparison =
      test::Binary(eoEQ, test::Field("Day", kTypeDate), test::Str("2019-11-19"), kTypeBoolean);
  TExpTokenPtr prepared = PrepareFilterExpression(*comparison, nullptr, nullptr, 0, false, true);
  EXPECT_EQ(prepared->Right()->DataType, kTypeString);
}

// Converting into a narrower column would change what the comparison means; the constant keeps its
// own type, flagged, and compares by value.
TEST(FilterPreparation, ConstantsTheColumnCannotHoldKeepTheirMeaning) {
  struct Case {
    const char* Condition;
    const char* Column;
    const char* Value;
    bool Holds;
  };
  // The values lie where a converted constant would match wrongly. Clamped to 16 bits, 100000
  // would become 32767 and equal the column; -1 as an unsigned 16-bit number would be 65535; 2.5
  // cut to 2 would let Qty >= 2.5 hold for 2; and 2.345 rounded to two decimals would equal 2.35.
  const Case cases[] = {
      {"Small = 100000", "Small", "32767", false},
      {"Small < 100000", "Small", "32767", true},
      {"Small > -100000", "Small", "-32768", true},
      {"Small <> 100000", "Small", "32767", true},
      {"Qty > -5.7", "Qty", "-5", true},
      {"Qty > -5.7", "Qty", "-6", false},
      {"Qty >= 2.5", "Qty", "2", false},
      {"Qty >= 2.5", "Qty", "3", true},
      {"Qty < 2.5", "Qty", "2", true},
      {"Qty < 2.5", "Qty", "3", false},
      {"Qty = 2.5", "Qty", "2", false},
      {"Wrd = -1", "Wrd", "65535", false},
      {"Big >= 2.5", "Big", "2", false},
      {"Small IN (1, 100000)", "Small", "32767", false},
      {"Qty BETWEEN 2.5 AND 7.5", "Qty", "2", false},
      {"Qty BETWEEN 2.5 AND 7.5", "Qty", "7", true},
      {"Amount = 2.345", "Amount", "2.35", false},
  };
  for (const Case& c : cases) {
    TExpTokenPtr condition = Prepared(c.Condition);
    EXPECT_EQ(Holds(*condition, c.Column, c.Value), c.Holds) << c.Condition << " for " << c.Value;
  }
  TExpTokenPtr flagged = Prepared("Small = 100000");
  EXPECT_EQ(flagged->Right()->DataType, kTypeInteger);
  EXPECT_TRUE(flagged->Right()->InvalidValue);
  // A constant that fits is converted and keeps an index usable.
  EXPECT_EQ(Prepared("Small = 100")->Right()->DataType, kTypeSmallInt);
  // 3.0 has no fraction to lose, so it converts although it is written as a decimal.
  EXPECT_EQ(Prepared("Qty >= 3.0")->Right()->DataType, kTypeInteger);
}

TEST(FilterPreparation, DateColumnsAgainstTimestampsKeepTheTimeOfDay) {
  TExpTokenPtr comparison =
      test::Binary(eoEQ, test::Field("Day", kTypeDate),
                   test::Const(kTypeTimeStamp, "2019-11-19 10:00:00"), kTypeBoolean);
  TExpTokenPtr prepared = PrepareFilterExpression(*comparison, nullptr, nullptr, 0, false, true);
  // The date counts as midnight of its day, which is not 10:00; cutting the time off the constant
  // would make the two equal.
  EXPECT_FALSE(Holds(*prepared, "Day", "2019-11-19"));
  TExpTokenPtr midnight =
      test::Binary(eoEQ, test::Field("Day", kTypeDate),
                   test::Const(kTypeTimeStamp, "2019-11-19 00:00:00"), kTypeBoolean);
  TExpTokenPtr converted = PrepareFilterExpression(*midnight, nullptr, nullptr, 0, false, true);
  EXPECT_EQ(converted->Right()->DataType, kTypeDate);
  EXPECT_TRUE(Holds(*converted, "Day", "2019-11-19"));
}

TEST(FilterPreparation, TheInputTreeKeepsItsShapeAndTheOutputIsLinked) {
  TExpTokenPtr tree = test::VerifiedExpression("Qty > 1 + 2 AND Name LIKE 'a%'");
  TExpTokenPtr before = CopyExpression(tree.get());
  TExpTokenPtr prepared = PrepareFilterExpression(*tree, nullptr, nullptr, 0, false, true);
  EXPECT_TRUE(SameExpression(tree.get(), before.get()));
  // The text still shows 1 + 2 and 'a%' as written, although the sum is folded and the pattern is
  // cut to its prefix; just the change from LIKE to = is visible.
  EXPECT_EQ(ExpressionToText(prepared.get()), "Qty > 1 + 2 AND Name = 'a%'");
  EXPECT_EQ(prepared->Left()->UpperExpToken, prepared.get());
  EXPECT_EQ(prepared->Left()->Right()->UpperExpToken, prepared->Left());
  EXPECT_EQ(prepared->UpperExpToken, nullptr);
  // The right side is already a compare node, and preparing it again yields null instead of a
  // tree.
  EXPECT_EQ(PrepareFilterExpression(*prepared->Right(), nullptr, nullptr, 0, false, true), nullptr);
}

TEST(FilterPreparation, EndsWithWildcard) {
  struct Case {
    const char* Text;
    char Escape;
    bool Ends;
  };
  // The wildcards have to form one run at the end: a%b% has another one before it and fails, while
  // in a\%b% the first is escaped and does not count. An Escape of 0 means that there is no escape
  // character.
  const Case cases[] = {
      {"", 0, false},      {"%", 0, true},         {"%%%", 0, true},       {"%a", 0, false},
      {"a%", 0, true},     {"ab%%", 0, true},      {"a%b", 0, false},      {"a%b%", 0, false},
      {"abc", 0, false},   {"ab\\%", '\\', false}, {"ab\\%%", '\\', true}, {"a\\%b%", '\\', true},
      {"\\%", '\\', true}, {"\\%%", '\\', true},   {"a%%b", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(EndsWithWildcard(c.Text, '%', c.Escape), c.Ends) << c.Text;
  EXPECT_TRUE(EndsWithWildcard("Smi*", '*', 0));
}

TEST(ComparisonRewrites, FlipExchangeAndAppend) {
  TExpTokenPtr tree = test::VerifiedExpression("5 < Qty");
  // Flipping exchanges the operands and turns the operator around, which keeps the meaning. The
  // two calls below do one half each: mirroring gives Qty < 5, and swapping then gives 5 < Qty.
  FlipComparison(*tree);
  EXPECT_EQ(ExpressionToText(tree.get()), "Qty > 5");
  MirrorCompareOperator(*tree);
  EXPECT_EQ(tree->TokenOperator, eoLT);
  SwapOperands(*tree);
  EXPECT_EQ(ExpressionToText(tree.get()), "5 < Qty");

  TExpTokenPtr both = Prepared("Qty = 1 AND Name = 'x'");
  TExpToken* left = both->Left();
  TExpToken* right = both->Right();
  // The nodes themselves change places below the AND. The pointers left and right still name the
  // same nodes, so right is now the left child.
  ExchangeExpTokens(*left, *right);
  EXPECT_EQ(ExpressionToText(both.get()), "Name = 'x' AND Qty = 1");
  EXPECT_EQ(both->Left(), right);
  EXPECT_EQ(right->UpperExpToken, both.get());

  TExpTokenPtr conditions;
  // With no conditions yet, the new tree becomes the whole expression; the next call joins both
  // under an AND that has the Boolean type.
  AppendAndExpression(conditions, test::VerifiedExpression("Qty = 1"));
  EXPECT_EQ(ExpressionToText(conditions.get()), "Qty = 1");
  AppendAndExpression(conditions, test::VerifiedExpression("Qty < 3"));
  EXPECT_EQ(ExpressionToText(conditions.get()), "Qty = 1 AND Qty < 3");
  EXPECT_EQ(conditions->DataType, kTypeBoolean);
  EXPECT_TRUE(Holds(*conditions, "Qty", "1"));
}

}  // namespace
}  // namespace qdb

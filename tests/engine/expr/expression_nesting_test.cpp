// Nesting and chain length: deep text is refused by the grammar, and long flat chains pass through
// every walk over a tree (free, copy, compare, text, verify, evaluate, prepare and fold) without
// using the stack per term. The chains run on a thread with a small stack, where a walk that recursed per term
// would overflow for certain.

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/filter_preparation.h"
#include "tests/engine/expr/expr_test_util.h"
#include "tests/engine/expr/value_tokens.h"
#include "tests/engine/expr/verified_expressions.h"
#include "tests/support/small_stack.h"

namespace qdb {
namespace {

using test::CatchEngineError;
using test_support::RunWithStack;

constexpr size_t kSmallStack = 256 * 1024;

std::string Repeat(const std::string& text, int count) {
  std::string result;
  result.reserve(text.size() * count);
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// `count` terms joined by `op`.
std::string Chain(const std::string& term, const std::string& op, int count) {
  return term + Repeat(" " + op + " " + term, count - 1);
}

TEST(ExpressionNesting, TooDeepTextIsAParseError) {
  const int limit = TExpressionParser::kMaxExpressionNesting;
  const struct {
    std::string label;
    std::string text;
    int column;  // of the first primary one level too deep
  } cases[] = {
      {"5,000 parentheses", Repeat("(", 5000) + "1" + Repeat(")", 5000), limit + 1},
      // The WHEN operand of the deepest CASE allowed is already one level deeper.
      {"2,000 CASE", Repeat("CASE WHEN a = 1 THEN ", 2000) + "1" + Repeat(" END", 2000),
       21 * (limit - 1) + 11},
      {"functions", Repeat("ABS(", 5000) + "1" + Repeat(")", 5000), 4 * limit + 1},
      {"signs and parentheses", Repeat("-(", 5000) + "1" + Repeat(")", 5000), 2 * (limit + 1)},
  };
  for (const auto& c : cases) {
    TExpressionParser parser;
    test::SetUpAsFilter(parser);
    const auto seen = CatchEngineError([&] { test::ParseText(parser, c.text, test::AllOptions()); });
    test::ExpectFilterError(seen, "Expression nested too deeply in filter expression", 1,
                            c.column, c.label);
  }
}

TEST(ExpressionNesting, DeepestAcceptedNestingIsUsable) {
  const int depth = TExpressionParser::kMaxExpressionNesting - 1;
  const std::string parentheses = Repeat("(", depth) + "Qty" + Repeat(")", depth) + " + 1";
  const std::string cases = Repeat("CASE WHEN Qty > 0 THEN ", depth) + "Qty" + Repeat(" END", depth);
  for (const std::string& text : {parentheses, cases}) {
    TExpTokenPtr tree = test::VerifiedExpression(text);
    test::FieldValues fields;
    fields.Set("Qty", test::ColumnValue("Qty", "7"));
    EXPECT_EQ(test::EvaluateText(*tree, &fields), text == parentheses ? "8" : "7");
    TExpTokenPtr copy = CopyExpression(tree.get());
    EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
    EXPECT_EQ(ExpressionToText(copy.get()), ExpressionToText(tree.get()));
  }
  // The limit holds per path, not for the whole text: many shallow groups are fine.
  EXPECT_NO_THROW(test::VerifiedExpression(Chain("(Qty = 1)", "OR", 5000)));
}

TEST(ExpressionNesting, LongAndChainsPassEveryWalk) {
  const std::string text = Chain("Active", "AND", 50000);
  RunWithStack(kSmallStack, [&] {
    TExpTokenPtr tree = test::VerifiedExpression(text);
    EXPECT_EQ(tree->DataType, kTypeBoolean);
    EXPECT_EQ(ExpressionToText(tree.get()), text);
    TExpTokenPtr copy = CopyExpression(tree.get());
    EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
    copy->Right()->FieldName = "Other";
    EXPECT_FALSE(SameExpression(tree.get(), copy.get()));
    EXPECT_TRUE(HasFieldReference(tree.get()));
    EXPECT_FALSE(HasAggregate(tree.get()));
    EXPECT_EQ(FirstFieldToken(tree.get())->Column, 1);
    EXPECT_EQ(LastPositionToken(tree.get())->Column, static_cast<int32_t>(text.size()) - 5);

    test::FieldValues fields;
    fields.Set("Active", test::ColumnValue("Active", "1"));
    EXPECT_EQ(test::EvaluateText(*tree, &fields), "1");
    fields.Set("Active", test::ColumnValue("Active", "0"));
    EXPECT_EQ(test::EvaluateText(*tree, &fields), "0");
    FreeExpression(copy);
  });
}

TEST(ExpressionNesting, LongChainsOfOtherOperatorsVerifyAndEvaluate) {
  const std::string texts[] = {
      Chain("Active", "OR", 20000),
      Chain("Qty = 2", "OR", 20000) + " AND " + Chain("Qty > 1", "AND", 20000),
  };
  for (const std::string& text : texts) {
    RunWithStack(kSmallStack, [&] {
      TExpTokenPtr tree = test::VerifiedExpression(text);
      test::FieldValues fields;
      fields.Set("Qty", test::ColumnValue("Qty", "2"));
      fields.Set("Active", test::ColumnValue("Active", "1"));
      EXPECT_EQ(test::EvaluateText(*tree, &fields), "1");
      fields.Set("Qty", test::ColumnValue("Qty", "3"));
      fields.Set("Active", test::ColumnValue("Active", "0"));
      EXPECT_EQ(test::EvaluateText(*tree, &fields), "0");
      EXPECT_EQ(ExpressionToText(tree.get()), text);
    });
  }
  // An arithmetic chain is verified (typed and sized) along its length too.
  RunWithStack(kSmallStack, [] {
    TExpTokenPtr tree = test::VerifiedExpression(Chain("Qty", "+", 50000));
    EXPECT_EQ(tree->DataType, kTypeInteger);
  });
}

TEST(ExpressionNesting, VerifierTransformsEveryTermOfALongChain) {
  // With Boolean transformation each lone term becomes "term = TRUE" in place.
  RunWithStack(kSmallStack, [] {
    TExpressionParser parser;
    test::SetUpAsFilter(parser);
    TExpTokenPtr tree =
        test::ParseText(parser, Chain("Active", "AND", 50000), test::FilterOptions());
    TExpressionVerifier verifier;
    verifier.ErrorCode = test::kFilterError;
    verifier.SetFieldCallback(nullptr, test::ResolveTestColumn);
    verifier.VerifyExpression(*tree, true, false);
    EXPECT_EQ(ExpressionToText(tree.get()).substr(0, 30), "Active = TRUE AND Active = TRU");
    EXPECT_EQ(tree->Left()->UpperExpToken, tree.get());
  });
}

TEST(ExpressionNesting, LongChainsEvaluatePreparedAndFolded) {
  // Each text is evaluated as verified and once prepared as a filter, for Qty = 2 and Qty = 3.
  const struct {
    std::string label;
    std::string text;
    const char* forTwo;
    const char* forThree;
  } cases[] = {
      {"sum", Chain("Qty", "+", 10000), "20000", "30000"},
      {"sum compared", Chain("Qty", "+", 10000) + " = 20000", "1", "0"},
      {"differences", "100000 - " + Chain("Qty", "-", 10000), "80000", "70000"},
      // The constant part of the chain sits below its column and is folded in one piece.
      {"constants then a column", Chain("1", "+", 10000) + " + Qty", "10002", "10003"},
      {"constants compared", "Qty * 5000 = " + Chain("1", "+", 10000), "1", "0"},
      {"comparisons in a chain", Chain("Qty > 1", "AND", 10000) + " OR Qty = 3", "1", "1"},
  };
  for (const auto& c : cases) {
    RunWithStack(kSmallStack, [&] {
      TExpTokenPtr plain = test::VerifiedExpression(c.text);
      TExpTokenPtr source = test::VerifiedExpression(c.text);
      TExpTokenPtr prepared = PrepareFilterExpression(*source, nullptr, nullptr, 0, false, true);
      ASSERT_NE(prepared, nullptr) << c.label;
      EXPECT_EQ(prepared->UpperExpToken, nullptr);
      EXPECT_EQ(prepared->Left()->UpperExpToken, prepared.get());
      for (const auto& [qty, expected] : {std::pair{"2", c.forTwo}, std::pair{"3", c.forThree}}) {
        test::FieldValues fields;
        fields.Set("Qty", test::ColumnValue("Qty", qty));
        EXPECT_EQ(test::EvaluateText(*plain, &fields), expected) << c.label << ", Qty " << qty;
        EXPECT_EQ(test::EvaluateText(*prepared, &fields), expected) << c.label << ", Qty " << qty;
      }
    });
  }
}

}  // namespace
}  // namespace qdb

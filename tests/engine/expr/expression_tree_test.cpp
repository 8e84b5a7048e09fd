/*
 * Checks the functions that copy, compare, free, search and print expression trees. Each test
 * parses a text with Parse, keeps the owning pointer and passes the bare node to the function
 * under test. No type check runs on these trees, so the results rest on structure and spelling as
 * parsed. Where a function accepts a missing tree, null is tested too.
 */
#include "engine/expr/expression_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "expr_test_util.h"

namespace qdb {
namespace {

TExpTokenPtr Parse(const std::string& text) {
  TExpressionParser parser;
  test::SetUpAsFilter(parser);
  return test::ParseText(parser, text, test::AllOptions());
}

TEST(ExpressionTree, CopiesAreDeepAndAlike) {
  TExpTokenPtr tree = Parse("CASE x WHEN 1 THEN UPPER(a) ELSE b || 'c' END AND y IN (1, 2)");
  TExpTokenPtr copy = CopyExpression(tree.get());
  EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
  EXPECT_EQ(ExpressionToText(copy.get()), ExpressionToText(tree.get()));
  // Nothing is shared: changing the copy leaves the original alone.
  copy->Right()->GetArgumentExpToken(0)->FieldName = "z";
  EXPECT_FALSE(SameExpression(tree.get(), copy.get()));
  EXPECT_EQ(tree->Right()->GetArgumentExpToken(0)->FieldName, "y");
  EXPECT_EQ(CopyExpression(nullptr), nullptr);
}

TEST(ExpressionTree, SameExpression) {
  // Likeness is judged by structure, not by value: an omitted argument differs from a written one,
  // operand order counts, and 1 differs from 1.0. Spelling does not count, so the TO and comma
  // forms of ROUND are the same, as are names in another case.
  const struct {
    std::string left, right;
    bool same;
  } cases[] = {
      {"ROUND(x)", "ROUND(x, 2)", false},
      {"ROUND(x, 2)", "round(X TO 2)", true},
      {"t.a + 1", "T.A + 1", true},
      {"a + 1", "1 + a", false},
      {"a = 'x'", "a = 'y'", false},
      {"a = 1", "a = 1.0", false},
      {"a LIKE 'x'", "a NOT LIKE 'x'", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameExpression(Parse(c.left).get(), Parse(c.right).get()), c.same)
        << c.left << " / " << c.right;
  EXPECT_TRUE(SameExpression(nullptr, nullptr));
  EXPECT_FALSE(SameExpression(nullptr, Parse("a").get()));
  EXPECT_FALSE(SameExpression(Parse("a").get(), nullptr));
}

TEST(ExpressionTree, FreeExpressionClearsTheVariable) {
  TExpTokenPtr tree = Parse("a + b");
  // The owning variable itself is passed and reset, so the second call meets null and must do
  // nothing.
  FreeExpression(tree);
  EXPECT_EQ(tree, nullptr);
  FreeExpression(tree);
  EXPECT_EQ(tree, nullptr);
}

TEST(ExpressionTree, Predicates) {
  const struct {
    std::string text;
    // The * of COUNT counts as a field, but not as one outside an aggregate, and CURRENT_DATE is
    // neither field nor constant. The search for NOT enters the arguments of IF but stops at a
    // unary minus, which is why - (NOT a) gives false.
    bool aggregate, nonAggregateField, field, constant, textSearch, notOperator;
  } cases[] = {
      {"SUM(x) + 1", true, false, true, true, false, false},
      {"SUM(x) + y", true, true, true, false, false, false},
      {"COUNT(*)", true, false, true, false, false, false},
      {"NOT a", false, true, true, false, false, true},
      {"- (NOT a)", false, true, true, false, false, false},
      {"IF(NOT a THEN 1 ELSE 2)", false, true, true, true, false, true},
      {"a AND TEXTSEARCH('x' IN b)", false, true, true, true, true, false},
      {"x IN (1, MAX(y))", true, true, true, true, false, false},
      {"CURRENT_DATE", false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    TExpTokenPtr tree = Parse(c.text);
    EXPECT_EQ(HasAggregate(tree.get()), c.aggregate) << c.text;
    EXPECT_EQ(HasNonAggregateField(tree.get()), c.nonAggregateField) << c.text;
    EXPECT_EQ(HasFieldReference(tree.get()), c.field) << c.text;
    EXPECT_EQ(HasConstant(tree.get()), c.constant) << c.text;
    EXPECT_EQ(HasTextSearch(tree.get()), c.textSearch) << c.text;
    EXPECT_EQ(HasNotOperator(tree.get()), c.notOperator) << c.text;
  }
}

TEST(ExpressionTree, SearchesReachEveryNodeOfWideAndDeepTrees) {
  // Long sums nest to the left and long IN lists are wide: either way the search has many nodes
  // pending at once, and the one field may sit among any of them.
  const auto sum = [](int32_t terms, int32_t fieldAt) {
    std::string text;
    // A fieldAt of -1 equals no index and gives a tree without a field; sum(3, 1) gives 1 + x + 1.
    for (int32_t i = 0; i < terms; ++i) {
      if (i > 0) text += " + ";
      text += i == fieldAt ? "x" : "1";
    }
    return text;
  };
  const auto list = [](int32_t values, int32_t fieldAt) {
    std::string text = "1 IN (";
    for (int32_t i = 0; i < values; ++i) {
      if (i > 0) text += ", ";
      // Values start at 2, so none equals the tested 1: list(3, 1) gives 1 IN (2, x, 4).
      text += i == fieldAt ? "x" : std::to_string(i + 2);
    }
    return text + ")";
  };
  // A sum of 300 terms has 299 plus nodes over 300 leaves, so a search that finds no field has 599
  // nodes to visit.
  constexpr int32_t kTerms = 300;
  const struct {
    std::string text;
    bool field;
  } cases[] = {
      {sum(kTerms, 0), true},          {sum(kTerms, 1), true},
      {sum(kTerms, kTerms / 2), true}, {sum(kTerms, kTerms - 1), true},
      {sum(kTerms, -1), false},        {list(kTerms, 0), true},
      {list(kTerms, 40), true},        {list(kTerms, kTerms - 1), true},
      {list(kTerms, -1), false},
  };
  for (const auto& c : cases) {
    TExpTokenPtr tree = Parse(c.text);
    EXPECT_EQ(HasFieldReference(tree.get()), c.field) << c.text.substr(0, 40);
    EXPECT_EQ(HasNonAggregateField(tree.get()), c.field) << c.text.substr(0, 40);
    EXPECT_TRUE(HasConstant(tree.get())) << c.text.substr(0, 40);
  }
}

TEST(ExpressionTree, CompareNodesHideAggregatesOnly) {
  // Filter preparation turns comparisons into compare nodes; HasAggregate does not look inside.
  TExpTokenPtr tree = Parse("SUM(a) = 1");
  // Just the node type is changed by hand; operator and operands stay, so the text below is still
  // that of the comparison.
  tree->TokenType = etCOMPARE;
  EXPECT_FALSE(HasAggregate(tree.get()));
  EXPECT_TRUE(HasFieldReference(tree.get()));
  EXPECT_TRUE(HasConstant(tree.get()));
  EXPECT_EQ(ExpressionToText(tree.get()), "SUM(a) = 1");
}

TEST(ExpressionTree, FirstFieldAndLastPosition) {
  TExpTokenPtr tree = Parse("UPPER('a') = b AND c > 1");
  EXPECT_EQ(FirstFieldToken(tree.get())->FieldName, "b");
  EXPECT_EQ(FirstFieldToken(Parse("1 = 2").get()), nullptr);

  TExpTokenPtr lines = Parse("a = 12345 AND\n b > ABS(x)");
  const TExpToken* last = LastPositionToken(lines.get());
  // The result points into the tree, so lines must stay alive while last is read. The x inside ABS
  // stands further right but is not the answer: the search stops at the function and leaves its
  // arguments out.
  EXPECT_EQ(last->TokenLiteral, "ABS");
  EXPECT_EQ(last->Line, 2);
  TExpTokenPtr sameLine = Parse("NOT (abc + d)");
  EXPECT_EQ(LastPositionToken(sameLine.get())->FieldName, "d");
}

TEST(ExpressionTree, AggregateNames) {
  EXPECT_EQ(AggregateOperatorByName("sum"), eoSUM);
  EXPECT_EQ(AggregateOperatorByName("List"), eoLIST);
  EXPECT_EQ(AggregateOperatorByName("RUNSUM"), eoRUNSUM);
  EXPECT_EQ(AggregateOperatorByName("total"), eoNOTDEFINED);
}

TEST(ExpressionTree, TextOfEmptyTreeIsEmpty) {
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

}  // namespace
}  // namespace qdb

/*
 * Checks how expression text is cut into tokens and how positions and errors are reported. A test
 * hands text to SetExpression and steps with NextToken, after which the scanner's other methods
 * answer for the current token. Marks set on the way remember where a saved token, an expression
 * or a statement began, so they must be set while its first token is current. Errors arrive as
 * exceptions and are compared by message, line and column.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_scanner.h"
#include "expr_test_util.h"

namespace qdb {
namespace {

using test::CatchEngineError;
using P = TExpressionScanner;

// "kind:literal" for every token up to the end; value texts of quoted tokens after "=".
std::string Scan(const std::string& text) {
  TExpressionScanner parser;
  test::SetUpAsFilter(parser);
  parser.SetExpression(text);
  std::string result;
  while (parser.NextToken() != P::tkEnd) {
    if (!result.empty()) result += " ";
    const char kind = parser.Token();
    // Kinds 1 to 7 are printed as numbers. For any other token, Token() gives the character
    // itself, which is printed as "p", so that "<" becomes "p:<".
    result += kind >= 1 && kind <= 7 ? std::to_string(kind) : std::string("p");
    result += ":" + parser.TokenLiteralString();
    if (kind == P::tkBracketName || kind == P::tkString || kind == P::tkQuotedName)
      result += "=" + parser.TokenAsString();
  }
  return result;
}

// The scanner only cuts and does not judge: "<>" stays two tokens, "1.2.3" is one number, and
// 2147483648 keeps kind 6 although it is one past the largest 32-bit int. A sign joins a number
// only after an exponent, so "1e+5" is one token and "1-5" is three.
TEST(ExpressionScanner, CutsTextIntoTokens) {
  const struct {
    std::string text;
    std::string tokens;
  } cases[] = {
      {"a<>b", "1:a p:< p:> 1:b"},
      {"a < > b", "1:a p:< p:> 1:b"},
      {"x||y", "1:x p:| p:| 1:y"},
      {"[Order Date]", "2:[Order Date]=Order Date"},
      {"\"Order \"\"s\"", "4:\"Order \"\"s\"=Order \"s"},
      {"'it''s'", "3:'it''s'=it's"},
      {"''''''", "3:''''''=''"},
      {"[a''b]", "2:[a''b]=a'b"},
      {"#65 #", "5:#65 5:#"},
      {".5 5. 1e+5 1-5", "7:.5 7:5. 7:1e+5 6:1 p:- 6:5"},
      {"1.2.3 1e", "7:1.2.3 7:1e"},
      {"2147483648", "6:2147483648"},
      {"x -- to the end", "1:x"},
      {"x -- line one\ny", "1:x 1:y"},
      {"a/*\n*/b", "1:a 1:b"},
      {"_n$@!1 \xC7\xE3o", "1:_n$@!1 1:\xC7\xE3o"},
      {"\xFF", "p:\xFF"},
      {"?;(", "p:? p:; p:("},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST(ExpressionScanner, EndOfTextKeepsAnsweringEnd) {
  TExpressionScanner parser;
  // The comment has no text and no line end, so the scanner must stop at the end of the text while
  // skipping it.
  parser.SetExpression("x --");
  EXPECT_EQ(parser.NextToken(), P::tkSymbol);
  EXPECT_EQ(parser.NextToken(), P::tkEnd);
  EXPECT_EQ(parser.NextToken(), P::tkEnd);
}

TEST(ExpressionScanner, KeywordsAreBareIdentifiersOnly) {
  TExpressionScanner parser;
  const struct {
    std::string text;
    bool isSelect;
  } cases[] = {{"select", true},    {"Select", true},      {"SELECT", true},    {"SELECTX", false},
               {"[SELECT]", false}, {"\"SELECT\"", false}, {"'SELECT'", false}, {"SELEC", false}};
  // The comparison ignores case but needs the whole word, so both a longer and a shorter word
  // fail. Brackets or quotes turn the same letters into a name or a string, which is never a
  // keyword.
  for (const auto& c : cases) {
    parser.SetExpression(c.text);
    parser.NextToken();
    EXPECT_EQ(parser.CheckTokenSymbol("SELECT"), c.isSelect) << c.text;
  }
  parser.SetExpression("'Select'");
  parser.NextToken();
  EXPECT_TRUE(parser.CheckTokenString("SELECT"));
  EXPECT_TRUE(parser.TokenIsString());
}

TEST(ExpressionScanner, CountsLinesAndShiftsOnlyTheFirstLine) {
  TExpressionScanner parser;
  parser.SetExpression("ab /* one\ntwo */ cd\r\nef\rgh", 10, 7);
  // The column passed in is that of the first character, so "ab" is at 7. The line break inside
  // the comment counts, and "cd" is the eighth character of its own line. "\r\n" counts as one
  // break and a lone "\r" as another.
  const struct { int line, column; } expected[] = {{10, 7}, {11, 8}, {12, 1}, {13, 1}};
  for (const auto& e : expected) {
    parser.NextToken();
    EXPECT_EQ(parser.CurLine(), e.line);
    EXPECT_EQ(parser.CurColumn(), e.column);
  }
}

TEST(ExpressionScanner, SavedTokenKeepsItsPositionAndCoversWhatFollows) {
  TExpressionParser parser;
  parser.SetExpression("  t.\n  name", 3, 5);
  parser.NextToken();
  // The mark is set on "t", and the saved text then reaches through the current token, including
  // the line break and blanks between. The column is 7 because "t" stands two characters after the
  // starting column 5.
  parser.MarkSaveToken();
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(parser.SaveTokenLiteralString(), "t.\n  name");
  EXPECT_EQ(parser.CurSaveTokenLine(), 3);
  // The saved token stands on the first line, whose columns are shifted by the offset.
  EXPECT_EQ(parser.CurSaveTokenColumn(), 7);
  TExpTokenPtr node = parser.GetNewExpToken();
  EXPECT_EQ(node->TokenLiteral, "t.\n  name");
  EXPECT_EQ(node->Line, 3);
  EXPECT_EQ(node->Column, 7);
}

TEST(ExpressionScanner, StatementAndExpressionTexts) {
  TExpressionScanner parser;
  parser.SetExpression("SELECT a +\r\n b AS c FROM t");
  parser.NextToken();
  parser.MarkStatement();
  parser.NextToken();
  // The expression runs from this mark up to the current token "AS" without including it. Its line
  // break and the blank after it come back as one space, while the statement text keeps them as
  // written.
  parser.MarkExpression();
  while (!parser.CheckTokenSymbol("AS")) parser.NextToken();
  EXPECT_EQ(parser.ExpressionAsString(), "a + b");
  while (parser.NextToken() != P::tkEnd) {
  }
  EXPECT_EQ(parser.StatementAsString(), "SELECT a +\r\n b AS c FROM t");
}

TEST(ExpressionScanner, ErrorForms) {
  const struct {
    std::string text;
    int scans;  // NextToken calls before the call
    std::function<void(P&)> call;
    std::string message;
    int line, column;
  } cases[] = {
      {"a b", 2, [](P& p) { p.ExpectedTokenError(')'); },
       "Expected ) but instead found b in filter expression", 1, 3},
      {"a ", 2, [](P& p) { p.ExpectedTokenError(')'); }, "Missing ) in filter expression", 1, 3},
      {"a\n b", 2, [](P& p) { p.ExpectedExpressionError("AND", false); },
       "Expected AND but instead found b in filter expression", 2, 2},
      {"a", 2, [](P& p) { p.ExpectedExpressionError("AND", false); },
       "Missing AND in filter expression", 1, 2},
      {"x < y", 2,
       [](P& p) {
         p.MarkSaveToken();
         p.NextToken();
         p.InvalidExpressionError(true);
       },
       "Invalid expression < y found  in filter expression", 1, 3},
      {"x < y", 2, [](P& p) { p.InvalidExpressionError(false); },
       "Invalid expression < found  in filter expression", 1, 3},
      {"x 'abc", 1, nullptr, "Expected ' but instead found 'abc in filter expression", 1, 3},
      {"x 'ab\ncd'", 1, nullptr, "Expected ' but instead found 'ab in filter expression", 1, 3},
      {"\"ab", 0, nullptr, "Expected \" but instead found \"ab in filter expression", 1, 1},
      {"x\n  [ab", 1, nullptr, "Expected ] but instead found [ab in filter expression", 2, 3},
      {"x /* never\nclosed", 1, nullptr, "Missing / in filter expression", 1, 3},
  };
  // Cases without a call expect the scan itself to fail, so they read on until it throws. An
  // unclosed quote or comment is reported where it opens. At the end of the text the message
  // changes from "Expected" to "Missing", and the column is one past the last character: 3 for "a
  // ".
  for (const auto& c : cases) {
    TExpressionScanner parser;
    test::SetUpAsFilter(parser);
    parser.SetExpression(c.text);
    for (int i = 0; i < c.scans; ++i) parser.NextToken();
    const auto seen = CatchEngineError([&] {
      if (c.call)
        c.call(parser);
      else
        while (parser.NextToken() != P::tkEnd) {
        }
    });
    test::ExpectFilterError(seen, c.message, c.line, c.column, c.text);
  }
}

TEST(ExpressionScanner, ErrorsCarryTheOwnersNames) {
  TExpressionScanner parser;
  test::SetUpAsFilter(parser);
  parser.SetExpression("'x");
  try {
    parser.NextToken();
    FAIL() << "no error";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorDatabaseName(), "Biblioteca");
    EXPECT_EQ(e.ErrorTableName(), "T09_ACER");
  }
  // The parser is reusable after an error.
  parser.SetExpression("y");
  EXPECT_EQ(parser.NextToken(), P::tkSymbol);
  EXPECT_EQ(parser.CurColumn(), 1);
}

TEST(ExpressionScanner, SkipAndErrorIfNotTokens) {
  TExpressionScanner parser;
  test::SetUpAsFilter(parser);
  parser.SetExpression("( x )");
  parser.NextToken();
  // SkipToken moves on only when the token matches. After this failed try "(" is still current,
  // which the next line relies on.
  EXPECT_FALSE(parser.SkipToken(')'));
  EXPECT_TRUE(parser.SkipToken('('));
  EXPECT_TRUE(parser.TokenIsSymbol());
  // This check does not move on, which is why NextToken follows. ErrorIfNotSkipToken below checks
  // and also steps past the token, which leads to the end of the text.
  parser.ErrorIfNotSymbol("x");
  parser.NextToken();
  parser.ErrorIfNotSkipToken(')');
  EXPECT_EQ(parser.Token(), P::tkEnd);
  const auto seen = CatchEngineError([&] { parser.ErrorIfNotToken(','); });
  EXPECT_EQ(seen.message, "Missing , in filter expression");
}

}  // namespace
}  // namespace qdb

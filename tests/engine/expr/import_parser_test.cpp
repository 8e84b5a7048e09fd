/*
 * Feeds short literal texts to one import tokenizer and compares the token kinds, values,
 * positions and error texts it gives. The tests share a fixture whose parser keeps its state
 * between calls: the field delimiter and the text are set first, then NextToken makes the next
 * token current, and the value, column, check and error methods answer for that token. Counting
 * lines is the caller's task, through IncLine after a line feed.
 */
#include "engine/expr/import_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"

namespace qdb {
namespace {

class ImportParserTest : public testing::Test {
 protected:
  // These four fields feed the errors of every test: the code and table name come back in the
  // exception, and the context ends each message as "in import data".
  ImportParserTest() {
    parser_.ErrorCode = 11309;
    parser_.ErrorDBName = "Biblioteca";
    parser_.ErrorTableName = "T04_LEIT";
    parser_.ErrorContext = "import data";
  }

  // Every token up to the end as "kind:value"; line breaks are counted as an importer does.
  std::vector<std::string> Tokens(const char* text, char delimiter) {
    parser_.FieldDelimiter = delimiter;
    parser_.SetExpression(text);
    std::vector<std::string> tokens;
    // The end token stops the loop and is not listed, so an empty text would give an empty list.
    for (char kind = parser_.NextToken(); kind != TImportParser::tkEnd;
         kind = parser_.NextToken()) {
      // to_string takes the char as an integer, so a kind prints as its code: a comma gives "44:,"
      // and a line feed starts with "10:".
      tokens.push_back(std::to_string(kind) + ":" + parser_.TokenAsString());
      if (kind == '\n') parser_.IncLine();
    }
    return tokens;
  }

  // Returns a copy of the error, so that a test can look at several of its fields after the catch.
  // An exception of another type passes through and fails the test; when nothing is thrown, the
  // failure is recorded and an error with code 0 stands in.
  EQDBEngineError ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EQDBEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return EQDBEngineError(0, {});
  }

  TImportParser parser_;
};

TEST_F(ImportParserTest, CutsALineIntoRunsStringsDelimitersAndBreaks) {
  // The empty field between the two commas gives no token of its own: it shows only as two
  // delimiters in a row.
  EXPECT_EQ(
      Tokens("a,'b,c',,d\r\n", ','),
      (std::vector<std::string>{"1:a", "44:,", "3:b,c", "44:,", "44:,", "1:d", "13:\r", "10:\n"}));
  // The end of the text keeps answering 0.
  EXPECT_EQ(parser_.NextToken(), TImportParser::tkEnd);
  EXPECT_EQ(parser_.NextToken(), TImportParser::tkEnd);
}

TEST_F(ImportParserTest, UndoublesTheQuotesOfEachKind) {
  // Only the enclosing kind of quote is undoubled: "x""y" in double quotes becomes x"y, while the
  // same pair inside single quotes stays as two characters.
  EXPECT_EQ(Tokens("ab''c;\"x\"\"y\";'x\"\"y'", ';'),
            (std::vector<std::string>{"1:ab'c", "59:;", "4:x\"y", "59:;", "3:x\"\"y"}));
  // After a closing quote the rest up to the delimiter is a token of its own.
  EXPECT_EQ(Tokens("'a'b,c", ','), (std::vector<std::string>{"3:a", "1:b", "44:,", "1:c"}));
}

TEST_F(ImportParserTest, RunsKeepTheirBlanksButLeadingBlanksAreSkipped) {
  EXPECT_EQ(Tokens("  abc   ;", ';'), (std::vector<std::string>{"1:abc   ", "59:;"}));
  // With a blank as the delimiter, it is skipped before every token and never returned.
  EXPECT_EQ(Tokens("a  b 'c d'", ' '), (std::vector<std::string>{"1:a", "1:b", "3:c d"}));
  // Tabs are ordinary characters.
  EXPECT_EQ(Tokens("\ta\t,b", ','), (std::vector<std::string>{"1:\ta\t", "44:,", "1:b"}));
}

TEST_F(ImportParserTest, ColumnsRestartOnlyWhenTheImporterCountsALine) {
  parser_.FieldDelimiter = ',';
  parser_.SetExpression("ab,cd\nef");
  parser_.NextToken();
  EXPECT_EQ(parser_.CurColumn(), 1);
  parser_.NextToken();
  parser_.NextToken();
  EXPECT_EQ(parser_.CurColumn(), 4);
  parser_.NextToken();  // the line feed, not counted yet
  parser_.NextToken();
  EXPECT_EQ(parser_.CurLine(), 1);
  // The break was not counted, so columns run on through it: the line feed is character 6 and ef
  // starts at 7.
  EXPECT_EQ(parser_.CurColumn(), 7);
  parser_.SetExpression("ab\nef");
  parser_.NextToken();
  parser_.NextToken();
  parser_.IncLine();
  parser_.NextToken();
  EXPECT_EQ(parser_.CurLine(), 2);
  EXPECT_EQ(parser_.CurColumn(), 1);
}

TEST_F(ImportParserTest, AnOpenQuoteRaisesTheImportErrorAtItsLine) {
  parser_.FieldDelimiter = ',';
  parser_.SetExpression("a\n1,'open\r\nnext");
  parser_.NextToken();
  parser_.NextToken();
  parser_.IncLine();
  parser_.NextToken();
  parser_.NextToken();
  const EQDBEngineError error = ErrorOf([&] { parser_.NextToken(); });
  EXPECT_EQ(error.ErrorCode(), 11309);
  EXPECT_EQ(error.ErrorTableName(), "T04_LEIT");
  // The text quoted in the message stops before the carriage return, so "next" is not in it.
  EXPECT_EQ(error.ErrorMessage(), "Expected ' but instead found 'open in import data");
  EXPECT_EQ(error.ErrorLine(), 2);
  EXPECT_EQ(error.ErrorColumn(), 3);
  EXPECT_EQ(std::string(error.what()),
            "QDB Engine Error # 11309 An error occurred during the import into the table "
            "'T04_LEIT' - Expected ' but instead found 'open in import data");

  parser_.SetExpression("\"never closed");
  EXPECT_EQ(ErrorOf([&] { parser_.NextToken(); }).ErrorMessage(),
            "Expected \" but instead found \"never closed in import data");
}

TEST_F(ImportParserTest, ErrorMessagesNameTheToken) {
  parser_.FieldDelimiter = ',';
  parser_.SetExpression("abc,");
  parser_.NextToken();
  EXPECT_EQ(ErrorOf([&] { parser_.ExpectedTokenError(','); }).ErrorMessage(),
            "Expected , but instead found abc in import data");
  EXPECT_EQ(ErrorOf([&] { parser_.ExpectedExpressionError("a date"); }).ErrorMessage(),
            "Expected a date but instead found abc in import data");
  EXPECT_EQ(ErrorOf([&] { parser_.InvalidExpressionError(); }).ErrorMessage(),
            "Invalid expression abc found  in import data");
  EXPECT_EQ(ErrorOf([&] { parser_.InvalidError("Invalid number of fields"); }).ErrorMessage(),
            "Invalid number of fields in import data");
  // Moves past the comma to the end of the text, where no token is left to quote and the messages
  // turn to the "Missing" form.
  parser_.NextToken();
  parser_.NextToken();
  EXPECT_EQ(ErrorOf([&] { parser_.ExpectedTokenError(','); }).ErrorMessage(),
            "Missing , in import data");
  EXPECT_EQ(ErrorOf([&] { parser_.ExpectedExpressionError("a date"); }).ErrorMessage(),
            "Missing a date in import data");
}

TEST_F(ImportParserTest, ADelimiterThatIsAKindsCodeIsRefused) {
  // Read as kinds, control character 3 or 4 would be a quoted string with no quotes, and a real
  // quoted string would pass for the delimiter.
  for (char delimiter : {'\x01', '\x03', '\x04', '\n', '\r'}) {
    parser_.FieldDelimiter = delimiter;
    // Holds each of the refused delimiters, beside a quoted string whose kind two of them would
    // imitate.
    parser_.SetExpression("a\x01\x03\x04'b'\r\n");
    const EQDBEngineError error = ErrorOf([&] {
      while (parser_.NextToken() != TImportParser::tkEnd) parser_.TokenAsString();
    });
    EXPECT_EQ(error.ErrorCode(), 11309) << int(delimiter);
    EXPECT_EQ(error.ErrorMessage(), "Invalid field delimiter in import data") << int(delimiter);
  }
  // Other control characters separate fields as any character does.
  EXPECT_EQ(Tokens("a\x02'b'", '\x02'), (std::vector<std::string>{"1:a", "2:\x02", "3:b"}));
}

TEST_F(ImportParserTest, ChecksIgnoreCase) {
  parser_.FieldDelimiter = ',';
  parser_.SetExpression("True,'NULL'");
  parser_.NextToken();
  // An unquoted word answers only to the symbol check and a quoted one only to the string check,
  // so the word NULL and the text 'NULL' can be told apart.
  EXPECT_TRUE(parser_.CheckTokenSymbol("TRUE"));
  EXPECT_FALSE(parser_.CheckTokenString("TRUE"));
  parser_.NextToken();
  EXPECT_TRUE(parser_.CheckToken(','));
  parser_.NextToken();
  EXPECT_TRUE(parser_.CheckTokenString("null"));
  EXPECT_FALSE(parser_.CheckTokenSymbol("null"));
}

}  // namespace
}  // namespace qdb

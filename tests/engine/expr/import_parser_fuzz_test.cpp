// Random lines through the import tokenizer: every token lies inside the text, in order, of a
// kind that matches what it holds, and the only failure is the importer's engine error.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/import_parser.h"

namespace qdb {
namespace {

constexpr std::string_view kAlphabet = "ab ,;'\"\r\n\t\x01\x02\x03\x04\xE9";

// Walks one text to its end; the number of tokens read. Columns are never restarted, so the
// column gives the token's offset in the text.
int WalkTokens(TImportParser& parser, const std::string& text) {
  parser.SetExpression(text.c_str());
  const auto delimiter = static_cast<unsigned char>(parser.FieldDelimiter);
  size_t end = 0;  // just after the previous token
  int count = 0;
  for (;;) {
    const char kind = parser.NextToken();
    const std::string literal = parser.TokenLiteralString();
    const size_t start = static_cast<size_t>(parser.CurColumn() - 1);
    EXPECT_LE(start + literal.size(), text.size());
    EXPECT_EQ(text.compare(start, literal.size(), literal), 0);
    // Only blanks are passed over between tokens.
    EXPECT_EQ(std::min(text.find_first_not_of(' ', end), text.size()), start);
    const std::string value = parser.TokenAsString();
    EXPECT_LE(value.size(), literal.size());
    parser.CheckTokenString("a");
    parser.CheckTokenSymbol("a");
    if (kind == TImportParser::tkEnd) {
      EXPECT_TRUE(literal.empty());
      EXPECT_EQ(parser.NextToken(), TImportParser::tkEnd);
      return count;
    }
    ++count;
    if (kind == TImportParser::tkSingleQuoted || kind == TImportParser::tkDoubleQuoted) {
      const char quote = kind == TImportParser::tkSingleQuoted ? '\'' : '"';
      EXPECT_GE(literal.size(), 2u);
      EXPECT_EQ(literal.front(), quote);
      EXPECT_EQ(literal.back(), quote);
    } else if (kind == TImportParser::tkRun) {
      EXPECT_FALSE(literal.empty());
      EXPECT_EQ(literal.find_first_of(std::string("\r\n") + static_cast<char>(delimiter)),
                std::string::npos);
    } else {
      EXPECT_EQ(literal, std::string(1, kind));
      EXPECT_TRUE(kind == '\n' || kind == '\r' || static_cast<unsigned char>(kind) == delimiter);
    }
    end = start + literal.size();
    if (count > static_cast<int>(text.size()) + 1) {
      ADD_FAILURE() << "the tokens do not move on";
      return count;
    }
  }
}

TEST(ImportParserFuzz, RandomLinesGiveTokensOrTheImportError) {
  std::mt19937 random(5106);
  TImportParser parser;
  parser.ErrorCode = QDB_IMPORTERROR;
  parser.ErrorContext = "import data";
  std::uniform_int_distribution<size_t> length(0, 40);
  std::uniform_int_distribution<size_t> letter(0, kAlphabet.size() - 1);
  int errors = 0;
  for (int round = 0; round < 80000; ++round) {
    std::string text(length(random), ' ');
    for (char& c : text) c = kAlphabet[letter(random)];
    parser.FieldDelimiter = kAlphabet[letter(random)];
    try {
      WalkTokens(parser, text);
    } catch (const EQDBEngineError& e) {
      ASSERT_EQ(e.ErrorCode(), QDB_IMPORTERROR) << e.what();
      ++errors;
    }
    if (HasFailure()) {
      ADD_FAILURE() << "text (delimiter " << int(parser.FieldDelimiter) << "): " << text;
      return;
    }
  }
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace qdb

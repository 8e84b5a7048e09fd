// TStatementGrammar: the productions every SQL statement shares, over the statement's expression
// parser and verifier: keywords, names, table names with their correlation names and the
// duplicate check, integer options, IF [NOT] EXISTS, the COMMIT clause, the end of the statement,
// and expressions parsed with the options of their clause. The SELECT, change and definition
// grammars build on it; ParseStatementText decides the kind from the first words.
//
// Keywords match only plain identifiers (any case); a bracketed or quoted word is always a name.
// Every failure is the parser's or verifier's 11949 error in the statement's context.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace qdb {

class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;
class TSourceTable;

// Words that end a correlation-name position: a plain identifier spelled like one of them is not
// taken as the alias.
using TStopWords = std::span<const std::string_view>;

// Parses the statement or SELECT block at the parser's current token into `query`.
void ParseStatementText(TDataQuery& query, TDataQuery* callingQuery);

class TStatementGrammar {
 public:
  explicit TStatementGrammar(TDataQuery& query);

 protected:
  using TLevel = TExpTokenPtr (TExpressionParser::*)(TParseOptions);

  // An expression and its text as written (line breaks removed).
  struct TParsedExpression {
    TExpTokenPtr tokens;
    std::string literal;
  };

  bool IsWord(std::string_view word) const;
  // Steps over the keyword when it stands here.
  bool SkipWord(std::string_view word);
  // The keyword, else expected that keyword.
  void RequireWord(std::string_view word);
  void Require(char punctuation);
  [[noreturn]] void Expected(std::string_view what) const;

  // A plain identifier, bracketed or quoted name, without its delimiters; else expected `what`.
  std::string ParseName(std::string_view what);
  // name ["\" name]: a table of another database.
  std::string ParseTableName();
  // A table entry: its name, a correlation name (AS name, or a name that is none of
  // `stopWords`), EXCLUSIVE; added to the query's source tables, then checked for a duplicate
  // correlation name.
  TSourceTable& ParseSourceTable(TStopWords stopWords);
  void ParseCorrelationName(TSourceTable& table, TStopWords stopWords);
  // An earlier table of the query with the same correlation name is refused, at that table.
  void CheckDuplicateCorrelationName(const TSourceTable& table) const;
  // An integer literal from 0 to `maxValue` (at most 32 bits), else expected "Integer": a number
  // too large for its option is refused, never wrapped.
  int32_t ParseInteger(int32_t maxValue = std::numeric_limits<int32_t>::max());
  // IF EXISTS / IF NOT EXISTS: false when IF does not stand here.
  bool ParseIfExists();
  bool ParseIfNotExists();
  // COMMIT INTERVAL n [FLUSH] | COMMIT FLUSH, when COMMIT stands here.
  void ParseCommitClause();
  // ";" or the end of the text.
  void ParseEndOfStatement();
  // LOCALE CODE n | LOCALE name, and ENCRYPTED WITH 'password', when they stand here.
  bool ParseLocaleOption();
  bool ParseEncryptionOption();

  // The text from `start` (a token start) to the end of the previous token, line breaks removed.
  std::string TextSince(size_t start) const;
  TParsedExpression ParseAtLevel(TLevel level, TParseOptions options);
  TParsedExpression ParseFullExpression(TParseOptions options);
  TParsedExpression ParsePrimaryExpression(TParseOptions options);
  TParsedExpression ParseAdditiveExpression(TParseOptions options);
  // A primary that must be a plain column, with no options: the column name of a definition.
  TParsedExpression ParseColumnName();
  // An optional ASC, ASCENDING, DESC or DESCENDING: true for descending.
  bool ParseDescending();
  // DESCRIPTION's one token, whose text is the description.
  std::string ParseDescription();

  TDataQuery& query_;
  TExpressionParser& parser_;
  TExpressionVerifier& verifier_;
};

}  // namespace qdb

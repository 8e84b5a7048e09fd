/*
 * Turns the text of a statement into the fields of a TDataQuery. ParseStatementText reads the
 * first words, builds the error context from them and hands the query to the SELECT, change or
 * definition grammar, which draw on the shared productions of TStatementGrammar. They move one
 * parser, the statement's, so a production has to leave it on the first token it did not use. A
 * clause whose first keyword is missing is left alone, while one that has begun must be completed
 * or raises an error.
 */
#include "engine/sql/statement_grammar.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

#include "engine/base/data_locales.h"
#include "engine/base/locale_compare.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/change_grammar.h"
#include "engine/sql/data_query.h"
#include "engine/sql/definition_grammar.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/select_grammar.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

std::string WithoutLineBreaks(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }),
             text.end());
  return text;
}

// The first words of each statement kind. A word that must be followed by one of several words
// names them in its failure text.
struct TFollowingWord {
  std::string_view word;
  TStatementKind kind;
};

// Must stay an aggregate: the array behind `next` then lives as long as the static table below.
// With a constructor that takes the list, `next` would point to an array already gone.
struct TFirstWord {
  std::string_view word;
  TStatementKind kind;  // skUnknown: a second word decides
  std::initializer_list<TFollowingWord> next;
  std::string_view expected;
};

// A row has either a kind of its own or skUnknown with `next` and `expected` filled. A new second
// word must be added to `expected` by hand as well, since the failure text is not built from the
// list.
const TFirstWord kFirstWords[] = {
    {"SELECT", skSelect, {}, {}},
    {"INSERT", skInsert, {}, {}},
    {"UPDATE", skUpdate, {}, {}},
    {"DELETE", skDelete, {}, {}},
    {"CREATE", skUnknown,
     {{"TABLE", skCreateTable}, {"INDEX", skCreateIndex}, {"UNIQUE", skCreateIndex},
      {"NOCASE", skCreateIndex}},
     "TABLE, INDEX, UNIQUE, or NOCASE"},
    {"ALTER", skUnknown, {{"TABLE", skAlterTable}}, "TABLE"},
    {"EMPTY", skUnknown, {{"TABLE", skEmptyTable}}, "TABLE"},
    {"OPTIMIZE", skUnknown, {{"TABLE", skOptimizeTable}}, "TABLE"},
    {"EXPORT", skUnknown, {{"TABLE", skExportTable}}, "TABLE"},
    {"IMPORT", skUnknown, {{"TABLE", skImportTable}}, "TABLE"},
    {"VERIFY", skUnknown, {{"TABLE", skVerifyTable}}, "TABLE"},
    {"REPAIR", skUnknown, {{"TABLE", skRepairTable}}, "TABLE"},
    {"UPGRADE", skUnknown, {{"TABLE", skUpgradeTable}}, "TABLE"},
    {"DROP", skUnknown, {{"TABLE", skDropTable}, {"INDEX", skDropIndex}}, "TABLE or INDEX"},
    {"RENAME", skUnknown, {{"TABLE", skRenameTable}}, "TABLE"},
    {"START", skUnknown, {{"TRANSACTION", skStartTransaction}}, "TRANSACTION"},
    {"ROLLBACK", skRollback, {}, {}},
    {"COMMIT", skCommit, {}, {}},
};

// Kept in step with kFirstWords by hand.
constexpr std::string_view kAnyFirstWord =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// Reads the first words, leaves the parser after the last of them and answers the kind.
TStatementKind ReadFirstWords(TDataQuery& query, TExpressionParser& parser) {
  // After an opening parenthesis only SELECT is accepted. The closing one is not read here;
  // UsingParentheses records that it is due.
  if (parser.SkipToken('(')) {
    if (!parser.CheckTokenSymbol("SELECT")) parser.ExpectedExpressionError("SELECT", false);
    query.UsingParentheses = true;
  }
  for (const TFirstWord& first : kFirstWords) {
    if (!parser.CheckTokenSymbol(first.word)) continue;
    parser.NextToken();
    if (first.kind != skUnknown) return first.kind;
    for (const TFollowingWord& following : first.next) {
      if (!parser.CheckTokenSymbol(following.word)) continue;
      // The word is stepped over below, so the flag is the only trace of it: for CREATE UNIQUE the
      // answer is skCreateIndex with the parser already behind UNIQUE, and the definition grammar
      // reads on from there.
      if (following.word == "UNIQUE") query.UniqueIndex = true;
      if (following.word == "NOCASE") query.NoCaseIndex = true;
      parser.NextToken();
      return following.kind;
    }
    parser.ExpectedExpressionError(first.expected, false);
  }
  parser.ExpectedExpressionError(kAnyFirstWord, false);
}

}  // namespace

// Also runs for a SELECT block inside another statement, on the same parser, which is why the
// contexts are saved first and put back last. The tokens read here are not given back: the caller
// goes on behind the block.
void ParseStatementText(TDataQuery& query, TDataQuery* callingQuery) {
  TQueryStatement& statement = *query.QueryStatement;
  TExpressionParser& parser = statement.ExpressionParser();
  TExpressionVerifier& verifier = statement.ExpressionVerifier();
  query.ParentQuery = callingQuery;
  // A nested statement reports in its own context and object; the outer ones come back after it.
  TExpressionContext* const outerObject = parser.ObjectContext;
  const std::string outerContext = parser.ErrorContext;
  const std::string outerVerifierContext = verifier.ErrorContext;
  parser.ObjectContext = &query;

  const size_t statementStart = parser.TokenStart();
  // Only the outermost statement sets this mark; a nested block would move it into the middle of
  // the text.
  if (callingQuery == nullptr) parser.MarkStatement();
  // Must come before ReadFirstWords, as ExpressionAsString below takes its text from this mark.
  parser.MarkExpression();
  const TStatementKind kind = ReadFirstWords(query, parser);
  query.QueryType = kind;
  std::string words = WithoutLineBreaks(parser.ExpressionAsString());
  // Drops the parenthesis and blanks before SELECT, so that the context begins with the keyword
  // whether or not the block is parenthesised.
  if (query.UsingParentheses) words.erase(0, words.find_first_not_of("( \t"));
  const std::string context = LocaleUpperCase(0, words) + " SQL statement";
  query.ErrorContext = context;
  parser.ErrorContext = context;
  verifier.ErrorContext = context;

  switch (kind) {
    case skSelect:
      TSelectGrammar(query).ParseSelect();
      break;
    case skInsert:
      TChangeGrammar(query).ParseInsert();
      break;
    case skUpdate:
      TChangeGrammar(query).ParseUpdate();
      break;
    case skDelete:
      TChangeGrammar(query).ParseDelete();
      break;
    case skStartTransaction:
    case skRollback:
    case skCommit:
      TChangeGrammar(query).ParseTransaction();
      break;
    // Takes the remaining kinds, those on tables and indexes. A kind newly added to kFirstWords
    // lands here too unless it gets its own case.
    default:
      TDefinitionGrammar(query).Parse();
      break;
  }
  // Taken from the first token, so the text of a parenthesised SELECT includes its opening
  // parenthesis.
  query.StatementText = parser.TextFrom(statementStart);
  parser.ObjectContext = outerObject;
  parser.ErrorContext = outerContext;
  verifier.ErrorContext = outerVerifierContext;
}

// The parser and verifier are the statement's own, held by reference: grammars made one after
// another, for nested queries too, continue at the same token.
TStatementGrammar::TStatementGrammar(TDataQuery& query)
    : query_(query),
      parser_(query.QueryStatement->ExpressionParser()),
      verifier_(query.QueryStatement->ExpressionVerifier()) {}

bool TStatementGrammar::IsWord(std::string_view word) const {
  return parser_.CheckTokenSymbol(word);
}

bool TStatementGrammar::SkipWord(std::string_view word) {
  if (!parser_.CheckTokenSymbol(word)) return false;
  parser_.NextToken();
  return true;
}

void TStatementGrammar::RequireWord(std::string_view word) {
  parser_.ErrorIfNotSymbol(word);
  parser_.NextToken();
}

void TStatementGrammar::Require(char punctuation) {
  parser_.ErrorIfNotSkipToken(punctuation);
}

void TStatementGrammar::Expected(std::string_view what) const {
  parser_.ExpectedExpressionError(what, false);
}

std::string TStatementGrammar::ParseName(std::string_view what) {
  if (!parser_.TokenIsSymbol()) Expected(what);
  std::string name = parser_.TokenAsString();
  parser_.NextToken();
  return name;
}

// At most one backslash is taken: sales\orders gives that same text from two names, while a second
// backslash stays for the caller to refuse.
std::string TStatementGrammar::ParseTableName() {
  std::string name = ParseName("table name");
  if (parser_.SkipToken('\\')) name += "\\" + ParseName("table name");
  return name;
}

TSourceTable& TStatementGrammar::ParseSourceTable(TStopWords stopWords) {
  auto table = std::make_unique<TSourceTable>(&query_);
  // The position is noted before the name is read, because a later duplicate is reported at this
  // table's place.
  table->Line = parser_.CurLine();
  table->Column = parser_.CurColumn();
  // Counted before the table is added, so the first table gets 1.
  table->OutputOrder = static_cast<int16_t>(query_.SourceTables.size() + 1);
  table->SetTableName(ParseTableName());
  ParseCorrelationName(*table, stopWords);
  if (SkipWord("EXCLUSIVE")) table->Exclusive = true;
  // Refers to the table itself, not to the vector's slot, so it stays valid after the move and
  // when the vector grows.
  TSourceTable& added = *table;
  query_.SourceTables.push_back(std::move(table));
  CheckDuplicateCorrelationName(added);
  return added;
}

// After AS the next name is taken even if it is a stop word. Without AS the caller's stop words
// decide, and they must include EXCLUSIVE, or "orders EXCLUSIVE" would make that word the alias.
void TStatementGrammar::ParseCorrelationName(TSourceTable& table, TStopWords stopWords) {
  if (SkipWord("AS")) {
    table.SetAliasName(ParseName("table correlation name"));
    return;
  }
  if (!parser_.TokenIsSymbol()) return;
  for (std::string_view stop : stopWords)
    if (IsWord(stop)) return;
  table.SetAliasName(ParseName("table correlation name"));
}

void TStatementGrammar::CheckDuplicateCorrelationName(const TSourceTable& table) const {
  for (const auto& earlier : query_.SourceTables) {
    // The table is already in the list; stopping at it keeps it from being compared with itself.
    if (earlier.get() == &table) break;
    if (SameAnsiText(earlier->AliasName(), table.AliasName()))
      verifier_.GeneralError(earlier->Line, earlier->Column,
                             "Duplicate table or table correlation name " + table.AliasName());
  }
}

// Read into 64 bits so that a number just past 32 bits can still be compared: 3000000000 converts
// and then fails against `maxValue`, while one past 64 bits fails in from_chars.
int32_t TStatementGrammar::ParseInteger(int32_t maxValue) {
  if (!parser_.CheckToken(TExpressionParser::tkInteger)) Expected("Integer");
  const std::string text = parser_.TokenLiteralString();
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > maxValue)
    Expected("Integer");
  parser_.NextToken();
  return static_cast<int32_t>(value);
}

// Once IF is taken, EXISTS must follow. A caller cannot try this first and ParseIfNotExists
// second, since IF NOT already fails here.
bool TStatementGrammar::ParseIfExists() {
  if (!SkipWord("IF")) return false;
  RequireWord("EXISTS");
  return true;
}

bool TStatementGrammar::ParseIfNotExists() {
  if (!SkipWord("IF")) return false;
  RequireWord("NOT");
  RequireWord("EXISTS");
  return true;
}

// FLUSH may follow the interval but not precede it: after COMMIT FLUSH the parser stops, and an
// INTERVAL there is left to the caller. CommitIntervalSet tells a given interval from the query's
// own default.
void TStatementGrammar::ParseCommitClause() {
  if (!SkipWord("COMMIT")) return;
  if (SkipWord("INTERVAL")) {
    query_.CommitInterval = ParseInteger();
    query_.CommitIntervalSet = true;
    if (SkipWord("FLUSH")) query_.CommitFlush = true;
  } else if (SkipWord("FLUSH")) {
    query_.CommitFlush = true;
  } else {
    Expected("INTERVAL and/or FLUSH");
  }
}

// What follows a semicolon is neither read nor checked here.
void TStatementGrammar::ParseEndOfStatement() {
  if (parser_.SkipToken(';')) return;
  if (!parser_.CheckToken(TExpressionParser::tkEnd)) Expected("end of statement");
}

bool TStatementGrammar::ParseLocaleOption() {
  if (!SkipWord("LOCALE")) return false;
  const TDataLocales& locales = query_.QueryStatement->DataEngine().LocaleList();
  if (SkipWord("CODE")) {
    if (!parser_.CheckToken(TExpressionParser::tkInteger)) Expected("locale code");
    const std::string text = parser_.TokenLiteralString();
    int32_t localeID = 0;
    // Converted straight into 32 bits: a larger code comes back as an error and is refused like an
    // unknown locale.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), localeID);
    if (error != std::errc() || end != text.data() + text.size() ||
        !TDataLocales::IsValidLocale(localeID))
      Expected("locale code");
    query_.LocaleID = localeID;
  } else {
    // A locale's name holds blanks and parentheses: it is written quoted, bracketed or as a
    // string.
    if (!parser_.TokenIsSymbol() && !parser_.TokenIsString()) Expected("locale constant");
    const std::string name = parser_.TokenAsString();
    if (!locales.IsValidLocaleConstant(name)) Expected("locale constant");
    query_.LocaleID = locales.ConvertLocaleConstantToID(name);
  }
  // Both branches only look at their token, so this one step serves the code and the name alike.
  parser_.NextToken();
  query_.LocaleSet = true;
  return true;
}

bool TStatementGrammar::ParseEncryptionOption() {
  if (!SkipWord("ENCRYPTED")) return false;
  RequireWord("WITH");
  if (!parser_.TokenIsString()) Expected("String");
  query_.Password = parser_.TokenAsString();
  // An empty password leaves Encrypted false but still sets EncryptionSet, so a clause that asks
  // for no encryption differs from no clause at all.
  query_.Encrypted = !query_.Password.empty();
  query_.EncryptionSet = true;
  parser_.NextToken();
  return true;
}

std::string TStatementGrammar::TextSince(size_t start) const {
  return WithoutLineBreaks(parser_.TextFrom(start));
}

// `level` is the parser method to enter by. The start is taken before it runs and the text after
// it, so the literal covers just the tokens it consumed.
TStatementGrammar::TParsedExpression TStatementGrammar::ParseAtLevel(TLevel level,
                                                                     TParseOptions options) {
  const size_t start = parser_.TokenStart();
  TParsedExpression parsed;
  parsed.tokens = (parser_.*level)(options);
  parsed.literal = TextSince(start);
  return parsed;
}

TStatementGrammar::TParsedExpression TStatementGrammar::ParseFullExpression(
    TParseOptions options) {
  return ParseAtLevel(&TExpressionParser::ParseExpression1, options);
}

TStatementGrammar::TParsedExpression TStatementGrammar::ParsePrimaryExpression(
    TParseOptions options) {
  return ParseAtLevel(&TExpressionParser::ParseExpression8, options);
}

TStatementGrammar::TParsedExpression TStatementGrammar::ParseAdditiveExpression(
    TParseOptions options) {
  return ParseAtLevel(&TExpressionParser::ParseExpression5, options);
}

// No word, ASC and ASCENDING all answer false, so a caller cannot tell an explicit ascending from
// none.
bool TStatementGrammar::ParseDescending() {
  if (SkipWord("DESC") || SkipWord("DESCENDING")) return true;
  if (!SkipWord("ASC")) SkipWord("ASCENDING");
  return false;
}

// Any token but the end is accepted, not only a string; a description of several words therefore
// has to be quoted.
std::string TStatementGrammar::ParseDescription() {
  if (parser_.CheckToken(TExpressionParser::tkEnd)) Expected("description");
  std::string description = parser_.TokenAsString();
  parser_.NextToken();
  return description;
}

// Parsed as a primary first and its type checked afterwards, so a constant or a function call gets
// through the parser and is left for the verifier to refuse.
TStatementGrammar::TParsedExpression TStatementGrammar::ParseColumnName() {
  TParsedExpression parsed = ParsePrimaryExpression({});
  verifier_.CheckFieldTokenType(*parsed.tokens);
  return parsed;
}

}  // namespace qdb

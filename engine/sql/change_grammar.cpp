/*
 * Turns the text of INSERT, UPDATE, DELETE and the transaction statements into settings on the
 * query object, changing no rows itself. Columns and values go into two parallel lists,
 * UpdateFields and UpdateValues, which the execution code pairs by index. Clauses are consumed
 * strictly in the order written, and each statement finishes by requiring the end of its text.
 */
#include "engine/sql/change_grammar.h"

#include <memory>

#include "engine/base/locale_compare.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

const TParseOptions kColumnOptions = {pmAllowTableQualifier};
const TParseOptions kValuesOptions = {pmAllowExtPredicates, pmAllowParameters};
// Unlike a VALUES entry, a SET value may qualify a column with its table, as in SET a = u.b with u
// listed in FROM.
const TParseOptions kSetValueOptions = {pmAllowExtPredicates, pmAllowParameters,
                                        pmAllowTableQualifier};

constexpr std::string_view kInsertStops[] = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr std::string_view kUpdateTargetStops[] = {"EXCLUSIVE", "SET"};
constexpr std::string_view kChangeSourceStops[] = {"EXCLUSIVE", "LEFT",  "RIGHT",
                                                   "INNER",     "JOIN",  "WHERE",
                                                   "COMMIT",    "NOJOINOPTIMIZE",
                                                   "JOINOPTIMIZECOSTS"};

}  // namespace

void TChangeGrammar::ParseInsert() {
  RequireWord("INTO");
  ParseSourceTable(kInsertStops);
  query_.WantLiveResult = true;
  if (parser_.SkipToken('(')) {
    do {
      ParseUpdateColumn();
    } while (parser_.SkipToken(','));
    Require(')');
  } else {
    // Without a column list a single "*" entry stands for the columns.
    auto all = std::make_unique<TUpdateField>(&query_);
    all->FieldName = "*";
    query_.UpdateFields.push_back(std::move(all));
  }
  if (SkipWord("VALUES")) {
    Require('(');
    do {
      ParseUpdateValue(kValuesOptions);
    } while (parser_.SkipToken(','));
    Require(')');
  } else if (IsWord("SELECT")) {
    // The query takes ownership of the nested SELECT before it is parsed; ExecuteInsertSelect
    // later reads its rows through SubQueries.front().
    auto select = std::make_unique<TDataQuery>(query_.QueryStatement);
    select->SubSelectType = stInsertSelect;
    select->WantLiveResult = true;
    query_.AddSubQuery(std::move(select))->ParseQuery(&query_);
  } else {
    Expected("VALUES or SELECT");
  }
  ParseCommitClause();
  ParseEndOfStatement();
}

void TChangeGrammar::ParseUpdate() {
  ParseSourceTable(kUpdateTargetStops);
  query_.WantLiveResult = true;
  RequireWord("SET");
  // Each pass adds one column and one value, so SET a = 1, b = 2 leaves both lists with two
  // entries in matching order.
  do {
    ParseUpdateColumn();
    Require('=');
    ParseUpdateValue(kSetValueOptions);
  } while (parser_.SkipToken(','));
  if (SkipWord("FROM")) {
    ParseUpdateTargetAgain();
    while (parser_.SkipToken(',')) {
      // With Joined set, ExecuteChange no longer remembers which records it has changed, so a
      // record met again is changed again.
      query_.Joined = true;
      ParseSourceEntry(kChangeSourceStops);
    }
  }
  query_.WhereTokens = ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

// The first FROM entry must repeat the UPDATE target, which is already the front source table. It
// is therefore parsed into a temporary and compared, and no second source is added.
void TChangeGrammar::ParseUpdateTargetAgain() {
  TSourceTable& target = *query_.SourceTables.front();
  const int32_t openParentheses = ParseOpenParentheses();
  // The position is taken before the name is consumed, so that the error points at the name and
  // not past it.
  const int32_t line = parser_.CurLine();
  const int32_t column = parser_.CurColumn();
  const size_t start = parser_.TokenStart();
  TSourceTable named(&query_);
  named.SetTableName(ParseTableName());
  if (!SameAnsiText(named.TableName(), target.TableName()))
    parser_.RaiseAt("Expected UPDATE table name but instead found " + parser_.TextFrom(start),
                    line, column);
  const bool withAs = SkipWord("AS");
  bool aliasGiven = withAs;
  // Without AS, a following word counts as a correlation name unless it is a stop word: in FROM t
  // WHERE, WHERE begins the next clause.
  if (!withAs && parser_.TokenIsSymbol()) {
    aliasGiven = true;
    for (std::string_view stop : kChangeSourceStops)
      if (IsWord(stop)) aliasGiven = false;
  }
  if (aliasGiven) {
    if (!parser_.TokenIsSymbol() || !SameAnsiText(parser_.TokenAsString(), target.AliasName()))
      Expected("UPDATE table correlation name");
    parser_.NextToken();
  }
  // Set on the real target, since the temporary is discarded on return.
  if (SkipWord("EXCLUSIVE")) target.Exclusive = true;
  ParseEntryJoins(openParentheses);
}

void TChangeGrammar::ParseUpdateColumn() {
  TParsedExpression column = ParsePrimaryExpression(kColumnOptions);
  verifier_.CheckFieldTokenType(*column.tokens);
  auto field = std::make_unique<TUpdateField>(&query_);
  field->FieldName = column.tokens->FieldName;
  field->AliasName = column.tokens->SourceAlias;
  field->ExpressionLiteral = column.literal;
  // Moved last, because the names above are read through these tokens.
  field->ExpressionTokens = std::move(column.tokens);
  query_.UpdateFields.push_back(std::move(field));
}

void TChangeGrammar::ParseUpdateValue(TParseOptions options) {
  TParsedExpression value = ParseFullExpression(options);
  auto updateValue = std::make_unique<TUpdateValue>(&query_);
  updateValue->ExpressionLiteral = value.literal;
  updateValue->ExpressionTokens = std::move(value.tokens);
  query_.UpdateValues.push_back(std::move(updateValue));
}

void TChangeGrammar::ParseDelete() {
  RequireWord("FROM");
  ParseSourceList(kChangeSourceStops);
  query_.WantLiveResult = true;
  query_.WhereTokens = ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

void TChangeGrammar::ParseTransaction() {
  switch (query_.QueryType) {
    case skStartTransaction:
      // Without WITH, TransactionTables is left untouched.
      if (SkipWord("WITH")) {
        query_.TransactionTables = std::make_unique<std::vector<std::string>>();
        do {
          query_.TransactionTables->push_back(ParseTableName());
        } while (parser_.SkipToken(','));
      }
      break;
    case skRollback:
      // WORK is optional and has no effect on the query.
      SkipWord("WORK");
      break;
    default:
      SkipWord("WORK");
      if (SkipWord("FLUSH")) query_.CommitFlush = true;
      break;
  }
  ParseEndOfStatement();
}

}  // namespace qdb

/*
 * Parses one SELECT by recursive descent and records what it finds in query_, leaving names and
 * column numbers as written. ParseSelect sets the clause order, and each helper consumes its own
 * tokens and stops at the first one it does not take. Select items are sorted as they are read
 * into plain fields, aggregate calls and expressions, and the flags set on the way decide later
 * whether the result is one row, grouped or live. UNION, INTERSECT and EXCEPT operands become
 * queries of their own that run through the same grammar, with MergeType telling them to leave the
 * trailing ORDER BY to the first query.
 */
#include "engine/sql/select_grammar.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/sql_type_text.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace qdb {

namespace {

const TParseOptions kSelectItemOptions = {pmAllowAggregates, pmAllowAllFields,
                                          pmAllowExtPredicates, pmAllowTableQualifier};
const TParseOptions kNameOptions = {pmAllowTableQualifier};
const TParseOptions kWhereOptions = {pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects,
                                     pmAllowTableQualifier};
// Unlike WHERE, a join condition takes no sub-selects.
const TParseOptions kJoinOptions = {pmAllowExtPredicates, pmAllowParameters,
                                    pmAllowTableQualifier};
const TParseOptions kHavingOptions = {pmAllowAggregates, pmAllowExtPredicates,
                                      pmAllowTableQualifier};

constexpr std::string_view kSelectStops[] = {
    "EXCLUSIVE", "LEFT",  "RIGHT", "INNER",     "JOIN",           "WHERE",
    "ORDER",     "GROUP", "HAVING", "TOP",      "RANGE",          "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE",  "JOINOPTIMIZECOSTS", "UNION", "INTERSECT", "EXCEPT"};
// kSelectStops plus COMMIT, used for the SELECT of an INSERT; a clause word added to one list
// belongs in the other too.
constexpr std::string_view kInsertSelectStops[] = {
    "EXCLUSIVE", "LEFT",  "RIGHT", "INNER",     "JOIN",           "WHERE",
    "ORDER",     "GROUP", "HAVING", "TOP",      "RANGE",          "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE",  "JOINOPTIMIZECOSTS", "UNION", "INTERSECT", "EXCEPT",
    "COMMIT"};
constexpr std::string_view kJoinStops[] = {"EXCLUSIVE", "ON"};

// ClassifyAggregate stores the result unchecked, so an aggregate operator without a case here
// would pass for a plain column (rcNone).
TResultCalculation CalculationOf(TExpOperator op) {
  switch (op) {
    case eoSUM: return rcSum;
    case eoRUNSUM: return rcRunSum;
    case eoMIN: return rcMin;
    case eoMAX: return rcMax;
    case eoAVG: return rcAvg;
    case eoSTDDEV: return rcStdDev;
    case eoCOUNT: return rcCount;
    case eoLIST: return rcList;
    default: return rcNone;
  }
}

bool IsAggregateCall(const TExpToken& token) {
  return token.TokenType == etFUNC && IsAggregateOperator(token.TokenOperator);
}

// The 1-based column number of an integer constant; 0 when it cannot number a column.
uint16_t ColumnNumber(const TExpToken& constant) {
  // The type and null checks come first because the copy below reads four bytes as an integer.
  if (constant.DataType != kTypeInteger || constant.IsNull) return 0;
  int32_t value = 0;
  std::memcpy(&value, constant.Value(), sizeof value);
  // 3 gives 3, while 0, -1 and 65536 give 0. Without the upper bound 65537 would wrap to column 1.
  return value >= 1 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

}  // namespace

// True for the right-hand side of a set operation. Such a query leaves ORDER BY, further set
// operators and the end of the statement to the query that started the chain.
bool TSelectGrammar::IsMergeOperand() const {
  return query_.MergeType != mtNone;
}

void TSelectGrammar::ParseSelect() {
  // SELECT @@IDENTITY stands alone: no select list or FROM is read and the statement must end
  // here.
  if (parser_.SkipToken('@')) {
    Require('@');
    RequireWord("IDENTITY");
    query_.Identity = true;
    ParseEndOfStatement();
    return;
  }
  SkipWord("ALL");
  if (SkipWord("DISTINCT")) query_.Distinct = true;
  do {
    ParseSelectColumn();
  } while (parser_.SkipToken(','));
  // COUNT(*) names the star too, but counts rows.
  query_.SelectAllColumns = query_.ResultFields.size() == 1 &&
                            query_.ResultFields[0]->FieldName() == "*" &&
                            query_.ResultFields[0]->CalculationType == rcNone;
  if (IsWord("INTO")) {
    // Only a query without a parent may create a table.
    if (query_.ParentQuery != nullptr) parser_.InvalidExpressionError(false);
    parser_.NextToken();
    query_.ResultTableName = ParseTableName();
    query_.WantLiveResult = false;
  }
  RequireWord("FROM");
  if (query_.SubSelectType == stInsertSelect)
    ParseSourceList(kInsertSelectStops);
  else
    ParseSourceList(kSelectStops);
  query_.WhereTokens = ParseWhere();
  ParseGroupBy();
  if (SkipWord("HAVING")) {
    query_.HavingTokens = ParseFullExpression(kHavingOptions).tokens;
    query_.HasHaving = true;
    query_.HavingGiven = true;
  }
  // In "SELECT a FROM t UNION SELECT b FROM u ORDER BY 1" the operand stops before ORDER, and the
  // first query picks it up in ParseSetOperations.
  bool ordered = !IsMergeOperand() && ParseOrderBy();
  ParseResultOptions();
  if (query_.UsingParentheses) Require(')');
  // An ORDER BY already read closes the query, so no set operator is looked for after it.
  if (!IsMergeOperand() && !ordered) ordered = ParseSetOperations();
  // A sub-select without an order of its own is sorted by its first column. AutoOrdered marks this
  // order as not asked for, which lets MatchOrderByIndex accept an index running in either
  // direction.
  if (!ordered && query_.SubSelectType == stSubSelect) {
    auto order = std::make_unique<TOrderByField>(&query_);
    order->FieldNum = 1;
    query_.OrderByFields.push_back(std::move(order));
    query_.Ordered = true;
    query_.AutoOrdered = true;
  }
  // A nested query or operand leaves the tokens after it to its caller.
  if (query_.SubSelectType == stNone && !IsMergeOperand()) ParseEndOfStatement();
}

void TSelectGrammar::ParseSelectColumn() {
  TParsedExpression item = ParseFullExpression(kSelectItemOptions);
  auto field = std::make_unique<TResultField>(&query_);
  field->ExpressionLiteral = item.literal;
  // Taken before ownership moves to the field; item.tokens must not be dereferenced after that.
  TExpToken& tokens = *item.tokens;
  field->ExpressionTokens = std::move(item.tokens);
  if (tokens.TokenType == etFIELD) {
    field->SetFieldName(tokens.FieldName);
    field->AliasName = tokens.SourceAlias;
    query_.HasNonAggregateColumns = true;
  } else if (IsAggregateCall(tokens)) {
    ClassifyAggregate(*field, tokens);
  } else if (HasAggregate(&tokens)) {
    CheckAggregateArguments(*field, tokens);
  } else {
    field->IsExpression = true;
    query_.HasExpressions = true;
    // A constant item such as 1 + 2 sets no flag here, so "SELECT COUNT(*), 1 + 2" still counts as
    // a single-row result.
    if (HasFieldReference(&tokens)) query_.HasNonAggregateColumns = true;
  }
  // The result name: after AS, or a name standing directly after the item.
  const bool named = SkipWord("AS") ||
                     (parser_.TokenIsSymbol() && !IsWord("INTO") && !IsWord("FROM"));
  // Without the exclusion of INTO and FROM, "SELECT a FROM t" would take FROM as the column's
  // name.
  if (named) {
    TParsedExpression name = ParsePrimaryExpression(kNameOptions);
    verifier_.CheckFieldTokenType(*name.tokens);
    field->ResultName = name.tokens->FieldName;
    field->AutoResultName = false;
    field->ResultExpressionLiteral = name.literal;
    field->ResultExpressionTokens = std::move(name.tokens);
  }
  query_.ResultFields.push_back(std::move(field));
}

// Serves both visible aggregate columns and the hidden ones made by CheckAggregateArguments;
// `call` is the root of the field's own tokens.
void TSelectGrammar::ClassifyAggregate(TResultField& field, TExpToken& call) {
  TExpToken* const argument = call.GetArgumentExpToken(0);
  if (argument != nullptr && HasAggregate(argument))
    verifier_.GeneralError(call.Line, call.Column, "Invalid nesting of aggregate functions");
  field.CalculationType = CalculationOf(call.TokenOperator);
  query_.HasAggregates = true;
  query_.HasAggregateColumns = true;
  if (call.TokenOperator == eoRUNSUM) query_.HasRunningSums = true;
  if (call.TokenOperator == eoAVG) query_.HasAverages = true;
  if (call.TokenOperator == eoSTDDEV) query_.HasStdDevs = true;
  const TExpToken* const separator = call.GetArgumentExpToken(1);
  // Only a non-null string constant replaces the separator; with anything else ListSeparator keeps
  // its value.
  if (call.TokenOperator == eoLIST && separator != nullptr && separator->TokenType == etCONST &&
      separator->DataType == kTypeString && !separator->IsNull)
    field.ListSeparator = separator->ValueAsString();
  if (argument != nullptr && argument->TokenType == etFIELD) {
    // COUNT(*) sets CountAll and COUNT(a) does not; IsSimpleFunctionResult accepts the former
    // without looking for an index.
    field.CountAll = call.TokenOperator == eoCOUNT && argument->FieldName == "*";
    field.AliasName = argument->SourceAlias;
    field.SetFieldName(argument->FieldName);
    // An aggregate column is named once the result is laid out.
    if (field.AutoResultName) field.ResultName.clear();
  } else {
    // Covers SUM(a * b) as well as a call without an argument. The flag keeps MIN(a + 1) from
    // being answered by an index on a.
    field.IsExpression = true;
    query_.HasExpressions = true;
  }
}

// Splits an expression over aggregates into hidden columns: SUM(a) / COUNT(b) + 1 adds one for
// SUM(a) and one for COUNT(b), and the item itself becomes an aggregate expression.
void TSelectGrammar::CheckAggregateArguments(TResultField& field, TExpToken& expression) {
  // Depth first, left to right, without recursion: operator chains make deep trees.
  std::vector<TExpToken*> pending{&expression};
  while (!pending.empty()) {
    TExpToken* const token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (IsAggregateCall(*token)) {
      auto hidden = std::make_unique<TResultField>(&query_);
      hidden->IsHidden = true;
      hidden->ExpressionLiteral = token->TokenLiteral;
      // The hidden column owns a copy, as the original call stays part of the item's expression
      // tree.
      hidden->ExpressionTokens = CopyExpression(token);
      ClassifyAggregate(*hidden, *hidden->ExpressionTokens);
      // Kept apart from ResultFields, so that hidden columns do not shift the positions ORDER BY
      // numbers refer to.
      query_.HiddenResultFields.push_back(std::move(hidden));
      // The call's arguments are not walked: the a in SUM(a) is allowed, and a nested aggregate
      // was refused by ClassifyAggregate.
      continue;
    }
    // SUM(a) + b is refused even if b is grouped, since GROUP BY has not been read yet.
    if (token->TokenType == etFIELD)
      verifier_.GeneralError(token->Line, token->Column,
                             "Invalid use of non-aggregated column in expression");
    // The stack pops last in, first out, so arguments go on from last to first, then Right, then
    // Left, and Left is visited first. Null children are dropped when popped.
    for (int32_t i = token->ArgumentCount(); i-- > 0;)
      pending.push_back(token->GetArgumentExpToken(i));
    pending.push_back(token->Right());
    pending.push_back(token->Left());
  }
  field.IsExpression = true;
  field.IsAggregateExpression = true;
  query_.HasExpressions = true;
  query_.HasAggregates = true;
}

void TSelectGrammar::ParseSourceList(TStopWords stopWords) {
  do {
    ParseSourceEntry(stopWords);
    if (query_.SourceTables.size() > 1) query_.Joined = true;
  } while (parser_.SkipToken(','));
}

int32_t TSelectGrammar::ParseOpenParentheses() {
  int32_t openParentheses = 0;
  while (parser_.SkipToken('(')) ++openParentheses;
  return openParentheses;
}

void TSelectGrammar::ParseSourceEntry(TStopWords stopWords) {
  const int32_t openParentheses = ParseOpenParentheses();
  ParseSourceTable(stopWords);
  ParseEntryJoins(openParentheses);
}

void TSelectGrammar::ParseEntryJoins(int32_t openParentheses) {
  ParseJoins(openParentheses);
  if (IsWord("FULL")) parser_.InvalidExpressionError(false);
  // A "(" that no join closed stays open; a ")" standing here is left for the next production
  // to refuse.
  if (openParentheses > 0 && !parser_.CheckToken(')')) parser_.ExpectedTokenError(')');
}

// Takes joins until no join word follows, counting down the caller's open parentheses. For "((a
// JOIN b ON x) JOIN c ON y)" the count goes from 2 to 1 after the first condition and to 0 after
// the second.
void TSelectGrammar::ParseJoins(int32_t& openParentheses) {
  for (;;) {
    TJoinType type;
    if (SkipWord("JOIN")) {
      type = jtInner;
    } else if (SkipWord("INNER")) {
      RequireWord("JOIN");
      type = jtInner;
    } else if (SkipWord("LEFT")) {
      SkipWord("OUTER");
      RequireWord("JOIN");
      type = jtLeftOuter;
    } else if (SkipWord("RIGHT")) {
      SkipWord("OUTER");
      RequireWord("JOIN");
      type = jtRightOuter;
    } else {
      return;
    }
    TSourceTable& target = ParseSourceTable(kJoinStops);
    RequireWord("ON");
    TExpTokenPtr condition = ParseFullExpression(kJoinOptions).tokens;
    query_.JoinExpressions.push_back(
        std::make_unique<TJoinExpression>(&query_, type, std::move(condition), &target));
    query_.Joined = true;
    while (openParentheses > 0 && parser_.SkipToken(')')) --openParentheses;
  }
}

// Returns null when there is no WHERE.
TExpTokenPtr TSelectGrammar::ParseWhere() {
  if (!SkipWord("WHERE")) return nullptr;
  query_.HasWhere = true;
  return ParseFullExpression(kWhereOptions).tokens;
}

// Both words are optional but are taken only in this order.
void TSelectGrammar::ParseJoinOptions() {
  if (SkipWord("NOJOINOPTIMIZE")) query_.NoJoinOptimize = true;
  if (SkipWord("JOINOPTIMIZECOSTS")) query_.JoinOptimizeCosts = 1;
}

// Reads a GROUP BY or ORDER BY item, given either as a name, possibly qualified, or as a column
// position: ORDER BY 2 sets FieldNum to 2.
void TSelectGrammar::ParseClauseColumn(TClauseColumn& item) {
  TParsedExpression parsed = ParsePrimaryExpression(kNameOptions);
  verifier_.CheckFieldConstantTokenType(*parsed.tokens);
  if (parsed.tokens->TokenType == etFIELD) {
    item.FieldName = parsed.tokens->FieldName;
    item.AliasName = parsed.tokens->SourceAlias;
  } else {
    verifier_.CheckIntegerTypes(*parsed.tokens, false);
    // A number that cannot be a column becomes 0, which MatchOrderByIndex treats as no match.
    item.FieldNum = ColumnNumber(*parsed.tokens);
  }
  item.ExpressionLiteral = parsed.literal;
  item.ExpressionTokens = std::move(parsed.tokens);
}

void TSelectGrammar::ParseGroupBy() {
  if (!SkipWord("GROUP")) return;
  RequireWord("BY");
  do {
    auto group = std::make_unique<TGroupByField>(&query_);
    ParseClauseColumn(*group);
    query_.GroupByFields.push_back(std::move(group));
  } while (parser_.SkipToken(','));
  query_.GroupedResult = true;
}

bool TSelectGrammar::ParseOrderBy() {
  if (!SkipWord("ORDER")) return false;
  RequireWord("BY");
  do {
    auto order = std::make_unique<TOrderByField>(&query_);
    ParseClauseColumn(*order);
    order->Descending = ParseDescending();
    query_.OrderByFields.push_back(std::move(order));
  } while (parser_.SkipToken(','));
  // NOCASE follows the whole list and applies to all its columns.
  if (SkipWord("NOCASE")) query_.OrderByNoCase = true;
  query_.Ordered = true;
  return true;
}

// The options have a fixed order. The first query of a set operation reads them twice, before and
// after the operands, and a later TOP replaces an earlier one.
void TSelectGrammar::ParseResultOptions() {
  if (SkipWord("TOP")) query_.TopRows = ParseInteger();
  ParseLocaleOption();
  ParseEncryptionOption();
  ParseJoinOptions();
}

// Returns whether an ORDER BY followed the last operand, not whether operands were found.
bool TSelectGrammar::ParseSetOperations() {
  bool merged = false;
  for (;;) {
    TMergeType type;
    if (SkipWord("UNION"))
      type = mtUnion;
    else if (SkipWord("INTERSECT"))
      type = mtIntersect;
    else if (SkipWord("EXCEPT"))
      type = mtExcept;
    else
      break;
    // The plain word means DISTINCT; each ALL form follows its DISTINCT form.
    if (SkipWord("ALL"))
      type = static_cast<TMergeType>(type + 1);
    else
      SkipWord("DISTINCT");
    auto operand = std::make_unique<TDataQuery>(query_.QueryStatement);
    // Must be set before ParseQuery, because IsMergeOperand reads it while the operand is parsed.
    operand->MergeType = type;
    operand->WantLiveResult = true;
    TDataQuery& added = *query_.AddMergeQuery(std::move(operand));
    if (!parser_.CheckToken('(') && !IsWord("SELECT")) Expected("SELECT");
    // The operand stops at the next set operator, so this loop adds all operands of "a UNION b
    // EXCEPT c" to the same query, left to right.
    added.ParseQuery(&query_);
    merged = true;
  }
  // Without operands there is nothing to read again: ParseSelect has already tried ORDER BY and
  // the options.
  if (!merged) return false;
  const bool ordered = ParseOrderBy();
  ParseResultOptions();
  return ordered;
}

}  // namespace qdb

// The select list completed and checked (stars expanded, columns typed, bound and named), the
// ORDER BY, GROUP BY and DISTINCT lists bound to result columns, and the lookups by name.
#include <algorithm>
#include <string>

#include "engine/base/locale_compare.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_record.h"
#include "engine/storage/index_definition.h"

namespace qdb {

namespace {

// One limit serves the select list after star expansion, ORDER BY and DISTINCT. It is the count
// still allowed, so the 1025th column is the first one refused.
constexpr size_t kMaxListColumns = 1024;
// A string size may run one higher than a bytes size: a string result of 513 passes and 514 is
// refused, while bytes stop at 512. Both report the limit as 512.
constexpr uint16_t kMaxStringResultSize = 513;
constexpr uint16_t kMaxBytesResultSize = 512;

const TExpressionVerifier& VerifierOf(const TDataQuery& query) {
  return query.QueryStatement->ExpressionVerifier();
}

// A message at an item's text, or at the start when it has none (a column numbered by the
// parser itself).
[[noreturn]] void ErrorAt(const TDataQuery& query, const TExpToken* token,
                          const std::string& message) {
  if (token != nullptr) VerifierOf(query).GeneralError(token->Line, token->Column, message);
  VerifierOf(query).GeneralError(0, 0, message);
}

[[noreturn]] void ExpectedAt(const TDataQuery& query, const TExpToken* token,
                             const std::string& what) {
  if (token != nullptr) VerifierOf(query).ExpectedExpressionError(*token, what);
  ErrorAt(query, token, "Expected " + what);
}

// The source tables in the order of the statement text.
std::vector<TSourceTable*> InOutputOrder(const TDataQuery& query) {
  // The pointers are sorted apart from query.SourceTables, which keeps ownership and its own
  // order, the one FindSourceTable searches in.
  std::vector<TSourceTable*> tables;
  for (const auto& table : query.SourceTables) tables.push_back(table.get());
  std::stable_sort(tables.begin(), tables.end(), [](const TSourceTable* a, const TSourceTable* b) {
    return CompareOutputOrder(*a, *b) < 0;
  });
  return tables;
}

// One result column per visible field of the table, standing where the star stood.
void ExpandTableColumns(TDataQuery& query, TSourceTable& table, const TExpToken& star,
                        std::vector<std::unique_ptr<TResultField>>& columns) {
  const TDataCursor& cursor = *table.DataCursor;
  // Positions count from 1 and become the column's FieldNum, so a hidden field leaves a gap
  // instead of shifting the others: with field 2 of 3 hidden, the new columns carry 1 and 3.
  for (uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos) {
    const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByPos(pos);
    if (field == nullptr || field->Hidden) continue;
    auto column = std::make_unique<TResultField>(&query);
    column->SourceTable = &table;
    // BindColumn looks the column up again by alias and name; without the alias, a field name
    // shared by two tables would go to the first table that has it.
    column->AliasName = table.AliasName();
    column->SetFieldName(field->FieldName);
    column->FieldNum = pos;
    column->ExpressionLiteral = field->FieldName;
    // VerifySelectList verifies each column through its tokens, so the column gets a field token
    // as if it had been written out. The star's line and column make a later error point at the
    // star.
    auto token = std::make_unique<TExpToken>();
    token->TokenType = etFIELD;
    token->TokenOperator = eoFIELD;
    token->TokenLiteral = field->FieldName;
    token->FieldName = field->FieldName;
    token->SourceAlias = table.AliasName();
    token->SourceObject = &query;
    token->Line = star.Line;
    token->Column = star.Column;
    column->ExpressionTokens = std::move(token);
    columns.push_back(std::move(column));
  }
}

// The list is rebuilt, so that each star's columns land where it stood: x, t.*, y with three
// visible fields in t becomes five columns.
void ExpandStars(TDataQuery& query) {
  std::vector<std::unique_ptr<TResultField>> expanded;
  for (auto& column : query.ResultFields) {
    // A star under an aggregate, as in COUNT(*), has a calculation type and stays a single column.
    if (column->FieldName() != "*" || column->CalculationType != rcNone) {
      expanded.push_back(std::move(column));
      continue;
    }
    // The star's column is not moved to the new list, so this reference holds until ResultFields
    // is replaced after the loop.
    const TExpToken& star = *column->ExpressionTokens;
    // A star can become several columns, so one given name cannot serve it.
    if (!column->AutoResultName) {
      const TExpToken* name = column->ResultExpressionTokens.get();
      ErrorAt(query, name != nullptr ? name : &star,
              "Invalid use of column correlation name " + column->ResultName);
    }
    if (!column->AliasName.empty()) {
      TSourceTable* table = query.FindSourceTableByAlias(column->AliasName);
      if (table == nullptr)
        VerifierOf(query).ExpectedTokenTypesError(star, TExpTokenTypeSet().set(etFIELD));
      ExpandTableColumns(query, *table, star, expanded);
    } else {
      for (TSourceTable* table : InOutputOrder(query))
        ExpandTableColumns(query, *table, star, expanded);
    }
  }
  query.ResultFields = std::move(expanded);
}

// Types of the column from its verified expression: for an aggregate the argument gives the
// Data* side and the call the Result* side.
void TypeColumn(const TDataQuery& query, TResultField& column) {
  TExpToken& tokens = *column.ExpressionTokens;
  // A column marked IsAggregateExpression is typed as a whole, like a column without an aggregate;
  // the other aggregates take their first argument as the source.
  const bool aggregate = column.CalculationType != rcNone && !column.IsAggregateExpression;
  const TExpToken* source = aggregate ? tokens.GetArgumentExpToken(0) : &tokens;
  // With no argument, or with the star of a count of all rows, there is no operand to take a type
  // from, so the call gives both sides.
  if (source == nullptr || (column.CountAll && source->FieldName == "*")) source = &tokens;
  column.DataType = source->DataType;
  column.SubType = source->SubType;
  // The cap comes before the narrowing to 16 bits because an aggregate's argument is not held to
  // the limits below: an argument of size 2000 is recorded as 513.
  column.DataSize = static_cast<uint16_t>(std::min<int32_t>(source->DataSize(), 513));
  column.DataDecimals = source->DataDecimals;
  column.ResultDataType = tokens.DataType;
  column.ResultSubType = tokens.SubType;
  column.ResultDataDecimals = tokens.DataDecimals;
  const int32_t size = tokens.DataSize();
  const std::string tooLarge =
      "Maximum field size (512) exceeded for column expression " + column.ExpressionLiteral;
  int32_t resultSize = size;
  if (tokens.DataType == kTypeString) {
    if (size > kMaxStringResultSize) VerifierOf(query).GeneralError(tokens, tooLarge);
    // An empty constant gives no width of its own.
    if (size <= 1) resultSize = kMaxStringResultSize;
  } else if (tokens.DataType == kTypeBytes || tokens.DataType == kTypeVarBytes) {
    if (size > kMaxBytesResultSize) VerifierOf(query).GeneralError(tokens, tooLarge);
    if (size == 0) resultSize = kMaxBytesResultSize;
  } else if (tokens.TokenType == etCONST && tokens.IsNull && tokens.DataType == 0) {
    // An untyped NULL constant leaves the result column without a type; a NULL that has a type
    // passes.
    VerifierOf(query).GeneralError(tokens, "Invalid column expression");
  }
  column.ResultDataSize = static_cast<uint16_t>(resultSize);
  // Without an aggregate both sides describe the same value, so the size widened above replaces
  // the first one: an empty string constant ends with 513 in both.
  if (!aggregate) column.DataSize = column.ResultDataSize;
}

// The table and field a column reads.
void BindColumn(TDataQuery& query, TResultField& column) {
  uint16_t fieldNum = 0;
  if (column.CountAll) {
    // The whole-table lookup leaves fieldNum at 0, hence the separate request for a first field.
    // An empty alias means the master table.
    column.SourceTable = query.FindSourceTable(column.AliasName, "*", true, fieldNum);
    if (column.SourceTable != nullptr) {
      column.SourceTable->FindFirstFieldName(fieldNum);
      column.FieldNum = fieldNum;
      column.AliasName = column.SourceTable->AliasName();
    }
    return;
  }
  TExpToken& tokens = *column.ExpressionTokens;
  if (!column.IsExpression) {
    column.SourceTable =
        query.FindSourceTable(column.AliasName, column.FieldName(), false, fieldNum);
    if (column.SourceTable == nullptr)
      VerifierOf(query).ExpectedTokenTypesError(tokens, TExpTokenTypeSet().set(etFIELD));
    column.FieldNum = fieldNum;
  } else {
    const TExpToken* first = FirstFieldToken(&tokens);
    // An expression is bound to the table of its first field token alone, even when it reads
    // several tables. One without fields, or whose field does not come from a source table, goes
    // to the master table.
    column.SourceTable = first != nullptr ? dynamic_cast<TSourceTable*>(first->DataSource)
                                          : query.MasterSourceTable();
    if (column.SourceTable == nullptr) column.SourceTable = query.MasterSourceTable();
  }
  // The table's own alias replaces what was written, even nothing, so FindResultField can match a
  // qualified ORDER BY or GROUP BY item to a column written without a qualifier.
  if (column.SourceTable != nullptr) column.AliasName = column.SourceTable->AliasName();
}

// The result column an ORDER BY or GROUP BY item names; its number in the item.
TResultField& BindClauseColumn(TDataQuery& query, TClauseColumn& item, const std::string& what) {
  const TExpToken* token = item.ExpressionTokens.get();
  // An item without a name is a column number, valid from 1 to the count of visible columns.
  if (item.FieldName.empty()) {
    const size_t count =
        static_cast<size_t>(std::count_if(query.ResultFields.begin(), query.ResultFields.end(),
                                          [](const auto& column) { return !column->IsHidden; }));
    if (item.FieldNum == 0 || item.FieldNum > count) ExpectedAt(query, token, "column number");
    // A number counted over visible columns can index the whole list because VerifySelectList puts
    // the hidden columns last. With three visible and one hidden, item 3 reads index 2 and item 4
    // is refused.
    TResultField& column = *query.ResultFields[item.FieldNum - 1];
    if (column.ResultDataType == kTypeBlob)
      ErrorAt(query, token, "Invalid " + what + " BLOB column number");
    return column;
  }
  uint16_t resultNum = 0;
  // Aggregates are left out of the match by field name, so an item x does not find SUM(x); an
  // unqualified item still finds an aggregate by its result name.
  TResultField* column = query.FindResultField(false, item.FieldName, item.AliasName, resultNum);
  if (column == nullptr) ExpectedAt(query, token, "column name");
  // Named items end up carrying a column number just as numbered ones do.
  item.FieldNum = resultNum;
  if (column->ResultDataType == kTypeBlob)
    ErrorAt(query, token, "Invalid " + what + " BLOB column name");
  return *column;
}

// The error stands at the first item past the limit: with a limit of 127, items[127] is the 128th.
template <typename TItem>
void CheckListLength(const TDataQuery& query, const std::vector<std::unique_ptr<TItem>>& items,
                     size_t limit, const std::string& what) {
  if (items.size() <= limit) return;
  ErrorAt(query, items[limit]->ExpressionTokens.get(),
          "Maximum number of " + what + " columns (" + std::to_string(limit) + ") exceeded");
}

}  // namespace

// Must run before VerifyOrderBy, VerifyGroupBy and VerifyDistinct, which rely on the expanded
// list, its numbers and its result types.
void TDataQuery::VerifySelectList() {
  // Hidden columns go behind the written ones before stars are expanded, so they stay last and do
  // not disturb the numbers a user counts.
  for (auto& hidden : HiddenResultFields) ResultFields.push_back(std::move(hidden));
  HiddenResultFields.clear();
  ExpandStars(*this);
  if (ResultFields.size() > kMaxListColumns)
    ErrorAt(*this, ResultFields[kMaxListColumns]->ExpressionTokens.get(),
            "Maximum number of columns (1024) exceeded");
  TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  verifier.SetFieldCallback(this, VerifySelectField);
  uint16_t number = 0;
  for (auto& column : ResultFields) {
    // Numbers start at 1 and are given after expansion, so a column after a star counts the star's
    // fields; hidden columns are numbered too.
    column->ResultNum = ++number;
    verifier.VerifyExpression(*column->ExpressionTokens, false, true);
    // The order of the steps matters: typing reads what verification put in the tokens, and the
    // BLOB flags read the result type set by the typing.
    TypeColumn(*this, *column);
    if (column->ResultDataType == kTypeBlob) {
      HasBlobFields = true;
      if (column->IsExpression) HasBlobExpressions = true;
    }
    BindColumn(*this, *column);
    MakeResultName(*column);
  }
  // Mixing aggregates with plain columns needs groups. The error points at the first aggregate
  // column, or at the start of the statement when none is found in the list.
  if (HasAggregateColumns && HasNonAggregateColumns && GroupByFields.empty()) {
    const auto first = std::find_if(ResultFields.begin(), ResultFields.end(), [](const auto& c) {
      return c->CalculationType != rcNone || c->IsAggregateExpression;
    });
    const TExpToken* at = first != ResultFields.end() ? (*first)->ExpressionTokens.get() : nullptr;
    ErrorAt(*this, at,
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
  }
}

void TDataQuery::VerifyOrderBy() {
  CheckListLength(*this, OrderByFields, kMaxListColumns, "ORDER BY");
  for (auto& item : OrderByFields) BindClauseColumn(*this, *item, "ORDER BY");
}

void TDataQuery::VerifyGroupBy() {
  // The "GroupBy" index holds 128 key fields; unordered, the primary index copies it and adds
  // the record ID. Columns past that would merge groups that differ only in those columns.
  const size_t limit = Ordered ? kMaxKeyFields : kMaxKeyFields - 1;
  CheckListLength(*this, GroupByFields, limit, "GROUP BY");
  for (auto& item : GroupByFields) BindClauseColumn(*this, *item, "GROUP BY");
}

void TDataQuery::VerifyDistinct() {
  // The whole list is counted here, hidden columns included, since DISTINCT has no item list of
  // its own.
  CheckListLength(*this, ResultFields, kMaxListColumns, "DISTINCT");
  for (const auto& column : ResultFields)
    if (column->ResultDataType == kTypeBlob)
      ErrorAt(*this, column->ExpressionTokens.get(), "Invalid DISTINCT BLOB column");
}

TSourceTable* TDataQuery::FindSourceTable(const std::string& aliasName,
                                          const std::string& fieldName, bool allowEmpty,
                                          uint16_t& fieldNum) const {
  fieldNum = 0;
  // For a whole table no field is looked up and fieldNum stays 0, so callers must not take 0 alone
  // as a failure; the null result is the sign of that.
  const bool wholeTable = fieldName == "*" || (allowEmpty && fieldName.empty());
  if (!aliasName.empty()) {
    TSourceTable* table = FindSourceTableByAlias(aliasName);
    if (table == nullptr || wholeTable) return table;
    fieldNum = table->FindField(fieldName);
    return fieldNum != 0 ? table : nullptr;
  }
  if (wholeTable) return MasterSourceTable();
  // An unqualified name goes to the first table in stored order that has the field; a second table
  // with the same field is not reported here.
  for (const auto& table : SourceTables) {
    fieldNum = table->FindField(fieldName);
    if (fieldNum != 0) return table.get();
  }
  return nullptr;
}

TSourceTable* TDataQuery::FindSourceTableByAlias(const std::string& aliasName) const {
  if (aliasName.empty()) return MasterSourceTable();
  for (const auto& table : SourceTables)
    if (SameAnsiText(table->AliasName(), aliasName)) return table.get();
  return nullptr;
}

TResultField* TDataQuery::FindResultField(bool includeAggregates, const std::string& name,
                                          const std::string& aliasName, uint16_t& resultNum) const {
  resultNum = 0;
  for (const auto& column : ResultFields) {
    // A qualified name matches only a column's field name and alias, while an unqualified one may
    // also match its result name. The first column in list order wins: for SELECT a AS b, b the
    // name b finds column 1.
    const bool fieldMatches = (includeAggregates || column->CalculationType == rcNone) &&
                              SameAnsiText(column->FieldName(), name);
    const bool found = aliasName.empty()
                           ? fieldMatches || SameAnsiText(column->ResultName, name)
                           : fieldMatches && SameAnsiText(column->AliasName, aliasName);
    if (found) {
      resultNum = column->ResultNum;
      return column.get();
    }
  }
  return nullptr;
}

TResultField* TDataQuery::FindResultExpression(const TExpToken& expression) const {
  for (const auto& column : ResultFields)
    if (SameExpression(column->ExpressionTokens.get(), &expression)) return column.get();
  return nullptr;
}

bool TDataQuery::IsTargetAmongSources(const TSourceTable& table) const {
  // Directory and table name decide, not the alias, so a target that is also read under another
  // correlation name is still found.
  for (const auto& source : SourceTables)
    if (SameAnsiText(source->DirectoryName, table.DirectoryName) &&
        SameAnsiText(source->TableName(), table.TableName()))
      return true;
  return false;
}

}  // namespace qdb

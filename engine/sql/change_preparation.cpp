// Preparation of INSERT, UPDATE and DELETE: the target's columns resolved, the values verified
// against them, and for UPDATE and DELETE the joins and conditions as a canned SELECT has them.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_table.h"

namespace qdb {

namespace {

const char kOnlyTargetColumns[] = "Only columns from the table being updated can be assigned a value";

// INSERT ... VALUES: a value reads no column at all.
bool NoColumns(void*, TExpToken&) {
  return false;
}

// The rows of INSERT ... SELECT: the column tokens already carry the result column's type.
bool ResultColumn(void*, TExpToken&) {
  return true;
}

// The column token takes the target field's number and type.
void BindColumnToken(TUpdateField& column, TSourceTable& target) {
  // The parser leaves no token for an implied star, and a token made here takes the target table's
  // line and column so that a later error still has a place in the text to point at.
  if (!column.ExpressionTokens) {
    column.ExpressionTokens = std::make_unique<TExpToken>();
    column.ExpressionTokens->TokenType = etFIELD;
    column.ExpressionTokens->TokenOperator = eoFIELD;
    column.ExpressionTokens->Line = target.Line;
    column.ExpressionTokens->Column = target.Column;
  }
  TExpToken& token = *column.ExpressionTokens;
  token.FieldName = column.FieldName;
  token.TokenLiteral = column.FieldName;
  token.FieldNumber = column.FieldNum;
  token.SourceAlias = target.AliasName();
  token.DataType = column.DataType;
  token.SubType = column.SubType;
  token.SetDataSize(column.DataSize);
  token.DataDecimals = column.DataDecimals;
  // Only the address is kept. SourceTables holds its tables through unique_ptr, so reordering that
  // list leaves the address valid; the token must not be followed once the table is freed.
  token.DataSource = &target;
}

// Copies the field's definition into the column, then has BindColumnToken copy the column into its
// token. The binding comes last because it reads the members set here; bound earlier, the token
// would carry stale types.
void TakeField(TUpdateField& column, TSourceTable& target, const TFieldDefinition& field,
               uint16_t fieldNum) {
  column.SourceTable = &target;
  column.FieldName = field.FieldName;
  column.FieldNum = fieldNum;
  column.AliasName = target.AliasName();
  column.DataType = field.DataType;
  column.SubType = field.SubType;
  column.DataSize = field.DataSize;
  column.DataDecimals = field.DataDecimals;
  BindColumnToken(column, target);
}

}  // namespace

// Scans by CompareOutputOrder instead of taking the front of SourceTables, because preparing the
// joins may reorder that list. Nil when there are no source tables; the callers here dereference
// the answer unchecked.
TSourceTable* TDataQuery::ChangeTarget() const {
  TSourceTable* target = nullptr;
  for (const auto& table : SourceTables)
    if (target == nullptr || CompareOutputOrder(*table, *target) < 0) target = table.get();
  return target;
}

void TDataQuery::PrepareInsert() {
  OpenSourceTables();
  // On a server the target's database must grant the statement's own right beside the read
  // right every source table needs.
  CheckChangeRight();
  InitializeRecordBuffers();
  // Must come before VerifyUpdateColumns, which compares the number of columns with the number of
  // values. It reads the nested SELECT's result columns, which PrepareQuery has prepared by now.
  if (!SubQueries.empty()) BuildInsertSelectValues();
  VerifyUpdateColumns(true);
  VerifyUpdateValues(true);
  OpenExtraTables();
}

void TDataQuery::PrepareChangeSources() {
  OpenSourceTables();
  CheckChangeRight();
  InitializeRecordBuffers();
  AddCartesianJoins();
  AddJoinClauseJoins();
  ResolveRightOuterJoins();
  VerifyWhereExpression();
  ExtractWhereJoins();
  // Sorting precedes numbering: NumberJoinOrders hands out 1, 2, 3 in list order. CheckJoinTargets
  // comes last so that it also sees the joins ExtractWhereJoins made from WHERE.
  SortSourceTables();
  NumberJoinOrders();
  CheckJoinTargets();
}

void TDataQuery::PrepareUpdate() {
  PrepareChangeSources();
  VerifyUpdateColumns(false);
  // The columns are resolved first, since each value is checked against the type its column's
  // token took from the target field.
  VerifyUpdateValues(true);
  VerifyWhereExpression();
  VerifyScanExpression();
  if (Joined) {
    VerifyJoins();
    ReduceJoins();
    // A second pass over WHERE as it stands once the joins are verified and reduced;
    // PrepareChangeSources made the first.
    ExtractWhereJoins();
  }
  OpenExtraTables();
}

void TDataQuery::PrepareDelete() {
  PrepareChangeSources();
  VerifyWhereExpression();
  VerifyScanExpression();
  if (Joined) {
    VerifyJoins();
    ReduceJoins();
    ExtractWhereJoins();
  }
  OpenExtraTables();
}

// Builds a new list in the order of the old one, a star replaced in place by its fields, so that
// the column at index i still pairs with the value at index i. The error calls are relied on to
// raise: the code after them uses the table unchecked. A raise midway leaves UpdateFields with
// moved-out entries, so the query cannot be prepared again.
void TDataQuery::VerifyUpdateColumns(bool allowStar) {
  const TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  TSourceTable& target = *ChangeTarget();
  const TExpTokenTypeSet columnExpected = TExpTokenTypeSet().set(etFIELD);
  std::vector<std::unique_ptr<TUpdateField>> resolved;
  for (auto& column : UpdateFields) {
    if (column->FieldName == "*") {
      // An INSERT without a column list: the parser left no token for its implied star.
      TExpToken* star = column->ExpressionTokens.get();
      if (!allowStar) verifier.ExpectedTokenTypesError(*star, columnExpected);
      TSourceTable* table = FindSourceTableByAlias(column->AliasName);
      if (table == nullptr) {
        if (star != nullptr) verifier.ExpectedTokenTypesError(*star, columnExpected);
        verifier.GeneralError(target.Line, target.Column, kOnlyTargetColumns);
      }
      if (table != &target) {
        if (star != nullptr) verifier.GeneralError(*star, kOnlyTargetColumns);
        verifier.GeneralError(target.Line, target.Column, kOnlyTargetColumns);
      }
      const TDataCursor& cursor = *target.DataCursor;
      for (uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos) {
        const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByPos(pos);
        // Hidden fields are skipped without closing the gap in the numbers: with the second of
        // three fields hidden, the columns get field numbers 1 and 3.
        if (field == nullptr || field->Hidden) continue;
        auto expanded = std::make_unique<TUpdateField>(this);
        expanded->ExpressionLiteral = field->FieldName;
        expanded->ExpressionTokens = std::make_unique<TExpToken>();
        expanded->ExpressionTokens->TokenType = etFIELD;
        expanded->ExpressionTokens->TokenOperator = eoFIELD;
        expanded->ExpressionTokens->Line = star != nullptr ? star->Line : target.Line;
        expanded->ExpressionTokens->Column = star != nullptr ? star->Column : target.Column;
        TakeField(*expanded, target, *field, pos);
        resolved.push_back(std::move(expanded));
      }
      continue;
    }
    uint16_t fieldNum = 0;
    TSourceTable* table = FindSourceTable(column->AliasName, column->FieldName, false, fieldNum);
    // Field number 0 means the name matched a table itself and not one of its fields, which cannot
    // be assigned.
    if (table == nullptr || fieldNum == 0)
      verifier.ExpectedTokenTypesError(*column->ExpressionTokens, columnExpected);
    // Compares source table entries, not stored tables: a column reached through a second
    // correlation name of the same table is refused too.
    if (table != &target) verifier.GeneralError(*column->ExpressionTokens, kOnlyTargetColumns);
    TakeField(*column, target, *target.DataCursor->GetPhysicalFieldDefinition(fieldNum),
              fieldNum);
    resolved.push_back(std::move(column));
  }
  UpdateFields = std::move(resolved);
  if (UpdateFields.size() != UpdateValues.size()) {
    const std::string mismatch = "The number of columns must match match the number of values";
    // Without columns there is no token to point at, and the size minus 1 below would wrap round.
    if (UpdateFields.empty()) verifier.GeneralError(target.Line, target.Column, mismatch);
    // With 3 columns and 5 values this gives index 2, the last column; with 3 columns and 2 values
    // also index 2, the first column lacking a value.
    const size_t at = UpdateValues.size() > UpdateFields.size() ? UpdateFields.size() - 1
                                                                 : UpdateValues.size();
    verifier.GeneralError(*UpdateFields[at]->ExpressionTokens, mismatch);
  }
  // Needs the resolved list, as DataType is filled in by TakeField.
  HasBlobFields = std::any_of(UpdateFields.begin(), UpdateFields.end(),
                              [](const auto& column) { return column->DataType == kTypeBlob; });
}

void TDataQuery::VerifyUpdateValues(bool allowUnknownTypes) {
  TExpressionVerifier& verifier = QueryStatement->ExpressionVerifier();
  if (QueryType == skUpdate)
    verifier.SetFieldCallback(this, VerifySelectField);
  else if (SubQueries.empty())
    verifier.SetFieldCallback(this, NoColumns);
  else
    verifier.SetFieldCallback(this, ResultColumn);
  // After VerifyUpdateColumns both counts are equal, so the minimum then cuts nothing off.
  const size_t count = std::min(UpdateFields.size(), UpdateValues.size());
  for (size_t i = 0; i < count; ++i) {
    TExpToken& column = *UpdateFields[i]->ExpressionTokens;
    TExpToken& value = *UpdateValues[i]->ExpressionTokens;
    // Goes first because the two checks below weigh the value's type against the column's, and
    // verification is what settles the type of an expression.
    verifier.VerifyExpression(value, false, allowUnknownTypes);
    verifier.VerifyDateTimeLiteral(column, value);
    verifier.CheckArgumentTypes(column, value, allowUnknownTypes);
  }
}

// Requires a nested query, as it takes the front one unchecked. The list is cleared first, so a
// repeated call does not double the values.
void TDataQuery::BuildInsertSelectValues() {
  const TDataQuery& select = *SubQueries.front();
  UpdateValues.clear();
  for (const auto& column : select.ResultFields) {
    if (column->IsHidden) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->ExpressionLiteral = column->ExpressionLiteral;
    auto token = std::make_unique<TExpToken>();
    token->TokenType = etFIELD;
    token->TokenOperator = eoFIELD;
    token->TokenLiteral = column->ResultName;
    token->FieldName = column->ResultName;
    // The column's own result number is kept, not its place among the values, so skipped hidden
    // columns do not shift what is read. DataSource stays unset: the token belongs to no source
    // table, and ResultColumn accepts it as typed here.
    token->FieldNumber = column->ResultNum;
    token->DataType = column->ResultDataType;
    token->SubType = column->ResultSubType;
    token->SetDataSize(column->ResultDataSize);
    token->DataDecimals = column->ResultDataDecimals;
    // Errors about the value then point at the expression in the SELECT's text.
    if (column->ExpressionTokens) {
      token->Line = column->ExpressionTokens->Line;
      token->Column = column->ExpressionTokens->Column;
    }
    value->ExpressionTokens = std::move(token);
    UpdateValues.push_back(std::move(value));
  }
}

}  // namespace qdb

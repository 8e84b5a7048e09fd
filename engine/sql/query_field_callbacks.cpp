// The field callbacks through which the verifier and the evaluator reach a query's columns.
#include <cstring>
#include <typeinfo>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"

namespace qdb {

bool TDataQuery::VerifySelectField(void* clientData, TExpToken& fieldToken) {
  const auto& query = *static_cast<const TDataQuery*>(clientData);
  uint16_t fieldNum = 0;
  TSourceTable* table =
      query.FindSourceTable(fieldToken.SourceAlias, fieldToken.FieldName, false, fieldNum);
  if (table == nullptr || fieldNum == 0) return false;
  const TFieldDefinition* field = table->DataCursor->GetPhysicalFieldDefinition(fieldNum);
  if (field == nullptr) return false;
  fieldToken.FieldNumber = fieldNum;
  fieldToken.SourceAlias = table->AliasName();
  fieldToken.DataType = field->DataType;
  fieldToken.SubType = field->SubType;
  fieldToken.SetDataSize(field->DataSize);
  fieldToken.DataDecimals = field->DataDecimals;
  fieldToken.DataSource = table;
  return true;
}

bool TDataQuery::VerifyHavingSourceField(void* clientData, TExpToken& fieldToken) {
  // A column anywhere inside an aggregate's argument (`SUM(m + 1)`) reads the source tables, as
  // it does in the select list, whose call HAVING's must then equal; any other is a result
  // column (VerifyHavingResultField).
  for (const TExpToken* up = fieldToken.UpperExpToken; up != nullptr; up = up->UpperExpToken)
    if (up->TokenType == etFUNC && IsAggregateOperator(up->TokenOperator))
      return VerifySelectField(clientData, fieldToken);
  return true;
}

bool TDataQuery::VerifyConditionField(void* clientData, TExpToken& fieldToken) {
  auto* const query = static_cast<TDataQuery*>(clientData);
  TSubSelectSource* const nested =
      fieldToken.SourceObject != nullptr ? fieldToken.SourceObject->AsSubSelect() : nullptr;
  auto* const subQuery = dynamic_cast<TDataQuery*>(nested);
  if (subQuery == nullptr || subQuery == query) return VerifySelectField(query, fieldToken);
  // The column of IN (SELECT ...): the nested query's first result column.
  if (subQuery->ResultFields.empty()) return false;
  const TResultField& first = *subQuery->ResultFields.front();
  if (subQuery->IsLiveResult) {
    fieldToken.FieldName = first.FieldName();
    return VerifySelectField(subQuery, fieldToken);
  }
  fieldToken.SourceAlias = first.AliasName;
  fieldToken.FieldNumber = first.ResultNum;
  fieldToken.FieldName = first.ResultName;
  fieldToken.DataType = first.ResultDataType;
  fieldToken.SubType = first.ResultSubType;
  fieldToken.SetDataSize(first.ResultDataSize);
  fieldToken.DataDecimals = first.ResultDataDecimals;
  return true;
}

bool TDataQuery::CurrentRecordFieldValue(void*, void*, TExpToken* fieldToken) {
  // A source table is the one kind of source read here (the class is final, so its type is
  // told without a cast's search of the class tree).
  TExpressionDataSource* const source = fieldToken->DataSource;
  auto* const table = source != nullptr && typeid(*source) == typeid(TSourceTable)
                          ? static_cast<TSourceTable*>(source)
                          : nullptr;
  if (table == nullptr || table->DataCursor == nullptr || table->CurRecordBuffer.empty()) {
    fieldToken->IsNull = true;
    return true;
  }
  const TDataCursor& cursor = *table->DataCursor;
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(fieldToken->FieldNumber);
  if (field == nullptr) {
    fieldToken->IsNull = true;
    return true;
  }
  if (field->DataType == kTypeBlob) {
    // Read whole through the table's cursor, which answers for the token's source while it
    // reads; the column stays the source table's.
    TDataCursor::GetFilterFieldValue(table->DataCursor, table->CurRecordBuffer.data(), fieldToken);
    fieldToken->DataSource = table;
    return true;
  }
  fieldToken->SetDataSize(field->DataSize);
  fieldToken->IsNull = GetFieldValue(*field, table->RecordBytes(), fieldToken->Value());
  if (field->DataType == kTypeString && field->SubType != kSubTypeWideChar) {
    const auto* text = reinterpret_cast<const char*>(fieldToken->Value());
    fieldToken->SetDataSize(static_cast<int32_t>(strnlen(text, field->DataSize)) + 1);
  }
  return true;
}

}  // namespace qdb

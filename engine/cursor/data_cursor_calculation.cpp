// The expression fields of a cursor: computed into a record buffer through the evaluator, which
// reads the record's stored fields back through the cursor's field callback.
#include <cstring>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/flag_restore.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/expression_evaluator.h"

namespace qdb {

namespace {

// The characters of a stored string up to its zero, with the zero, as the token's value.
void CopyStringValue(const TFieldDefinition& field, const uint8_t* value, TExpToken& token) {
  if (field.SubType == kSubTypeWideChar) {
    const size_t maxChars = field.DataSize / 2;
    size_t chars = 0;
    while (chars < maxChars && (value[2 * chars] | value[2 * chars + 1]) != 0) ++chars;
    token.SetDataSize(static_cast<int32_t>(2 * (chars + 1)));
    std::memcpy(token.Value(), value, 2 * chars);
    token.Value()[2 * chars] = 0;
    token.Value()[2 * chars + 1] = 0;
    return;
  }
  const size_t length = strnlen(reinterpret_cast<const char*>(value), field.DataSize);
  token.SetDataSize(static_cast<int32_t>(length + 1));
  std::memcpy(token.Value(), value, length);
  token.Value()[length] = 0;
}

}  // namespace

TExpToken* TDataCursor::ExpressionTree(const TFieldDefinition& Field) const {
  return Field.ExpressionField ? FFieldExpressions.Tree(Field.ExpressionTokens) : nullptr;
}

void TDataCursor::CalculateFields(uint8_t* Record) {
  if (!FHasExpressionFields || FCalculatingFields) return;
  for (const TFieldDefinition& field : FFieldDefinitions) {
    TExpToken* tree = ExpressionTree(field);
    if (!tree) continue;
    EvaluateExpression(*tree, Record, this, CalculationFieldCallback, FLocaleID);
    PutFieldValue(field, Record, tree->IsNull ? nullptr : tree->Value(),
                  {.WriteToExpressions = true, .BlobEmpty = false, .LocaleID = FLocaleID});
  }
}

bool TDataCursor::CalculationFieldCallback(void* ClientData, void* RecordData,
                                           TExpToken* FieldToken) {
  return static_cast<TDataCursor*>(ClientData)->GetCalculationFieldValue(
      static_cast<const uint8_t*>(RecordData), *FieldToken);
}

// A column of an expression field is one of the stored fields, whatever the cursor's mapping.
bool TDataCursor::GetCalculationFieldValue(const uint8_t* Record, TExpToken& FieldToken) {
  if (FCalculatingFields) return true;
  TFlagRestore calculating(FCalculatingFields, true);
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldToken.FieldNumber);
  if (!field)
    RaiseError(QDB_OUTOFRANGE, {.DatabaseName = ProperDataDirectoryName(),
                                .TableName = FTableName,
                                .FieldName = std::to_string(FieldToken.FieldNumber)});
  const bool blank = GetFieldValue(*field, Record, nullptr);
  const uint8_t* value = Record + field->Offset + 1;
  switch (field->DataType) {
    case kTypeBlob:
      if (!blank) {
        ReadCalculationBlob(*field, Record, FieldToken);
      } else if (field->SubType == kSubTypeMemo) {
        FieldToken.SetDataSize(1);
        FieldToken.Value()[0] = 0;
      } else {
        FieldToken.SetDataSize(0);
      }
      break;
    case kTypeString:
      CopyStringValue(*field, value, FieldToken);
      break;
    default:
      if (FieldToken.ValueBufferSize() < field->DataSize) FieldToken.SetDataSize(field->DataSize);
      GetFieldValue(*field, Record, FieldToken.Value());
      break;
  }
  FieldToken.IsNull = blank;
  // TEXTSEARCH and TEXTOCCURS over the column ask this table's full-text parameters.
  FieldToken.DataSource = this;
  return true;
}

}  // namespace qdb

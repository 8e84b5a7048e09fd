// Locate on fields that no index serves: the fields' values in the caller's record become an AND
// chain of equalities, added as a filter that starts from the visible set, activated, and
// dropped again once the cursor stands on the first record it keeps (or back where it stood).
#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/filter_preparation.h"

namespace qdb {

// Builds one equality per lookup field, in the order given, and joins them with
// AppendAndExpression. CreateFilter parses, verifies and prepares only a filter given as text, so
// the field numbers, types and sizes that VerifyFilterField would fill in must be set here by
// hand.
TExpTokenPtr TDataCursor::LocateCondition(const TFieldsLookup& Lookup,
                                          const uint8_t* RecordBuffer) const {
  TExpTokenPtr chain;
  for (size_t i = 0; i < Lookup.NumberOfFields; ++i) {
    const TFieldDefinition* definition = GetPhysicalFieldDefinition(Lookup.Fields[i]);
    // Raised before LocateThroughFilter has added a filter, so there is nothing to drop.
    if (definition == nullptr)
      RaiseCursorError(QDB_OUTOFRANGE, {.FieldName = std::to_string(Lookup.Fields[i])});
    auto field = std::make_unique<TExpToken>();
    field->TokenType = etFIELD;
    field->TokenOperator = eoFIELD;
    field->TokenLiteral = definition->FieldName;
    field->FieldName = definition->FieldName;
    field->FieldNumber = definition->FieldNum;
    field->DataType = definition->DataType;
    field->SubType = definition->SubType;
    field->SetDataSize(definition->DataSize);
    field->DataDecimals = definition->DataDecimals;
    auto value = std::make_unique<TExpToken>();
    value->TokenType = etCONST;
    value->TokenOperator = eoCONST;
    value->DataType = definition->DataType;
    value->SubType = definition->SubType;
    value->SetDataSize(definition->DataSize);
    value->DataDecimals = definition->DataDecimals;
    value->IsNull = GetPhysicalField(definition->FieldNum, RecordBuffer, value->Value());
    auto compare = std::make_unique<TExpToken>();
    compare->TokenType = etCOMPARE;
    compare->TokenOperator = eoEQ;
    compare->TokenLiteral.assign(1, '=');
    compare->DataType = kTypeBoolean;
    // Two bytes, because EvaluateFilterRecord reads a tree's result as a uint16_t.
    compare->SetDataSize(2);
    compare->CaseInsensitive = Lookup.IsCaseInsensitive;
    // Only the last field may match by its leading part, and only when it is a string: with three
    // fields that is i == 2, while the first two are compared whole.
    if (i + 1 == Lookup.NumberOfFields && definition->DataType == kTypeString)
      compare->PartialLength = Lookup.LastPartialLength;
    // The links upward are plain pointers and are set before the moves below, which leave field
    // and value empty.
    field->UpperExpToken = compare.get();
    value->UpperExpToken = compare.get();
    compare->LeftExpToken = std::move(field);
    compare->RightExpToken = std::move(value);
    AppendAndExpression(chain, std::move(compare));
  }
  return chain;
}

bool TDataCursor::LocateThroughFilter(const TFieldsLookup& Lookup, const uint8_t* RecordBuffer,
                                      uint8_t* NewRecordBuffer) {
  if (RecordBuffer == nullptr || Lookup.NumberOfFields == 0) return false;
  TCursorReadOperation operation(*this);
  TKeyBuffer bookmark{};
  // Taken before the filter is activated, since the search moves the cursor and a failed one must
  // return here.
  GetBookmark(bookmark.data());
  TFilterSource source;
  source.OwnedTree = LocateCondition(Lookup, RecordBuffer);
  // UseExisting makes KeepFilter place this filter after all the others, so that it narrows what
  // they leave visible.
  const int32_t handle = AddFilter(std::move(source), {.UseExisting = true,
                                                       .CalculateCosts = true,
                                                       .CaseInsensitive = Lookup.IsCaseInsensitive,
                                                       .NoPartialMatch = false});
  bool found = false;
  try {
    ActivateFilter(handle);
    // With a filter in effect this counts the records that passed, so zero means no match.
    if (RecordCount() > 0) {
      GoToFirstKey();
      FBOF = false;
      FEOF = false;
      RefreshCurrentRecord(kDirectionForward);
      VerifyCurrentRecord(kDirectionForward);
      found = RecordCount() > 0 && !(FBOF && FEOF);
    }
  } catch (...) {
    try {
      DropFilter(handle);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  // Dropped before the bookmark is used: the former record need not meet the condition, and the
  // filter would still hide it.
  DropFilter(handle);
  if (!found) {
    SetToBookmark(bookmark.data(), true, true);
  } else if (NewRecordBuffer != nullptr) {
    std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  }
  operation.Close();
  return found;
}

}  // namespace qdb

// The values of an IN (SELECT ...) of one integer column, sorted once a run: read back from its
// result, or, where nothing but the values is wanted, collected as its rows are made, with no row
// written unless an outer value the values cannot answer asks for the rows after all.
#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/append_run.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/record_fields.h"
#include "engine/sql/data_query.h"
#include "engine/sql/result_generation.h"
#include "engine/sql/source_table.h"
#include "engine/storage/data_record.h"

namespace qdb {

const std::vector<int32_t>* TDataQuery::SubSelectIntegers(uint16_t fieldNumber) {
  // A canned result of this run's own: nothing but the run writes it while the outer rows are
  // read. A live one is a table another workstation may change meanwhile.
  if (InPlaceResult || IsLiveResult) return nullptr;
  TDataCursor& result = *ResultTable;
  const TFieldDefinition* field = result.GetPhysicalFieldDefinition(fieldNumber);
  if (field == nullptr || field->DataType != kTypeInteger) return nullptr;
  if (SubSelectValuesMade && SubSelectValuesField == fieldNumber) return &SubSelectValues;
  // Another column is read from the rows.
  if (!SubSelectRowsWritten) WriteSubSelectRows();
  SubSelectValues.clear();
  SubSelectNulls = 0;
  SubSelectValuesMade = true;
  SubSelectValuesField = fieldNumber;
  // The rows every other active filter keeps: the IN's own filter is the one the values
  // answer for.
  const TFilter* own =
      SubSelectFilterHandle != 0 ? &result.FindFilter(SubSelectFilterHandle) : nullptr;
  std::vector<uint8_t> record(result.RecordSize());
  const int32_t used = result.PhysicalRecordsUsed();
  for (int32_t number = 1; number <= used; ++number) {
    if (!result.ReadRecord(number, record.data())) continue;
    const bool kept =
        std::all_of(result.Filters().begin(), result.Filters().end(), [&](const auto& filter) {
          if (filter.get() == own || !filter->IsActive()) return true;
          const TDataBitmap& bits = filter->FilterBitmap();
          return number <= bits.BitCount() && bits.BitSet(number);
        });
    int32_t stored = 0;
    if (!kept) continue;
    if (result.GetPhysicalField(fieldNumber, record.data(), &stored))
      ++SubSelectNulls;
    else
      SubSelectValues.push_back(stored);
  }
  std::sort(SubSelectValues.begin(), SubSelectValues.end());
  return &SubSelectValues;
}

bool TDataQuery::SubSelectValuesServe() const {
  if (SubSelectType != stSubSelect || ParentQuery == nullptr || InPlaceResult || IsLiveResult ||
      Identity || Distinct || GroupedResult || HasAggregates || HasHaving || TopRows >= 0 ||
      MaxNumOfRows >= 0 || !MergeQueries.empty() || (Ordered && !AutoOrdered) ||
      ResultFields.size() != 1 || PlanWanted())
    return false;
  const TFieldDefinition* field =
      ResultTable->GetPhysicalFieldDefinition(ResultFields.front()->ResultNum);
  return field != nullptr && field->DataType == kTypeInteger && !field->ExpressionField;
}

bool TDataQuery::GenerateSubSelectValues() {
  TDataCursor& result = *ResultTable;
  const uint16_t column = ResultFields.front()->ResultNum;
  SubSelectValues.clear();
  SubSelectNulls = 0;
  generatedRow_.assign(static_cast<size_t>(result.RecordSize()), 0);
  uint8_t* row = generatedRow_.data();
  // Each row's column as the row would have been written with it.
  const bool completed = ReadCandidateRows(*this, row, [this, column] {
    int32_t value = 0;
    if (ResultTable->GetPhysicalField(column, generatedRow_.data(), &value))
      ++SubSelectNulls;
    else
      SubSelectValues.push_back(value);
    return true;
  });
  std::sort(SubSelectValues.begin(), SubSelectValues.end());
  SubSelectValuesMade = true;
  SubSelectValuesField = column;
  SubSelectRowsWritten = false;
  return completed;
}

namespace {

// The outer value of IN (SELECT ...) when it is a stored integer column of a source table, read
// as the evaluator reads it (CurrentRecordFieldValue), and whether it is NULL; false for any
// other outer value.
bool OuterIntegerColumn(const TExpToken& inToken, int32_t& value, bool& isNull) {
  const TExpToken* outer = inToken.ArgumentCount() == 2 ? inToken.GetArgumentExpToken(0) : nullptr;
  if (outer == nullptr || outer->TokenType != etFIELD || outer->FieldNumber == kRecordIDFieldNum ||
      outer->FieldNumber == kRecordHashFieldNum)
    return false;
  TExpressionDataSource* const source = outer->DataSource;
  const auto* const table = source != nullptr && typeid(*source) == typeid(TSourceTable)
                                ? static_cast<const TSourceTable*>(source)
                                : nullptr;
  if (table == nullptr || table->DataCursor == nullptr || table->CurRecordBuffer.empty())
    return false;
  const TFieldDefinition* field = table->DataCursor->GetPhysicalFieldDefinition(outer->FieldNumber);
  if (field == nullptr || field->DataType != kTypeInteger || field->ExpressionField ||
      field->DataSize != static_cast<int32_t>(sizeof value))
    return false;
  isNull = GetFieldValue(*field, table->RecordBytes(), &value);
  return true;
}

}  // namespace

bool TDataQuery::AnswerFromSubSelectValues(TExpToken& inToken, bool& found) {
  // An integer column outside is an integer of the column's type already: looked up as it stands.
  int32_t wanted = 0;
  bool isNull = false;
  if (OuterIntegerColumn(inToken, wanted, isNull) && !isNull) {
    found = std::binary_search(SubSelectValues.begin(), SubSelectValues.end(), wanted);
    return true;
  }
  TDataCursor& result = *ResultTable;
  if (SubSelectFilterHandle == 0)
    BuildSubSelectFilter(inToken);
  else
    result.FindFilter(SubSelectFilterHandle)
        .ResetFilterExpression(nullptr, ParentQuery, CurrentRecordFieldValue, LocaleID);
  const bool answered = FindSubSelectValue(result.FindFilter(SubSelectFilterHandle), found);
  if (answered && !SubSelectRowsWritten) return true;
  // The filter was built over no rows: it is dropped, to be built over the rows from the start.
  result.DropFilter(SubSelectFilterHandle, false);
  SubSelectFilterHandle = 0;
  if (!SubSelectRowsWritten) WriteSubSelectRows();
  return false;
}

void TDataQuery::WriteSubSelectRows() {
  TDataCursor& result = *ResultTable;
  const uint16_t column = SubSelectValuesField;
  std::vector<uint8_t> row(static_cast<size_t>(result.RecordSize()));
  // Written as generation writes a sub-select's rows: in physical order, appended in one run.
  result.SetIndexPos(kPhysicalOrderPos);
  TAppendRun run(result);
  const auto append = [&](const int32_t* value) {
    result.InitRecord(row.data());
    if (value != nullptr) result.PutPhysicalField(column, row.data(), value, false);
    run.Append(row.data(), true);
  };
  for (int32_t i = 0; i < SubSelectNulls; ++i) append(nullptr);
  for (const int32_t value : SubSelectValues) append(&value);
  run.Finish();
  SubSelectRowsWritten = true;
  SettleResult();
}

}  // namespace qdb

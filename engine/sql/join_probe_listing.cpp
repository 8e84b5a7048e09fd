// A probed join target whose WHERE filters show few of its records: the records are listed once a
// run into the probe memo by the value of the probed column, so that the outer rows' values
// among them are answered by the memo and every other value by none, without a descent of the
// target's index per value (the author search's sub-select: each author link probes its author,
// under a filter on the authors' names that keeps a tenth of them).
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/sql/source_join.h"
#include "engine/sql/source_table.h"
#include "engine/storage/data_record.h"

namespace qdb {

const TFieldDefinition* TJoin::KeyedColumn() const {
  const TOuterColumn& outer = outerColumn_;
  if (outer.Equality == nullptr) return nullptr;
  const TExpToken& column = *outer.Equality->Left();
  const TExpToken& constant = *outer.Equality->Right();
  const TFieldDefinition* field =
      TargetTable->DataCursor->GetPhysicalFieldDefinition(column.FieldNumber);
  // The memo's key of a value is the constant's type, null and invalid bytes and its value
  // bytes (TFilter::EqualityProbeValue): the column's must be of the constant's type and size
  // for its bytes to make the key of an equal value.
  if (field == nullptr || field->FieldNum == kRecordIDFieldNum ||
      field->FieldNum == kRecordHashFieldNum || field->ExpressionField ||
      field->DataType != constant.DataType || field->DataSize != outer.Size)
    return nullptr;
  return field;
}

std::string TJoin::ColumnKey(const TFieldDefinition& field, const uint8_t* record) {
  const uint8_t* slot = record + field.Offset;
  const bool isNull = slot[0] == 0;
  std::string value = {static_cast<char>(field.DataType), static_cast<char>(isNull), '\0'};
  if (!isNull) value.append(reinterpret_cast<const char*>(slot + 1), field.DataSize);
  return value;
}

bool TJoin::ListProbedTarget(const TFilter& own) {
  TSourceTable& target = *TargetTable;
  TDataCursor& cursor = *target.DataCursor;
  if (!probeMemo_.Active() || cursor.IsRemote()) return false;
  const TFieldDefinition* field = KeyedColumn();
  if (field == nullptr) return false;
  // The visible records: those the bits of every other active filter keep.
  const TFilter* fewest = nullptr;
  for (const auto& filter : cursor.Filters())
    if (filter.get() != &own && filter->IsActive() &&
        (fewest == nullptr ||
         filter->FilterBitmap().TotalBitsSet() < fewest->FilterBitmap().TotalBitsSet()))
      fewest = filter.get();
  if (fewest == nullptr) return false;
  const TDataBitmap& bits = fewest->FilterBitmap();
  if (int64_t{bits.TotalBitsSet()} * 4 > cursor.PhysicalRecordsUsed()) return false;
  std::vector<int32_t> records;
  records.reserve(static_cast<size_t>(bits.TotalBitsSet()));
  for (int32_t number = 0; bits.NextBitSet(number);) records.push_back(number);
  KeepVisibleRecords(own, records);
  target.KeepSubSelectKeys(records);
  probeMemo_.BeginWhole(cursor);
  struct TListed {
    std::string Value;
    int32_t Record;
  };
  std::vector<TListed> listed;
  listed.reserve(records.size());
  std::vector<uint8_t> buffer(cursor.RecordSize());
  for (const int32_t number : records) {
    if (!cursor.ReadRecord(number, buffer.data())) continue;
    listed.push_back({ColumnKey(*field, buffer.data()), number});
  }
  std::sort(listed.begin(), listed.end(),
            [](const TListed& a, const TListed& b) { return a.Value < b.Value; });
  // Only values of one record each are listed: a probe's records of one value come in the
  // cursor's order, which its keys' ties would leave to the indexes.
  bool allKept = std::adjacent_find(listed.begin(), listed.end(),
                                    [](const TListed& a, const TListed& b) {
                                      return a.Value == b.Value;
                                    }) == listed.end();
  std::vector<int32_t> one(1);
  for (size_t at = 0; at < listed.size() && allKept; ++at) {
    one.front() = listed[at].Record;
    allKept = probeMemo_.Keep(cursor, listed[at].Value, one);
  }
  probeMemo_.EndWhole(cursor, allKept);
  return probeMemo_.Whole();
}

bool TJoin::AnsweredByListing(const TFilter& own) {
  std::vector<int32_t>& records = TargetTable->ProbeRecords;
  if (!std::exchange(listingTried_, true) && ListProbedTarget(own)) {
    std::span<const int32_t> found;
    if (probeMemo_.Find(*TargetTable->DataCursor, probeValue_, found)) {
      records.assign(found.begin(), found.end());
      return true;
    }
  }
  // A value the listing did not hold has no records; one no key can stand for is probed.
  if (!probeMemo_.Whole() || outerColumn_.Equality == nullptr ||
      outerColumn_.Equality->Right()->InvalidValue)
    return false;
  records.clear();
  return true;
}

}  // namespace qdb

// What makes a written record itself: its auto-increment values, its record ID and its hash, and
// the check that the record is still the one the caller read.
//
// The table's last auto-increment value and last record ID live in the data header and move only
// with the Increment forms, after the record is written, so a write that fails before that leaves
// the header as it was. Both counters wrap from 2,147,483,647 to 1; once a counter stands at its
// top, the next value written (1, 2, ...) becomes its value outright, since "the larger of the two"
// would hold it at the top and hand out 1 again for every later record.
#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/flags_and_counters.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

int32_t RaisedCounter(int32_t last, int32_t written) {
  if (last == std::numeric_limits<int32_t>::max()) return written;
  return std::max(last, written);
}

bool IsAutoIncField(const TFieldDefinition& field) {
  return field.DataType == kTypeInteger && field.SubType == kSubTypeAutoInc;
}

}  // namespace

void TDataCursor::SetAutoIncFields(uint8_t* RecordBuffer, bool Increment) {
  if (!FDataTable) return;
  TDataFile& file = *FDataTable->DataFile();
  for (const TFieldDefinition& field : PhysicalFields()) {
    if (!IsAutoIncField(field)) continue;
    int32_t value = 0;
    const bool blank = GetFieldValue(field, RecordBuffer, &value);
    if (!Increment) {
      if (!blank) continue;
      value = IncrementWrapped(file.GetLastAutoIncID());
      PutFieldValue(field, RecordBuffer, &value, {});
    } else if (!blank) {
      // A blank field (kept blank by the caller) carries no value to raise the counter to.
      file.SetLastAutoIncID(RaisedCounter(file.GetLastAutoIncID(), value));
    }
  }
  if (Increment) DataSession().SetSessionLastAutoInc(file.GetLastAutoIncID());
}

std::vector<const TFieldDefinition*> TDataCursor::AutoIncFields() const {
  std::vector<const TFieldDefinition*> fields;
  for (const TFieldDefinition& field : PhysicalFields())
    if (IsAutoIncField(field)) fields.push_back(&field);
  return fields;
}

void TDataCursor::RaiseAutoIncCounter(const uint8_t* RecordBuffer,
                                      std::span<const TFieldDefinition* const> Fields) {
  if (!FDataTable) return;
  TDataFile& file = *FDataTable->DataFile();
  for (const TFieldDefinition* field : Fields) {
    int32_t value = 0;
    if (!GetFieldValue(*field, RecordBuffer, &value))
      file.SetLastAutoIncID(RaisedCounter(file.GetLastAutoIncID(), value));
  }
  DataSession().SetSessionLastAutoInc(file.GetLastAutoIncID());
}

void TDataCursor::SetRecordID(uint8_t* RecordBuffer, bool Increment) {
  if (!FDataTable) return;
  TDataFile& file = *FDataTable->DataFile();
  uint8_t* id = RecordBuffer + kRecordIDOffset;
  if (Increment) {
    file.SetLastRecordID(RaisedCounter(file.GetLastRecordID(), LoadValue<int32_t>(id)));
  } else if (!FSuppressRecordIDs) {
    StoreValue(id, IncrementWrapped(file.GetLastRecordID()));
  }
}

TMD5Digest TDataCursor::CalcRecordHash(const uint8_t* RecordBuffer) const {
  if (!FDataTable) return {};
  const TDataFile& file = *FDataTable->DataFile();
  if (file.BlobFieldCount() == 0 && !FResultSet)
    return qdb::CalcRecordHash(RecordBuffer, file.RecordLength(), file.FieldDefinitions(), false);
  return qdb::CalcRecordHash(RecordBuffer, file.RecordLength(), file.FieldDefinitions(),
                             file.RecordHashLeftOut());
}

void TDataCursor::CalcRecordHashes(const uint8_t* const* Records, size_t Count,
                                   TMD5Digest* Digests) const {
  if (!FDataTable) {
    for (size_t k = 0; k < Count; ++k) Digests[k] = {};
    return;
  }
  const TDataFile& file = *FDataTable->DataFile();
  const bool whole = file.BlobFieldCount() == 0 && !FResultSet;
  qdb::CalcRecordHashes(Records, Count, file.RecordLength(), file.FieldDefinitions(),
                        whole ? std::span<const uint16_t>{} : file.RecordHashLeftOut(), Digests);
}

void TDataCursor::CheckRecordUnchanged(const uint8_t* ReadRecord,
                                       const uint8_t* CurrentRecord) const {
  if (CurrentRecord[kRecordStatusOffset] == kRecordDeleted ||
      std::memcmp(ReadRecord + kRecordHashOffset, CurrentRecord + kRecordHashOffset,
                  kRecordFieldsOffset - kRecordHashOffset) != 0)
    RaiseCursorError(QDB_KEYORRECDELETED);
}

}  // namespace qdb

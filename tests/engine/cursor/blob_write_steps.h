// The record writer's BLOB and full-text steps in the writer's order, for tests that write records
// with BLOBs before the record writer exists, and for the cursor helper process. Each takes the
// table's write lock and flushes as a record write does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_buffer.h"

namespace qdb::cursor_testing {

// The record writer's steps of an append, in its order, into a slot from the free record chain;
// the caller's buffer keeps its open BLOBs and gets the record's number and ID. The number.
inline int32_t AppendThroughSteps(TDataCursor& cursor, std::vector<uint8_t>& record) {
  cursor.WriteLockTable();
  std::vector<uint8_t> scratch(record);
  int32_t number = 0;
  {
    TRecordPin slot = cursor.AllocateRecord();
    number = slot->Number();
    PutRecordNo(number, scratch.data());
    cursor.SetRecordID(scratch.data(), false);
    cursor.DetachBlobChains(scratch.data(), number);
    cursor.CopyBlobBlocks(slot->Buffer(), scratch.data(), false);
    cursor.DataTable()->DataFile()->IncRecordCount();
    cursor.SetRecordID(scratch.data(), true);
    cursor.AddTextIndexWords(scratch.data());
    cursor.UpdateBlobBlocks(scratch.data(), true, false);
    cursor.UpdateBlobSignatures(scratch.data(), false);
    cursor.WriteBlobBuffers();
    cursor.UpdateBlobBlocks(scratch.data(), false, false);
    cursor.FreeAllBlobs(false, false);
    std::copy_n(scratch.data(), cursor.PhysicalRecordSize(), slot->Buffer());
    slot->SetStatus(kRecordActive);
    slot->SetIsDirty(true);
  }
  cursor.FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true, .Blob = true}});
  cursor.WriteUnlockTable();
  PutRecordNo(number, record.data());
  PutRecordID(GetRecordID(scratch.data()), record.data());
  return number;
}

// The stored record as a record buffer of the cursor's size.
inline std::vector<uint8_t> StoredRecord(TDataCursor& cursor, int32_t number) {
  TRecordPin slot = cursor.GetRecordThroughChanges(number, kDirectionNone, true);
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  std::copy_n(slot->Buffer(), cursor.PhysicalRecordSize(), record.data());
  return record;
}

// The record writer's steps of a change of the stored record into the caller's buffer; whether
// the full-text index changed.
inline bool ModifyThroughSteps(TDataCursor& cursor, std::vector<uint8_t>& record) {
  cursor.WriteLockTable();
  const int32_t number = GetRecordNo(record.data());
  const std::vector<uint8_t> old = StoredRecord(cursor, number);
  std::vector<uint8_t> scratch(record);
  PutRecordID(GetRecordID(old.data()), scratch.data());
  bool changed = false;
  {
    TRecordPin slot = cursor.GetRecordThroughChanges(number, kDirectionNone, true);
    changed = cursor.UpdateTextIndexWords(scratch.data(), old.data());
    cursor.UpdateBlobSignatures(scratch.data(), false);
    cursor.WriteBlobBuffers();
    cursor.UpdateBlobBlocks(scratch.data(), false, false);
    cursor.FreeAllBlobs(false, false);
    std::copy_n(scratch.data(), cursor.PhysicalRecordSize(), slot->Buffer());
    slot->SetIsDirty(true);
  }
  cursor.FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true, .Blob = true}});
  cursor.WriteUnlockTable();
  return changed;
}

// The record writer's steps of a deletion of a stored record.
inline void DeleteThroughSteps(TDataCursor& cursor, int32_t number) {
  cursor.WriteLockTable();
  {
    TRecordPin slot = cursor.GetRecordThroughChanges(number, kDirectionNone, true);
    std::vector<uint8_t> image(slot->Buffer(), slot->Buffer() + cursor.RecordSize());
    cursor.DeleteRecordBlobsAndWords(image.data());
    cursor.CopyBlobBlocks(image.data(), slot->Buffer(), true);
    cursor.DataTable()->DataFile()->DecRecordCount();
    cursor.ReleaseRecord(*slot);
  }
  cursor.FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true, .Blob = true}});
  cursor.WriteUnlockTable();
}

}  // namespace qdb::cursor_testing

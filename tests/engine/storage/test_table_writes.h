// Writes to a shared table as a cursor makes them, for the tests and their helper process.
#pragma once

#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/record_buffer.h"

namespace qdb::storage_testing {

// Appends an empty record under the table's write lock and flushes it (inside a transaction the
// flush only advances the header stamps).
inline void AppendRecord(TDataTable& table) {
  table.WriteLockTable();
  if (TRecordPin record = table.DataFile()->AllocateRecord(nullptr)) {
    record->SetStatus(kRecordActive);
    record->SetID(table.DataFile()->GetNextRecordID());
    table.DataFile()->IncRecordCount();
  }
  table.FlushBuffers();
  table.WriteUnlockTable();
}

// Changes one header value under the write lock.
inline void WriteAutoIncValue(TDataTable& table, int32_t value) {
  table.WriteLockTable();
  table.DataFile()->SetLastAutoIncID(value);
  table.FlushBuffers();
  table.WriteUnlockTable();
}

// Gives record Number another ID under the write lock.
inline void WriteRecordID(TDataTable& table, int32_t number, int32_t id) {
  table.WriteLockTable();
  if (TRecordPin record = table.DataFile()->GetRecord(nullptr, number, kDirectionNone))
    record->SetID(id);
  table.FlushBuffers();
  table.WriteUnlockTable();
}

}  // namespace qdb::storage_testing

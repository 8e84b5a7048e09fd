// TTableMaintenance: the rewrites of a whole table of this machine that a cursor lends itself to:
// verify and repair, upgrade, optimise, copy and alter. A cursor's operations of those names
// reach it through its local table work (local_table_work.h); a cursor of a remote database has
// the server do them instead.
//
// Optimise and copy walk the cursor's visible records into a work table (table_optimize.cpp,
// table_copy.cpp), the upgrade converts an older table's files step by step (table_upgrade.cpp).
// The repair and alter walks are the cursor's own steps (table_repair.cpp, table_alter.cpp): they
// work on its keys, BLOB buffers and the per-walk state it keeps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace qdb {

class TProgressSteps;

class TTableMaintenance {
 public:
  explicit TTableMaintenance(TDataCursor& Cursor) : FCursor(Cursor) {}

  // True when no fault was found. The cursor ends closed on every path.
  bool Repair(const TDataCursor::TRepairOptions& Options);
  // The cursor must be closed, exclusive and writable. The log and stepped-progress callbacks
  // are removed once the upgrade has completed.
  void Upgrade(bool SendProgress, bool SendLog);
  // The records written.
  int32_t Optimize(const std::string& OptimizeIndexName, bool SuppressBackups);
  void Copy(const std::string& NewDataDirectoryName, const std::string& NewTableName,
            const TDataCursor::TCopyTableOptions& Options);
  void Alter(const TNewTableSettings& Settings, const TDataCursor::TAlterOptions& Options,
             std::span<const TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
             const TIndexDefinitionSlots& IndexDefinitions);

 private:
  // Walks the visible records from the first key and appends each live one to Work (physical
  // order, record IDs kept), the cursor's fields SourceFields becoming Work's fields 1, 2, ...;
  // computed fields are calculated first. The records written.
  int32_t CopyVisibleRecords(TDataCursor& Work, const std::vector<uint16_t>& SourceFields,
                             TProgressSteps& Progress);
  // SourceRecord's fields into Work's new record in WorkBuffer, BLOBs whole, the record ID kept.
  void CopyRecordInto(uint8_t* SourceRecord, TDataCursor& Work, uint8_t* WorkBuffer,
                      const std::vector<uint16_t>& SourceFields);

  TDataCursor& FCursor;
};

}  // namespace qdb

// TRemoteTableInfo: what a client knows of a table of a remote database, taken from the table
// definition block that comes with the reply of the table's first open in that database: the
// read-only flags, the three file headers and the field and index definitions. The remote
// TDataTable takes it into its files (TDataTable::UnpackStaticTableInfo), which then answer the
// cursor's questions about the table as an open local table's files would, without a file.
#pragma once

#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_header.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"

namespace qdb {

struct TRemoteTableInfo {
  // Forced for a user without insert, update or delete rights, or asked by the open.
  bool ReadOnly = false;
  bool MarkedReadOnly = false;
  TDataHeader DataHeader;
  std::string Password;
  std::vector<TFieldDefinition> Fields;
  TIndexHeader IndexHeader;
  // Positions 0 .. IndexCount, then the full-text slot.
  std::vector<TIndexDefinition> Indexes;
  TIndexDefinition TextIndex;
  TBlobHeader BlobHeader;
};

// The values of a table that change with every write, as each position block carries them.
struct TVariableTableInfo {
  int32_t PhysicalRecordsUsed = 0;
  int32_t LastAutoIncID = 0;
  // The table's date-time, as the data file's LastUpdated answers it.
  double LastUpdated = 0;
  int32_t RecordCount = 0;
};

}  // namespace qdb

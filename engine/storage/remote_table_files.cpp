// The files of a remote table: they open nothing and hold no buffer. What an open local file
// reads from its header and definitions comes from the server's table definition block, and the
// counts that change with every write from the position block of each reply.
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/index_file.h"

namespace qdb {

void TDataFile::UnpackStaticTableInfo(const TDataHeader& header,
                                      std::span<const TFieldDefinition> fields) {
  if (fields.size() != header.FieldCount) RaiseError(QDB_UNCOMPRESS);
  FHeader = header;
  FFieldDefinitions.assign(fields.begin(), fields.end());
  FRecordHashLeftOut = RecordHashLeftOutFields(FFieldDefinitions);
  FFieldsAreDirty = false;
}

void TDataFile::UnpackVariableTableInfo(const TVariableTableInfo& info) {
  FHeader.NextEndingRecord = info.PhysicalRecordsUsed + 1;
  FHeader.LastAutoIncID = info.LastAutoIncID;
  FHeader.LastUpdated = info.LastUpdated - kLastUpdatedBias;
  FHeader.RecordCount = info.RecordCount;
}

void TIndexFile::UnpackStaticTableInfo(const TIndexHeader& header,
                                       std::span<const TIndexDefinition> indexes,
                                       const TIndexDefinition& textIndex) {
  if (indexes.size() > kTextIndexSlot) RaiseError(QDB_UNCOMPRESS);
  TakePageSize();
  FHeader = header;
  EmptySlots();
  for (size_t slot = 0; slot < indexes.size(); ++slot) Slot(static_cast<int>(slot)) = indexes[slot];
  Slot(kTextIndexSlot) = textIndex;
  FIndexesAreDirty = false;
}

}  // namespace qdb

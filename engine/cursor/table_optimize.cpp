// Optimising a table: its records rewritten into a work table in the order of an index, which
// then takes the table's place; and the record walk and record copy that copying shares.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/progress_steps.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_file_swap.h"
#include "engine/cursor/table_maintenance.h"
#include "engine/cursor/table_work.h"
#include "engine/cursor/table_work_tables.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

// A value buffer large enough for any field's value and a conversion's text.
size_t ValueBufferSize(const TFieldDefinition& Field) {
  // The floor of 256 leaves space for text longer than the stored value: a DataSize of 4 gives 257
  // bytes, one of 1000 gives 1001.
  return std::max<size_t>(Field.DataSize, 256) + 1;
}

}  // namespace

void TTableMaintenance::CopyRecordInto(uint8_t* SourceRecord, TDataCursor& Work,
                                       uint8_t* WorkBuffer,
                                       const std::vector<uint16_t>& SourceFields) {
  Work.InitRecord(WorkBuffer);
  for (size_t i = 0; i < SourceFields.size(); ++i) {
    // Targets follow the list's order, not the source numbering: with SourceFields {3, 5}, source
    // field 3 fills field 1 and source field 5 fills field 2.
    const uint16_t target = static_cast<uint16_t>(i + 1);
    const TFieldDefinition& field = FCursor.GetFieldDefinition(SourceFields[i]);
    if (field.DataType == kTypeBlob) {
      // Without a value buffer the call only tells whether the BLOB is null; a null one is stored
      // as null and never opened.
      if (FCursor.GetField(SourceFields[i], SourceRecord, nullptr)) {
        Work.PutField(target, WorkBuffer, nullptr, false, false);
        continue;
      }
      const int32_t size = FCursor.OpenBlob(SourceFields[i], SourceRecord, bmRead);
      // The whole BLOB is held in memory at once, so the largest one sets the memory a copy needs.
      std::vector<uint8_t> data(static_cast<size_t>(std::max(size, 0)));
      FCursor.GetBlob(SourceFields[i], SourceRecord, 0, data.data(), size);
      Work.OpenBlob(target, WorkBuffer, bmReadWrite);
      Work.PutBlob(target, WorkBuffer, 0, data.data(), size);
      continue;
    }
    std::vector<uint8_t> value(ValueBufferSize(field), 0);
    const bool blank = FCursor.GetField(SourceFields[i], SourceRecord, value.data());
    Work.PutField(target, WorkBuffer, blank ? nullptr : value.data(), false, false);
  }
  // Only the source's BLOB buffers go here. Work's must last until the caller has appended the
  // record, and are freed there.
  FCursor.FreeAllBlobs(true, true);
  // Copied after InitRecord, so that the new record carries the source's ID.
  std::memcpy(WorkBuffer + kRecordIDOffset, SourceRecord + kRecordIDOffset, 4);
}

int32_t TTableMaintenance::CopyVisibleRecords(TDataCursor& Work,
                                              const std::vector<uint16_t>& SourceFields,
                                              TProgressSteps& Progress) {
  const int64_t total = FCursor.RecordCount();
  // An empty table ends here, before any positioning and before the percentage below divides by
  // total.
  if (total <= 0) return 0;
  std::vector<uint8_t> source(FCursor.RecordSize(), 0);
  std::vector<uint8_t> target(Work.RecordSize(), 0);
  int32_t written = 0;
  int64_t visited = 0;
  FCursor.GoToFirstKey();
  while (true) {
    const int32_t number = FCursor.PhysicalRecordNumber();
    bool live = false;
    {
      // The pin lasts only for this block: the record is copied out first, and the slower field
      // and BLOB work then runs on the private copy.
      TRecordPin record = FCursor.GetRecordThroughChanges(number, kDirectionNone, true);
      live = record->Status() != kRecordDeleted;
      if (live) std::memcpy(source.data(), record->Buffer(), FCursor.PhysicalRecordSize());
    }
    if (live) {
      if (FCursor.HasExpressionFields()) FCursor.CalculateFields(source.data());
      CopyRecordInto(source.data(), Work, target.data(), SourceFields);
      // The hash is computed for the new table's fields, which a copy of the source's hash
      // would not match once the copy leaves fields out or stores computed ones.
      Work.AppendRecord(target.data(),
                        {.SetRecordHash = true, .SkipKeyChecks = true, .SkipAutoInc = true});
      Work.FreeAllBlobs(true, true);
      ++written;
    }
    ++visited;
    // Deleted records count as visited too, so 50 visited of 200 reports 25 even if few were
    // written. The cap holds the figure at 100 should the walk visit more than total.
    const int64_t percent = std::min<int64_t>(100, visited * 100 / total);
    if (Progress.Due(percent)) {
      Progress.Reported(percent);
      FCursor.DoProgress(static_cast<uint16_t>(percent));
    }
    FCursor.MoveBy(1);
    if (FCursor.AtEOF()) break;
  }
  return written;
}

// Rewrites the table through a work table and swaps that in only once it is complete and closed,
// so a failure during the walk leaves the table's own files in place.
int32_t TTableMaintenance::Optimize(const std::string& OptimizeIndexName, bool SuppressBackups) {
  FCursor.CheckTransaction();
  FCursor.CheckNotOpen();
  FCursor.CheckExclusive();
  TProgressSteps progress(FCursor.ProgressPercent());
  int32_t written = 0;
  {
    // Declared first, so it is destroyed last, after the work cursor that uses its directory.
    TWorkDirectory workDirectory(FCursor);
    FCursor.OpenCursor();
    TCursorCloser closeSource(FCursor);
    // Open, the cursor knows its table's files: a refusal names the one this user may not write.
    FCursor.CheckNotReadOnly();
    // The walk follows this index and appends as it goes, which makes the index order the new
    // table's physical order.
    FCursor.SetIndexName(OptimizeIndexName);

    std::vector<TFieldDefinition> fields;
    std::vector<uint16_t> sourceFields;
    for (uint16_t i = 1; i <= FCursor.FieldCount(); ++i) {
      fields.push_back(FCursor.GetFieldDefinitionByPos(i));
      sourceFields.push_back(i);
    }
    TIndexDefinitionSlots indexes{};
    // The bound is inclusive because slot 0 is the primary index: with two secondary indexes,
    // slots 0 to 2 are copied. The full-text slot lies apart and is copied on its own.
    for (uint8_t i = 0; i <= FCursor.IndexCount(); ++i) indexes[i] = *FCursor.GetIndexDefinition(i);
    indexes[kTextIndexSlot] = *FCursor.GetIndexDefinition(kTextIndexSlot);
    std::vector<std::string> stopWords;
    const TNewTableSettings settings = SettingsOfTable(FCursor, stopWords);

    TWorkCursor work(workDirectory.Directory());
    const std::string workName = workDirectory.Directory().GetTempDataTableName();
    work->SetTableName(workName);
    work->SetErrorTableName(FCursor.TableName());
    work->SetExclusive(true);
    work->CreateTable(settings, fields, FCursor.IndexCount(), indexes);
    // Keeps the record IDs that CopyRecordInto carries over from being replaced by new ones.
    work->SetSuppressRecordIDs(true);
    work->SetSuppressTriggers(true);
    work->SetCurrentIndex(kPhysicalOrderPos);

    written = CopyVisibleRecords(*work, sourceFields, progress);
    // The counters are carried over, not derived from the rows: if the last ID was 100 and its
    // record has been deleted, the copied rows alone would not show it.
    work->SetLastAutoIncID(FCursor.LastAutoIncID());
    work->SetLastRecordID(FCursor.LastRecordID());
    // Both cursors close before the swap, which refuses a table that is still open.
    work->CloseCursor(false);
    FCursor.CloseCursor(false);
    SwapTableFiles({workDirectory.Directory(), work->TableName()},
                   {FCursor.DataDirectory(), FCursor.TableName()}, SuppressBackups);
  }
  // An empty table reports nothing during the walk and gets its 100 here; a walk that already
  // reported 100 does not repeat it.
  if (progress.Last() != 100) FCursor.DoProgress(100);
  return written;
}

int32_t TDataCursor::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                   bool SendProgress) {
  return TableWork().OptimizeTable(OptimizeIndexName, SuppressBackups, SendProgress);
}

}  // namespace qdb

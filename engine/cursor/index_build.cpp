// Building indexes from the records: a new primary or secondary index added to the table, and the
// primary index built again when the index file was lost.
//
// A new index is built by one walk of the records in physical order, with the index file copied
// aside before its definition changes. Records the new unique index refuses (and the data-lost
// answer gives up) are only collected during the walk and removed once it has completed: a walk
// that stops, by the answer (which raises the key violation it was asked about) or by any other
// failure, copies the index file back and leaves every record where it was, so no key of the
// restored indexes ever points at a freed record.
#include <cmath>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/progress_steps.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_work.h"
#include "engine/cursor/table_definitions.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

// Reports the share done by the session's progress steps, then 100.
class TBuildProgress {
 public:
  TBuildProgress(TDataCursor& Cursor, uint16_t Step) : FCursor(Cursor), FSteps(Step) {}
  void Record(int32_t Done, int32_t Total) {
    const auto percent =
        static_cast<int32_t>(std::lround(static_cast<double>(Done) / Total * 100.0));
    if (FSteps.Due(percent)) Report(percent);
  }
  void Finish() {
    if (FSteps.Last() != 100) Report(100);
  }

 private:
  void Report(int32_t Percent) {
    FSteps.Reported(Percent);
    FCursor.DoProgress(static_cast<uint16_t>(Percent));
  }
  TDataCursor& FCursor;
  TProgressSteps FSteps;
};

}  // namespace

void TDataCursor::AddPrimaryIndex(TIndexDefinition NewIndexDefinition,
                                  const TIndexBuildOptions& Options) {
  TableWork().AddIndex(NewIndexDefinition, true, Options);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition NewIndexDefinition,
                                    const TIndexBuildOptions& Options) {
  TableWork().AddIndex(NewIndexDefinition, false, Options);
}

void TDataCursor::LocalAddIndex(TIndexDefinition& Definition, bool Primary,
                                const TIndexBuildOptions& Options) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (Primary) Definition.KeyUnique = true;
  CheckIndexKey(DefinitionNames(), IndexPageSize(), FDataTable->DataFile()->FieldDefinitions(),
                Definition, Primary ? 0 : 1);
  TIndexFile& file = *FDataTable->IndexFile();
  FlushBuffers(true, {});
  InternalBackupIndex(FDataDirectory);
  const uint8_t formerPos = FIndexPos;
  // The data file is as flushed above (lost records leave it only after a completed walk), so
  // the copy brings back indexes that match it.
  auto restore = [&] {
    InternalRestoreIndex(FDataDirectory, false, true);
    FreeBuffers({.AdjustBuffers = false, .ReadHeaders = true, .ReadIndexes = true});
  };
  try {
    uint8_t newPos = 0;
    if (Primary) {
      // The automatic index's pages go back to the free chain before its slot is replaced.
      if (file.AutoPrimaryIndex() && file.GetRootPageNumber(0) > 0) {
        ReloadCurrentIndex(0);
        FreeIndexPages(file.GetRootPageNumber(0));
        file.SetRootPageNumber(0, 0);
      }
      file.AddPrimaryIndex(Definition);
    } else {
      file.AddSecondaryIndex(Definition);
      newPos = file.IndexCount();
    }
    if (FDataTable->RecordCount() > 0) BuildIndexFromRecords(newPos, Options);
  } catch (...) {
    restore();
    ReloadCurrentIndex(formerPos);
    throw;
  }
  InternalRestoreIndex(FDataDirectory, true, true);
  ReloadCurrentIndex(formerPos);
  RefreshRangeAndFilters();
  SetToBegin();
}

void TDataCursor::BuildIndexFromRecords(uint8_t NewPos, const TIndexBuildOptions& Options) {
  const int32_t used = PhysicalRecordsUsed();
  TBuildProgress progress(*this, ProgressPercent());
  std::vector<int32_t> lost;
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  bool keepGoing = true;
  bool stopAsking = false;
  ReloadCurrentIndex(NewPos);
  for (int32_t number = 1; number <= used; ++number) {
    {
      TRecordPin record = GetRecordThroughChanges(number, kDirectionForward, true);
      if (record->Status() == kRecordDeleted) {
        progress.Record(number, used);
        continue;
      }
      GetKeyValues(record->Buffer(), key.data());
    }
    try {
      if (FKeyUnique && KeyExists(key.data())) {
        if (!Options.SuppressKeyViolation) RaiseKeyViolation();
        lost.push_back(number);
      } else {
        InsertKey(key.data(), number);
      }
    } catch (const EQDBEngineError& error) {
      // Anything but a refused key ends the build as a stop does, and reaches the caller.
      if (error.ErrorCode() != QDB_KEYVIOL) throw;
      if (!MayGiveUpRecords()) throw;
      if (!stopAsking)
        DoDataLost(TDataLossCause::dlKeyViolation, error.ErrorIndexName(), keepGoing, stopAsking);
      // Told not to give the record up: the index cannot be built, and the refused key says why.
      if (!keepGoing) throw;
      lost.push_back(number);
    }
    progress.Record(number, used);
  }
  progress.Finish();
  // A new primary index is built under secondary indexes that hold the lost records too; the new
  // index itself never took their keys, and an equal key in it is another record's.
  const uint8_t count = NewPos == 0 ? static_cast<uint8_t>(IndexCount() + 1) : NewPos;
  for (int32_t number : lost) DeleteRecordAndKeys(number, count, NewPos);
}

void TDataCursor::DeleteRecordAndKeys(int32_t RecordNumber, uint8_t Count, uint8_t SkipPos) {
  TIndexSlotSet skip{};
  if (SkipPos < skip.size()) skip[SkipPos] = true;
  DeleteRecordAndKeysSkipping(RecordNumber, Count, skip);
}

void TDataCursor::DeleteRecordAndKeysSkipping(int32_t RecordNumber, uint8_t Count,
                                              const TIndexSlotSet& Skip) {
  TIndexFile& file = *FDataTable->IndexFile();
  const uint8_t formerPos = FIndexPos;
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  TRecordPin record = GetRecordThroughChanges(RecordNumber, kDirectionForward, true);
  for (uint8_t pos = 0; pos < Count && pos <= file.IndexCount(); ++pos) {
    if (Skip[pos] || file.GetRootPageNumber(pos) == 0) continue;
    ReloadCurrentIndex(pos);
    GetKeyValues(record->Buffer(), key.data());
    if (KeyExists(key.data())) DeleteIndexKey(key.data());
  }
  std::vector<uint8_t> image(record->Buffer(), record->Buffer() + FRecordSize);
  DeleteRecordBlobsAndWords(image.data());
  CopyBlobBlocks(image.data(), record->Buffer(), true);
  FDataTable->DataFile()->DecRecordCount();
  ReleaseRecord(*record);
  ReloadCurrentIndex(formerPos);
}

void TDataCursor::BuildPrimaryIndex() {
  TDataFile& data = *FDataTable->DataFile();
  const uint8_t formerPos = FIndexPos;
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  data.SetRecordCount(0);
  ReloadCurrentIndex(0);
  // Keys left from before would be inserted a second time.
  TIndexFile& file = *FDataTable->IndexFile();
  if (file.GetRootPageNumber(0) > 0) {
    FreeIndexPages(file.GetRootPageNumber(0));
    file.SetRootPageNumber(0, 0);
  }
  const int32_t used = PhysicalRecordsUsed();
  for (int32_t number = 1; number <= used; ++number) {
    {
      TRecordPin record = GetRecordThroughChanges(number, kDirectionForward, true);
      if (record->Status() == kRecordDeleted) continue;
      GetKeyValues(record->Buffer(), key.data());
    }
    data.IncRecordCount();
    InsertKey(key.data(), number);
  }
  ReloadCurrentIndex(formerPos);
}

void TDataCursor::RebuildPrimaryIndex() {
  WriteLockTable();
  try {
    BuildPrimaryIndex();
    FlushBuffers(true, {.ForceHeaders = {.Index = true}});
    // The rebuilt index reaches the disk before anyone reads by it (see the repair's flush).
    FlushOSBuffers();
    FDataTable->IndexFile()->SetIndexesAreDirty(true);
  } catch (...) {
    WriteUnlockTable();
    throw;
  }
  WriteUnlockTable();
}

}  // namespace qdb

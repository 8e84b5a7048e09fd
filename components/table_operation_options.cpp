/*
 * Fills the engine's option structures for verifying, repairing, altering, copying and index
 * building. Each Send flag is the bool value of a dataset event at the moment of the call, so a
 * handler assigned after the options are built has no effect on them.
 */
#include "components/table_operation_options.h"

namespace qdb {

TDataCursor::TRepairOptions VerifyOptions(const TQDBDataSet& dataset) {
  return {.VerifyOnly = true,
          .FixBlobSignatures = false,
          .SendProgress = static_cast<bool>(dataset.OnVerifyProgress),
          .SendLog = static_cast<bool>(dataset.OnVerifyLog),
          .ForceIndexRebuild = false,
          .RecoverDeletedRecords = false};
}

// Uses the same structure as VerifyOptions but looks at the repair events: a dataset with only
// OnVerifyLog assigned gets no log lines from a repair.
TDataCursor::TRepairOptions RepairOptions(const TQDBDataSet& dataset, bool forceIndexRebuild) {
  return {.VerifyOnly = false,
          .FixBlobSignatures = false,
          .SendProgress = static_cast<bool>(dataset.OnRepairProgress),
          .SendLog = static_cast<bool>(dataset.OnRepairLog),
          .ForceIndexRebuild = forceIndexRebuild,
          .RecoverDeletedRecords = false};
}

TDataCursor::TAlterOptions AlterOptions(const TQDBDataSet& dataset, bool suppressBackups) {
  return {.SuppressBackups = suppressBackups,
          .SendProgress = static_cast<bool>(dataset.OnAlterProgress),
          .SendDataLost = static_cast<bool>(dataset.OnDataLost)};
}

TDataCursor::TCopyTableOptions CopyOptions(const TQDBDataSet& dataset, bool copyData) {
  return {.CopyIndexes = true,
          .SendProgress = static_cast<bool>(dataset.OnCopyProgress),
          .CopyData = copyData};
}

TIndexBuildOptions IndexBuildOptions(const TQDBDataSet& dataset) {
  // OnDataLost is shared with AlterOptions, so one handler turns on the data-loss questions of
  // both operations.
  return {.SuppressKeyViolation = false,
          .SendProgress = static_cast<bool>(dataset.OnIndexProgress),
          .SendDataLost = static_cast<bool>(dataset.OnDataLost)};
}

}  // namespace qdb

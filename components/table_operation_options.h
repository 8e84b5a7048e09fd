// The engine options of the table component's operations, taken from the events a dataset has
// handlers for: progress, log lines and data-loss questions are asked of the engine exactly when
// the matching event has a handler, and the engine's remaining choices are the fixed ones of each
// operation (a verification fixes nothing, an index build asks before dropping a record).
#pragma once

#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_management.h"

namespace qdb {

TDataCursor::TRepairOptions VerifyOptions(const TQDBDataSet& dataset);
TDataCursor::TRepairOptions RepairOptions(const TQDBDataSet& dataset, bool forceIndexRebuild);
TDataCursor::TAlterOptions AlterOptions(const TQDBDataSet& dataset, bool suppressBackups);
TDataCursor::TCopyTableOptions CopyOptions(const TQDBDataSet& dataset, bool copyData);
TIndexBuildOptions IndexBuildOptions(const TQDBDataSet& dataset);

}  // namespace qdb

#include "engine/sql/probe_memo.h"

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// A run's lookups into tables of tens of thousands of keys stay within these.
constexpr size_t kMaxValues = size_t{1} << 16;
constexpr size_t kMaxRecords = size_t{1} << 18;

}  // namespace

void TProbeMemo::Clear() {
  found_.clear();
  keptRecords_ = 0;
}

TProbeMemo::TStamps TProbeMemo::StampsOf(const TDataCursor& cursor) {
  const TDataTable& table = *cursor.DataTable();
  return {table.LastDataUpdateStamp(), table.LastIndexUpdateStamp(),
          cursor.PhysicalRecordsUsed()};
}

const std::vector<int32_t>* TProbeMemo::Find(TDataCursor& cursor, const std::string& value) {
  if (found_.empty()) return nullptr;
  // The check a probe's own walk makes before it reads the index.
  TCursorReadOperation operation(cursor);
  const bool unchanged = StampsOf(cursor) == stamps_;
  operation.Close();
  if (!unchanged) {
    Clear();
    return nullptr;
  }
  const auto found = found_.find(value);
  return found != found_.end() ? &found->second : nullptr;
}

void TProbeMemo::Keep(const TDataCursor& cursor, const std::string& value,
                      const std::vector<int32_t>& records) {
  const TStamps stamps = StampsOf(cursor);
  if (found_.empty()) stamps_ = stamps;
  if (stamps != stamps_ || found_.size() >= kMaxValues ||
      keptRecords_ + records.size() > kMaxRecords)
    return;
  found_.emplace(value, records);
  keptRecords_ += records.size();
}

}  // namespace qdb

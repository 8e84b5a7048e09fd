// TRecordsMark: what a record read by number depends on besides its bytes, as
// TDataCursor::RecordsMark takes it.

#pragma once

#include <cstdint>

namespace qdb {

// The counts of changes to a table's files (their cached blocks and headers, TBufferedFile's
// ChangeCount) when the mark was taken; an invalid mark matches nothing.
struct TRecordsMark {
  uint64_t DataChanges = 0;
  uint64_t IndexChanges = 0;
  uint64_t BlobChanges = 0;
  bool Valid = false;
  bool operator==(const TRecordsMark&) const = default;
};

}  // namespace qdb

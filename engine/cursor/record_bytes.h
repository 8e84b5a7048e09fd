// TRecordBytes: a stretch of a record's bytes (offset and size in the record), as a test of the
// record names what it reads so that a walk brings only those bytes in ahead of time.
#pragma once

#include <cstdint>

namespace qdb {

struct TRecordBytes {
  int32_t Offset = 0;
  int32_t Size = 0;
};

}  // namespace qdb

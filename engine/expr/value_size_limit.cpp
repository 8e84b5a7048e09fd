/*
 * Narrows sizes worked out in 64 bits to 32-bit buffer sizes, one way raising beyond the ceiling
 * and the other clamping to it.
 */
#include "engine/expr/value_size_limit.h"

#include <algorithm>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

int32_t CheckedValueSize(int64_t size, std::string_view what) {
  if (size > kMaxComputedValueSize)
    RaiseError(QDB_SQLEXEC, {.Message = "The result of " + std::string(what) + " would exceed " +
                                        std::to_string(kMaxComputedValueSize) + " bytes"});
  return static_cast<int32_t>(std::max<int64_t>(size, 0));
}

int32_t DeclaredValueSize(int64_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(size, 1, kMaxComputedValueSize));
}

int64_t ConcatenatedSize(int64_t leftSize, int64_t rightSize) {
  // Each size counts its own terminator and the joined text keeps one: 4 and 3 bytes give 6.
  return leftSize + rightSize - 1;
}

}  // namespace qdb

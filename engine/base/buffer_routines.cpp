/*
 * Rounds up to a multiple: 10 in steps of 8 gives 16.
 */
#include "engine/base/buffer_routines.h"

#include <cassert>
#include <cstddef>

namespace qdb {

int64_t RoundUpToMultiple(int64_t value, int64_t step) {
  assert(step != 0);
  if (value % step == 0) return value;
  return (value / step + 1) * step;
}

}  // namespace qdb

// The ceiling on the size of a value the expression engine computes.
//
// A short expression can ask for a huge text (REPEAT('a' FOR 2000000000), a REPLACE whose
// replacement is long and whose source is full of matches, + and CONCAT of such texts). Every size
// worked out from values is computed in 64 bits and checked against this ceiling before a buffer
// is made: the verifier holds the size it declares at the ceiling, and the evaluator raises
// QDB_SQLEXEC when a value would really grow beyond it. Values read from records are not computed
// here and are not limited.
#pragma once

#include <cstdint>
#include <string_view>

namespace qdb {

// Bytes, terminator included.
inline constexpr int64_t kMaxComputedValueSize = int64_t{16} * 1024 * 1024;

// `size` as a buffer size; beyond the ceiling raises QDB_SQLEXEC naming the operation `what`.
int32_t CheckedValueSize(int64_t size, std::string_view what);

// The size the verifier declares for a value that can reach `size` bytes: held within 1 and the
// ceiling, since the value itself is checked when it is computed.
int32_t DeclaredValueSize(int64_t size);

// The largest size a + of two texts declared `leftSize` and `rightSize` can reach.
int64_t ConcatenatedSize(int64_t leftSize, int64_t rightSize);

}  // namespace qdb

// MD5 digests of several messages of one length, computed side by side.
//
// A digest is a chain of 64 dependent steps a block, so one message keeps the processor waiting
// on each step; the messages of a batch (rows of one table are all of its record length) go
// through the steps together, one per lane of the vector registers. Each digest is the one
// MD5Buffer gives for its message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/md5.h"

namespace qdb {

// The messages one call digests side by side at most.
constexpr size_t kMD5Lanes = 8;

// digests[k] = MD5Buffer(messages[k], length) for k < count; count is 1 to kMD5Lanes.
void MD5BuffersOfOneLength(const uint8_t* const* messages, size_t count, size_t length,
                           TMD5Digest* digests);

}  // namespace qdb

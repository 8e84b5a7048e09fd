// Engine versions as the protocol carries and compares them: fixed point with four decimal
// places in a signed 64-bit integer (a Currency image), so 4.43 is 44300. A peer's version is
// learnt in the connection handshake; 0 stands for "not yet known" and enables no feature.
#pragma once

#include <cstdint>

namespace qdb {

// This engine's version.
inline constexpr int64_t kEngineVersion = 44300;

// The peer versions from which the framing changes: error replies carry line and column; small
// bodies travel plain or at level 1; the cache-error callback carries its retrying flag; the
// filter callback carries the cursor handle.
inline constexpr int64_t kVersionErrorPosition = 40900;
inline constexpr int64_t kVersionSmallBodyRule = 41100;
inline constexpr int64_t kVersionCacheErrorRetry = 41900;
inline constexpr int64_t kVersionFilterCursor = 44000;

}  // namespace qdb

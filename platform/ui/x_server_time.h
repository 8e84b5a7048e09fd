// The X server's clock: the time the server stamps its events with (milliseconds, wrapping at
// 2^32), read through a connection of the program's own, so that a moment of the program can be
// set against the keys' timestamps whatever the program's own queue holds. Off an X server
// (another platform, or no connection to open) there is none.
#pragma once

#include <cstdint>
#include <optional>

// The server's time now: later than every request the program's windows made before it, once
// those have reached the server.
std::optional<uint32_t> XServerTime();

// Whether the server time `stamp` comes before `moment` (the clock wraps).
inline bool StampedBefore(uint32_t stamp, uint32_t moment) {
  return static_cast<int32_t>(stamp - moment) < 0;
}

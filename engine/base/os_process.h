// Facts about the running process and the system clock, in engine terms.
//
// Paths inside the engine use "/"; "\" is accepted from stored or typed paths and turned into "/"
// by the path routines. Names are 8-bit text handed to the system as bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace qdb {

inline constexpr const char* PathDelimiterStr = "/";
inline constexpr const char* AltPathDelimiterStr = "\\";
inline constexpr const char* DriveDelimiterStr = ":";
inline constexpr const char* ExtensionDelimiterStr = ".";

// Suspends the calling thread for the given milliseconds; 0 only yields the processor.
void Sleep(uint32_t milliseconds);

// The process's current directory, without a trailing delimiter, as an engine name (disk_file.h);
// empty when it cannot be read or has no engine name.
std::string GetWorkingDirectory();

// The system's temporary-files directory (TMPDIR when it names a directory, else /tmp), with its
// trailing delimiter: the default private directory of sessions and the server's temporary one.
// An engine name; a TMPDIR that has none is passed over.
std::string GetTempDirectory();

// The host name up to its first ".", at most 15 characters (the width peers store it in).
std::string GetComputerNameStr();

uint32_t GetProcessIdentifier();
uint32_t GetThreadIdentifier();

// Milliseconds of a monotonic clock (since the system started), wrapping at 2^32.
uint32_t GetTicks();
// endTicks - startTicks modulo 2^32, right across one wrap of the counter.
uint32_t TicksElapsed(uint32_t startTicks, uint32_t endTicks);

// The current date and time in UTC.
TDateTime NowUTC();

// A new random GUID as 38 characters: braces around upper-case hexadecimal groups 8-4-4-4-12.
std::string NewGUIDStr();

}  // namespace qdb

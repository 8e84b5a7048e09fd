/*
 * Wraps system calls for sleeping, directories, host and thread identity, clocks and random
 * identifiers. The directory and host-name routines answer a failure with an empty string or a
 * default instead of raising an error.
 */
#include "engine/base/os_process.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>

#include "engine/base/disk_file.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string GetWorkingDirectory() {
  char buffer[PATH_MAX];
  std::string directory;
  if (getcwd(buffer, sizeof buffer) == nullptr || !EngineFileName(buffer, directory)) return "";
  return directory;
}

std::string GetTempDirectory() {
  std::string directory = "/tmp";
  if (const char* fromEnvironment = std::getenv("TMPDIR")) {
    struct stat info {};
    std::string named;
    // The conversion writes to a separate string, so /tmp stays in place when any of these tests
    // fails. stat follows symbolic links, so a link to a directory counts as one.
    if (*fromEnvironment != '\0' && stat(fromEnvironment, &info) == 0 && S_ISDIR(info.st_mode) &&
        EngineFileName(fromEnvironment, named))
      directory = named;
  }
  if (directory.back() != '/') directory += '/';
  return directory;
}

std::string GetComputerNameStr() {
  constexpr size_t kMaxComputerName = 15;
  char buffer[HOST_NAME_MAX + 1] = {};
  // gethostname may leave a cut name unterminated; the last byte, zeroed and kept out of the size,
  // ends it.
  if (gethostname(buffer, sizeof buffer - 1) != 0) return "";
  std::string name = buffer;
  // Without a "." find gives npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  if (name.size() > kMaxComputerName) name.resize(kMaxComputerName);
  return name;
}

uint32_t GetProcessIdentifier() {
  return static_cast<uint32_t>(getpid());
}

uint32_t GetThreadIdentifier() {
  // The kernel's thread number; in the main thread it equals the process identifier.
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

uint32_t GetTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint32_t TicksElapsed(uint32_t startTicks, uint32_t endTicks) {
  // Unsigned subtraction wraps: from 4294967290 to 10 gives 16.
  return endTicks - startTicks;
}

TDateTime NowUTC() {
  return SystemDateTime(TClockZone::UTC);
}

std::string NewGUIDStr() {
  // Straight from the system's random source: a seeded generator would repeat across processes.
  static thread_local std::random_device source;
  auto next64 = [] { return (static_cast<uint64_t>(source()) << 32) | source(); };
  uint64_t high = next64();
  uint64_t low = next64();
  // Bits 12 to 15 are the first digit of the third group, which is therefore 4.
  high = (high & ~0xF000ull) | 0x4000ull;                // version 4: random
  // The top two bits become 10, so the fourth group starts with 8, 9, A or B.
  low = (low & ~(0xC000ull << 48)) | (0x8000ull << 48);  // variant 10xx
  return FormatText("{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
                    static_cast<unsigned>((high >> 16) & 0xFFFF),
                    static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                    static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
}

}  // namespace qdb

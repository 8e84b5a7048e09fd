// A second process for the lock tests. It opens a file and, when asked, locks a range of it, says
// how that went in one line on stdout, then holds what it has until its stdin is closed.
//
//   os_lock_helper open <file> shared|exclusive|readonly
//   os_lock_helper lock <file> <offset> <length>     (on a shared read-write open)
//
// The line is "ok", "fail <engine code>" for a failed open, or "busy" / "error" for a lock.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/disk_file.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string command = argv[1];
  const std::string mode = argv[3];
  const bool readOnly = command == "open" && mode == "readonly";
  const bool exclusive = command == "open" && mode == "exclusive";
  const int handle = qdb::OpenDiskFile(argv[2], readOnly, exclusive);
  if (handle < 0) {
    std::printf("fail %d\n", -handle);
  } else if (command == "lock" && argc >= 5) {
    const auto result = qdb::LockDiskFile(handle, std::atoll(argv[3]), std::atoll(argv[4]));
    std::printf("%s\n", result == qdb::TLockResult::Locked ? "ok"
                        : result == qdb::TLockResult::Busy ? "busy"
                                                           : "error");
  } else {
    std::printf("ok\n");
  }
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

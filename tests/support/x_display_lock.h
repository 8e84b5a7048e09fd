// Whether an X display number belongs to a given server process, and whether it is taken.
//
// Two tests starting their own X servers at once may pick the same free number; the one that loses
// ends, but the winner's display answers the loser's clients too. An X server writes its process
// id into /tmp/.X<number>-lock, so a test knows the display is its own once that file names its
// server. A server that was killed leaves its lock behind; an X server started on that number
// removes a lock whose process is gone, so such a number counts as free.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace test_support {

// The process id the number's lock names: -1 with no lock, 0 when it names none (being written,
// or not an id).
inline long LockHolder(int number) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  if (!lock) return -1;
  long holder = 0;
  return (lock >> holder) && holder > 0 ? holder : 0;
}

inline bool DisplayHeldBy(int number, pid_t server) {
  return LockHolder(number) == static_cast<long>(server);
}

// Whether the number's lock names a running process (a lock naming none counts as taken).
inline bool DisplayTaken(int number) {
  const long holder = LockHolder(number);
  if (holder <= 0) return holder == 0;
  return ::kill(static_cast<pid_t>(holder), 0) == 0 || errno == EPERM;
}

}  // namespace test_support

// Whether an X display number belongs to a given server process.
//
// Two tests starting their own X servers at once may pick the same free number; the one that loses
// ends, but the winner's display answers the loser's clients too. An X server writes its process
// id into /tmp/.X<number>-lock, so a test knows the display is its own once that file names its
// server.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace test_support {

inline bool DisplayHeldBy(int number, pid_t server) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  long holder = 0;
  return static_cast<bool>(lock >> holder) && holder == static_cast<long>(server);
}

}  // namespace test_support

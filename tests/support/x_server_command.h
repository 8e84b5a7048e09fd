// The command line every virtual X server of the tests is started with.
//
// A plain X server resets when its last client disconnects and refuses a client that connects
// while it resets. A test's readiness check is often the server's only client so far, and the
// test's real client (its application, or the program it starts) connects right after the check
// has gone: without -noreset that connect is refused now and then, more often on a busy machine.
// So every server keeps its state when its last client leaves.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// `program` is the X server's path; `screen` is "WIDTHxHEIGHT", at 24 bits a pixel.
inline std::vector<std::string> XServerCommand(const std::string& program, int number,
                                               const std::string& screen) {
  return {program, ":" + std::to_string(number), "-screen", "0", screen + "x24",
          "-nolisten", "tcp", "-noreset"};
}

}  // namespace test_support

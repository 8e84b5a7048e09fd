// How the program tests read an X display number's lock before starting a server on it.
#include "tests/support/x_display_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A process that has ended and been reaped: its id names no one.
pid_t GoneProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Display numbers far above those the tests start servers on, and with no lock of their own.
std::vector<int> UnusedNumbers(size_t count) {
  std::vector<int> numbers;
  for (int number = 7000 + getpid() % 1000; numbers.size() < count; ++number)
    if (!fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) numbers.push_back(number);
  return numbers;
}

TEST(XDisplayLockTest, OnlyANumberWithNoLockOrALockOfAGoneProcessIsFree) {
  struct Case {
    const char* what;
    std::string content;  // the lock file's text; "dir" makes a directory of it
    bool taken;
  };
  const std::vector<Case> cases = {
      {"a running process that is no X server", std::to_string(getpid()), true},
      {"a gone process", std::to_string(GoneProcess()), false},
      {"nothing yet", "", true},
      {"process 0", "0", true},
      {"a negative number", "-5", true},
      {"a number past any process id", "4294967296", true},
      {"no number", "x", true},
      {"a directory", "dir", true},
  };
  const std::vector<int> numbers = UnusedNumbers(cases.size() + 1);
  EXPECT_FALSE(test_support::DisplayTaken(numbers.back())) << "no lock";
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path lock = "/tmp/.X" + std::to_string(numbers[i]) + "-lock";
    if (cases[i].content == "dir")
      fs::create_directory(lock);
    else
      std::ofstream(lock) << cases[i].content << (cases[i].content.empty() ? "" : "\n");
    EXPECT_EQ(test_support::DisplayTaken(numbers[i]), cases[i].taken) << cases[i].what;
    fs::remove(lock);
  }
}

}  // namespace

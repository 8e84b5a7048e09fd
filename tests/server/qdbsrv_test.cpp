// The command-line host as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/server/server_test_support.h"

namespace qdb {
namespace {

using server_test::kAdminPassword;
using server_test::TRawClient;

// Reads one line from the descriptor within the time-out.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

// The exit status, or -1 when the child did not end within the time-out (it is then killed).
int WaitForExit(pid_t pid, int timeoutMs) {
  int status = 0;
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(Qdbsrv, ServesTheAdministrationPortAndStopsOnSigterm) {
  TScratchFolder folder;
  const std::string logFile = folder.Path() + "qdbsrv.log";
  const std::string config = folder.Path() + "dbsrvr";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::setenv("QDBSRV_ENCRYPTION_PASSWORD", server_test::kPassword, 1);
    ::execl(QDBSRV_PATH, "qdbsrv", "--main-address", "127.0.0.1", "--main-port", "0",
            "--admin-address", "127.0.0.1", "--admin-port", "0", "--config", config.c_str(),
            "--log", logFile.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  const std::string ready = ReadLine(out[0], 10000);
  ::close(out[0]);
  int mainPort = 0, adminPort = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "qdbsrv ready main port %d admin port %d", &mainPort,
                        &adminPort),
            2)
      << ready;
  {
    TRawClient admin(adminPort);
    EXPECT_EQ(admin.Connect(true), 0);
    EXPECT_EQ(admin.Login("Admin", kAdminPassword), 0);
    EXPECT_EQ(admin.Request(REQUEST_GETLOGCOUNT), 0);
    EXPECT_GT(admin.Codec().UnpackInteger(), 0);
    EXPECT_EQ(admin.Request(REQUEST_GETLOGRECORD, [](TMessageCodec& c) { c.PackInteger(5000); }),
              0);
    uint8_t image[kDataLogRecordSize] = {1};
    admin.Codec().Unpack(image, kDataLogRecordSize);
    EXPECT_EQ(image[0], 0);  // out of range: an all-zero record
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, 10000), 0);
  std::ifstream file(logFile);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Starting server on address 127.0.0.1 and port 0"), std::string::npos);
  EXPECT_NE(text.str().find("Admin login"), std::string::npos);
  EXPECT_NE(text.str().find("Stopping server on address 127.0.0.1 and port 0"), std::string::npos);
  EXPECT_NE(text.str().find("Stopping admin server"), std::string::npos);
}

}  // namespace
}  // namespace qdb

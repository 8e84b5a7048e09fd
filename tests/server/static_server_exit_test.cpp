// A server kept in a static, as the connection fuzzer keeps one, frees at exit the sessions its
// clients left, after the statics made since; that exit is clean (no use of freed memory, which
// the allocator's double-free check or the sanitizer build catches).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/server_waits.h"

namespace qdb {
namespace {

TEST(StaticServerExit, SessionsLeftOnAStaticServerAreFreedCleanlyAtExit) {
  char program[] = STATIC_SERVER_EXIT_PATH;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  const bool ended =
      test_support::Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace qdb

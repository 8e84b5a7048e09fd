// The single copy: a second process cannot take the lock while the first holds it, and a first
// copy that dies without a word (killed) does not keep the next one out.
#include "app/core/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Runs `body` in a forked child and answers its exit status (a signal gives 128 + the signal).
template <typename F>
int InChild(F body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("single_copy_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    if (previous != nullptr) previous_ = previous;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  ~SingleInstanceTest() override {
    if (previous_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::string previous_;
};

TEST_F(SingleInstanceTest, TheLockLivesInTheRuntimeFolderAndRefusesASecondProcess) {
  EXPECT_EQ(TSingleInstance::LockPath(), (folder_ / "PelmoraQuorvef8.OnlyOne").string());
  TSingleInstance first;
  ASSERT_TRUE(first.Acquire());
  EXPECT_TRUE(first.Acquire());  // again in the same holder: still held
  EXPECT_EQ(InChild([] { return TSingleInstance().Acquire() ? 0 : 1; }), 1);
  first.Release();
  EXPECT_EQ(InChild([] { return TSingleInstance().Acquire() ? 0 : 1; }), 0);
}

TEST_F(SingleInstanceTest, AKilledCopyLeavesTheLockFree) {
  EXPECT_EQ(InChild([] {
              TSingleInstance crashed;
              if (!crashed.Acquire()) return 1;
              raise(SIGKILL);
              return 2;
            }),
            128 + SIGKILL);
  TSingleInstance next;
  EXPECT_TRUE(next.Acquire());
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheTemporaryFolderHoldsIt) {
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(std::filesystem::path(TSingleInstance::LockPath()).parent_path(),
            std::filesystem::temp_directory_path());
}

}  // namespace

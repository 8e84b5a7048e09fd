// The removal of scratch folders left by a process that died: the list the watcher keeps and what
// it removes at the list's end, for paths a shell would read as more than one word or command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/scratch_watch.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

// Runs the watcher's removal in the foreground on the given list and waits for its end.
void Forget(const std::string& list) {
  int feed[2];
  ASSERT_EQ(::pipe(feed), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
  posix_spawn_file_actions_addclose(&actions, feed[1]);
  char shell[] = "/bin/sh";
  char option[] = "-c";
  std::string script = test_support::scratch_watch_detail::kForgetter;
  char* arguments[] = {shell, option, script.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, shell, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(feed[0]);
  ASSERT_EQ(spawned, 0);
  EXPECT_EQ(::write(feed[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
  ::close(feed[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ScratchFolderWatch, RemovesExactlyTheFoldersStillListedWhateverTheirNames) {
  const TScratchFolder root;
  const std::string canary = root.Path() + "canary";
  const std::string kept = root.Path() + "kept by its owner";
  WriteFileBytes(canary, {1});
  fs::create_directory(kept);
  const std::string names[] = {
      "with spaces", "it's quoted", "''", "\"double\" $HOME `true` \\ *",
  };
  // A path that, read by a shell, would name the canary too.
  std::string list = "+" + root.Path() + "x' " + canary + " '\n+" + kept + "\n";
  for (const std::string& name : names) {
    fs::create_directory(root.Path() + name);
    WriteFileBytes(root.Path() + name + "/file", {2});
    list += "+" + root.Path() + name + "\n";
  }
  list += "-" + kept + "\n";
  Forget(list);
  for (const std::string& name : names)
    EXPECT_FALSE(fs::exists(root.Path() + name)) << name;
  EXPECT_TRUE(fs::exists(canary));
  EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
}  // namespace qdb

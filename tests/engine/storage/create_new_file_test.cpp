#include "engine/storage/create_new_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

// Processes that race to create one lock file, released together: each is forked, says it is
// ready, and waits for the end of a pipe that the test closes once all are ready. Gives how many
// said they created the file.
int RaceToCreate(const std::string& name, int processes) {
  int go[2], ready[2];
  if (pipe(go) != 0 || pipe(ready) != 0) return -1;
  std::vector<pid_t> children;
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      close(ready[0]);
      const char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(3);
      char ignored;
      while (read(go[0], &ignored, 1) > 0) {
      }
      _exit(CreateNewFile(name, false) ? 0 : 1);
    }
    if (pid > 0) children.push_back(pid);
  }
  close(go[0]);
  close(ready[1]);
  for (size_t i = 0; i < children.size(); ++i) {
    char byte;
    if (read(ready[0], &byte, 1) != 1) break;
  }
  close(go[1]);  // the barrier falls for every process at once
  close(ready[0]);
  int created = 0;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++created;
  }
  return children.size() == static_cast<size_t>(processes) ? created : -1;
}

TEST(CreateNewFile, OneOfManyRacingProcessesCreatesTheLockFile) {
  TScratchFolder folder;
  for (int round = 0; round < 30; ++round) {
    const std::string name = folder.Path() + "round" + std::to_string(round) + "/qdb.lck";
    std::filesystem::create_directory(folder.Path() + "round" + std::to_string(round));
    ASSERT_EQ(RaceToCreate(name, 6), 1) << "round " << round;
    EXPECT_TRUE(std::filesystem::exists(name));
  }
  // A file that exists is left as it is.
  const std::string kept = folder.Path() + "round0/qdb.lck";
  std::ofstream(kept) << "list";
  EXPECT_FALSE(CreateNewFile(kept, false));
  EXPECT_EQ(std::filesystem::file_size(kept), 4u);
}

}  // namespace
}  // namespace qdb

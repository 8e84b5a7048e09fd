// Files flushed together: every file handed over is answered for, flushed or not taken, never
// flushed in name only; a batch longer than one call of the kernel's, two batches of the process
// at once and a forked process all get their files flushed.
#include "engine/base/disk_flush_batch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace qdb {
namespace {

class DiskFlushBatchTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qdb-flush-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const int handle : handles_) close(handle);
    std::filesystem::remove_all(folder_);
  }

  // Count new files, each with a write not yet on the disk.
  std::vector<int> WrittenFiles(size_t count) {
    std::vector<int> handles;
    for (size_t i = 0; i < count; ++i) {
      const std::string name = folder_ + "/f" + std::to_string(handles_.size());
      const int handle = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      EXPECT_GE(handle, 0) << name;
      EXPECT_EQ(pwrite(handle, name.data(), name.size(), 0), static_cast<ssize_t>(name.size()));
      handles_.push_back(handle);
      handles.push_back(handle);
    }
    return handles;
  }

  std::string folder_;
  std::vector<int> handles_;
};

TEST_F(DiskFlushBatchTest, EachFileIsFlushedOrLeftToTheCallerNeverFlushedInNameOnly) {
  // Longer than one call of the kernel's takes; with handles that name no file among them.
  std::vector<int> handles = WrittenFiles(70);
  handles.insert(handles.begin() + 3, -1);
  handles.insert(handles.begin() + 66, -1);
  const int64_t before = DiskFilesFlushedTogether();
  const std::vector<int> results = FlushDiskFilesTogether(handles);
  ASSERT_EQ(results.size(), handles.size());
  for (size_t i = 0; i < handles.size(); ++i)
    EXPECT_EQ(results[i], handles[i] < 0 ? kFlushNotTaken : 0) << i;
  EXPECT_EQ(DiskFilesFlushedTogether() - before, 70);

  // A descriptor closed since: its flush is not reported done, and the files after it are
  // flushed or left to the caller.
  std::vector<int> more = WrittenFiles(4);
  const int closed = more[1];
  ASSERT_EQ(close(closed), 0);
  handles_.erase(std::find(handles_.begin(), handles_.end(), closed));
  const std::vector<int> answers = FlushDiskFilesTogether(more);
  EXPECT_EQ(answers[0], 0);
  EXPECT_NE(answers[1], 0);
  for (const size_t i : {size_t{2}, size_t{3}})
    EXPECT_TRUE(answers[i] == 0 || answers[i] == kFlushNotTaken) << i << " " << answers[i];
}

TEST_F(DiskFlushBatchTest, BatchesAtOnceAndAForkedProcessGetTheirFilesFlushed) {
  ASSERT_EQ(FlushDiskFilesTogether(WrittenFiles(2)), (std::vector<int>{0, 0}));
  // Two at once: one has the kernel's context, the other may be left to flush its own.
  std::vector<std::vector<int>> files{WrittenFiles(5), WrittenFiles(5)};
  std::atomic<int> wrong{0};
  std::vector<std::thread> batches;
  for (const std::vector<int>& set : files)
    batches.emplace_back([&set, &wrong] {
      for (int round = 0; round < 20; ++round)
        for (const int result : FlushDiskFilesTogether(set))
          if (result != 0 && result != kFlushNotTaken) wrong.fetch_add(1);
    });
  for (std::thread& batch : batches) batch.join();
  EXPECT_EQ(wrong.load(), 0);

  // The parent's context is not the child's: the child makes its own and flushes with it.
  const std::vector<int> childFiles = WrittenFiles(3);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    _exit(FlushDiskFilesTogether(childFiles) == std::vector<int>{0, 0, 0} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace qdb

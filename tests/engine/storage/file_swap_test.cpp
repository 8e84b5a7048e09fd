// The crash-safe replacement of files (file_swap.h) met by another workstation at its last step
// (the mark of a swap that is whole must not be taken, between its owner's last look and its
// removal, for one left by a dead process), and finished after a kill through another path to
// its folder, and the hidden old files a kill at a swap's end leaves removed by the next open.
#include "engine/storage/file_swap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/base/disk_file.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

std::string Text(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

// Another workstation opening the folder the moment the swap's owner deletes its mark.
std::string gMark;
std::string gFolder;
bool gFinishing = false;

bool NewcomerAtTheMarksDeletion(TDiskStep step, const std::string& name, const std::string&) {
  if (step != TDiskStep::Delete || name != gMark || gFinishing) return false;
  gFinishing = true;
  FinishFileSwaps(gFolder);
  gFinishing = false;
  return false;
}

class FileSwapNewcomerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFolder = folder_.Path();
    gMark = TableSwapMarkName(gFolder, "T09_ACER");
    data_ = gFolder + "T09_ACER.DAT";
    Write(data_, "old");
  }
  void TearDown() override { ObserveDiskSteps(nullptr); }

  TScratchFolder folder_;
  std::string data_;
};

TEST_F(FileSwapNewcomerTest, ATableMadeAnewIsKeptWhenANewcomerMeetsItsMarkAtTheEnd) {
  TFilesSetAside aside(gMark, {{{}, data_, {}}});
  Write(data_, "new");
  ObserveDiskSteps(NewcomerAtTheMarksDeletion);
  EXPECT_NO_THROW(aside.Keep());
  ObserveDiskSteps(nullptr);
  EXPECT_EQ(Text(data_), "new");
  EXPECT_FALSE(DiskFileExists(gMark));
}

TEST_F(FileSwapNewcomerTest, AFileChangedInPlaceIsKeptWhenANewcomerMeetsItsMarkAtTheEnd) {
  const std::string copy = gFolder + "T09_ACER.IBK";
  Write(copy, "old");
  TFileChangeMark mark(gMark, data_, copy);
  Write(data_, "changed");
  ObserveDiskSteps(NewcomerAtTheMarksDeletion);
  EXPECT_NO_THROW(mark.Release());
  ObserveDiskSteps(nullptr);
  EXPECT_EQ(Text(data_), "changed");
  EXPECT_FALSE(DiskFileExists(gMark));
}

TEST_F(FileSwapNewcomerTest, ASwapIsWholeAndReportedSoWhenANewcomerMeetsItsMarkAtTheEnd) {
  const std::string work = gFolder + "work.swp";
  Write(work, "new");
  ObserveDiskSteps(NewcomerAtTheMarksDeletion);
  EXPECT_NO_THROW(SwapFiles(gMark, {{work, data_, gFolder + "T09_ACER.DBK"}}));
  ObserveDiskSteps(nullptr);
  EXPECT_EQ(Text(data_), "new");
  EXPECT_EQ(Text(gFolder + "T09_ACER.DBK"), "old");
  EXPECT_FALSE(DiskFileExists(gMark));
}

constexpr int kKilled = 77;

bool KilledAsTheDataFileComesIn(TDiskStep step, const std::string& name, const std::string&) {
  if (step == TDiskStep::Replace && name.ends_with("data.swp")) _exit(kKilled);
  return false;
}

// The index swapped, the old data file set aside, the new one not yet in: the next open of the
// folder, by whatever path (another workstation's mount of it, the folder moved), brings it in.
TEST(FileSwapCutTest, ASwapKilledHalfWayIsFinishedThroughAnotherPathToItsFolder) {
  TScratchFolder scratch;
  const std::string folder = scratch.Path() + "library/";
  std::filesystem::create_directory(folder);
  Write(folder + "T09_ACER.DAT", "old data");
  Write(folder + "T09_ACER.IDX", "old index");
  Write(folder + "data.swp", "new data");
  Write(folder + "index.swp", "new index");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ObserveDiskSteps(KilledAsTheDataFileComesIn);
    SwapFiles(TableSwapMarkName(folder, "T09_ACER"),
              {{folder + "index.swp", folder + "T09_ACER.IDX", folder + "T09_ACER.IBK"},
               {folder + "data.swp", folder + "T09_ACER.DAT", folder + "T09_ACER.DBK"}});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled) << status;
  ASSERT_FALSE(std::filesystem::exists(folder + "T09_ACER.DAT"));

  const std::string moved = scratch.Path() + "moved/";
  std::filesystem::rename(scratch.Path() + "library", scratch.Path() + "moved");
  FinishFileSwaps(moved);
  EXPECT_EQ(Text(moved + "T09_ACER.DAT"), "new data");
  EXPECT_EQ(Text(moved + "T09_ACER.IDX"), "new index");
  EXPECT_EQ(Text(moved + "T09_ACER.DBK"), "old data");
  EXPECT_EQ(Text(moved + "T09_ACER.IBK"), "old index");
  EXPECT_FALSE(DiskFileExists(TableSwapMarkName(moved, "T09_ACER")));
}

// The hidden old file a swap set File of Folder aside as, or "" for none.
std::string DroppedFile(const std::string& folder, const std::string& file) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("." + file + ".") && name.ends_with(".qdb-old")) return entry.path();
  }
  return {};
}

bool KilledAsTheOldFileGoes(TDiskStep step, const std::string& name, const std::string&) {
  if (step == TDiskStep::Delete && name.ends_with(".qdb-old")) _exit(kKilled);
  return false;
}

// Folder's data.swp swapped in as T09_ACER.DAT by a process killed after the swap's mark went,
// before the old file it drops.
void SwapKilledAtItsEnd(const std::string& folder) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ObserveDiskSteps(KilledAsTheOldFileGoes);
    SwapFiles(TableSwapMarkName(folder, "T09_ACER"),
              {{folder + "data.swp", folder + "T09_ACER.DAT", {}}});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled) << status;
}

// A swap killed after its mark went, before the old file it drops: the hidden old file goes at
// the next open of its table (another table's stays for that one's open or the folder's), and
// not while a mark of the folder may still need it.
TEST(FileSwapCutTest, AnOldFileAKillAtTheSwapsEndLeftGoesAtTheNextOpen) {
  TScratchFolder scratch;
  const std::string folder = scratch.Path();
  Write(folder + "T09_ACER.DAT", "old data");
  Write(folder + "data.swp", "new data");
  const std::string other = folder + ".T09.DAT.qdb-old";
  Write(other, "another table's");
  ASSERT_NO_FATAL_FAILURE(SwapKilledAtItsEnd(folder));
  const std::string left = DroppedFile(folder, "T09_ACER.DAT");
  ASSERT_EQ(Text(left), "old data");

  // A mark of the folder held by a live swap: nothing is taken from under it.
  {
    Write(folder + "T05_AUTO.DAT", "y");
    TFilesSetAside held(TableSwapMarkName(folder, "T05_AUTO"), {{{}, folder + "T05_AUTO.DAT", {}}});
    FinishTableFileSwaps(folder, "T09_ACER");
    EXPECT_TRUE(std::filesystem::exists(left));
    EXPECT_NE(DroppedFile(folder, "T05_AUTO.DAT"), "");
  }
  FinishTableFileSwaps(folder, "t09_acer");
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(Text(folder + "T09_ACER.DAT"), "new data");
  FinishFileSwaps(folder);
  EXPECT_FALSE(std::filesystem::exists(other));
}

// Another workstation begins a table made anew over T09_ACER between an open's look at the
// folder and its deletion of the old file an earlier kill left, and is killed before the new
// table is kept.
std::string gRaceFolder;
bool gRaced = false;

bool ATableMadeAnewAsTheLeftoverGoes(TDiskStep step, const std::string& name, const std::string&) {
  if (step != TDiskStep::Delete || !name.ends_with(".qdb-old") || gRaced) return false;
  gRaced = true;
  const pid_t child = fork();
  if (child == 0) {
    ObserveDiskSteps(nullptr);
    // Never destroyed: the kill leaves the mark for the next open to undo.
    new TFilesSetAside(TableSwapMarkName(gRaceFolder, "T09_ACER"),
                       {{{}, gRaceFolder + "T09_ACER.DAT", {}}});
    Write(gRaceFolder + "T09_ACER.DAT", "half new");
    _exit(kKilled);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return false;
}

TEST(FileSwapCutTest, AnOpenDeletesNoOldFileOfASwapBegunAfterItLooked) {
  TScratchFolder scratch;
  gRaceFolder = scratch.Path();
  Write(gRaceFolder + "T09_ACER.DAT", "older data");
  // The old file of a swap killed at its very end left behind.
  Write(gRaceFolder + "data.swp", "current data");
  ASSERT_NO_FATAL_FAILURE(SwapKilledAtItsEnd(gRaceFolder));

  gRaced = false;
  ObserveDiskSteps(ATableMadeAnewAsTheLeftoverGoes);
  FinishTableFileSwaps(gRaceFolder, "T09_ACER");
  ObserveDiskSteps(nullptr);
  ASSERT_TRUE(gRaced);
  // The next open undoes the table made anew: the current one is back whole.
  FinishTableFileSwaps(gRaceFolder, "T09_ACER");
  EXPECT_EQ(Text(gRaceFolder + "T09_ACER.DAT"), "current data");
  EXPECT_FALSE(DiskFileExists(TableSwapMarkName(gRaceFolder, "T09_ACER")));
}

int gStepsLeft = 0;

bool KilledAtTheStepsEnd(TDiskStep, const std::string&, const std::string&) {
  if (--gStepsLeft == 0) _exit(kKilled);
  return false;
}

// The recovery of that swap killed at each of its steps in turn (renames, deletions, folder
// flushes): the open after it still finishes the swap whole.
TEST(FileSwapCutTest, ARecoveryKilledAtAnyStepIsFinishedByTheNextOpen) {
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    TScratchFolder scratch;
    const std::string folder = scratch.Path();
    Write(folder + "T09_ACER.DAT", "old data");
    Write(folder + "T09_ACER.IDX", "old index");
    Write(folder + "data.swp", "new data");
    Write(folder + "index.swp", "new index");
    for (int stage = 0; stage < 2; ++stage) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (stage == 0) {
          ObserveDiskSteps(KilledAsTheDataFileComesIn);
          SwapFiles(TableSwapMarkName(folder, "T09_ACER"),
                    {{folder + "index.swp", folder + "T09_ACER.IDX", {}},
                     {folder + "data.swp", folder + "T09_ACER.DAT", {}}});
        } else {
          gStepsLeft = step;
          ObserveDiskSteps(KilledAtTheStepsEnd);
          FinishFileSwaps(folder);
        }
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      if (stage == 0) {
        ASSERT_EQ(WEXITSTATUS(status), kKilled);
      } else if (WEXITSTATUS(status) == 0) {
        // Every step of the recovery tried: its renames, the flush and the mark's deletion.
        EXPECT_GT(step, 4);
        return;
      }
    }
    FinishFileSwaps(folder);
    EXPECT_EQ(Text(folder + "T09_ACER.DAT"), "new data");
    EXPECT_EQ(Text(folder + "T09_ACER.IDX"), "new index");
    EXPECT_FALSE(DiskFileExists(TableSwapMarkName(folder, "T09_ACER")));
    ASSERT_LT(step, 20) << "the recovery never ends";
  }
}

}  // namespace
}  // namespace qdb

// The crash-safe replacement of files (file_swap.h) met by another workstation at its last step:
// the mark of a swap that is whole must not be taken, between its owner's last look and its
// removal, for one left by a dead process.
#include "engine/storage/file_swap.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qdb

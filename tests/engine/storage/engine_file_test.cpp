#include "engine/storage/engine_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/positioned_io.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

class EngineFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_.SetInMemory(true);
    file_.SetFileName("Memory/engine_file.dat");
    file_.CreateFile();
  }
  void TearDown() override {
    file_.CloseFile();
    FileRegistry(true).Reset();
  }

  TEngineFile file_;
};

TEST_F(EngineFileTest, ShortStringsAreCutTo255Bytes) {
  file_.WriteString(std::string(300, 'x'));
  EXPECT_EQ(file_.GetSize(), 256);
  file_.WriteString("abc");
  file_.Seek(0, TBaseFile::kFromStart);
  uint8_t length = 0;
  file_.Read(&length, 1);
  EXPECT_EQ(length, 255);
  file_.Seek(0, TBaseFile::kFromStart);
  std::string text;
  EXPECT_EQ(file_.ReadString(text), 255);
  EXPECT_EQ(text, std::string(255, 'x'));
  file_.ReadString(text);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(ErrorCodeOf([&] { file_.ReadString(text); }), 9217);  // the length byte is missing
}

TEST_F(EngineFileTest, ShortReadsAndSizes) {
  std::vector<uint8_t> bytes(1000, 7);
  file_.Write(bytes.data(), 1000);
  file_.Seek(900, TBaseFile::kFromStart);
  EXPECT_EQ(file_.GetSize(), 1000);
  EXPECT_EQ(file_.GetPos(), 900);  // GetSize leaves the position alone
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(file_.Read(buffer.data(), 512, true), 100);
  file_.Seek(900, TBaseFile::kFromStart);
  EXPECT_EQ(ErrorCodeOf([&] { file_.Read(buffer.data(), 512); }), 9217);
}

TEST_F(EngineFileTest, ErrorsCarryTheCodeAndTheName) {
  TEngineFile missing;
  missing.SetInMemory(true);
  missing.SetFileName("Memory/none.dat");
  try {
    missing.OpenFile();
    FAIL();
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11010);
    EXPECT_EQ(e.ErrorTableName(), "Memory/none.dat");
  }
  uint8_t byte = 0;
  EXPECT_EQ(ErrorCodeOf([&] { missing.Read(&byte, 1); }), 9217);
  EXPECT_EQ(ErrorCodeOf([&] { missing.Write(&byte, 1); }), 9218);
  EXPECT_EQ(missing.Seek(10, TBaseFile::kFromStart), 0);
  EXPECT_EQ(missing.GetSize(), 0);
  EXPECT_FALSE(missing.LockRegion(0, 1));

  TEngineFile second;
  second.SetInMemory(true);
  second.SetFileName("memory/ENGINE_FILE.DAT");
  EXPECT_EQ(ErrorCodeOf([&] { second.OpenFile(); }), 11013);  // created, so exclusive
}

// On disk the open itself finds out that the file is missing; the error is the missing file's,
// with no system error of the failed open, whether nothing or a folder has the name.
TEST(EngineFileOnDisk, AMissingFileOrAFolderOfItsNameIsMissingAlone) {
  TScratchFolder scratch;
  std::filesystem::create_directory(scratch.Path() + "T21_PAST.DAT");
  for (const std::string name : {"T22_NADA.DAT", "T21_PAST.DAT"}) {
    SCOPED_TRACE(name);
    TEngineFile file;
    file.SetFileName(scratch.Path() + name);
    try {
      file.OpenFile();
      ADD_FAILURE() << "opened";
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 11010);
      EXPECT_EQ(e.ErrorTableName(), scratch.Path() + name);
      EXPECT_EQ(e.OSErrorCode(), 0);
    }
    EXPECT_FALSE(file.IsOpen());
  }
  std::ofstream(scratch.Path() + "T23_CHEI.DAT") << "x";
  TEngineFile present;
  present.SetFileName(scratch.Path() + "t23_chei.dat");
  present.OpenFile();
  EXPECT_TRUE(present.IsOpen());
  EXPECT_EQ(present.GetSize(), 1);
}

TEST_F(EngineFileTest, RenamingChangesTheNameOnlyWhenItWorks) {
  TEngineFile other;
  other.SetInMemory(true);
  other.SetFileName("Memory/other.dat");
  other.CreateFile();
  other.CloseFile();
  EXPECT_EQ(ErrorCodeOf([&] { other.RenameFile("Memory/engine_file.dat"); }), 11013);
  EXPECT_EQ(other.FileName(), "Memory/other.dat");
  other.RenameFile("Memory/renamed.dat");
  EXPECT_EQ(other.FileName(), "Memory/renamed.dat");
  EXPECT_TRUE(other.Exists());
}

TEST_F(EngineFileTest, LocksBelongToTheOpenThatTookThem) {
  file_.CloseFile();
  TEngineFile a;
  TEngineFile b;
  for (TEngineFile* f : {&a, &b}) {
    f->SetInMemory(true);
    f->SetFileName("Memory/engine_file.dat");
    f->OpenFile();
  }
  EXPECT_TRUE(a.LockRegion(100, 10));
  EXPECT_FALSE(b.LockRegion(105, 10));
  EXPECT_FALSE(b.UnlockRegion(100, 10));
  a.CloseFile();
  EXPECT_TRUE(b.LockRegion(100, 10));  // a's range went with it
}

// A seek that fails on disk leaves the descriptor where it was; the transfer must not go there.
TEST(PositionedTransfers, NeverHappenAtAnotherPosition) {
  const TScratchFolder folder;
  TEngineFile file;
  file.SetFileName(folder.Path() + "positioned.dat");
  file.CreateFile();
  const std::vector<uint8_t> bytes(16, 0xAB);
  WriteAt(file, 0, bytes.data(), 16);
  file.Seek(8, TBaseFile::kFromStart);
  const uint8_t other[4] = {1, 2, 3, 4};
  uint8_t byte = 0;
  EXPECT_EQ(ErrorCodeOf([&] { WriteAt(file, -4, other, 4); }), 9218);
  EXPECT_EQ(ErrorCodeOf([&] { ReadAt(file, -4, &byte, 1); }), 9217);
  file.CloseFile();
  EXPECT_EQ(ReadFileBytes(folder.Path() + "positioned.dat"), bytes);
}

// Positioned transfers on a disk file and on an in-memory one: the bytes land at the position
// (a gap reads as zeros), a read past the end is short, a 0-byte write cuts the file there, and a
// second open of the name keeps reading where its own seek put it.
TEST(PositionedTransfers, LandAtTheirPositionOnDiskAndInMemory) {
  const TScratchFolder folder;
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    TEngineFile file;
    TEngineFile other;
    for (TEngineFile* f : {&file, &other}) {
      f->SetInMemory(inMemory);
      f->SetFileName(inMemory ? "Memory/positioned.dat" : folder.Path() + "positioned.dat");
    }
    file.CreateFile();
    file.CloseFile();
    file.OpenFile();
    const std::vector<uint8_t> first{1, 2, 3, 4, 5, 6, 7, 8};
    file.WriteAtPosition(0, first.data(), 8);
    other.OpenFile();
    other.Seek(2, TBaseFile::kFromStart);
    const std::vector<uint8_t> second{9, 9, 9};
    file.WriteAtPosition(12, second.data(), 3);
    EXPECT_EQ(file.GetSize(), 15);

    std::vector<uint8_t> got(8, 0xFF);
    EXPECT_EQ(file.ReadAtPosition(6, got.data(), 8, true), 8);
    EXPECT_EQ(got, (std::vector<uint8_t>{7, 8, 0, 0, 0, 0, 9, 9}));
    if (!inMemory) {
      // One descriptor serves both opens: the positioned calls left its position alone.
      uint8_t next = 0;
      other.Read(&next, 1);
      EXPECT_EQ(next, 3);
    }
    EXPECT_EQ(file.ReadAtPosition(13, got.data(), 8, true), 2);
    EXPECT_EQ(ErrorCodeOf([&] { file.ReadAtPosition(13, got.data(), 8); }), 9217);

    file.WriteAtPosition(5, nullptr, 0);
    EXPECT_EQ(file.GetSize(), 5);
    EXPECT_EQ(file.ReadAtPosition(0, got.data(), 8, true), 5);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 5),
              std::vector<uint8_t>(first.begin(), first.begin() + 5));
    other.CloseFile();
    file.CloseFile();
  }
  FileRegistry(true).Reset();
}

}  // namespace
}  // namespace qdb

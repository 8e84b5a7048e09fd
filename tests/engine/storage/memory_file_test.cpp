/*
 * Exercises a file kept in memory through the same calls a disk file would get: seek, then read or
 * write at the handle's position. The fixture creates an empty file and one handle before each
 * test, and its helpers always seek first, so they move that handle's position. The expected
 * buffer sizes follow from storage growing in chunks of 65536 bytes, and a write of zero bytes
 * sets the file's end at the position.
 */
#include "engine/storage/memory_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qdb {
namespace {

class MemoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { handle_ = file_.CreateNew(); }

  void WriteBytes(int64_t at, size_t count, uint8_t value) {
    std::vector<uint8_t> bytes(count, value);
    file_.Seek(handle_, at, TBaseFile::kFromStart);
    ASSERT_EQ(file_.Write(handle_, bytes.data(), static_cast<int32_t>(count)),
              static_cast<int32_t>(count));
  }

  std::vector<uint8_t> ReadBytes(int64_t at, int32_t count) {
    std::vector<uint8_t> bytes(count, 0xEE);
    file_.Seek(handle_, at, TBaseFile::kFromStart);
    // Keeps just the bytes the read reported, so a short read shows as a shorter vector; a
    // negative answer becomes 0 before it could turn into a huge size.
    bytes.resize(std::max(0, file_.Read(handle_, bytes.data(), count)));
    return bytes;
  }

  TMemoryFile file_;
  int32_t handle_ = 0;
};

TEST_F(MemoryFileTest, OneByteBeyondAChunkTakesTwoChunksAndCuttingKeepsThem) {
  WriteBytes(0, 65537, 7);
  EXPECT_EQ(file_.FileSize(), 65537);
  EXPECT_EQ(file_.FileBufferSize(), 131072);
  file_.Seek(handle_, 10, TBaseFile::kFromStart);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), 0);
  // The size drops to 10 while both chunks stay allocated: 2 * 65536 = 131072.
  EXPECT_EQ(file_.FileSize(), 10);
  EXPECT_EQ(file_.FileBufferSize(), 131072);
}

TEST_F(MemoryFileTest, ZeroByteWriteEightBeforeTheEndCutsTheFile) {
  WriteBytes(0, 1000, 1);
  EXPECT_EQ(file_.Seek(handle_, -8, TBaseFile::kFromEnd), 992);
  file_.Write(handle_, nullptr, 0);
  EXPECT_EQ(file_.FileSize(), 992);
}

TEST_F(MemoryFileTest, ReadNearTheEndReturnsWhatIsLeftAndStopsAtTheEnd) {
  WriteBytes(0, 1000, 1);
  file_.Seek(handle_, 950, TBaseFile::kFromStart);
  uint8_t buffer[100];
  EXPECT_EQ(file_.Read(handle_, buffer, 100), 50);
  EXPECT_EQ(file_.Seek(handle_, 0, TBaseFile::kFromCurrent), 1000);
  EXPECT_EQ(file_.Read(handle_, buffer, 100), 0);
  file_.Seek(handle_, -5, TBaseFile::kFromStart);
  EXPECT_EQ(file_.Read(handle_, buffer, 100), 0);
}

TEST_F(MemoryFileTest, BytesCrossingAChunkBoundaryComeBackIntact) {
  std::vector<uint8_t> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
  // The first 1000 bytes end the first chunk and the other 2000 begin the second, so one write and
  // one read each have to be split.
  file_.Seek(handle_, 65536 - 1000, TBaseFile::kFromStart);
  file_.Write(handle_, bytes.data(), 3000);
  EXPECT_EQ(ReadBytes(65536 - 1000, 3000), bytes);
}

TEST_F(MemoryFileTest, RegrowingACutFileReadsZerosNotTheOldBytes) {
  WriteBytes(0, 1000, 0xAB);
  file_.Seek(handle_, 10, TBaseFile::kFromStart);
  file_.Write(handle_, nullptr, 0);
  WriteBytes(500, 1, 0xCD);  // a write past the end
  // The file was cut to 10 and regrown to 501, so bytes 10 to 499 lie in a chunk that once held
  // 0xAB.
  const std::vector<uint8_t> gap = ReadBytes(10, 490);
  EXPECT_EQ(gap, std::vector<uint8_t>(490, 0));
  file_.Seek(handle_, 800, TBaseFile::kFromStart);
  file_.Write(handle_, nullptr, 0);  // growing by a zero-byte write
  EXPECT_EQ(ReadBytes(501, 299), std::vector<uint8_t>(299, 0));
}

TEST_F(MemoryFileTest, EachHandleHasItsOwnPosition) {
  WriteBytes(0, 100, 3);
  const int32_t other = file_.Open();
  EXPECT_EQ(file_.UseCount(), 2);
  file_.Seek(other, 40, TBaseFile::kFromStart);
  file_.Seek(handle_, 90, TBaseFile::kFromStart);
  uint8_t buffer[100];
  // From 40 there are 60 of the 100 bytes left, from 90 only 10; a shared position would give 10
  // for both.
  EXPECT_EQ(file_.Read(other, buffer, 100), 60);
  EXPECT_EQ(file_.Read(handle_, buffer, 100), 10);
  file_.Close(other);
  EXPECT_EQ(file_.UseCount(), 1);
  EXPECT_EQ(file_.Seek(other, 0, TBaseFile::kFromCurrent), 0);  // an unknown handle
}

TEST_F(MemoryFileTest, CreatingAfreshFreesTheContents) {
  WriteBytes(0, 70000, 9);
  file_.Close(handle_);
  handle_ = file_.CreateNew();
  EXPECT_EQ(file_.FileSize(), 0);
  EXPECT_EQ(file_.FileBufferSize(), 0);
}

}  // namespace
}  // namespace qdb

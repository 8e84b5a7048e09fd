/*
 * Checks that a file survives being copied out and back, as a file of its own (CopyToFile,
 * CopyFromFile) or inside a container between other items (CopyTo, CopyFrom, SkipFrom). A
 * compressed copy is a 16-byte signature, a level byte and, for each 65536 bytes of source or the
 * rest, a 4-byte length with the compressed data; level 0 writes the bare bytes. The reader of an
 * embedded copy passes the original size and must leave the container right at the next item. The
 * damaged copies are made by cutting or changing packed bytes at known offsets.
 */
#include "engine/storage/compressed_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/md5.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_registry.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

// Gives the same bytes on every run: each seventh comes from a generator with a fixed seed, the
// others are i / 300 (0 up to i = 299, then 1), so the data compresses but still varies.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    bytes[i] = (i % 7 == 0) ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i / 300);
  }
  return bytes;
}

// Copies the bytes out because a chunk length can lie at an unaligned offset, such as 17. The
// caller makes sure that four bytes are there.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// Every case runs on disk and in memory.
class CompressedCopyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { dir_ = InMemory() ? std::string("Memory/") : scratch_.Path(); }
  // The in-memory runs share one fixed folder name, unlike the scratch folder on disk, so the
  // registry is reset after each test.
  void TearDown() override { FileRegistry(true).Reset(); }

  bool InMemory() const { return GetParam(); }

  // The storage kind and the name have to be set before CreateFile. A file already there under
  // that name is replaced, and the returned object keeps the new one open.
  std::unique_ptr<TEngineFile> Make(const std::string& name) {
    auto file = std::make_unique<TEngineFile>();
    file->SetInMemory(InMemory());
    file->SetFileName(dir_ + name);
    file->CreateFile();
    return file;
  }

  std::unique_ptr<TEngineFile> MakeWith(const std::string& name,
                                        const std::vector<uint8_t>& bytes) {
    auto file = Make(name);
    file->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return file;
  }

  // Reads through an object of its own, so it needs only the name and sees what is stored under
  // it.
  std::vector<uint8_t> Contents(const std::string& name) {
    TEngineFile file;
    file.SetInMemory(InMemory());
    file.SetFileName(dir_ + name);
    file.OpenFile();
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
    file.Seek(0, TBaseFile::kFromStart);
    file.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  // Reads through the caller's open object, whose position is at the end afterwards.
  std::vector<uint8_t> ContentsOf(TEngineFile& file) {
    std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
    file.Seek(0, TBaseFile::kFromStart);
    file.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  // The returned object is dropped at the end of the statement, so the test no longer holds the
  // file when the copy is read.
  void Replace(const std::string& name, const std::vector<uint8_t>& bytes) {
    MakeWith(name, bytes);
  }

  TScratchFolder scratch_;
  std::string dir_;
};

TEST_P(CompressedCopyTest, TwoFullChunksAndTheirRoundTrip) {
  const std::vector<uint8_t> data = Pattern(131072);
  auto source = MakeWith("src.dat", data);
  // The source stands at its end after MakeWith's write, so the copy has to go back to the first
  // byte by itself.
  source->CopyToFile(dir_ + "packed.cmp", 6);
  source->CopyToFile(dir_ + "plain.cmp", 0);

  const std::vector<uint8_t> packed = Contents("packed.cmp");
  ASSERT_GT(packed.size(), 25u);
  const auto header = MD5DigestToBytes(MD5String("QDB_COMP"));
  EXPECT_TRUE(std::equal(header.begin(), header.end(), packed.begin()));
  EXPECT_EQ(packed[16], 6);
  // The first length follows the level byte, at 17; its data starts at 21, which puts the second
  // length at 21 + first.
  const int32_t first = Int32At(packed, 17);
  ASSERT_GT(first, 0);
  const int32_t second = Int32At(packed, 21 + first);
  ASSERT_GT(second, 0);
  EXPECT_EQ(packed.size(), 17u + 4 + first + 4 + second);  // no empty third chunk
  EXPECT_EQ(Contents("plain.cmp"), data);

  for (const char* name : {"packed.cmp", "plain.cmp"}) {
    auto restored = Make("restored.dat");
    // The same call reads both kinds: plain.cmp has no signature, and its bytes are taken as they
    // are.
    restored->CopyFromFile(dir_ + name);
    EXPECT_EQ(ContentsOf(*restored), data) << name;
  }
}

TEST_P(CompressedCopyTest, AnEmptyFileGivesTheHeaderAloneAndComesBackEmpty) {
  auto source = Make("empty.dat");
  source->CopyToFile(dir_ + "empty.cmp", 9);
  EXPECT_EQ(Contents("empty.cmp").size(), 17u);
  auto restored = MakeWith("restored.dat", Pattern(5000));  // restoring over a longer file
  restored->CopyFromFile(dir_ + "empty.cmp");
  // The target has to be cut, not just written from the start, or the old 5000 bytes would remain.
  EXPECT_EQ(restored->GetSize(), 0);
}

TEST_P(CompressedCopyTest, AnEmbeddedCopyIsFollowedExactlyByTheNextItem) {
  const std::vector<uint8_t> data = Pattern(65536 * 2 + 1234);
  for (uint8_t level : {0, 6}) {
    auto source = MakeWith("src.dat", data);
    auto container = Make("backup.bkp");
    // Puts the copy at an offset other than 0 in the container.
    container->WriteString("first");
    source->CopyTo(*container, level);
    container->WriteString("next");
    auto empty = Make("empty.dat");
    empty->CopyTo(*container, level);
    container->WriteString("last");

    container->Seek(0, TBaseFile::kFromStart);
    std::string text;
    container->ReadString(text);
    auto restored = Make("restored.dat");
    restored->CopyFrom(*container, static_cast<int64_t>(data.size()));
    EXPECT_EQ(ContentsOf(*restored), data);
    container->ReadString(text);
    EXPECT_EQ(text, "next") << int{level};
    // Size 0 has to pass over whatever an empty copy takes up at this level, and to empty the
    // target, which still holds 132306 bytes.
    restored->CopyFrom(*container, 0);
    EXPECT_EQ(restored->GetSize(), 0);
    container->ReadString(text);
    EXPECT_EQ(text, "last") << int{level};

    container->Seek(0, TBaseFile::kFromStart);
    container->ReadString(text);
    // Skipping has to land exactly where CopyFrom did, for the full copy and for the empty one.
    restored->SkipFrom(*container, static_cast<int64_t>(data.size()));
    container->ReadString(text);
    EXPECT_EQ(text, "next") << int{level};
    restored->SkipFrom(*container, 0);
    container->ReadString(text);
    EXPECT_EQ(text, "last") << int{level};
  }
}

TEST_P(CompressedCopyTest, ATruncatedCopyIsRefused) {
  const std::vector<uint8_t> data = Pattern(65536 + 5000);
  auto source = MakeWith("src.dat", data);
  source->CopyToFile(dir_ + "packed.cmp", 6);
  const std::vector<uint8_t> packed = Contents("packed.cmp");
  const int32_t first = Int32At(packed, 17);
  // 17 header bytes, 4 for the length and the first chunk's data: here the second chunk's length
  // begins.
  const size_t afterFirstChunk = 21 + static_cast<size_t>(first);

  struct Case {
    const char* what;
    size_t keep;
  };
  const Case cases[] = {
      {"last chunk runs past the end", packed.size() - 3},
      {"length field cut", afterFirstChunk + 2},
      {"level byte missing", 16},
  };
  for (const Case& c : cases) {
    Replace("cut.cmp", std::vector<uint8_t>(packed.begin(), packed.begin() + c.keep));
    auto restored = Make("restored.dat");
    EXPECT_EQ(ErrorCodeOf([&] { restored->CopyFromFile(dir_ + "cut.cmp"); }), 15002) << c.what;
  }

  // Embedded, the recorded size tells that chunks are missing, even at a chunk boundary.
  for (uint8_t level : {0, 6}) {
    auto container = Make("backup.bkp");
    source->CopyTo(*container, level);
    const int64_t size = container->GetSize();
    // Level 0 has no header or lengths, so its first chunk ends at 65536.
    const int64_t keep = level == 0 ? 65536 : static_cast<int64_t>(afterFirstChunk);
    container->Seek(keep, TBaseFile::kFromStart);
    // A write of no bytes cuts the file at the current position, leaving the first chunk alone.
    container->Write(nullptr, 0);
    ASSERT_LT(keep, size);
    auto restored = Make("restored.dat");
    container->Seek(0, TBaseFile::kFromStart);
    EXPECT_EQ(
        ErrorCodeOf([&] { restored->CopyFrom(*container, static_cast<int64_t>(data.size())); }),
        15002)
        << int{level};
    // The refused read has moved the container's position, so the skip starts over from 0.
    container->Seek(0, TBaseFile::kFromStart);
    EXPECT_EQ(
        ErrorCodeOf([&] { restored->SkipFrom(*container, static_cast<int64_t>(data.size())); }),
        15002)
        << int{level};
  }
}

TEST_P(CompressedCopyTest, DamagedChunkLengthsAreRefused) {
  auto source = MakeWith("src.dat", Pattern(1000));
  source->CopyToFile(dir_ + "packed.cmp", 6);
  std::vector<uint8_t> packed = Contents("packed.cmp");
  for (int32_t length : {0, -5, 131073}) {
    // Only the length at 17 changes, and each pass overwrites the last one's; the compressed data
    // behind it stays intact.
    std::memcpy(packed.data() + 17, &length, 4);
    Replace("bad.cmp", packed);
    auto restored = Make("restored.dat");
    EXPECT_EQ(ErrorCodeOf([&] { restored->CopyFromFile(dir_ + "bad.cmp"); }), 15002) << length;
  }
}

// The header promises compressed chunks; a level byte of 0 would have the chunk lengths and the
// zlib data restored as if they were the file.
TEST_P(CompressedCopyTest, AHeaderWithLevelZeroIsRefused) {
  auto source = MakeWith("src.dat", Pattern(1000));
  source->CopyToFile(dir_ + "packed.cmp", 6);
  std::vector<uint8_t> packed = Contents("packed.cmp");
  packed[16] = 0;
  Replace("bad.cmp", packed);
  auto restored = Make("restored.dat");
  EXPECT_EQ(ErrorCodeOf([&] { restored->CopyFromFile(dir_ + "bad.cmp"); }), 15002);

  auto container = Make("backup.bkp");
  container->Write(packed.data(), static_cast<int32_t>(packed.size()));
  container->Seek(0, TBaseFile::kFromStart);
  // Embedded, the signature still marks the data as compressed, so level 0 behind it is refused
  // here too rather than read as bare bytes.
  EXPECT_EQ(ErrorCodeOf([&] { restored->CopyFrom(*container, 1000); }), 15002);
}

struct ProgressLog {
  std::vector<uint16_t> percents;
  std::string name;
};

// clientData must point to a ProgressLog that outlives the copy. The percents pile up in order,
// while the name is that of the latest call.
bool Record(void* clientData, const std::string& fileName, uint16_t percent) {
  auto* log = static_cast<ProgressLog*>(clientData);
  log->percents.push_back(percent);
  log->name = fileName;
  return true;
}

TEST_P(CompressedCopyTest, ProgressStepsByAtLeastTheGivenPercent) {
  auto source = MakeWith("src.dat", Pattern(65536 * 25 + 10));
  ProgressLog log;
  source->CopyToFile(dir_ + "packed.cmp", 1, {&log, &Record, 10});
  ASSERT_GE(log.percents.size(), 3u);
  EXPECT_EQ(log.percents.front(), 0);
  EXPECT_EQ(log.percents.back(), 100);
  // The last entry is left out: the closing 100 comes however near the one before it is.
  for (size_t i = 1; i + 1 < log.percents.size(); ++i) {
    EXPECT_GE(log.percents[i], log.percents[i - 1] + 10);
  }
  EXPECT_EQ(log.name, dir_ + "src.dat");

  log = {};
  auto restored = Make("restored.dat");
  restored->CopyFromFile(dir_ + "packed.cmp", {&log, &Record, 0});
  // 65536 * 25 + 10 bytes make 25 full chunks and one of 10 bytes; a step of 0 reports each of
  // them.
  EXPECT_EQ(log.percents.size(), 26u + 2);  // 0, every chunk, 100
  // The name reported is that of the file the call is made on: the source when packing, the target
  // when restoring.
  EXPECT_EQ(log.name, dir_ + "restored.dat");
}

TEST_P(CompressedCopyTest, AMissingSourceOrATakenTargetIsRefused) {
  auto target = Make("target.dat");
  const uint16_t missing = ErrorCodeOf([&] { target->CopyFromFile(dir_ + "none.cmp"); });
  EXPECT_EQ(missing, 11010);
  auto source = MakeWith("src.dat", Pattern(10));
  // The target object is still open here, so target.dat both exists and is in use.
  EXPECT_EQ(ErrorCodeOf([&] { source->CopyToFile(dir_ + "target.dat", 6); }), 11013);
}

// The parameter is what InMemory returns; the lambda turns it into the test name's ending.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, CompressedCopyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace
}  // namespace qdb

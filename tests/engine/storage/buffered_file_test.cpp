#include "engine/storage/buffered_file.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/positioned_io.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/engine/storage/table_files_fixture.h"

namespace qdb {
namespace {

constexpr int32_t kBlockSize = 16;
constexpr int64_t kHeaderSize = 32;

class FakeCursor : public TTableFileCursor {
 public:
  bool StrictChangeDetection() const override { return strict; }
  bool ReadLockAndDetectChanges() override {
    ++detections;
    return changed;
  }
  int32_t CalcReadAheadRecords(int32_t count, uint8_t, const TBufferedFile*) override {
    return count;
  }
  int32_t CalcReadAheadBlocks(int32_t count) override { return count; }
  void DoLog(const std::string&) override {}

  bool strict = false;
  bool changed = false;
  int detections = 0;
};

// A file of 16-byte blocks behind a 32-byte header; block N holds the byte N sixteen times.
class BlockFile : public TBufferedFile {
 public:
  explicit BlockFile(TTableFileOwner* table) : TBufferedFile(table) {}

  std::unique_ptr<TBuffer> CreateBuffer() override {
    ++created;
    return withRoom ? TBuffer::MakeWithRoom<TBuffer>(this) : std::make_unique<TBuffer>(this);
  }
  [[noreturn]] void RaiseCorruptError() override { RaiseError(8962); }
  void CheckFileLimits() override {}
  void AddIOBlock() override { ++blocksUsed; }
  int32_t GetMaxBuffers() override { return maxBuffers; }
  int32_t GetDefaultReadAheadBuffers() override { return 1; }
  int32_t IOBlockSize() const override { return blockSize; }
  int32_t BufferSize() const override { return blockSize; }
  int64_t HeaderSize() const override { return kHeaderSize; }
  int32_t IOBlocksUsed() const override { return blocksUsed; }
  int32_t LastUpdateStamp() const override { return 0; }
  int32_t BufferExpand() const override { return 4; }
  int32_t GetReadAheadCount(TTableFileCursor*, uint8_t) override { return readAhead; }
  bool WalksReuseTheirBuffers() const override { return true; }
  void CheckHeader() override {}
  bool RepairHeader(TTableFileCursor*, bool) override { return true; }

 protected:
  // No header to speak of: the cache tests never read or write it.
  int32_t HeaderImageSize() const override { return 0; }
  void HeaderFromImage(const uint8_t*) override {}
  void HeaderToImage(uint8_t*) override {}
  void SetLastUpdateStamp(int32_t) override {}
  bool HeaderDirty() const override { return false; }
  void SetHeaderDirty(bool) override {}

 public:
  int32_t blocksUsed = 0;
  int32_t maxBuffers = 64;
  int32_t readAhead = 1;
  int32_t blockSize = kBlockSize;
  int32_t created = 0;  // buffers made anew
  bool withRoom = false;  // buffers made with room for a block's bytes, as records are
};

class BufferedFileTest : public ::testing::Test {
 protected:
  static constexpr const char* kName = "Memory/cache.dat";

  void SetUp() override { Open(12, false); }
  void TearDown() override {
    file_.reset();
    FileRegistry(true).DeleteFile(kName);
  }

  // A fresh file of `blocks` blocks, opened shared or exclusively, with an empty cache.
  void Open(int32_t blocks, bool exclusive) {
    file_.reset();
    FileRegistry(true).DeleteFile(kName);
    TEngineFile writer;
    writer.SetInMemory(true);
    writer.SetFileName(kName);
    writer.CreateFile();
    std::vector<uint8_t> image(kHeaderSize + int64_t{blocks} * kBlockSize, 0);
    for (int32_t n = 1; n <= blocks; ++n) {
      std::memset(image.data() + kHeaderSize + (n - 1) * kBlockSize, n, kBlockSize);
    }
    writer.Write(image.data(), static_cast<int32_t>(image.size()));
    writer.CloseFile();

    file_ = std::make_unique<BlockFile>(&table_);
    file_->SetInMemory(true);
    file_->SetFileName(kName);
    file_->SetExclusive(exclusive);
    file_->OpenFile();
    file_->blocksUsed = blocks;
    file_->InitializeBuffers();
  }

  // Gets a block and puts it back at once.
  void Touch(int32_t number, uint8_t readAhead = kDirectionNone) { Get(number, readAhead); }

  TBufferPin<TBuffer> Get(int32_t number, uint8_t readAhead = kDirectionNone) {
    TBufferPin<TBuffer> buffer = file_->GetBuffer(&cursor_, 0, number, readAhead);
    EXPECT_TRUE(buffer);
    return buffer;
  }

  // Changes a block in the cache: dirty and queued once given back.
  void Change(int32_t number, uint8_t value) {
    TBufferPin<TBuffer> buffer = Get(number);
    std::vector<uint8_t> bytes(kBlockSize, value);
    buffer->CopyBuffer(bytes.data());
  }

  // Overwrites a cached block's memory without marking it dirty, so a later refresh shows.
  void Scribble(int32_t number) {
    TBuffer* buffer = file_->CachedBuffer(number);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer->Buffer(), 0xEE, kBlockSize);
  }

  uint8_t CachedByte(int32_t number) {
    TBuffer* buffer = file_->CachedBuffer(number);
    return buffer == nullptr ? 0 : buffer->Buffer()[0];
  }

  uint8_t DiskByte(int32_t number) {
    uint8_t value = 0;
    TEngineFileLock hold(*file_);
    file_->Seek(kHeaderSize + int64_t{number - 1} * kBlockSize, TBaseFile::kFromStart);
    file_->Read(&value, 1);
    return value;
  }

  std::vector<int32_t> CachedNumbers() {
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= file_->IOBlocksUsed() + 1; ++n) {
      if (file_->CachedBuffer(n) != nullptr) numbers.push_back(n);
    }
    return numbers;
  }

  int64_t BlocksRead() const { return file_->TotalReads() / kBlockSize; }

  testing_support::TFakeTable table_;
  FakeCursor cursor_;
  std::unique_ptr<BlockFile> file_;
};

TEST_F(BufferedFileTest, ABlockAtTheEndIsAddedZeroedWithoutReading) {
  TBufferPin<TBuffer> buffer = Get(13);
  EXPECT_EQ(file_->IOBlocksUsed(), 13);
  EXPECT_EQ(file_->Reads(), 0);
  EXPECT_EQ(buffer->Buffer()[0], 0);
  EXPECT_EQ(buffer->UseCount(), 1);
  buffer.Release();

  TBufferPin<TBuffer> beyond;
  try {
    beyond = file_->GetBuffer(&cursor_, 0, 15, kDirectionNone);
    FAIL() << "a block past the end was returned";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9217);
  }
  EXPECT_FALSE(beyond);

  // With blocks that may exist only in the cache, the short read is accepted and the missing
  // block is corruption instead.
  Open(12, true);
  table_.writtenTo = true;
  try {
    beyond = file_->GetBuffer(&cursor_, 0, 14, kDirectionNone);
    FAIL() << "a block past the end was returned";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 8962);
  }
}

TEST_F(BufferedFileTest, BlockZeroIsCorruption) {
  EXPECT_THROW(file_->GetBuffer(&cursor_, 0, 0, kDirectionNone), EQDBEngineError);
}

// A read-ahead reads up to the nearest cached block in its direction or the file's edge, whatever
// is cached on the other side: a cached block, held, dirty or clean, keeps what it holds.
TEST_F(BufferedFileTest, ReadAheadStopsAtTheNearestCachedBlockOrTheEdge) {
  struct Case {
    std::vector<int32_t> cached;  // touched first, then scribbled over (3 is held, 4 dirty)
    int32_t wanted;
    uint8_t direction;
    int64_t blocksRead;
    std::vector<int32_t> cachedAfter;
  };
  const Case cases[] = {
      {{1, 9}, 5, kDirectionForward, 4, {1, 5, 6, 7, 8, 9}},
      {{9}, 5, kDirectionForward, 4, {5, 6, 7, 8, 9}},
      {{}, 5, kDirectionForward, 8, {5, 6, 7, 8, 9, 10, 11, 12}},
      {{}, 11, kDirectionForward, 2, {11, 12}},  // the end of the file
      {{3, 4}, 1, kDirectionForward, 2, {1, 2, 3, 4}},
      {{}, 3, kDirectionBackward, 3, {1, 2, 3}},  // the start of the file
      {{2, 9}, 3, kDirectionBackward, 1, {2, 3, 9}},
      {{2}, 3, kDirectionBackward, 1, {2, 3}},
      {{2}, 10, kDirectionNone, 1, {2, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.wanted << ", " << c.cached.size()
                                    << " cached");
    Open(12, false);
    TBufferPin<TBuffer> held;
    for (int32_t n : c.cached) {
      if (n == 4) {
        Change(4, 0x44);
        continue;
      }
      if (n == 3) {
        held = Get(3);
      } else {
        Touch(n);
      }
      Scribble(n);
    }
    file_->readAhead = 8;
    const int64_t before = BlocksRead();
    TBufferPin<TBuffer> buffer = Get(c.wanted, c.direction);
    EXPECT_EQ(buffer->Number(), c.wanted);
    EXPECT_EQ(buffer->Buffer()[0], c.wanted);
    EXPECT_EQ(BlocksRead() - before, c.blocksRead);
    EXPECT_EQ(CachedNumbers(), c.cachedAfter);
    EXPECT_EQ(file_->FirstBuffer(), buffer.Get());
    for (int32_t n : c.cached) EXPECT_EQ(CachedByte(n), n == 4 ? 0x44 : 0xEE) << n;
    if (held) {
      EXPECT_EQ(held->UseCount(), 1);
    }
  }
}

TEST_F(BufferedFileTest, QueuedBlocksAreWrittenInRunsOfConsecutiveNumbers) {
  for (int32_t n : {12, 8, 7, 9}) Change(n, static_cast<uint8_t>(0x80 + n));
  EXPECT_EQ(file_->WriteBufferCount(), 4);
  EXPECT_TRUE(file_->FlushBuffers());
  EXPECT_EQ(file_->Writes(), 2);  // 7 to 9, then 12
  for (int32_t n : {7, 8, 9, 12}) EXPECT_EQ(DiskByte(n), 0x80 + n);
  EXPECT_EQ(DiskByte(10), 10);
  EXPECT_TRUE(table_.writtenTo);
  EXPECT_FALSE(file_->CachedBuffer(7)->IsDirty());
  EXPECT_FALSE(file_->FlushBuffers());
}

TEST_F(BufferedFileTest, AHeldBufferInTheWriteListIsCorruption) {
  Change(5, 0x55);
  TBufferPin<TBuffer> again = Get(5);
  EXPECT_THROW(file_->FlushBuffers(), EQDBEngineError);
  EXPECT_EQ(file_->WriteBufferCount(), 0);
  again.Release();
}

TEST_F(BufferedFileTest, ASharedCacheGrowsWhileWritesAndReadAheadFillIt) {
  struct Case {
    int queued;
    int32_t countAfterMiss;
  };
  // 10 buffers, read-ahead 4: 6 queued leaves no room to reuse, 5 queued does.
  const Case cases[] = {{6, 11}, {5, 10}};
  for (const Case& c : cases) {
    Open(12, false);
    file_->maxBuffers = 10;
    file_->InitializeBuffers();
    file_->SetReadAheadBuffers(4);
    for (int32_t n = 1; n <= 10; ++n) {
      if (n <= c.queued) {
        Change(n, 0x70);
      } else {
        Touch(n);
      }
    }
    ASSERT_EQ(file_->BufferCount(), 10);
    Touch(11);
    EXPECT_EQ(file_->BufferCount(), c.countAfterMiss) << c.queued;
    if (c.countAfterMiss > 10) {
      EXPECT_EQ(file_->BufferCapacity(), 14);
    }
  }
}

TEST_F(BufferedFileTest, TheVictimIsTheLeastRecentlyUsedCleanFreeBuffer) {
  file_->maxBuffers = 3;
  file_->InitializeBuffers();
  file_->SetReadAheadBuffers(0);
  Touch(1);
  Change(2, 0x22);
  TBufferPin<TBuffer> held = Get(3);
  Touch(4);  // only block 1 can go
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{2, 3, 4}));
  Touch(3);
  held.Release();
  Touch(5);  // 4 is now the least recently used clean one; 3 was touched after
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{2, 3, 5}));
}

// A reused buffer is found under its new number only: the next miss's read-ahead stops at it,
// and nothing stands any longer where it was.
TEST_F(BufferedFileTest, AReusedBufferBoundsReadAheadAtItsNewNumber) {
  file_->maxBuffers = 4;
  file_->InitializeBuffers();
  file_->SetReadAheadBuffers(0);
  for (int32_t n : {1, 2, 3, 4, 12}) Touch(n);  // 12 takes block 1's buffer
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{2, 3, 4, 12}));
  EXPECT_EQ(file_->BufferCount(), 4);
  file_->readAhead = 8;
  const int64_t before = BlocksRead();
  TBufferPin<TBuffer> buffer = Get(6, kDirectionForward);
  EXPECT_EQ(BlocksRead() - before, 6);  // 6 to 11, up to block 12
  EXPECT_EQ(buffer->Number(), 6);
  EXPECT_EQ(buffer->Buffer()[0], 6);
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{6, 7, 8, 9}));
}

// A walk through a file larger than its cache takes, at each miss, the buffers of blocks it has
// read already: what the cache held before (blocks probed, a change not yet written, a block of
// the walk's run that a probe asked for meanwhile) stays, and the walk reads each block once.
// Through a file its cache holds, the walk's blocks stay for the next walk.
TEST_F(BufferedFileTest, AWalkThroughAFileLargerThanItsCacheReusesItsOwnBuffers) {
  struct Case {
    int32_t maxBuffers;
    uint8_t direction;
  };
  const Case cases[] = {{10, kDirectionForward}, {10, kDirectionBackward}, {64, kDirectionForward}};
  for (const Case& c : cases) {
    const bool forward = c.direction == kDirectionForward;
    SCOPED_TRACE(testing::Message() << c.maxBuffers << (forward ? " forward" : " backward"));
    Open(40, false);
    file_->maxBuffers = c.maxBuffers;
    file_->InitializeBuffers();
    file_->readAhead = 4;
    Touch(35);
    Touch(36);
    Change(38, 0x38);
    const int64_t before = BlocksRead();
    for (int32_t k = 1; k <= 24; ++k) {
      const int32_t n = forward ? k : 25 - k;
      ASSERT_EQ(Get(n, c.direction)->Buffer()[0], n) << n;
      if (k == 10) Touch(forward ? 12 : 13);  // read ahead by the walk, not reached yet
    }
    EXPECT_EQ(BlocksRead() - before, 24);
    for (int32_t n : {35, 36, 38}) EXPECT_NE(file_->CachedBuffer(n), nullptr) << n;
    EXPECT_EQ(CachedByte(38), 0x38);
    EXPECT_NE(file_->CachedBuffer(forward ? 12 : 13), nullptr);
    EXPECT_LE(file_->BufferCount(), c.maxBuffers);
    if (c.maxBuffers < 40) continue;
    for (int32_t n = 1; n <= 24; ++n) Touch(n, c.direction);
    EXPECT_EQ(BlocksRead() - before, 24) << "a walk the cache holds reads nothing again";
  }
}

// Two walks through the same file larger than its cache, step by step in turn: neither takes the
// blocks the other read ahead and has not reached, so each block is read once.
TEST_F(BufferedFileTest, TwoWalksThroughAFileLargerThanItsCacheKeepEachOthersRuns) {
  Open(40, false);
  file_->maxBuffers = 12;
  file_->InitializeBuffers();
  file_->readAhead = 4;
  for (int32_t k = 0; k < 16; ++k) {
    ASSERT_EQ(Get(1 + k, kDirectionForward)->Buffer()[0], 1 + k);
    ASSERT_EQ(Get(40 - k, kDirectionBackward)->Buffer()[0], 40 - k);
  }
  EXPECT_EQ(BlocksRead(), 32);
  EXPECT_LE(file_->BufferCount(), 12);
}

TEST_F(BufferedFileTest, AnExclusiveCacheFlushesToFindAVictimUnlessItBuffersAll) {
  Open(12, true);
  file_->maxBuffers = 2;
  file_->InitializeBuffers();
  Change(1, 0x11);
  Change(2, 0x22);
  Touch(3);
  EXPECT_EQ(DiskByte(1), 0x11);  // written to make room
  EXPECT_EQ(file_->BufferCount(), 2);

  Open(12, true);
  file_->maxBuffers = 2;
  file_->InitializeBuffers();
  file_->SetBufferAll(true);
  Touch(1);
  Touch(2);
  Touch(3);
  EXPECT_EQ(file_->BufferCount(), 3);
  EXPECT_EQ(file_->BufferCapacity(), 6);
}

// Many queued writes at the cold end of an exclusive cache (a result's rows, read back after they
// were written) are written out at the next miss and their buffers reused in order; passing them
// to reuse the block read last made every miss of the read-back walk them all.
TEST_F(BufferedFileTest, AnExclusiveCacheWritesOutAColdRunOfWritesInsteadOfPassingIt) {
  constexpr int32_t kWritten = TBufferedFile::kMostDirtyPassed + 8;
  Open(kWritten + 8, true);
  file_->maxBuffers = kWritten + 2;
  file_->InitializeBuffers();
  file_->SetReadAheadBuffers(0);
  for (int32_t n = 1; n <= kWritten; ++n) Change(n, static_cast<uint8_t>(n));
  Touch(kWritten + 1);
  Touch(kWritten + 2);  // the cache is full: the written blocks, then two read ones
  Touch(kWritten + 3);
  EXPECT_EQ(DiskByte(1), 1);  // written out
  EXPECT_EQ(DiskByte(kWritten), kWritten);
  std::vector<int32_t> expected;
  for (int32_t n = 2; n <= kWritten + 3; ++n) expected.push_back(n);
  EXPECT_EQ(CachedNumbers(), expected);  // block 1, the least recently used, made room
  EXPECT_EQ(file_->BufferCount(), kWritten + 2);
}

TEST_F(BufferedFileTest, ABlockFlushedDuringALoadKeepsItsNewBytes) {
  Open(12, true);
  file_->maxBuffers = 3;
  file_->InitializeBuffers();
  Change(7, 0x77);
  Change(11, 0x1B);
  Change(12, 0x1C);
  file_->readAhead = 4;
  // Nothing cached before 5, so the load covers 5 to 8 and meets dirty block 7; making room
  // flushes 7 while the load holds its older bytes.
  Touch(5, kDirectionForward);
  EXPECT_EQ(DiskByte(7), 0x77);
  TBufferPin<TBuffer> seven = Get(7);
  EXPECT_EQ(seven->Buffer()[0], 0x77);
  seven.Release();
}

// The blocks an open's first read brought are taken from it by the cache's misses, as many of
// those asked for as it holds whole, in either direction; a miss still asks for changes first.
// A write through the file and a freed cache (a change seen elsewhere) give them up: a block
// changed since is read again, never taken stale from the image.
TEST_F(BufferedFileTest, MissesTakeTheOpeningReadsBlocksUntilAWriteOrAFreedCache) {
  constexpr int32_t kBlocks = 4200;  // larger than a file an open reads whole
  // The opening read ends half-way into block 7.
  const auto openingRead = [&] {
    file_->ReadHeaderAndFollowing(static_cast<int32_t>(kHeaderSize) + 6 * kBlockSize +
                                  kBlockSize / 2);
    file_->KeepOpeningBlocks();
  };
  struct Case {
    int32_t wanted;
    uint8_t direction;
    int32_t readAhead;
    int64_t blocksRead;
    std::vector<int32_t> cachedAfter;
  };
  const Case cases[] = {
      {2, kDirectionNone, 1, 0, {2}},
      {3, kDirectionForward, 8, 0, {3, 4, 5, 6}},  // no further than the image holds
      {5, kDirectionBackward, 8, 0, {1, 2, 3, 4, 5}},
      {7, kDirectionForward, 2, 2, {7, 8}},  // held only in part: read
      {9, kDirectionNone, 1, 1, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    Open(kBlocks, false);
    openingRead();
    ASSERT_EQ(file_->OpeningBlocks(), 6);
    cursor_.detections = 0;
    file_->readAhead = c.readAhead;
    TBufferPin<TBuffer> buffer = Get(c.wanted, c.direction);
    EXPECT_EQ(buffer->Buffer()[0], c.wanted);
    EXPECT_EQ(BlocksRead(), c.blocksRead);
    EXPECT_EQ(CachedNumbers(), c.cachedAfter);
    EXPECT_EQ(cursor_.detections, 1);
  }

  // Written, then pushed out of the cache: read again.
  Open(kBlocks, false);
  openingRead();
  Change(3, 0x33);
  EXPECT_TRUE(file_->FlushBuffers());
  file_->maxBuffers = 1;
  Touch(8);
  file_->AdjustBuffers();
  ASSERT_EQ(file_->CachedBuffer(3), nullptr);
  EXPECT_EQ(Get(3)->Buffer()[0], 0x33);

  // An exclusive cache of changed blocks writes them out to make room for a load from the image:
  // the load still takes its blocks whole, and the image is given up after it.
  Open(kBlocks, true);
  file_->maxBuffers = 3;
  file_->InitializeBuffers();
  openingRead();
  Change(4, 0x44);
  Change(5, 0x55);
  Change(9, 0x99);
  file_->readAhead = 4;
  {
    TBufferPin<TBuffer> two = Get(2, kDirectionForward);
    EXPECT_EQ(DiskByte(4), 0x44);
    EXPECT_EQ(two->Buffer()[0], 2);
    EXPECT_EQ(two->Buffer()[kBlockSize - 1], 2);
  }
  EXPECT_EQ(CachedByte(3), 3);
  EXPECT_EQ(file_->OpeningBlocks(), 0);

  // Changed by another open, and the cache freed as a change seen frees it: read again.
  Open(kBlocks, false);
  openingRead();
  {
    TEngineFile other;
    other.SetInMemory(true);
    other.SetFileName(kName);
    other.OpenFile();
    const uint8_t changed[kBlockSize] = {0x22};
    WriteAt(other, kHeaderSize + kBlockSize, changed, kBlockSize);
    other.CloseFile();
  }
  file_->FreeBuffers();
  EXPECT_EQ(Get(2)->Buffer()[0], 0x22);
}

TEST_F(BufferedFileTest, HitsLookAtTheChainAndMissesAskForChanges) {
  Touch(4);
  Touch(5);
  EXPECT_EQ(cursor_.detections, 2);
  Touch(4);
  EXPECT_EQ(file_->CacheHits(), 1);
  EXPECT_EQ(file_->CacheMisses(), 2);
  EXPECT_EQ(file_->FirstBuffer()->Number(), 4);
  EXPECT_EQ(file_->LastBuffer()->Number(), 5);

  cursor_.changed = true;
  EXPECT_FALSE(file_->GetBuffer(&cursor_, 0, 6, kDirectionNone));
  EXPECT_EQ(file_->CachedBuffer(6), nullptr);

  cursor_.strict = true;
  Touch(6);
  EXPECT_EQ(cursor_.detections, 3);
}

TEST_F(BufferedFileTest, AdjustingFreesReusableBuffersDownToTheLimit) {
  for (int32_t n = 1; n <= 6; ++n) Touch(n);
  Change(1, 0x10);
  file_->maxBuffers = 2;
  file_->AdjustBuffers();
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(file_->BufferCapacity(), 2);
  file_->FreeBuffers();
  EXPECT_EQ(file_->BufferCount(), 0);
  EXPECT_EQ(file_->FirstBuffer(), nullptr);
}

// Freed buffers serve the next new blocks (an emptied result table fills its cache again at
// every run): each comes back as a buffer made for its block would, with nothing of the block it
// held, clean and with a version of its own.
TEST_F(BufferedFileTest, BuffersFreedAndTakenAgainHoldNothingOfTheirFormerBlocks) {
  std::vector<const TBuffer*> former;
  std::vector<uint64_t> versions;
  for (int32_t n = 1; n <= 3; ++n) {
    Change(n, static_cast<uint8_t>(0x50 + n));
    former.push_back(file_->CachedBuffer(n));
    versions.push_back(file_->CachedBuffer(n)->Version());
  }
  file_->FreeBuffers();
  ASSERT_EQ(file_->BufferCount(), 0);
  {
    TBufferPin<TBuffer> added = Get(13);
    EXPECT_NE(std::find(former.begin(), former.end(), added.Get()), former.end());
    EXPECT_EQ(std::vector<uint8_t>(added->Buffer(), added->Buffer() + kBlockSize),
              std::vector<uint8_t>(kBlockSize, 0));
    EXPECT_FALSE(added->IsDirty());
    EXPECT_EQ(std::find(versions.begin(), versions.end(), added->Version()), versions.end());
  }
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(Get(n)->Buffer()[kBlockSize - 1], n) << n;
  EXPECT_EQ(file_->WriteBufferCount(), 0);
  file_->FlushBuffers();
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(DiskByte(n), n) << "a freed change stays unwritten";
}

// A cache emptied and filled again with as many blocks makes none of its buffers anew, however
// many it held.
TEST_F(BufferedFileTest, AnEmptiedCacheFillsAgainWithTheBuffersItFreed) {
  Open(0, true);
  for (int32_t n = 1; n <= 40; ++n) Touch(n);
  const int32_t made = file_->created;
  EXPECT_EQ(made, 40);
  file_->FreeBuffers();
  for (int32_t n = 41; n <= 80; ++n) Touch(n);
  EXPECT_EQ(file_->created, made);
  EXPECT_EQ(file_->BufferCount(), 40);
}

// A change detection frees the cache while a search still holds a page: the page it holds stays
// readable until given back, and the cache reads the block afresh.
TEST_F(BufferedFileTest, FreeingTheCacheKeepsAHeldBlockUntilItIsGivenBack) {
  TBufferPin<TBuffer> held = Get(3);
  Change(4, 0x44);
  file_->FreeBuffers();
  EXPECT_EQ(file_->BufferCount(), 0);
  EXPECT_EQ(held->Buffer()[0], 3);
  TBufferPin<TBuffer> again = Get(3);
  EXPECT_NE(again.Get(), held.Get());
  held.Release();
  EXPECT_EQ(again->Buffer()[0], 3);
  again.Release();
  EXPECT_EQ(file_->BufferCount(), 1);
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

// 40,000 blocks of 64 KB ahead of the cursor is 2.6 GB: the read stays one bounded transfer
// instead of a size that wraps past 32 bits.
TEST(BufferedFileReadAhead, ALongFileWithLargeBlocksReadsABoundedRun) {
  TScratchFolder folder;
  const std::string path = folder.Path() + "large.dat";
  constexpr int32_t kLargeBlock = 65536;
  constexpr int32_t kBlocks = 40000;
  WriteFileBytes(path, {});
  std::filesystem::resize_file(path, kHeaderSize + int64_t{kBlocks} * kLargeBlock);  // sparse

  testing_support::TFakeTable table;
  FakeCursor cursor;
  BlockFile file(&table);
  file.blockSize = kLargeBlock;
  file.SetFileName(path);
  file.OpenFile();
  file.blocksUsed = kBlocks;
  file.InitializeBuffers();
  file.readAhead = kBlocks;

  TBufferPin<TBuffer> buffer = file.GetBuffer(&cursor, 0, 1, kDirectionForward);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Number(), 1);
  EXPECT_GT(file.BufferCount(), 1);
  EXPECT_LE(file.TotalReads(), int64_t{16} << 20);
  buffer.Release();
  file.CloseFile();
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

TEST_F(BufferedFileTest, APinHoldsOneUseWhereverItIsMovedAndGivesItBackOnce) {
  {
    TBufferPin<TBuffer> first = Get(4);
    TBufferPin<TBuffer> second = Get(4);
    EXPECT_EQ(first->UseCount(), 2);
    TBufferPin<TBuffer> moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(moved->UseCount(), 2);
    second = std::move(moved);  // the use second held goes back
    EXPECT_EQ(second->UseCount(), 1);
    try {
      TBufferPin<TBuffer> third = Get(4);
      throw std::runtime_error("a failure while the block is held");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(second->UseCount(), 1);
  }
  EXPECT_EQ(file_->CachedBuffer(4)->UseCount(), 0);
}

// A long random mix of reads in every direction, changes, held blocks, flushes, shrinking and, in a
// shared file, another workstation's writes, on a small cache, against a model of every block's
// bytes. After each step every buffer on the chain is found under its number, with no block twice,
// and holds the block's current bytes, or, until the next miss detects the other workstation's
// write, the bytes it had before; at the end the file holds them all.
TEST_F(BufferedFileTest, ARandomMixKeepsTheCacheWholeAndTrue) {
  constexpr int32_t kBlocks = 40;
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Open(kBlocks, exclusive);
    file_->maxBuffers = 6;
    file_->InitializeBuffers();
    file_->SetReadAheadBuffers(2);
    std::vector<uint8_t> model(kBlocks + 1);
    for (int32_t n = 1; n <= kBlocks; ++n) model[n] = static_cast<uint8_t>(n);
    // The bytes a block may still show from before another workstation's write (0: none).
    std::vector<uint8_t> before(kBlocks + 1, 0);
    std::vector<TBufferPin<TBuffer>> held;
    std::mt19937 random(exclusive ? 7 : 11);
    const auto pick = [&](int32_t low, int32_t high) {
      return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    // What the table does when a miss reports a change: the caches go, the operation starts again.
    const auto detected = [&] {
      file_->FreeBuffers();
      cursor_.changed = false;
      std::fill(before.begin(), before.end(), 0);
    };
    const auto shows = [&](int32_t number, uint8_t value) {
      return value == model[number] || (before[number] != 0 && value == before[number]);
    };
    int foreign = 0;
    for (int step = 0; step < 4000; ++step) {
      const int32_t number = pick(1, kBlocks);
      switch (pick(0, 10)) {
        case 0:
        case 1: {
          // A writer checks for changes under its write lock first.
          if (cursor_.changed) detected();
          const auto value = static_cast<uint8_t>(pick(41, 255));
          Change(number, value);
          model[number] = value;
          break;
        }
        case 2:
          if (cursor_.changed) detected();
          if (held.size() < 2) held.push_back(Get(number));
          break;
        case 3:
          if (!held.empty()) held.erase(held.begin() + pick(0, int32_t(held.size()) - 1));
          break;
        case 4:
          // A held block in the write list is corruption: flushes come while nothing is held.
          if (held.empty() && pick(0, 3) == 0) file_->FlushBuffers();
          if (pick(0, 7) == 0) file_->AdjustBuffers();
          break;
        case 5: {
          // Another workstation writes a block; ours are written at the end of each operation.
          if (exclusive || (file_->WriteBufferCount() != 0 && !held.empty())) break;
          file_->FlushBuffers();
          const auto value = static_cast<uint8_t>(pick(41, 255));
          if (before[number] == 0) before[number] = model[number];
          model[number] = value;
          std::vector<uint8_t> bytes(kBlockSize, value);
          TEngineFileLock hold(*file_);
          file_->Seek(kHeaderSize + int64_t{number - 1} * kBlockSize, TBaseFile::kFromStart);
          file_->Write(bytes.data(), kBlockSize);
          cursor_.changed = true;
          ++foreign;
          break;
        }
        default: {
          file_->readAhead = pick(1, 8);
          const auto direction =
              static_cast<uint8_t>(pick(0, 2) == 0 ? kDirectionBackward : kDirectionForward);
          const bool miss = file_->CachedBuffer(number) == nullptr;
          TBufferPin<TBuffer> buffer = file_->GetBuffer(&cursor_, 0, number, direction);
          ASSERT_EQ(!buffer, miss && cursor_.changed) << "step " << step;
          if (!buffer) {
            detected();
            buffer = Get(number, direction);
          }
          ASSERT_EQ(buffer->Number(), number) << "step " << step;
          ASSERT_TRUE(shows(number, buffer->Buffer()[0])) << "step " << step;
        }
      }
      int32_t chained = 0;
      std::vector<bool> seen(kBlocks + 1, false);
      for (TBuffer* b = file_->FirstBuffer(); b != nullptr; b = b->NextBuffer(), ++chained) {
        ASSERT_TRUE(b->Number() >= 1 && b->Number() <= kBlocks) << "step " << step;
        ASSERT_FALSE(seen[b->Number()]) << "block " << b->Number() << " twice, step " << step;
        seen[b->Number()] = true;
        ASSERT_EQ(file_->CachedBuffer(b->Number()), b) << "step " << step;
        ASSERT_TRUE(shows(b->Number(), b->Buffer()[0])) << "step " << step;
      }
      ASSERT_EQ(chained, file_->BufferCount()) << "step " << step;
      // The victims are looked for from the cold end: the chain holds the same way back.
      for (TBuffer* b = file_->LastBuffer(); b != nullptr; b = b->PrevBuffer()) --chained;
      ASSERT_EQ(chained, 0) << "step " << step;
    }
    if (!exclusive) {
      EXPECT_GT(foreign, 100);
    }
    held.clear();
    file_->FlushBuffers();
    for (int32_t n = 1; n <= kBlocks; ++n) EXPECT_EQ(DiskByte(n), model[n]) << "block " << n;
  }
}

// Heap bytes in use, small blocks and mapped ones together.
int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// A table opened under a large budget takes memory for the blocks it reads, not for its limit:
// the write queue grows with the cache, and still holds every block changed before a flush.
TEST_F(BufferedFileTest, ACacheTakesMemoryForTheBlocksItHoldsNotForItsLimit) {
  constexpr int32_t kBlocks = 300;
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Open(kBlocks, exclusive);
    file_->maxBuffers = 1 << 22;  // 32 MB of queue room, were it taken at once
    const int64_t before = HeapInUse();
    file_->InitializeBuffers();
    Touch(1);
    EXPECT_LT(HeapInUse() - before, int64_t{1} << 20);

    for (int32_t n = 1; n <= kBlocks; ++n) Change(n, static_cast<uint8_t>(n % 200 + 41));
    EXPECT_EQ(file_->BufferCount(), kBlocks);
    EXPECT_EQ(file_->WriteBufferCount(), kBlocks);
    EXPECT_TRUE(file_->FlushBuffers());
    EXPECT_EQ(file_->Writes(), 1);
    for (int32_t n = 1; n <= kBlocks; ++n) EXPECT_EQ(DiskByte(n), n % 200 + 41) << n;
  }
}

// A cache whose buffers hold their blocks' bytes in their own room (as records do): a buffer
// grown past its room (a cursor's record longer than the stored one) keeps the block's bytes,
// writes only the block's part, and serves other blocks once freed.
TEST_F(BufferedFileTest, BuffersWithRoomGrownPastItServeTheirBlocksAndOthersWhole) {
  Open(12, true);
  file_->withRoom = true;
  constexpr int32_t kLonger = 40;
  for (int32_t n = 1; n <= 4; ++n) {
    TBufferPin<TBuffer> buffer = Get(n);
    EXPECT_TRUE(buffer->BytesInOwnRoom()) << n;
    buffer->SetSize(kLonger);
    EXPECT_FALSE(buffer->BytesInOwnRoom()) << n;
    std::vector<uint8_t> expected(kLonger, 0);
    std::fill(expected.begin(), expected.begin() + kBlockSize, static_cast<uint8_t>(n));
    EXPECT_EQ(std::vector<uint8_t>(buffer->Buffer(), buffer->Buffer() + kLonger), expected) << n;
    if (n == 2) {
      std::vector<uint8_t> bytes(kLonger, 0x62);
      buffer->CopyBuffer(bytes.data());
    }
  }
  EXPECT_TRUE(file_->FlushBuffers());
  EXPECT_EQ(DiskByte(2), 0x62);
  EXPECT_EQ(DiskByte(3), 3);
  file_->FreeBuffers();
  const int32_t made = file_->created;
  for (int32_t n = 5; n <= 8; ++n) {
    TBufferPin<TBuffer> buffer = Get(n);
    EXPECT_EQ(buffer->Size(), kBlockSize);
    EXPECT_EQ(std::vector<uint8_t>(buffer->Buffer(), buffer->Buffer() + kBlockSize),
              std::vector<uint8_t>(kBlockSize, static_cast<uint8_t>(n)));
  }
  EXPECT_EQ(file_->created, made) << "the freed buffers serve the new blocks";
  {
    TBufferPin<TBuffer> added = Get(13);
    EXPECT_TRUE(added->BytesInOwnRoom());
    EXPECT_EQ(std::vector<uint8_t>(added->Buffer(), added->Buffer() + kBlockSize),
              std::vector<uint8_t>(kBlockSize, 0));
  }
  file_->FreeBuffers();
}

// A buffer's memory, made with room for a block or on the heap, under a random mix of sizes,
// fills, copies and initialisations: the bytes up to its size are those of a memory that grows
// zero-filled and never shrinks unless freed (its size set to 0 or less). A buffer made with room
// keeps its bytes right after its fields until grown past the room.
TEST(BufferMemoryTest, BuffersWithRoomOrOnTheHeapKeepTheSameBytes) {
  testing_support::TFakeTable table;
  BlockFile owner(&table);
  struct TModel {
    std::vector<uint8_t> memory;
    int32_t size = 0;
    void SetSize(int32_t value) {
      if (value <= 0) {
        memory.clear();
        size = 0;
        return;
      }
      if (value > static_cast<int32_t>(memory.size())) memory.resize(value, 0);
      size = value;
    }
  };
  for (const bool withRoom : {true, false}) {
    SCOPED_TRACE(withRoom ? "with room" : "on the heap");
    std::mt19937 random(withRoom ? 5 : 9);
    const auto pick = [&](int32_t low, int32_t high) {
      return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    const auto make = [&] {
      return withRoom ? TBuffer::MakeWithRoom<TBuffer>(&owner) : std::make_unique<TBuffer>(&owner);
    };
    std::array<std::unique_ptr<TBuffer>, 2> buffers{make(), make()};
    std::array<TModel, 2> models;
    std::array<bool, 2> grown{false, false};
    for (TModel& model : models) model.SetSize(kBlockSize);
    for (int step = 0; step < 3000; ++step) {
      const size_t k = static_cast<size_t>(pick(0, 1));
      TBuffer& buffer = *buffers[k];
      TModel& model = models[k];
      switch (pick(0, 5)) {
        case 0:
        case 1: {
          const int32_t size = pick(-1, 3 * kBlockSize);
          buffer.SetSize(size);
          model.SetSize(size);
          break;
        }
        case 2: {
          std::vector<uint8_t> bytes(static_cast<size_t>(model.size));
          for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(pick(1, 255));
          buffer.CopyBuffer(bytes.data());
          std::copy(bytes.begin(), bytes.end(), model.memory.begin());
          break;
        }
        case 3:
          buffer.Initialize(0);
          model.SetSize(kBlockSize);
          std::fill(model.memory.begin(), model.memory.end(), 0);
          break;
        case 4:
          buffer.InitializeToBeRead(0);
          model.SetSize(kBlockSize);
          break;
        default: {
          const size_t other = 1 - k;
          buffer.Copy(*buffers[other]);
          const int32_t count = std::min(model.size, models[other].size);
          std::copy_n(models[other].memory.begin(), count, model.memory.begin());
        }
      }
      if (model.memory.size() > static_cast<size_t>(kBlockSize)) grown[k] = true;
      ASSERT_EQ(buffer.Size(), model.size) << "step " << step;
      ASSERT_EQ(std::vector<uint8_t>(buffer.Buffer(), buffer.Buffer() + model.size),
                std::vector<uint8_t>(model.memory.begin(), model.memory.begin() + model.size))
          << "step " << step;
      if (withRoom && !grown[k]) {
        ASSERT_TRUE(buffer.BytesInOwnRoom()) << "step " << step;
        ASSERT_EQ(buffer.Buffer(), reinterpret_cast<uint8_t*>(&buffer) + sizeof(TBuffer));
      } else {
        ASSERT_FALSE(buffer.BytesInOwnRoom()) << "step " << step;
      }
    }
    EXPECT_TRUE(grown[0] && grown[1]);
  }
}

// Cursors keep a block's version to know their copy of it is still true: versions taken on
// several threads at once (each session's caches on its own thread), over many changes, are
// never the same twice.
TEST(BufferVersionTest, ChangesOnSeveralThreadsNeverShareAVersion) {
  constexpr int kThreads = 4;
  constexpr int kChanges = 10000;
  std::vector<std::vector<uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      TBuffer buffer(nullptr);
      taken[t].push_back(buffer.Version());
      for (int k = 0; k < kChanges; ++k) {
        buffer.SetIsDirty(true);
        taken[t].push_back(buffer.Version());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<uint64_t> all;
  for (const std::vector<uint64_t>& versions : taken) {
    all.insert(all.end(), versions.begin(), versions.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_NE(all.front(), 0u);
}

TEST(BufferedFileDeathTest, GivingBackAFreeBufferStopsTheProcess) {
  TBuffer buffer(nullptr);
  EXPECT_DEATH(buffer.DecUseCount(), "given back more often than it was got");
}

}  // namespace
}  // namespace qdb

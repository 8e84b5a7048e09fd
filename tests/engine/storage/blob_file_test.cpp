/*
 * Tests a blob file that stores a value as a chain of linked fixed-size blocks and keeps freed
 * blocks on a free chain headed in its file header. The fixture opens a data file and a blob file
 * as a pair, since the blob file is built on the data file. Helpers write, read and free whole
 * values through pinned blocks. Tests that look at the disk call Flush, then Close or Reopen, so
 * that what they check comes from the file and not from buffers. Damage tests patch header or
 * block bytes between Close and Reopen and expect a particular error code.
 */
#include "engine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/field_type_rules.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/storage/table_files_fixture.h"

namespace qdb {
namespace {

using namespace testing_support;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kBlockSize = 512;
// A block spends 18 bytes on its own header, so a 512-byte block carries at most 494 bytes of a
// value.
constexpr int32_t kDataArea = kBlockSize - 18;

class BlobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeEngine();
    CreateTable();
  }

  // Can be called again within a test: it closes the open pair first and starts new files on the
  // same paths. The password is set on the table before the data file is created, and a call
  // without one puts the table back to an empty password.
  void CreateTable(const std::string& password = "") {
    Close();
    table_.SetPassword(password);
    data_ = CreateDataFile(table_, dataPath_, Layout({Field("Foto", kTypeBlob)}), 4096, kBlockSize,
                           password);
    blob_ = std::make_unique<TBlobFile>(&table_, data_.get());
    blob_->SetFileName(blobPath_);
    blob_->CreateFile();
    blob_->WriteHeader(true);
    blob_->InitializeBuffers();
  }

  // The blob file holds a pointer to the data file, so it is closed and destroyed first. Null
  // pointers are skipped, which lets the first CreateTable call this before anything exists.
  void Close() {
    if (blob_) blob_->CloseFile();
    if (data_) data_->CloseFile();
    blob_.reset();
    data_.reset();
  }

  // Both steps are needed before the file is read from disk: the buffers hold the blocks, while
  // the header holds the free chain's head and the ending block.
  void Flush() {
    blob_->FlushBuffers();
    blob_->WriteHeader(false);
  }

  void Reopen() {
    Close();
    data_ = OpenDataFile(table_, dataPath_);
    blob_ = std::make_unique<TBlobFile>(&table_, data_.get());
    blob_->SetFileName(blobPath_);
    blob_->OpenFile();
  }

  // The check is EXPECT and not ASSERT because a fatal assertion can only be used in a function
  // that returns void.
  TBlockPin Block(int32_t number) {
    TBlockPin block = blob_->GetBlock(&cursor_, number, kDirectionNone);
    EXPECT_TRUE(block);
    return block;
  }

  // Writes a value as the cursors do: a chain of blocks from the free chain, every block but the
  // last filled, the first carrying the signature and the total length. The first block's number.
  int32_t WriteValue(const Bytes& value, int32_t signature) {
    TBlockPin block = blob_->AllocateBlock(&cursor_);
    EXPECT_TRUE(block);
    block->SetSignature(signature);
    block->SetTotalLength(static_cast<int32_t>(value.size()));
    const int32_t firstNumber = block->Number();
    size_t done = 0;
    // The block is written before the test for the end, so an empty value still takes one block,
    // of length 0, and a value of exactly 494 bytes takes one block and not two. A next block is
    // allocated only when bytes remain.
    while (true) {
      const auto piece = static_cast<uint16_t>(std::min<size_t>(kDataArea, value.size() - done));
      block->PutBlockData(0, piece, value.data() + done);
      done += piece;
      if (done == value.size()) break;
      TBlockPin next = blob_->AllocateBlock(&cursor_);
      EXPECT_TRUE(next);
      // Both directions are linked while both blocks are pinned; the move then drops the pin on
      // the finished block.
      block->SetNextNumber(next->Number());
      next->SetPrevNumber(block->Number());
      block = std::move(next);
    }
    return firstNumber;
  }

  // Reads a value back along its chain; nothing when the first block carries another signature.
  std::optional<Bytes> ReadValue(int32_t firstNumber, int32_t signature) {
    TBlockPin block = Block(firstNumber);
    if (block->Signature() != signature) return std::nullopt;
    Bytes value(static_cast<size_t>(block->TotalLength()));
    size_t done = 0;
    while (true) {
      done += block->GetBlockData(0, kDataArea, value.data() + done);
      const int32_t next = block->NextNumber();
      // The link is copied out first, because the block can't be read once its pin is given up.
      // Only one block of the chain is pinned at a time.
      block.Release();
      if (next == 0 || done == value.size()) break;
      EXPECT_TRUE(blob_->ValidBlockPointer(next));
      block = Block(next);
    }
    // A chain that ends early gives a value shorter than the recorded total, so a comparison with
    // the original fails instead of matching on zero filler.
    value.resize(done);
    return value;
  }

  void FreeValue(int32_t firstNumber) {
    int32_t number = firstNumber;
    while (number != 0) {
      TBlockPin block = Block(number);
      // The link must be read before the release, which reuses it to chain the block to the free
      // list. Blocks are freed from first to last, so the last block of the value ends up at the
      // head of the free chain.
      number = block->NextNumber();
      blob_->ReleaseBlock(block.Get());
    }
  }

  // Declaration order matters: the paths below are built from the folder, and the two files point
  // to the table. Members are destroyed in reverse, so the blob file goes before the data file,
  // and both go before the table and the folder.
  TScratchFolder folder_;
  std::string dataPath_ = folder_.Path() + "t09_acer.dat";
  std::string blobPath_ = folder_.Path() + "t09_acer.blb";
  TFakeTable table_;
  TLogCursor cursor_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TBlobFile> blob_;
};

// Since 7 is odd, the bytes run through all 256 values before repeating. A piece put back 494
// bytes off would therefore not match.
Bytes Value(size_t size, uint8_t seed) {
  Bytes value(size);
  for (size_t i = 0; i < size; ++i) value[i] = static_cast<uint8_t>(seed + i * 7);
  return value;
}

TEST_F(BlobFileTest, ThousandByteValueTakesThreeLinkedBlocks) {
  EXPECT_EQ(blob_->GetNextFreeBlockNumber(), 1);
  const Bytes value = Value(1000, 3);
  const int32_t first = WriteValue(value, 77);
  Flush();
  Reopen();

  struct TExpected {
    int32_t Prev, Next;
    uint16_t Length;
    int32_t Signature, TotalLength;
  };
  // 1000 bytes split into 494 + 494 + 12. A link of 0 marks either end of the chain, and only the
  // first block carries the signature and total length.
  const TExpected expected[] = {{0, 2, 494, 77, 1000}, {1, 3, 494, 0, 0}, {2, 0, 12, 0, 0}};
  for (int32_t n = 1; n <= 3; ++n) {
    TBlockPin block = Block(n);
    const TExpected& e = expected[n - 1];
    EXPECT_EQ(block->PrevNumber(), e.Prev) << n;
    EXPECT_EQ(block->NextNumber(), e.Next) << n;
    EXPECT_EQ(block->Length(), e.Length) << n;
    EXPECT_EQ(block->Signature(), e.Signature) << n;
    EXPECT_EQ(block->TotalLength(), e.TotalLength) << n;
  }
  EXPECT_EQ(ReadValue(first, 77), value);
  EXPECT_EQ(ReadValue(first, 78), std::nullopt);  // a stale reference
  EXPECT_EQ(ReadFileBytes(blobPath_).size(), 512u + 3 * kBlockSize);
}

TEST_F(BlobFileTest, FreedBlocksAreReused) {
  const int32_t first = WriteValue(Value(1000, 3), 5);
  Flush();
  FreeValue(first);
  Flush();
  Reopen();
  // Blocks 1, 2 and 3 were freed in that order and the free chain works last in, first out, so
  // block 3 is its head.
  EXPECT_EQ(blob_->GetNextFreeBlockNumber(), 3);
  EXPECT_EQ(ReadValue(first, 5), std::nullopt);  // the freed chain no longer answers to it

  // 900 bytes need two blocks, 494 + 406. They take 3 and then 2 from the free chain, which leaves
  // block 1 at its head.
  const Bytes second = Value(900, 9);
  const int32_t again = WriteValue(second, 6);
  EXPECT_EQ(again, 3);
  EXPECT_EQ(blob_->IOBlocksUsed(), 3);  // nothing added at the end
  EXPECT_EQ(blob_->GetNextFreeBlockNumber(), 1);
  EXPECT_EQ(ReadValue(again, 6), second);
  const int32_t third = WriteValue(Value(10, 1), 7);
  EXPECT_EQ(third, 1);
  // With the free chain used up, the next free block is the ending block, 4, one past the three
  // blocks in the file.
  EXPECT_EQ(blob_->GetNextFreeBlockNumber(), 4);
}

TEST_F(BlobFileTest, BlockTransfersStayWithinTheDataArea) {
  TBlockPin block = blob_->AllocateBlock(&cursor_);
  ASSERT_TRUE(block);
  const Bytes bytes = Value(100, 1);
  EXPECT_EQ(block->PutBlockData(0, 100, bytes.data()), 100);
  Bytes out(kDataArea, 0);
  // Asking for more than the block holds is no error as long as the request fits the data area:
  // 300 are asked for and the 100 stored come back.
  EXPECT_EQ(block->GetBlockData(0, 300, out.data()), 100);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin()));
  block->TruncateBlockData(10);
  EXPECT_EQ(block->Length(), 10);
  EXPECT_EQ(block->GetBlockData(0, 300, out.data()), 10);
  EXPECT_EQ(ErrorCodeOf([&] { block->GetBlockData(0, kDataArea + 1, out.data()); }), 10029);
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(0, kDataArea + 1, out.data()); }), 10029);
  // Each number fits by itself, but 400 + 100 = 500 runs past the 494 bytes of the data area.
  EXPECT_EQ(ErrorCodeOf([&] { block->PutBlockData(400, 100, out.data()); }), 10029);
  EXPECT_EQ(ErrorCodeOf([&] { block->TruncateBlockData(kDataArea); }), 10029);
}

TEST_F(BlobFileTest, EncryptedBlobFileIsUnreadableWithoutItsKey) {
  // Replaces the plain table that SetUp made.
  CreateTable("segredo");
  const Bytes value(700, 'Q');
  const int32_t first = WriteValue(value, 11);
  Flush();
  Close();
  const Bytes bytes = ReadFileBytes(blobPath_);
  // Offset 8 is the format byte that the damage test patches, so this shows that the file header
  // is encrypted too, not only the blocks.
  EXPECT_NE(bytes[8], 6);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find(std::string(8, 'Q')), std::string::npos);
  // The table still carries the password, so the same files open and the value reads back.
  Reopen();
  EXPECT_EQ(ReadValue(first, 11), value);
}

TEST_F(BlobFileTest, DamagedFilesGiveTheirErrors) {
  const std::vector<TDamageCase> cases = {
      {"unknown format byte", 8, {7}, 12036},
      {"older format", 8, {2}, 12035},
      {"foreign signature", 24, {0x00}, 12036},
      {"no ending block", 29, Int32Bytes(0), 8961},
  };
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable();
    Close();
    PatchFile(blobPath_, c.Offset, c.Patch);
    EXPECT_EQ(ErrorCodeOf([&] { Reopen(); }), c.Code);
  }

  CreateTable();
  Close();
  // The blob file itself is intact here. A block size of 10 could not even hold the 18 bytes of a
  // block's header.
  PatchFile(dataPath_, 51, Int32Bytes(10));  // the data header's block size
  EXPECT_EQ(ErrorCodeOf([&] { Reopen(); }), 8961);
}

// A block whose header does not fit its block is refused every time, and a free chain that leads
// out of the file is not followed.
TEST_F(BlobFileTest, DamagedBlocksAndChainsAreRefused) {
  struct TCase {
    const char* What;
    size_t Offset;  // in block 2
    Bytes Patch;
  };
  // Offsets count from the start of the block. The first patch is little-endian 0x01F0, or 496,
  // two more than the 494 bytes a block can hold.
  const std::vector<TCase> cases = {
      {"block length past its block", 8, {0xF0, 0x01}},
      {"negative link", 4, Int32Bytes(-2)},
      {"negative total length", 14, Int32Bytes(-1000)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable();
    WriteValue(Value(1000, 3), 77);
    Flush();
    Close();
    // Block 2 starts after the 512-byte file header and block 1, at byte 1024.
    PatchFile(blobPath_, 512 + kBlockSize + c.Offset, c.Patch);
    Reopen();
    // The second attempt shows that a refused block is not left in the buffers, where a later
    // request would find it and accept it.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(ErrorCodeOf([&] { Block(2); }), 8963);
    }
    TBlockPin block = Block(1);  // the others read as before
    EXPECT_EQ(block->Length(), kDataArea);
  }

  CreateTable();
  WriteValue(Value(1000, 3), 77);
  // The value fills blocks 1 to 3, so the ending block is 4. A head of 4 is valid and means that
  // nothing is free, which makes 5 the first number out of range.
  for (int32_t head : {4 + 1, -1}) {
    blob_->SetNextFreeBlockNumber(head);
    EXPECT_EQ(ErrorCodeOf([&] { blob_->AllocateBlock(&cursor_); }), 8963);
  }
  Block(3)->SetNextNumber(3);  // a free chain that loops on itself
  blob_->SetNextFreeBlockNumber(3);
  EXPECT_EQ(ErrorCodeOf([&] { blob_->AllocateBlock(&cursor_); }), 8963);
  EXPECT_EQ(ErrorCodeOf([&] { Block(0); }), 8963);
}

TEST_F(BlobFileTest, CheckAndRepair) {
  // A file of exactly its header passes.
  Close();
  ASSERT_EQ(ReadFileBytes(blobPath_).size(), 512u);
  Reopen();
  blob_->CheckHeader();
  EXPECT_TRUE(blob_->RepairHeader(&cursor_, true));
  EXPECT_EQ(blob_->Header().NextEndingBlock, 1);
  EXPECT_TRUE(cursor_.lines.empty());

  struct TCase {
    const char* What;
    size_t ExtraBytes;
    size_t Offset;
    Bytes Patch;
    std::vector<std::string> Verify;
    std::vector<std::string> Repair;
  };
  // Offset 25 holds the free chain's head and offset 29 the ending block. Two blocks should give
  // an ending block of 3, so patching in 2 is wrong. In the last case the count is wrong without a
  // patch, because the 542 extra bytes add one whole block that the header doesn't know of.
  const std::vector<TCase> cases = {
      {"half a block at the end",
       100,
       0,
       {},
       {"BLOB blocks not aligned on even block size boundaries"},
       {"BLOB blocks not aligned on even block size boundaries, error fixed"}},
      {"block count",
       0,
       29,
       Int32Bytes(2),
       {"Physical BLOB block count not correct"},
       {"Physical BLOB block count not correct, error fixed"}},
      {"free block past the file",
       0,
       25,
       Int32Bytes(9),
       {"Invalid free BLOB block pointer in header"},
       {"Invalid free BLOB block pointer in header, error fixed"}},
      {"everything at once",
       kBlockSize + 30,
       25,
       Int32Bytes(9),
       {"BLOB blocks not aligned on even block size boundaries",
        "Physical BLOB block count not correct", "Invalid free BLOB block pointer in header"},
       {"BLOB blocks not aligned on even block size boundaries, error fixed",
        "Physical BLOB block count not correct, error fixed",
        "Invalid free BLOB block pointer in header, error fixed"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable();
    WriteValue(Value(600, 1), 3);  // two blocks
    Flush();
    Close();
    Bytes bytes = ReadFileBytes(blobPath_);
    // The size expected after repair keeps whole extra blocks and drops the rest. For 542 extra
    // bytes, 1536 grows to 2048 and the last 30 bytes are cut off.
    const size_t whole = bytes.size() + (c.ExtraBytes / kBlockSize) * kBlockSize;
    bytes.resize(bytes.size() + c.ExtraBytes, 0);
    WriteFileBytes(blobPath_, bytes);
    if (!c.Patch.empty()) PatchFile(blobPath_, c.Offset, c.Patch);
    Reopen();
    if (c.Offset == 25) {
      EXPECT_EQ(ErrorCodeOf([&] { blob_->CheckHeader(); }), 8961);
    }
    cursor_.lines.clear();
    // With true the call only reports. The repair below then finds the same problems again, which
    // shows that nothing was changed here.
    EXPECT_FALSE(blob_->RepairHeader(&cursor_, true));
    EXPECT_EQ(cursor_.lines, c.Verify);
    cursor_.lines.clear();
    EXPECT_FALSE(blob_->RepairHeader(&cursor_, false));
    EXPECT_EQ(cursor_.lines, c.Repair);
    // Writes the repaired header to disk, so that the reopened file passes CheckHeader and a new
    // verify finds nothing.
    blob_->WriteHeader(false);
    Close();
    EXPECT_EQ(ReadFileBytes(blobPath_).size(), whole);
    Reopen();
    blob_->CheckHeader();
    EXPECT_EQ(blob_->IOBlocksUsed(), static_cast<int32_t>((whole - 512) / kBlockSize));
    cursor_.lines.clear();
    EXPECT_TRUE(blob_->RepairHeader(&cursor_, true));
  }
}

}  // namespace
}  // namespace qdb

// BLOB buffers: opening and freeing by use, reads and writes on an open BLOB, chains written back
// and reused by the record writer's steps, compressed memos, damaged chains, and another cursor
// changing a record between its read and the open of its BLOB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/engine_compression.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/cursor/blob_test_support.h"
#include "tests/engine/cursor/record_test_support.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using cursor_testing::BlobTest;
using cursor_testing::kDados;
using cursor_testing::kObs;
using cursor_testing::kResumo;
using cursor_testing::StoredRecord;
using cursor_testing::TextOf;

// Text of Length characters that no two blocks share.
std::string Text(size_t length) {
  // The words carry a running number, so blocks cut from the text differ. The result depends on
  // the length alone, so a test can call this again to get the expected value instead of keeping a
  // copy.
  std::string text;
  for (size_t i = 0; text.size() < length; ++i) text += "palavra" + std::to_string(i) + " ";
  // The loop adds whole words and so usually runs past the length; the cut gives the exact byte
  // count that the block arithmetic in the tests depends on.
  text.resize(length);
  return text;
}

class CursorBlobsTest : public BlobTest {
 protected:
  // The base set-up has to run first, since OpenBooks works on what it prepares; the tests then
  // find cursor_ ready on the books table.
  void SetUp() override {
    BlobTest::SetUp();
    OpenBooks();
  }
};

// A stored BLOB field holds a positive block number. Opening swaps it for the negated handle of a
// buffer, and the free that ends the last use puts the block number back.
TEST_F(CursorBlobsTest, UsesCountOpensAndTheLastFreeGivesTheBlockNumberBack) {
  const std::string obs = Text(150);
  std::vector<uint8_t> record = StoredRecord(*cursor_, AppendBook(1, "Dom Casmurro", obs));
  const int32_t block = BlockOf(record, kObs);
  ASSERT_GT(block, 0);
  EXPECT_EQ(Chain(block).size(), 4U);  // 150 bytes in blocks of 46

  // The open returns the BLOB's length in bytes. The second open finds the handle in the record
  // and adds a use to the same buffer, so two frees are needed below.
  EXPECT_EQ(cursor_->OpenBlob(kObs, record.data(), bmRead), 150);
  EXPECT_EQ(cursor_->OpenBlob(kObs, record.data(), bmRead), 150);
  const int32_t handle = -BlockOf(record, kObs);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(cursor_->FindBlobBuffer(handle)->UseCount(), 2);
  cursor_->FreeBlob(kObs, record.data());
  // One use is left, so the record must still carry the handle; restoring the block number here
  // would cut the other user off from the buffer.
  EXPECT_TRUE(cursor_->ValidBlobHandle(kObs, record.data()));
  EXPECT_EQ(BlockOf(record, kObs), -handle);
  cursor_->FreeBlob(kObs, record.data());
  EXPECT_FALSE(cursor_->ValidBlobHandle(kObs, record.data()));
  EXPECT_EQ(BlockOf(record, kObs), block);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  // With the block number restored, the same record image can be opened and read again without
  // fetching the record anew.
  EXPECT_EQ(ReadText(*cursor_, record, kObs), obs);
}

TEST_F(CursorBlobsTest, ReadsStopAtTheEnd) {
  std::vector<uint8_t> record = StoredRecord(*cursor_, AppendBook(1, "Iracema", Text(100)));
  cursor_->OpenBlob(kObs, record.data(), bmRead);
  // The BLOB has 100 bytes. A read across the end is cut short: at offset 90 a request for 50 gets
  // 10. Offsets at or past the end, and a negative one, give 0 instead of an error.
  const struct {
    int32_t Offset;
    int32_t ReadBytes;
    int32_t Actual;
  } cases[] = {{0, 100, 100}, {10, 20, 20}, {90, 50, 10}, {99, 1, 1},
               {100, 5, 0},   {150, 5, 0},  {-1, 5, 0},   {0, 0, 0}};
  const std::string text = Text(100);
  for (const auto& c : cases) {
    // The 128 bytes leave room for the largest request, 100; the filler is never compared, as the
    // check takes just the count returned.
    std::string bytes(128, '#');
    const int32_t actual =
        cursor_->GetBlob(kObs, record.data(), c.Offset, bytes.data(), c.ReadBytes);
    EXPECT_EQ(actual, c.Actual) << c.Offset << "+" << c.ReadBytes;
    // An offset of 150 or -1 would make substr throw, so the text is compared for cases that
    // return bytes.
    if (c.Actual > 0) {
      EXPECT_EQ(bytes.substr(0, static_cast<size_t>(actual)),
                text.substr(static_cast<size_t>(c.Offset), static_cast<size_t>(c.Actual)));
    }
  }
}

TEST_F(CursorBlobsTest, WritesNeedReadWriteModeAndZeroFillAGap) {
  const int32_t number = AppendBook(1, "Senhora", "abc");
  std::vector<uint8_t> record = StoredRecord(*cursor_, number);
  cursor_->OpenBlob(kObs, record.data(), bmRead);
  // On a buffer opened for reading, a write and a truncation are ignored without an error, and the
  // buffer stays unchanged and not dirty.
  cursor_->PutBlob(kObs, record.data(), 0, "xyz", 3);
  cursor_->TruncateBlob(kObs, record.data(), 1);
  // This reference is used again after the second open, which works because that open widens the
  // mode of this buffer rather than making another.
  const TBlobBuffer& buffer = *cursor_->FindBlobBuffer(-BlockOf(record, kObs));
  EXPECT_EQ(TextOf(buffer.Buffer()), "abc");
  EXPECT_FALSE(buffer.IsDirty());

  // Opened for writing as well, the same buffer takes the bytes.
  cursor_->OpenBlob(kObs, record.data(), bmReadWrite);
  // The value ends at byte 3 and the write starts at 6, so bytes 3 to 5 are filled with zeros and
  // the length becomes 9.
  cursor_->PutBlob(kObs, record.data(), 6, "def", 3);
  // The length is passed to the string because the literal has zero bytes inside and would
  // otherwise stop after "abc".
  EXPECT_EQ(TextOf(buffer.Buffer()), std::string("abc\0\0\0def", 9));
  EXPECT_TRUE(buffer.IsDirty());
  // Offset plus length does not fit in 32 bits here, and the next call has a negative offset. Both
  // are refused with an error whose text starts with 9998, and the value read back at the end
  // shows that neither changed the buffer.
  EXPECT_EQ(cursor_testing::EngineErrorOf([&] {
              cursor_->PutBlob(kObs, record.data(), INT32_MAX, "d", 2);
            }).substr(0, 4),
            "9998");
  EXPECT_EQ(cursor_testing::EngineErrorOf([&] {
              cursor_->PutBlob(kObs, record.data(), -1, "d", 1);
            }).substr(0, 4),
            "9998");
  cursor_testing::ModifyThroughSteps(*cursor_, record);
  // The BLOB was opened twice, once per mode, so two releases are needed to end its uses.
  cursor_->ReleaseBlobHandles(record.data(), false);
  cursor_->ReleaseBlobHandles(record.data(), false);
  std::vector<uint8_t> stored = StoredRecord(*cursor_, number);
  EXPECT_EQ(ReadText(*cursor_, stored, kObs), std::string("abc\0\0\0def", 9));
}

// Truncating to length 0 makes the field blank but gives up no blocks: the record keeps its block
// number and the chain its links, ready for a later value.
TEST_F(CursorBlobsTest, TruncatingToNothingBlanksTheFieldAndKeepsTheChain) {
  const int32_t number = AppendBook(1, "Helena", Text(120));
  std::vector<uint8_t> record = StoredRecord(*cursor_, number);
  const int32_t block = BlockOf(record, kObs);
  const int64_t fileSize = cursor_->BlobFileSize();
  cursor_->OpenBlob(kObs, record.data(), bmReadWrite);
  cursor_->TruncateBlob(kObs, record.data(), 0);
  // With a null destination GetField copies nothing and just tells whether the field is blank;
  // true means blank.
  EXPECT_TRUE(cursor_->GetField(kObs, record.data(), nullptr));
  cursor_testing::ModifyThroughSteps(*cursor_, record);
  cursor_->ReleaseBlobHandles(record.data(), false);

  std::vector<uint8_t> stored = StoredRecord(*cursor_, number);
  EXPECT_TRUE(cursor_->GetField(kObs, stored.data(), nullptr));
  EXPECT_EQ(BlockOf(stored, kObs), block);
  const std::vector<TBlockHeader> chain = Chain(block);
  // The 120 bytes took three blocks of 46 (46 + 46 + 28). All three are still linked after the
  // truncation, though the total length is 0.
  ASSERT_EQ(chain.size(), 3U);
  EXPECT_EQ(chain.front().TotalLength, 0);
  // The first block and the record must hold the same signature, also for an emptied BLOB, because
  // the open compares them to notice a chain that changed.
  EXPECT_EQ(chain.front().Signature, cursor_->GetBlobSignature(kObs, stored.data(), false));
  EXPECT_EQ(cursor_->OpenBlob(kObs, stored.data(), bmRead), 0);
  EXPECT_EQ(cursor_->BlobFileSize(), fileSize);
}

TEST_F(CursorBlobsTest, TheCallerTakesOverABlobTheEngineOpened) {
  std::vector<uint8_t> record = StoredRecord(*cursor_, AppendBook(1, "Lucíola", "abc"));
  // The SystemBlob option marks the buffer as opened by the engine. Such a buffer goes in a
  // FreeAllBlobs(false, ...), which spares those a caller opened.
  cursor_->OpenBlob(kObs, record.data(), bmRead, {.SystemBlob = true});
  TBlobBuffer& buffer = *cursor_->FindBlobBuffer(-BlockOf(record, kObs));
  ASSERT_TRUE(buffer.EngineAllocated());
  // An open by the caller takes the engine's use over instead of adding one, so the count stays 1
  // and the buffer now survives the engine's own clean-up.
  cursor_->OpenBlob(kObs, record.data(), bmReadWrite);
  EXPECT_FALSE(buffer.EngineAllocated());
  EXPECT_EQ(buffer.UseCount(), 1);
  cursor_->FreeAllBlobs(false, false);
  EXPECT_TRUE(cursor_->ValidBlobHandle(kObs, record.data()));
  // A second engine open of it only counts a use.
  cursor_->OpenBlob(kObs, record.data(), bmReadWrite, {.SystemBlob = true});
  EXPECT_EQ(buffer.UseCount(), 2);
  // With true as the first argument the caller's buffers go as well, whatever their use count:
  // this one had two uses.
  cursor_->FreeAllBlobs(true, false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

TEST_F(CursorBlobsTest, CancelReleaseAndPrivateCopies) {
  const int32_t number = AppendBook(1, "Ubirajara", "obs", "resumo");
  std::vector<uint8_t> record = StoredRecord(*cursor_, number);
  std::vector<uint8_t> copy = record;
  // Each BLOB field of the copy gets a buffer of its own, the empty one included. The record
  // vector is a separate image and still holds block numbers.
  cursor_->CreateBlobCopies(copy.data(), false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 3);  // Obs, Dados (empty) and Resumo
  EXPECT_EQ(cursor_->FindBlobBuffer(-BlockOf(copy, kObs))->OpenMode(), bmPrivateCopy);

  // A caller's changed BLOB outlives a cancel; a clean one does not.
  cursor_->OpenBlob(kObs, record.data(), bmReadWrite);
  // This makes the Obs buffer dirty, while Resumo below is opened and left unchanged; that
  // difference decides which of the two the cancel frees.
  cursor_->PutBlob(kObs, record.data(), 0, "OBS", 3);
  cursor_->OpenBlob(kResumo, record.data(), bmRead);
  cursor_->CancelAllBlobs(record.data());
  EXPECT_TRUE(cursor_->ValidBlobHandle(kObs, record.data()));
  EXPECT_FALSE(cursor_->ValidBlobHandle(kResumo, record.data()));

  // The private copies are never written back and still read the old value after the write.
  cursor_testing::ModifyThroughSteps(*cursor_, record);
  // The copy was made before the write, so it gives "obs" although the chain it came from now
  // holds "OBS".
  EXPECT_EQ(ReadText(*cursor_, copy, kObs), "obs");
  std::vector<uint8_t> stored = StoredRecord(*cursor_, number);
  EXPECT_EQ(ReadText(*cursor_, stored, kObs), "OBS");

  // Releasing the handles: a BLOB opened twice keeps its handle and is marked present.
  cursor_->OpenBlob(kObs, record.data(), bmRead);
  // Clearing the field's first byte makes it look blank, so the check after the release shows that
  // the release itself marks the field present.
  record[cursor_->GetFieldDefinition(kObs).Offset] = 0;
  cursor_->ReleaseBlobHandles(record.data(), false);
  EXPECT_TRUE(cursor_->ValidBlobHandle(kObs, record.data()));
  EXPECT_FALSE(cursor_->GetField(kObs, record.data(), nullptr));
  // Obs had one use left from the cancel and one from the open above; this second release ends the
  // last and puts the block number back. It equals the stored one because the rewrite kept the
  // chain.
  cursor_->ReleaseBlobHandles(record.data(), false);
  EXPECT_EQ(BlockOf(record, kObs), BlockOf(stored, kObs));
  cursor_->ReleaseBlobHandles(copy.data(), false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

// A buffer kept the cursor's field definition by reference, which a new field mapping frees.
TEST_F(CursorBlobsTest, ANewFieldMappingLeavesAnOpenBlobUsable) {
  const int32_t number = AppendBook(1, "Til", "antes");
  std::vector<uint8_t> record = StoredRecord(*cursor_, number);
  cursor_->OpenBlob(kObs, record.data(), bmReadWrite);
  // The definitions are copied out before the mapping is replaced. Fields are numbered from 1, and
  // the layout stays the same, so the record image remains valid.
  std::vector<TFieldDefinition> fields;
  for (uint16_t i = 1; i <= cursor_->FieldCount(); ++i)
    fields.push_back(cursor_->GetFieldDefinition(i));
  cursor_->SetFieldMapping(fields);
  // "antes" has 5 bytes, so writing at offset 5 appends without a gap, giving 14 bytes in all.
  cursor_->PutBlob(kObs, record.data(), 5, " e depois", 9);
  cursor_testing::ModifyThroughSteps(*cursor_, record);
  cursor_->FreeBlob(kObs, record.data());
  EXPECT_EQ(ReadText(*cursor_, record, kObs), "antes e depois");
}

// Every open buffer wrote its block number into the record being written, so a BLOB left open
// on one record gave its chain to the next record written.
TEST_F(CursorBlobsTest, ABlobLeftOpenOnAnotherRecordStaysOutOfAWrite) {
  const int32_t shown = AppendBook(1, "Mostrado", "texto mostrado");
  const int32_t changed = AppendBook(2, "Mudado", "texto mudado");
  const int32_t deleted = AppendBook(3, "Apagado", "texto apagado");
  // This image stays open until the end of the test, so each write and the delete below run with a
  // foreign buffer in the cursor.
  std::vector<uint8_t> open = StoredRecord(*cursor_, shown);
  cursor_->OpenBlob(kObs, open.data(), bmRead);

  std::vector<uint8_t> record = StoredRecord(*cursor_, changed);
  // Just the name changes, so the record has no open BLOB of its own, and its field must come
  // through the write with its own chain.
  cursor_->PutField(cursor_testing::kNome, record.data(), "Mudado de novo", false, false);
  cursor_testing::ModifyThroughSteps(*cursor_, record);
  std::vector<uint8_t> stored = StoredRecord(*cursor_, changed);
  EXPECT_EQ(ReadText(*cursor_, stored, kObs), "texto mudado");

  const int32_t block = BlockOf(StoredRecord(*cursor_, deleted), kObs);
  cursor_testing::DeleteThroughSteps(*cursor_, deleted);
  const int32_t again = AppendBook(4, "Novo", "texto novo");
  // The new record has to land in the deleted one's slot; otherwise the block comparison below
  // would say nothing about reuse.
  ASSERT_EQ(again, deleted);
  stored = StoredRecord(*cursor_, again);
  EXPECT_EQ(BlockOf(stored, kObs), block);
  EXPECT_EQ(ReadText(*cursor_, stored, kObs), "texto novo");
  // The record left open is checked twice: from a fresh image, through its stored block number,
  // and from the old image, through its open buffer.
  std::vector<uint8_t> first = StoredRecord(*cursor_, shown);
  EXPECT_EQ(ReadText(*cursor_, first, kObs), "texto mostrado");
  EXPECT_EQ(ReadText(*cursor_, open, kObs), "texto mostrado");
}

TEST_F(CursorBlobsTest, The257thOpenBlobIsRefused) {
  std::vector<uint8_t> empty = NewRecord(*cursor_, 1);
  // Each open needs its own record image, since opening the same one again would add a use and not
  // a buffer. An empty BLOB takes a place in the container like any other.
  std::vector<std::vector<uint8_t>> records(256, empty);
  for (auto& record : records) cursor_->OpenBlob(kDados, record.data(), bmRead);
  EXPECT_EQ(cursor_->OpenBlobCount(), 256);
  std::vector<uint8_t> last = empty;
  try {
    cursor_->OpenBlob(kDados, last.data(), bmRead);
    // ADD_FAILURE records the failure without throwing, so the catch below sees just what OpenBlob
    // throws.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Handle objects container capacity (256) exceeded");
  }
  // The refused open must leave the record as it was; a handle written before the limit was
  // checked would point at no buffer.
  EXPECT_EQ(last, empty);
  EXPECT_EQ(cursor_->OpenBlobCount(), 256);
  cursor_->CloseCursor(false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

TEST_F(CursorBlobsTest, BadHandlesAndDamagedChainsAreRefused) {
  const int32_t first = AppendBook(1, "Cinco Minutos", Text(200));
  const int32_t second = AppendBook(2, "A Viuvinha", Text(60));
  const int32_t block = BlockOf(StoredRecord(*cursor_, first), kObs);
  const std::vector<TBlockHeader> chain = Chain(block);
  // The 200 bytes need five blocks (4 × 46 = 184, then 16). The cases use the first three blocks
  // and expect a chain that goes on behind them.
  ASSERT_EQ(chain.size(), 5U);
  const int32_t secondBlock = chain[0].NextNumber;
  const int32_t thirdBlock = chain[1].NextNumber;
  // Each damage is made on the cached blocks of a table that is otherwise sound.
  const struct {
    const char* Name;
    int32_t Block;
    int32_t Next;         // the block's new next link; 0 leaves it
    int32_t TotalLength;  // the first block's new total length; 0 leaves it
    uint16_t Error;
  } cases[] = {
      {"a chain that loops", thirdBlock, secondBlock, 0, QDB_MEMOCORRUPT},
      {"a block linked to itself", secondBlock, secondBlock, 0, QDB_MEMOCORRUPT},
      {"a link outside the file", thirdBlock, 5000, 0, QDB_MEMOCORRUPT},
      {"a link before the first block", thirdBlock, -3, 0, QDB_MEMOCORRUPT},
      {"a total length past the chain", block, 0, 300, QDB_ENDOFBLOB},
      {"a total length past the file", block, 0, 1'000'000'000, QDB_ENDOFBLOB},
  };
  for (const auto& c : cases) {
    std::vector<TBlockHeader> saved;
    {
      // The pin lives in its own scope so that the block is let go before the open reads the
      // chain.
      TBlockPin damaged = cursor_->GetBlock(c.Block, kDirectionNone, 1);
      saved.push_back(damaged->Header());
      if (c.Next != 0) damaged->SetNextNumber(c.Next);
      if (c.TotalLength != 0) damaged->SetTotalLength(c.TotalLength);
    }
    std::vector<uint8_t> record = StoredRecord(*cursor_, first);
    EXPECT_EQ(ErrorCodeOf([&] { cursor_->OpenBlob(kObs, record.data(), bmRead); }), c.Error)
        << c.Name;
    // A failed open must leave the block number in the record and no buffer behind, so that the
    // same image could be opened once the chain is sound.
    EXPECT_EQ(BlockOf(record, kObs), block) << c.Name;
    EXPECT_EQ(cursor_->OpenBlobCount(), 0) << c.Name;
    TBlockPin repaired = cursor_->GetBlock(c.Block, kDirectionNone, 1);
    // Both values are put back whichever was changed, because the next case and the checks after
    // the loop start from a sound chain.
    repaired->SetNextNumber(saved[0].NextNumber);
    repaired->SetTotalLength(saved[0].TotalLength);
  }

  std::vector<uint8_t> record = StoredRecord(*cursor_, first);
  // The record was read but not opened, so its field holds a block number, which does not count as
  // a handle.
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->GetBlob(kObs, record.data(), 0, nullptr, 0); }),
            QDB_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->OpenBlob(cursor_testing::kNome, record.data(), bmRead); }),
            QDB_NOTABLOB);
  // Negative values stand for handles, and no buffer has these. INT32_MIN is a case of its own,
  // since its negation does not fit in 32 bits.
  for (int32_t value : {-77, INT32_MIN}) {
    std::vector<uint8_t> bad = record;
    cursor_->PutField(kObs, bad.data(), &value, false, false);
    EXPECT_EQ(ErrorCodeOf([&] { cursor_->GetBlobSize(kObs, bad.data()); }), QDB_INVALIDBLOBHANDLE);
    EXPECT_EQ(ErrorCodeOf([&] { cursor_->OpenBlob(kObs, bad.data(), bmRead); }),
              QDB_INVALIDBLOBOFFSET);
  }

  // Changed BLOBs of two records in one write.
  std::vector<uint8_t> other = StoredRecord(*cursor_, second);
  // Both texts stay in open, changed buffers after WriteText. One write serves one record, so
  // buffers pointing to two records are refused, and the first still reads its new text
  // afterwards.
  WriteText(*cursor_, record, kObs, "um");
  WriteText(*cursor_, other, kObs, "outro");
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->WriteBlobBuffers(); }), QDB_MEMOCORRUPT);
  EXPECT_EQ(ReadText(*cursor_, record, kObs), "um");
}

TEST_F(CursorBlobsTest, ACompressedMemoRoundTripsAndAnOpenBufferKeepsItsText) {
  std::string resumo;
  // The phrase has 26 characters, so the text has 1040 and its compressed image must stay under
  // 260 bytes.
  for (int i = 0; i < 40; ++i) resumo += "o alienista da casa verde ";
  std::vector<uint8_t> record = NewRecord(*cursor_, 1, "O Alienista");
  WriteText(*cursor_, record, kResumo, resumo);
  const int32_t number = cursor_testing::AppendThroughSteps(*cursor_, record);

  // The chain holds one compressed image of the text.
  std::vector<uint8_t> stored = StoredRecord(*cursor_, number);
  const std::vector<uint8_t> image = ChainBytes(BlockOf(stored, kResumo));
  EXPECT_LT(image.size(), resumo.size() / 4);
  EXPECT_EQ(TextOf(Decompress(image.data(), static_cast<int32_t>(image.size()))), resumo);

  // The caller's buffer, still open, reads the text after the write ...
  std::string read(resumo.size(), '\0');
  // The request for 10,000 bytes exceeds the text; the count returned must be the length of the
  // plain text and not that of the compressed image.
  EXPECT_EQ(cursor_->GetBlob(kResumo, record.data(), 0, read.data(), 10'000),
            static_cast<int32_t>(resumo.size()));
  EXPECT_EQ(read, resumo);
  // ... and after a second write of the record, the stored text whole.
  resumo += "fim";
  // The text is now 1043 bytes long, so the new ending goes to offset 1040, right behind the old
  // end.
  cursor_->PutBlob(kResumo, record.data(), static_cast<int32_t>(resumo.size()) - 3, "fim", 3);
  cursor_testing::ModifyThroughSteps(*cursor_, record);
  read.assign(resumo.size(), '\0');
  EXPECT_EQ(cursor_->GetBlob(kResumo, record.data(), 0, read.data(), 10'000),
            static_cast<int32_t>(resumo.size()));
  EXPECT_EQ(read, resumo);
  // A second cursor has no buffer for this record, so it must read and decompress the stored
  // chain.
  TDataCursor& reader = Reader();
  stored = StoredRecord(reader, number);
  EXPECT_EQ(ReadText(reader, stored, kResumo), resumo);
}

TEST_F(CursorBlobsTest, ADeletedRecordsChainServesTheNextRecordInItsSlot) {
  const int32_t first = AppendBook(1, "Quincas Borba", Text(300));
  const int64_t fileSize = cursor_->BlobFileSize();
  const int32_t block = BlockOf(StoredRecord(*cursor_, first), kObs);
  cursor_testing::DeleteThroughSteps(*cursor_, first);
  // Deleting sets the total length to 0 but keeps the links: 300 bytes took seven blocks (6 × 46 =
  // 276, then 24).
  const std::vector<TBlockHeader> emptied = Chain(block);
  EXPECT_EQ(emptied.size(), 7U);
  EXPECT_EQ(emptied.front().TotalLength, 0);

  // 290 bytes need seven blocks as well (276 + 14), so the old chain is long enough and the BLOB
  // file must not grow.
  const int32_t second = AppendBook(2, "Esau e Jaco", Text(290));
  EXPECT_EQ(second, first);
  std::vector<uint8_t> stored = StoredRecord(*cursor_, second);
  EXPECT_EQ(BlockOf(stored, kObs), block);
  EXPECT_EQ(ReadText(*cursor_, stored, kObs), Text(290));
  EXPECT_EQ(cursor_->BlobFileSize(), fileSize);
}

// Adds nothing to the fixture; the separate name gives these tests a suite of their own that can
// be run by filter.
class BlobConcurrencyTest : public CursorBlobsTest {};

// Another cursor deletes the record, or rewrites its BLOB, after this cursor read the record.
TEST_F(BlobConcurrencyTest, AChainChangedAfterTheReadIsReloadedOnceOrRefused) {
  const int32_t number = AppendBook(1, "Memorial de Aires", "antes");
  TDataCursor& other = Reader();
  // This image keeps the signature from before the other cursor's rewrite, which is how the open
  // can tell that the chain has changed since.
  std::vector<uint8_t> read = StoredRecord(*cursor_, number);

  std::vector<uint8_t> theirs = StoredRecord(other, number);
  WriteText(other, theirs, kObs, "depois da troca");
  cursor_testing::ModifyThroughSteps(other, theirs);
  other.ReleaseBlobHandles(theirs.data(), false);
  EXPECT_EQ(ReadText(*cursor_, read, kObs), "depois da troca");
  // The reload must also bring the caller's image up to date, so its signature now equals the one
  // in the stored record.
  EXPECT_EQ(cursor_->GetBlobSignature(kObs, read.data(), false),
            other.GetBlobSignature(kObs, StoredRecord(other, number).data(), false));

  cursor_testing::DeleteThroughSteps(other, number);
  // The record is gone, so there is nothing to reload the field from; the open is refused and
  // leaves no buffer.
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->OpenBlob(kObs, read.data(), bmRead); }),
            QDB_KEYORRECDELETED);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

// The same between processes under strict change detection: the other process's flushed write is
// taken in at the open.
TEST_F(BlobConcurrencyTest, AnotherProcesssRewriteIsReloadedAndItsDeletionRefused) {
  const int32_t number = AppendBook(1, "Memorial de Aires", "antes");
  session_->SetStrictChangeDetection(true);
  std::vector<uint8_t> read = StoredRecord(*cursor_, number);
  // Reading the old text first means this process has already been through the chain when the
  // other one rewrites it.
  EXPECT_EQ(ReadText(*cursor_, read, kObs), "antes");
  storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  const std::string record = " Livros " + std::to_string(number);
  // The test waits for the helper's answer, so the rewrite is complete before the next read; the
  // image in read is not fetched again.
  ASSERT_EQ(helper.Ask("rewriteblob" + record), "ok");
  EXPECT_EQ(ReadText(*cursor_, read, kObs), "rewritten " + std::to_string(number));
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  ASSERT_EQ(helper.Ask("deleterecord" + record), "ok");
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->OpenBlob(kObs, read.data(), bmRead); }),
            QDB_KEYORRECDELETED);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

}  // namespace
}  // namespace qdb

/*
 * Builds a small table's data and index files in a scratch folder and drives TIndexFile and TPage
 * directly, with no B-tree code above them. The fixture's CreateTable leaves both files open. A
 * test then changes pages or definitions in memory, calls Flush and Reopen and compares, or it
 * patches bytes of the closed file and looks at the error code that the open, the page read or the
 * header check gives. Many expected file offsets are written out as numbers, so a change of the
 * stored layout shows up here even where writing and reading still agree with each other.
 */
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/field_type_rules.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/storage/table_files_fixture.h"

namespace qdb {
namespace {

using namespace testing_support;
using Bytes = std::vector<uint8_t>;
using Key = std::vector<uint8_t>;

constexpr int32_t kPageSize = 1024;
// What a page has left after its 13-byte header: 1024 - 13 = 1011 bytes. Raw pages fill all of it,
// and MaximumKeys is checked as this figure divided by the size of a stored slot.
constexpr int32_t kBufferSize = kPageSize - 13;

// Key definitions name these fields by position, counted from 1: Numero is 1, Sigla 2, Titulo 3
// and Foto 4. A field put in the middle would shift the numbers used throughout the tests.
std::vector<TFieldDefinition> Fields() {
  return Layout({Field("Numero", kTypeInteger), Field("Sigla", kTypeString, 2),
                 Field("Titulo", kTypeString, 10), Field("Foto", kTypeBlob)});
}

// The key size is taken as given, not worked out from the fields, so the caller must pass the
// right one. A key that is not unique is four bytes longer, for the record-ID suffix: Numero takes
// 5 bytes in a unique index and 9 in one that is not.
TIndexDefinition Index(const std::string& name, std::vector<uint16_t> fields, uint16_t keySize,
                       bool unique, uint8_t compression) {
  TIndexDefinition index;
  index.IndexName = name;
  for (size_t i = 0; i < fields.size(); ++i) index.KeyFields[i] = fields[i];
  index.KeyFieldCount = static_cast<uint8_t>(fields.size());
  index.KeySize = keySize;
  index.KeyUnique = unique;
  index.KeyCompressionType = compression;
  return index;
}

// Put straight into its reserved slot by CreateTable, so it is not one of the indexes that
// IndexCount counts.
TIndexDefinition TextIndex() {
  TIndexDefinition index = Index(kTextIndexName, {3}, kTextIndexKeySize, false, 3);
  index.NoKeyStatistics = true;
  return index;
}

// File offset of a byte in a definition slot: a 512-byte header, then 32 slots of 768 bytes, so
// page 1 starts at 512 + 32 * 768 = 25088. Byte 61 of slot 3 is at 512 + 2304 + 61 = 2877. Within
// a slot the tests use 0 for the name's length, 1 for its text, 61 for the key size, 130 for the
// key field count and 259 for the first two-byte field number.
size_t SlotByte(size_t slot, size_t offset) {
  return 512 + slot * 768 + offset;
}

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeEngine();
    CreateTable();
  }

  // Data file with the fields; index file with the automatic primary index, PorNumero (unique,
  // key 5), PorSigla (unique, key 4, prefix compression), PorTitulo (not unique, key 16, both
  // compressions) and the full-text index on Titulo.
  void CreateTable(const std::string& password = "") {
    // Lets a test call this again, with a password or after damaging the files, to start from a
    // fresh table. On the first call there is nothing open, which Close allows for.
    Close();
    table_.SetPassword(password);
    data_ = CreateDataFile(table_, dataPath_, Fields(), kPageSize, 512, password);
    // The index file is given plain pointers to the table and the data file, so both must outlive
    // it.
    index_ = std::make_unique<TIndexFile>(&table_, data_.get());
    index_->SetFileName(indexPath_);
    index_->CreateFile();
    index_->AddPrimaryIndex(MakeAutoPrimaryIndexDefinition());
    // Secondary indexes take slots in the order they are added, after the primary index in slot 0:
    // PorNumero gets 1, PorSigla 2 and PorTitulo 3. The tests rely on these numbers.
    index_->AddSecondaryIndex(Index("PorNumero", {1}, 5, true, 0));
    index_->AddSecondaryIndex(Index("PorSigla", {2}, 4, true, 1));
    index_->AddSecondaryIndex(Index("PorTitulo", {3}, 16, false, 3));
    index_->SetIndexDefinition(kTextIndexSlot, TextIndex());
    index_->WriteHeader(true);
    index_->WriteIndexDefinitions(true);
    index_->InitializeBuffers();
  }

  // Carries to the file what a test changed in memory: the pages, then the header with its root
  // and free page numbers, then the definitions. Tests that expect a change back after Reopen or
  // FreeBuffers call this first.
  void Flush() {
    index_->FlushBuffers();
    index_->WriteHeader(false);
    index_->WriteIndexDefinitions(false);
  }

  void Close() {
    // The index file goes before the data file it points to, both here and in the resets below.
    if (index_) index_->CloseFile();
    if (data_) data_->CloseFile();
    index_.reset();
    data_.reset();
  }

  // Anything refused on the way throws from here, so the damage tests wrap this call in
  // ErrorCodeOf. The password stays with the table from CreateTable, which is why none is passed.
  void Reopen() {
    Close();
    data_ = OpenDataFile(table_, dataPath_);
    index_ = std::make_unique<TIndexFile>(&table_, data_.get());
    index_->SetFileName(indexPath_);
    index_->OpenFile();
  }

  // Closes the files, changes the index file's bytes and opens it again.
  void Patch(size_t offset, const Bytes& bytes) {
    // Both files are still closed when this returns. Each caller goes on to Reopen, where a
    // damaged header or definition is met.
    Close();
    PatchFile(indexPath_, offset, bytes);
  }

  // Adds a page for the slot, or takes one from the free chain. The caller holds the pin and
  // releases it before the files are closed.
  TPagePin NewPage(uint8_t slot) {
    TPagePin page = index_->AllocatePage(&cursor_, slot);
    EXPECT_TRUE(page);
    return page;
  }

  TPagePin Page(uint8_t slot, int32_t number) {
    TPagePin page = index_->GetPage(&cursor_, slot, number);
    EXPECT_TRUE(page);
    return page;
  }

  // A leaf of the slot holding the keys in order, with the compression counts kept as the B-tree
  // code keeps them, one insertion at a time.
  TPagePin Leaf(uint8_t slot, const std::vector<Key>& keys) {
    TPagePin page = NewPage(slot);
    page->SetPageType(kPageRootLeaf);
    for (size_t i = 0; i < keys.size(); ++i) {
      // InsertKey puts the key after position at and moves at onto the new key: 0 becomes 1 for
      // the first one. The two calls below depend on that new value, since positions count from 1.
      int32_t at = static_cast<int32_t>(i);
      page->InsertKey(keys[i].data(), at);
      page->SetRecordNumber(at, static_cast<int32_t>(100 + i));
      // Comes after the insertion, because the counts of the new key and of the one following it
      // depend on their neighbours.
      page->UpdateKeyCompression(at, TKeyChange::Inserted);
    }
    return page;
  }

  // Copies only the key bytes of each slot. Record numbers and compression counts are not part of
  // the comparison, so tests that care about them check them apart.
  static std::vector<Key> Keys(const TPagePin& page) {
    std::vector<Key> keys;
    for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      keys.emplace_back(page->GetKey(k), page->GetKey(k) + page->KeySize());
    }
    return keys;
  }

  // The order of these members matters: the two paths are built from the folder, and destruction
  // runs backwards, so the index file goes before the data file and the table it points to.
  TScratchFolder folder_;
  std::string dataPath_ = folder_.Path() + "t09_acer.dat";
  std::string indexPath_ = folder_.Path() + "t09_acer.idx";
  TFakeTable table_;
  TLogCursor cursor_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
};

TEST_F(IndexFileTest, DefinitionsAndRootPagesSurviveReopening) {
  for (int i = 0; i < 7; ++i) NewPage(2);
  index_->SetRootPageNumber(2, 7);
  index_->SetDataRootPageNumber(kTextIndexSlot, 3);
  Flush();
  const Bytes bytes = ReadFileBytes(indexPath_);
  // The header and definitions area takes its full 25088 bytes however few slots are in use, and
  // the seven pages follow it.
  ASSERT_EQ(bytes.size(), 25088u + 7 * kPageSize);
  EXPECT_EQ(bytes[8], 6);
  // Byte 33 counts the secondary indexes only, without the primary and the full-text one. Root
  // page numbers follow from 34, four bytes for each of 32 slots, which puts the data root pages
  // at 34 + 128 = 162.
  EXPECT_EQ(bytes[33], 3);
  EXPECT_EQ(GetInt32LE(&bytes[34 + 4 * 2]), 7);
  EXPECT_EQ(GetInt32LE(&bytes[162 + 4 * 31]), 3);
  EXPECT_EQ(GetUInt16LE(&bytes[SlotByte(0, 259)]), kRecordIDFieldNum);
  // The length of the name "PorNumero", stored in front of its text.
  EXPECT_EQ(bytes[SlotByte(1, 0)], 9);
  EXPECT_EQ(GetUInt16LE(&bytes[SlotByte(3, 61)]), 16);
  for (size_t slot = 4; slot < 31; ++slot) EXPECT_EQ(bytes[SlotByte(slot, 0)], 0);

  Reopen();
  index_->CheckHeader();
  EXPECT_TRUE(index_->AutoPrimaryIndex());
  EXPECT_EQ(index_->IndexCount(), 3);
  EXPECT_EQ(index_->GetRootPageNumber(2), 7);
  EXPECT_EQ(index_->GetIndexDefinition(3)->IndexName, "PorTitulo");
  EXPECT_EQ(index_->GetIndexDefinition(kTextIndexSlot)->KeyFields[0], 3);
  EXPECT_TRUE(index_->IndexExists("porsigla"));
  EXPECT_FALSE(index_->IndexExists("PorAutor"));
}

// The slots in use read with the header, as far as the open's first read reaches, and after it:
// thirteen secondary indexes lie on both sides of that edge and come back whole.
TEST_F(IndexFileTest, SlotsOnBothSidesOfTheOpeningReadComeBackWhole) {
  // Ten more on top of the fixture's three, filling slots 4 to 13, with each name carrying its
  // slot number so that a definition read into the wrong slot is noticed.
  for (int i = 4; i <= 13; ++i)
    index_->AddSecondaryIndex(Index("Por" + std::to_string(i), {3}, 16, false, 3));
  Flush();
  Reopen();
  ASSERT_EQ(index_->IndexCount(), 13);
  EXPECT_EQ(index_->GetIndexDefinition(3)->IndexName, "PorTitulo");
  for (uint8_t slot = 4; slot <= 13; ++slot) {
    EXPECT_EQ(index_->GetIndexDefinition(slot)->IndexName, "Por" + std::to_string(slot));
    EXPECT_EQ(index_->GetIndexDefinition(slot)->KeySize, 16);
  }
  EXPECT_EQ(index_->GetIndexDefinition(kTextIndexSlot)->IndexName, kTextIndexName);
}

TEST_F(IndexFileTest, PrefixCountsAndCompressedSizeFollowInsertionsAndDeletions) {
  TPagePin page =
      Leaf(2, {{0x41, 0x42, 0x43, 0x44}, {0x41, 0x42, 0x43, 0x45}, {0x41, 0x42, 0x44, 0x00}});
  // A stored slot costs a count byte, the key bytes not shared with the key before, and a
  // four-byte record number. The first key shares nothing: 1 + 4 + 4 = 9. The second shares three
  // bytes: 1 + 1 + 4 = 6. The third shares two with the second: 1 + 2 + 4 = 7. Together that is
  // 22.
  EXPECT_EQ(page->CompressedSize(), 22);

  int32_t first = 1;
  // Called while the key is still there, unlike the update for an insertion: the size must lose
  // this key's share and the next key must be counted against a new neighbour.
  page->UpdateKeyCompression(first, TKeyChange::Deleting);
  page->DeleteKey(first);
  // The old second key is now the first and has nothing before it to share with, so its prefix
  // count falls from 3 to 0 and its cost grows from 6 to 9. The other key still costs 7.
  EXPECT_EQ(page->GetKey(1)[SlotPrefixOffset(4)], 0);
  EXPECT_EQ(page->CompressedSize(), 9 + 7);
  const uint16_t kept = page->CompressedSize();
  // Counts the whole page afresh. It must come to the same figure as the upkeep done one key at a
  // time.
  page->CalcCompressedSize();
  EXPECT_EQ(page->CompressedSize(), kept);
  EXPECT_EQ(page->GetRecordNumber(1), 101);
  page.Release();
}

// Puts Count keys "ABC" + a last byte rising from First into the page, for the records 900 up.
void InsertRisingKeys(TPage& page, int32_t count, uint8_t first) {
  for (int32_t i = 0; i < count; ++i) {
    const Key key{0x41, 0x42, 0x43, static_cast<uint8_t>(first + i)};
    int32_t at = i;
    page.InsertKey(key.data(), at);
    page.SetRecordNumber(at, 900 + i);
    page.UpdateKeyCompression(at, TKeyChange::Inserted);
  }
}

// A page buffer keeps its memory when it is initialised for another page: the slots it grows to
// afterwards must still come up zeroed, not holding the keys of the page it held before.
TEST_F(IndexFileTest, AReinitialisedPageGrowsIntoZeroedSlots) {
  TPage page(index_.get());
  page.Initialize(2);
  page.SetPageType(kPageRootLeaf);
  InsertRisingKeys(page, 5, 0x50);
  page.Initialize(2);
  EXPECT_EQ(page.NumberOfKeys(), 0);
  EXPECT_EQ(page.Size(), 0);
  // Raises the count without writing any key, so the slots show exactly what growing the page puts
  // there.
  page.SetNumberOfKeys(5);
  const std::vector<uint8_t> slots(page.Buffer(), page.Buffer() + page.Size());
  EXPECT_EQ(slots, std::vector<uint8_t>(5 * PageSlotSize(4), 0));
}

// A page is made empty with room for its slots: its keys grow in that room without moving it, and
// the slots they take start zeroed.
TEST_F(IndexFileTest, ANewPageGrowsInItsOwnRoomIntoZeroedSlots) {
  TPage page(index_.get());
  EXPECT_EQ(page.Size(), 0);
  page.Initialize(2);
  page.SetPageType(kPageRootLeaf);
  page.SetNumberOfKeys(3);
  const uint8_t* room = page.Buffer();
  EXPECT_EQ(std::vector<uint8_t>(room, room + page.Size()), std::vector<uint8_t>(page.Size(), 0));
  page.Initialize(2);
  page.SetPageType(kPageRootLeaf);
  InsertRisingKeys(page, 40, 0x20);
  EXPECT_EQ(page.NumberOfKeys(), 40);
  // The same address after 40 insertions shows that the buffer was not moved as it grew.
  EXPECT_EQ(page.Buffer(), room);
  EXPECT_EQ(page.GetRecordNumber(40), 939);
}

// Slots moved between pages in one piece leave the bytes that moving them one by one leaves
// (each inserted and copied whole, then deleted from its page last first): at the front, in the
// middle and at the end of either page, and none at all; slots a page does not have are refused.
TEST_F(IndexFileTest, SlotsMovedInOnePieceAreTheSlotsMovedOneByOne) {
  const auto filled = [&](TPage& page, int32_t count, uint8_t first) {
    page.Initialize(2);
    page.SetPageType(kPageLeaf);
    InsertRisingKeys(page, count, first);
  };
  const auto bytes = [](const TPage& page) {
    return std::vector<uint8_t>(page.Buffer(), page.Buffer() + page.Size());
  };
  struct TMove {
    int32_t First, Count, After;
  };
  // First and Count name slots of the source, and After is the slot of the target they follow, 0
  // for the front. With {10, 7, 3}, slots 10 to 16 become slots 4 to 10 of the target. {34, 7, 9}
  // takes the last seven of 40 and puts them behind the last of 9.
  for (const TMove move : {TMove{1, 5, 0}, TMove{10, 7, 3}, TMove{34, 7, 9}, TMove{1, 40, 9},
                           TMove{20, 0, 4}}) {
    SCOPED_TRACE(testing::Message() << move.First << " " << move.Count << " " << move.After);
    TPage from(index_.get()), to(index_.get()), oneFrom(index_.get()), oneTo(index_.get());
    filled(from, 40, 0x20);
    filled(oneFrom, 40, 0x20);
    filled(to, 9, 0x80);
    filled(oneTo, 9, 0x80);
    const int32_t slot = PageSlotSize(from.KeySize());
    for (int32_t k = 0; k < move.Count; ++k) {
      int32_t at = move.After + k;
      oneTo.InsertKey(oneFrom.GetKey(move.First + k), at);
      // Copies the whole slot over the inserted one, so the record number and the counts come
      // along with the key, as they do when slots move in one piece.
      std::memcpy(oneTo.GetKey(at), oneFrom.GetKey(move.First + k), slot);
    }
    // From the last slot to the first, so that a deletion does not shift the slots still to be
    // deleted.
    for (int32_t k = move.Count - 1; k >= 0; --k) {
      int32_t at = move.First + k;
      oneFrom.DeleteKey(at);
    }
    // The insertion has to come first, as it reads the slots that the next call deletes.
    to.InsertSlots(from, move.First, move.Count, move.After);
    from.DeleteSlots(move.First, move.Count);
    EXPECT_EQ(to.NumberOfKeys(), 9 + move.Count);
    EXPECT_EQ(from.NumberOfKeys(), 40 - move.Count);
    EXPECT_EQ(bytes(to), bytes(oneTo));
    EXPECT_EQ(bytes(from), bytes(oneFrom));
  }
  TPage from(index_.get()), to(index_.get());
  filled(from, 10, 0x20);
  filled(to, 3, 0x80);
  // One call for each limit: slots 8 to 11 of a page of 10, a place after slot 4 in a page of 3,
  // and slots 9 to 11 of a page of 10. The counts checked afterwards show that a refused call
  // leaves both pages as they were.
  EXPECT_THROW(to.InsertSlots(from, 8, 4, 0), EQDBEngineError);
  EXPECT_THROW(to.InsertSlots(from, 1, 2, 4), EQDBEngineError);
  EXPECT_THROW(from.DeleteSlots(9, 3), EQDBEngineError);
  EXPECT_EQ(to.NumberOfKeys(), 3);
  EXPECT_EQ(from.NumberOfKeys(), 10);
}

// Leaves of every compression type are written packed and read back unpacked, with the counts and
// CompressedSize that the incremental upkeep gave them.
TEST_F(IndexFileTest, LeavesOfEveryCompressionTypeRoundTripThroughTheFile) {
  // Forty rising keys with prefixes of varying length in common: the second byte changes every
  // eight keys, the third with every key, and every third key has an 'x' more. Key 9, for one,
  // reads 1, 'B', 'b', 'x', zeros, and then 9 as its suffix.
  std::vector<Key> keys;
  for (int i = 0; i < 40; ++i) {
    Key key(16, 0);
    key[0] = 1;
    key[1] = static_cast<uint8_t>('A' + i / 8);
    key[2] = static_cast<uint8_t>('a' + i % 8);
    if (i % 3 == 0) key[3] = 'x';
    PutInt32LE(&key[12], i);  // the record-ID suffix, zero for the first key
    keys.push_back(key);
  }
  for (uint8_t type = 0; type <= 3; ++type) {
    SCOPED_TRACE(testing::Message() << "compression " << int{type});
    TIndexDefinition definition = *index_->GetIndexDefinition(3);
    definition.KeyCompressionType = type;
    index_->SetIndexDefinition(3, definition);
    TPagePin page = Leaf(3, keys);
    // Deletes the 20th key, whose record is 119. The later ones move down by one, so the last,
    // record 139, is expected at position 39 further on.
    int32_t middle = 20;
    page->UpdateKeyCompression(middle, TKeyChange::Deleting);
    page->DeleteKey(middle);
    const int32_t number = page->Number();
    const uint16_t compressedSize = page->CompressedSize();
    const std::vector<Key> written = Keys(page);
    if (type == 0) {
      EXPECT_EQ(compressedSize, 0);
    }
    page.Release();
    Flush();
    // Without this the page could be served from its buffer, and the packed form in the file would
    // not be read at all.
    index_->FreeBuffers();

    page = Page(3, number);
    EXPECT_EQ(Keys(page), written);
    EXPECT_EQ(page->CompressedSize(), compressedSize);
    EXPECT_EQ(page->GetRecordNumber(39), 139);
    page->CalcCompressedSize();
    EXPECT_EQ(page->CompressedSize(), compressedSize);
    EXPECT_FALSE(page->PageDataOverflowed());
    page.Release();
  }
}

TEST_F(IndexFileTest, NonLeafPagesKeepChildrenAndCounts) {
  TPagePin page = NewPage(1);
  page->SetPageType(kPageRoot);
  const Key key = {1, 0x80, 0, 0, 5};
  for (int32_t i = 0; i < 3; ++i) {
    int32_t at = i;
    page->InsertKey(key.data(), at);
    page->SetRecordNumber(at, 10 + i);
    page->SetLowerKeyCount(at, 5 * (i + 1));
  }
  // The counts set above are 5, 10 and 15, one for each child page, and their sum is 30.
  EXPECT_EQ(page->TotalLowerKeyCount(), 30);
  EXPECT_EQ(page->GetPageKeyCount(3), 15);
  // A stored slot of a non-leaf page is the key and eight bytes more, so 1011 / 13 gives 77 keys.
  EXPECT_EQ(page->MaximumKeys(), kBufferSize / (5 + 8));
  const int32_t number = page->Number();
  page.Release();
  Flush();
  Reopen();
  page = Page(1, number);
  EXPECT_EQ(page->NumberOfKeys(), 3);
  EXPECT_EQ(page->GetRecordNumber(2), 11);
  EXPECT_EQ(page->GetLowerKeyCount(3), 15);
  page.Release();
}

TEST_F(IndexFileTest, RawPagesAndTheFreePageChain) {
  TPagePin first = NewPage(kTextIndexSlot);
  TPagePin second = NewPage(kTextIndexSlot);
  TPagePin third = NewPage(kTextIndexSlot);
  EXPECT_EQ(first->Number(), 1);
  EXPECT_EQ(third->Number(), 3);
  for (TPage* page : {first.Get(), second.Get()}) {
    page->SetPageType(kPageRawData);
    page->AllocateBuffer();
    std::fill(page->Buffer(), page->Buffer() + kBufferSize, static_cast<uint8_t>(page->Number()));
  }
  first->SetRightNumber(2);
  index_->SetDataRootPageNumber(kTextIndexSlot, 1);
  // Hands the page to the file's free chain, which is separate from the pin: the buffer stays
  // readable until the pin is released below.
  index_->ReleasePage(third.Get());  // the only free page: its link is 0
  EXPECT_EQ(third->RightNumber(), 0);
  first.Release();
  second.Release();
  third.Release();
  Flush();
  Reopen();

  TPagePin page = Page(kTextIndexSlot, index_->GetDataRootPageNumber(kTextIndexSlot));
  EXPECT_EQ(page->PageType(), kPageRawData);
  EXPECT_EQ(page->Buffer()[kBufferSize - 1], 1);
  TPagePin next = Page(kTextIndexSlot, page->RightNumber());
  EXPECT_EQ(next->Buffer()[0], 2);
  // Page 2 becomes the head of the free chain, in front of page 3 that was freed before the
  // reopening.
  index_->ReleasePage(next.Get());
  next.Release();
  page.Release();

  EXPECT_EQ(index_->GetNextFreePageNumber(), 2);
  // The chain gives back 2 and then 3. With it empty, the next page is a new one at the end of the
  // file, 4. Pages that held raw data of the text index must come back empty and with the key size
  // of slot 1.
  for (int32_t expected : {2, 3, 4}) {
    page = NewPage(1);
    EXPECT_EQ(page->Number(), expected);
    EXPECT_EQ(page->NumberOfKeys(), 0);
    EXPECT_EQ(page->KeySize(), 5);
    page.Release();
  }
}

// Definitions read again in place (as a table's buffers are freed and its headers read anew) hold
// only what the file holds: the slots of indexes added since read empty, and every slot keeps the
// address a caller was given for it.
TEST_F(IndexFileTest, DefinitionsReadAgainHoldNoSlotOfIndexesTheFileDoesNotHave) {
  Flush();
  const TIndexDefinition* titulo = index_->GetIndexDefinition(3);
  for (int i = 4; i <= 13; ++i)
    index_->AddSecondaryIndex(Index("Novo" + std::to_string(i), {3}, 16, false, 3));
  // This slot is in use in memory only. Its address is kept to show that reading again empties the
  // slot in place.
  const TIndexDefinition* added = index_->GetIndexDefinition(13);
  // Read before the definitions, because the header holds the number of indexes in use: 3 in the
  // file, against 13 in memory.
  index_->ReadHeader();
  index_->ReadIndexDefinitions();
  ASSERT_EQ(index_->IndexCount(), 3);
  EXPECT_EQ(index_->GetIndexDefinition(3), titulo);
  EXPECT_EQ(titulo->IndexName, "PorTitulo");
  EXPECT_EQ(index_->GetIndexDefinition(13), added);
  for (uint8_t slot = 4; slot <= 13; ++slot) {
    EXPECT_EQ(index_->GetIndexDefinition(slot)->IndexName, "") << int{slot};
    EXPECT_EQ(index_->GetIndexDefinition(slot)->KeySize, 0) << int{slot};
  }
  EXPECT_FALSE(index_->IndexExists("Novo4"));
  EXPECT_EQ(index_->GetIndexDefinition(kTextIndexSlot)->IndexName, kTextIndexName);
}

TEST_F(IndexFileTest, DeletingASecondaryIndexMovesTheLaterOnesDown) {
  // Fills slots 4 to 30. Thirty secondary indexes are the limit, so the next addition is refused.
  for (int i = 4; i <= 30; ++i) {
    index_->AddSecondaryIndex(Index("Extra" + std::to_string(i), {1}, 9, false, 0));
  }
  EXPECT_EQ(ErrorCodeOf([&] { index_->AddSecondaryIndex(Index("Mais", {1}, 9, false, 0)); }), 9487);
  // Gives every slot a root page of its own, 101 to 130. After slot 1 is deleted, slot 1 must hold
  // 102 and slot 29 must hold 130, which shows that the roots moved along with their definitions.
  for (uint8_t slot = 1; slot <= 30; ++slot) index_->SetRootPageNumber(slot, 100 + slot);
  index_->DeleteIndex(1, true);
  EXPECT_EQ(index_->IndexCount(), 29);
  EXPECT_EQ(index_->GetIndexDefinition(1)->IndexName, "PorSigla");
  for (uint8_t slot = 1; slot <= 29; ++slot) EXPECT_EQ(index_->GetRootPageNumber(slot), 101 + slot);
  EXPECT_EQ(index_->GetRootPageNumber(30), 0);
  EXPECT_EQ(index_->GetIndexDefinition(30)->IndexName, "");
  EXPECT_EQ(index_->GetIndexDefinition(30)->KeySize, 0);

  // A primary index on a field takes the place of the automatic one, and deleting it brings the
  // automatic one back, so slot 0 does not stay empty.
  index_->AddPrimaryIndex(Index("", {1}, 5, true, 0));
  EXPECT_FALSE(index_->AutoPrimaryIndex());
  index_->DeleteIndex(0, true);
  EXPECT_TRUE(index_->AutoPrimaryIndex());
}

TEST_F(IndexFileTest, IndexDefinitionsThatCannotBeAdded) {
  struct TCase {
    const char* What;
    TIndexDefinition Definition;
    uint16_t Code;
  };
  const std::vector<TCase> cases = {
      {"empty name", Index("  ", {1}, 5, true, 0), 10010},
      {"name starting with a digit", Index("1Numero", {1}, 5, true, 0), 10022},
      {"name of another index", Index(" pornumero ", {1}, 5, true, 0), 10027},
      {"BLOB key field", Index("PorFoto", {4}, 9, true, 0), 12292},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ErrorCodeOf([&] { index_->AddSecondaryIndex(c.Definition); }), c.Code);
  }
  // The first primary index replaces the automatic one and is accepted. Only a second one on top
  // of it is refused.
  index_->AddPrimaryIndex(Index("", {1}, 5, true, 0));
  EXPECT_EQ(ErrorCodeOf([&] { index_->AddPrimaryIndex(Index("", {2}, 4, true, 0)); }), 9993);
  EXPECT_EQ(index_->IndexCount(), 3);
}

// The open reads of the definitions area only the slots in use, but a file cut anywhere in the
// area, also among the unused slots, is refused as a short read; plain and enciphered alike.
TEST_F(IndexFileTest, FileCutShortInTheDefinitionsIsRefusedOnOpen) {
  // The lengths come to 2148, 9728 and 25087 bytes. The last is a single byte short of the whole
  // area.
  const struct {
    const char* What;
    size_t Length;
  } cuts[] = {
      {"inside the used slots", SlotByte(2, 100)},
      {"among the unused slots", SlotByte(12, 0)},
      {"inside the text index's slot", SlotByte(kTextIndexSlot, 767)},
  };
  for (const std::string password : {"", "segredo"}) {
    for (const auto& cut : cuts) {
      SCOPED_TRACE(password + " " + cut.What);
      CreateTable(password);
      Close();
      Bytes bytes = ReadFileBytes(indexPath_);
      bytes.resize(cut.Length);
      WriteFileBytes(indexPath_, bytes);
      EXPECT_EQ(ErrorCodeOf([&] { Reopen(); }), QDB_READERR);
    }
    // The same table left uncut opens, which shows that the refusals above come from the cut and
    // not from the password.
    CreateTable(password);
    Reopen();
    EXPECT_EQ(index_->IndexCount(), 3);
    EXPECT_EQ(index_->GetIndexDefinition(3)->IndexName, "PorTitulo");
    EXPECT_EQ(index_->GetIndexDefinition(4)->KeySize, 0);
    EXPECT_EQ(index_->GetIndexDefinition(kTextIndexSlot)->IndexName, kTextIndexName);
  }
}

TEST_F(IndexFileTest, EncryptedIndexFileIsUnreadableWithoutItsKey) {
  CreateTable("segredo");
  TPagePin page = Leaf(2, {{0x41, 0x42, 0x43, 0x44}});
  page.Release();
  Flush();
  Close();
  const Bytes bytes = ReadFileBytes(indexPath_);
  // Byte 8 holds the format number 6 in a plain file, so the header is enciphered too, and not
  // only the definitions and pages.
  EXPECT_NE(bytes[8], 6);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("PorNumero"), std::string::npos);

  Reopen();
  page = Page(2, 1);
  EXPECT_EQ(Keys(page), (std::vector<Key>{{0x41, 0x42, 0x43, 0x44}}));
  page.Release();
}

TEST_F(IndexFileTest, DamagedHeadersAreRefusedOnOpen) {
  const std::vector<TDamageCase> cases = {
      {"31 secondary indexes", 33, {31}, 8961},
      {"unknown format byte", 8, {200}, 12036},
      {"older format", 8, {4}, 12035},
      {"foreign signature", 20, {0x5A}, 12036},
      {"no ending page", 29, Int32Bytes(-4), 8961},
  };
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable();
    // Each case starts from a new table, so one case's damage does not reach the next.
    Patch(c.Offset, c.Patch);
    EXPECT_EQ(ErrorCodeOf([&] { Reopen(); }), c.Code);
  }

  CreateTable();
  Close();
  // The index file itself is whole here. The fault lies in the data file, whose page size the
  // index file depends on.
  PatchFile(dataPath_, 59, Int32Bytes(0));  // the data header's page size
  EXPECT_EQ(ErrorCodeOf([&] { Reopen(); }), 8961);
}

// A page whose stored form does not fit its index is refused every time it is asked for, and a
// free chain that leads out of the file is not followed.
TEST_F(IndexFileTest, DamagedPagesAreRefused) {
  struct TCase {
    const char* What;
    size_t Offset;  // in page 1
    Bytes Patch;
  };
  // Offsets count from the start of page 1: the type at 0, the key count at 1, the compressed size
  // at 11 and the first slot at 13. That slot takes 9 bytes, so 13 + 9 is the prefix count of the
  // second key, and 5 is more than its key's four bytes.
  const std::vector<TCase> cases = {
      {"key count past its page", 1, UInt16Bytes(300)},
      {"unknown page type", 0, {9}},
      {"prefix count above the key size", 13 + 9, {5}},
      {"compressed size past the page", 11, UInt16Bytes(2000)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable();
    TPagePin page = Leaf(2, {{0x41, 0x42, 0x43, 0x44}, {0x41, 0x42, 0x43, 0x45}});
    page.Release();
    Flush();
    Patch(25088 + c.Offset, c.Patch);
    Reopen();
    // Asked twice, so that a page refused once is not handed out from a buffer the second time.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(ErrorCodeOf([&] { Page(2, 1); }), 8965);
    }
  }

  CreateTable();
  // The new file has no pages at all, so the free chain's head points past its end.
  index_->SetNextFreePageNumber(9);
  EXPECT_EQ(ErrorCodeOf([&] { index_->AllocatePage(&cursor_, 1); }), 8965);
  // The bad head has to be cleared before the next allocation, which would otherwise follow it and
  // fail.
  index_->SetNextFreePageNumber(0);
  Leaf(1, {{1, 0x80, 0, 0, 1}});
  index_->SetNextFreePageNumber(1);  // a head on a page in use
  EXPECT_EQ(ErrorCodeOf([&] { index_->AllocatePage(&cursor_, 1); }), 8965);
  // Pages are numbered from 1. Zero means "none" in the page links, so it is refused as a page to
  // read.
  EXPECT_EQ(ErrorCodeOf([&] { Page(1, 0); }), 8965);
}

TEST_F(IndexFileTest, FreePagePointerPastTheLastPageFailsTheCheck) {
  index_->SetNextFreePageNumber(2);
  EXPECT_EQ(ErrorCodeOf([&] { index_->CheckHeader(); }), 8961);
  index_->SetNextFreePageNumber(0);
  TPagePin page = NewPage(1);
  page.Release();
  page = NewPage(1);
  page.Release();
  // The same number that was refused above now passes, because the file has two pages and 2 is the
  // last of them.
  index_->SetNextFreePageNumber(2);
  index_->CheckHeader();
}

TEST_F(IndexFileTest, EachFindingHasItsLogLine) {
  struct TCase {
    const char* What;
    size_t Offset;
    Bytes Patch;
    std::vector<std::string> Verify;
    std::vector<std::string> Repair;
    uint8_t IndexCountAfter = 3;
    bool Mended = true;  // page pointers are left to the rebuild of the index
  };
  // Verify lists the lines logged when faults are only reported, Repair those logged when they are
  // mended. The lists can differ: of two clashing names, mending the first ends the clash, so the
  // second is not logged. In the case of field 9, which the table of four fields lacks, the index
  // loses its only key field, its key size comes to 0 and it is removed, leaving two indexes.
  const std::vector<TCase> cases = {
      {"free page past the file",
       25,
       Int32Bytes(99),
       {"Invalid free index page pointer"},
       {"Invalid free index page pointer, error fixed"},
       3,
       false},
      {"name starting with a digit",
       SlotByte(1, 1),
       {'9'},
       {"Invalid index name for index 9orNumero"},
       {"Invalid index name for index 9orNumero, error fixed"}},
      {"names equal but for case",
       SlotByte(2, 0),
       {9, 'p', 'o', 'r', 'n', 'u', 'm', 'e', 'r', 'o'},
       {"Duplicate index name for index PorNumero", "Duplicate index name for index pornumero"},
       {"Duplicate index name for index PorNumero, error fixed"}},
      {"named primary index",
       SlotByte(0, 0),
       {1, 'X'},
       {"Invalid primary index definition"},
       {"Invalid primary index definition, error fixed"}},
      {"hole in the key fields",
       SlotByte(1, 259),
       {0, 0, 1, 0},
       {"Invalid field number 0 in index PorNumero"},
       {"Invalid field number 0 in index PorNumero, error fixed and field removed from index"}},
      {"key field no field has",
       SlotByte(1, 259),
       UInt16Bytes(9),
       {"Invalid field number 9 in index PorNumero", "Invalid key size of 0 for index PorNumero",
        "Invalid key field count of 1 for index PorNumero"},
       {"Invalid field number 9 in index PorNumero, error fixed and field removed from index",
        "Invalid key size of 0 for index PorNumero, error fixed and index removed",
        "Invalid key field count of 1 for index PorNumero, error fixed"},
       2},
      {"stored key size",
       SlotByte(3, 61),
       UInt16Bytes(12),
       {"Invalid key size of 12 for index PorTitulo"},
       {"Invalid key size of 12 for index PorTitulo, error fixed"}},
      {"key field count",
       SlotByte(2, 130),
       {2},
       {"Invalid key field count of 2 for index PorSigla"},
       {"Invalid key field count of 2 for index PorSigla, error fixed"}},
      {"root page past the file",
       34 + 4 * 1,
       Int32Bytes(5),
       {"Invalid root page pointer for index PorNumero"},
       {"Invalid root page pointer for index PorNumero, error fixed"},
       3,
       false},
      {"data root page past the file",
       162 + 4 * 31,
       Int32Bytes(5),
       {"Invalid data root page pointer for index Sys Text"},
       {"Invalid data root page pointer for index Sys Text, error fixed"},
       3,
       false},
      {"full-text key size",
       SlotByte(31, 61),
       UInt16Bytes(60),
       {"Invalid index definition for index Sys Text"},
       {"Invalid index definition for index Sys Text, error fixed"}},
      {"full-text index on a number",
       SlotByte(31, 259),
       UInt16Bytes(1),
       {"Invalid field type INTEGER in index Sys Text",
        "Invalid key field count of 1 for index Sys Text"},
       {"Invalid field type INTEGER in index Sys Text, error fixed and field removed from index",
        "Invalid key field count of 1 for index Sys Text, error fixed"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable();
    Patch(c.Offset, c.Patch);
    Reopen();
    EXPECT_EQ(ErrorCodeOf([&] { index_->CheckHeader(); }), 8961);
    cursor_.lines.clear();
    // With true the findings are only logged, with false they are mended as well. Both passes
    // answer false when something was found.
    EXPECT_FALSE(index_->RepairHeader(&cursor_, true));
    EXPECT_EQ(cursor_.lines, c.Verify);
    // Reads the damaged definitions from the file again, so that the repairing pass starts from
    // the same state as the verifying one.
    Reopen();
    cursor_.lines.clear();
    EXPECT_FALSE(index_->RepairHeader(&cursor_, false));
    EXPECT_EQ(cursor_.lines, c.Repair);
    EXPECT_EQ(index_->IndexCount(), c.IndexCountAfter);
    if (c.Mended) {
      // The mended header and definitions are written out and read back, so the check that follows
      // judges what reached the file and not just what is in memory.
      Flush();
      Reopen();
      index_->CheckHeader();
    }
  }
}

}  // namespace
}  // namespace qdb

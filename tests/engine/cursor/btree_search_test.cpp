/*
 * Exercises the reading side of the B-tree, from the slot chosen inside one page up to whole-tree
 * searches, verification and bitmap scans. The fixture fills a record from an integer code and
 * asks the cursor for its key in the current index, so an index must be selected before keys are
 * made. InsertTens gives record i the code 10 * i, which lets the tests work out the expected
 * record or sequence number from the code. One test damages the root in place to see that
 * verification reports it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;

// Index positions as OpenNumbers lays them out: the primary index takes 0 and the secondary ones
// follow in list order, so both places must change together.
enum : uint8_t { kByCode = 0, kWide = 1, kByCodeDup = 2 };

// Integer codes in a unique and a non-unique index, and wide unique text keys that put six keys
// on a page of 1,024 bytes.
class BTreeSearchTest : public BTreeTest {
 protected:
  TDataCursor& OpenNumbers(bool noStatistics = false, const std::string& name = "Numeros") {
    TNewTableSettings settings;
    settings.IndexPageSize = 1024;
    return OpenTable(name, {Field("Codigo", kTypeInteger), Field("Texto", kTypeString, 0, 148)},
                     {.Fields = {1}, .Unique = true},
                     {{.Name = "Largo", .Fields = {2}, .Unique = true, .NoStatistics = noStatistics},
                      {.Name = "Dup", .Fields = {1}}},
                     settings);
  }

  // Zeros on the left make text order agree with number order: 10 becomes 000010 and sorts before
  // 000255. A code may have six digits at most, or the count of zeros would wrap around.
  static std::string Text(int32_t n) {
    std::string text = std::to_string(n);
    return std::string(6 - text.size(), '0') + text;
  }

  // Fills both fields so that one record serves whichever index is current. In the non-unique
  // index the ID tells apart records that share a code.
  std::vector<uint8_t> KeyFor(TDataCursor& cursor, int32_t code, int32_t id = 1) {
    std::vector<uint8_t> record = Record(cursor, id);
    Put(cursor, record, 1, code);
    PutText(cursor, record, 2, Text(code));
    return KeyOf(cursor, record);
  }

  // Keys 10, 20, ... for the records 1, 2, ...
  void InsertTens(TDataCursor& cursor, int32_t count) {
    MakeRecords(cursor, count);
    for (int32_t i = 1; i <= count; ++i) cursor.InsertKey(KeyFor(cursor, 10 * i, i).data(), i);
  }
};

TEST_F(BTreeSearchTest, InPageSearchesLeaveTheirSlotAsEachSearchNeeds) {
  TDataCursor& cursor = OpenNumbers();
  UseIndex(cursor, kByCode);
  TPagePin leaf = cursor.AllocatePage();
  TPagePin internal = cursor.AllocatePage();
  leaf->SetPageType(kPageLeaf);
  internal->SetPageType(kPageInternal);
  for (TPage* page : {leaf.Get(), internal.Get()})
    for (int32_t code : {10, 20, 30}) {
      int32_t slot = page->NumberOfKeys();
      page->InsertKey(KeyFor(cursor, code).data(), slot);
    }
  struct TCase {
    TPageSearch Kind;
    bool Soft;
    int32_t Code;
    int32_t LeafSlot;
    int32_t InternalSlot;
  };
  using enum TPageSearch;
  // A missing key shows the difference. For 25, a soft ForKey or a Low search moves on to 30 in
  // slot 3 of the leaf, but stays at slot 2 of the internal page, whose child covers the keys from
  // 20 up to 30. For 5, ForInsert gives 0 on the leaf, the place before the first slot, but 1 on
  // the internal page, because the way down needs a child.
  const TCase cases[] = {
      {Exact, false, 20, 2, 2},     {Exact, false, 5, 1, 1},      {Exact, false, 25, 2, 2},
      {Exact, false, 35, 3, 3},     {ForKey, true, 25, 3, 2},     {ForKey, true, 35, 3, 3},
      {ForKey, true, 5, 1, 1},      {ForKey, false, 25, 2, 2},    {ForKey, false, 5, 1, 1},
      {ForKey, true, 20, 2, 2},     {Low, false, 25, 3, 2},       {Low, false, 35, 3, 3},
      {Low, false, 5, 1, 1},        {Low, false, 30, 3, 3},       {High, false, 25, 2, 2},
      {High, false, 5, 1, 1},       {High, false, 35, 3, 3},      {ForInsert, false, 5, 0, 1},
      {ForInsert, false, 25, 2, 2}, {ForInsert, false, 35, 3, 3}, {ForDelete, false, 5, 1, 1},
      {ForDelete, false, 25, 2, 2}, {ForDelete, false, 30, 3, 3},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> key = KeyFor(cursor, c.Code);
    bool equal = false;
    EXPECT_EQ(cursor.SearchPageFor(*leaf, key.data(), 5, c.Kind, c.Soft, equal), c.LeafSlot)
        << static_cast<int>(c.Kind) << " leaf " << c.Code;
    EXPECT_EQ(equal, c.Code % 10 == 0 && c.Code <= 30) << c.Code;
    EXPECT_EQ(cursor.SearchPageFor(*internal, key.data(), 5, c.Kind, c.Soft, equal),
              c.InternalSlot)
        << static_cast<int>(c.Kind) << " internal " << c.Code;
  }
  TPagePin empty = cursor.AllocatePage();
  empty->SetPageType(kPageLeaf);
  bool equal = false;
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor.SearchPageFor(*empty, KeyFor(cursor, 1).data(), 5, Exact, false, equal);
            }),
            QDB_INDEXCORRUPT);
}

TEST_F(BTreeSearchTest, FindKeyPositionsAndCountsAcrossLeaves) {
  TDataCursor& cursor = OpenNumbers();
  UseIndex(cursor, kWide);
  // An empty index: no root, no position.
  EXPECT_FALSE(cursor.FindKey(KeyFor(cursor, 10).data(), true));
  EXPECT_EQ(cursor.SequenceNumber(), 0);
  EXPECT_EQ(cursor.GetCurrentKey(), nullptr);

  InsertTens(cursor, 60);
  // Sixty keys need at least ten leaves, more than the six slots of a root, hence a third level.
  ASSERT_GE(LeftmostPath(cursor).size(), 3u);
  const auto leaves = LeafWalk(cursor);
  // Every key found at its place.
  for (int32_t i = 1; i <= 60; ++i) {
    ASSERT_TRUE(cursor.FindKey(KeyFor(cursor, 10 * i).data(), false)) << i;
    EXPECT_EQ(cursor.SequenceNumber(), i);
    EXPECT_EQ(cursor.CurrentKeyRecordNumber(), i);
    EXPECT_FALSE(cursor.AtBOF() || cursor.AtEOF());
  }
  // Between two leaves: the first key of the right leaf, one past the left leaf's last key.
  size_t boundary = 1;
  while (leaves[boundary].Page == leaves[boundary - 1].Page) ++boundary;
  // Adding 5 to the left leaf's last code gives a key between the two leaves: if that leaf ends
  // with record 4, the search for 45 must land on record 5.
  const int32_t leftLast = leaves[boundary - 1].Record;
  EXPECT_FALSE(cursor.FindKey(KeyFor(cursor, 10 * leftLast + 5).data(), true));
  EXPECT_EQ(cursor.CurrentKeyRecordNumber(), leftLast + 1);
  EXPECT_EQ(cursor.SequenceNumber(), leftLast + 1);
  EXPECT_FALSE(cursor.AtEOF());
  // Above every key: the last key, at EOF.
  EXPECT_FALSE(cursor.FindKey(KeyFor(cursor, 999).data(), true));
  EXPECT_EQ(cursor.CurrentKeyRecordNumber(), 60);
  EXPECT_EQ(cursor.SequenceNumber(), 60);
  EXPECT_TRUE(cursor.AtEOF());
  // Below every key: the first.
  EXPECT_FALSE(cursor.FindKey(KeyFor(cursor, 1).data(), true));
  EXPECT_EQ(cursor.SequenceNumber(), 1);
  // Without a soft seek a missing key leaves the position as it was.
  EXPECT_FALSE(cursor.FindKey(KeyFor(cursor, 255).data(), false));
  EXPECT_EQ(cursor.SequenceNumber(), 1);
  // Starts as true so that the check below proves the call cleared it.
  bool restart = true;
  EXPECT_TRUE(cursor.FindFilterKey(KeyFor(cursor, 330).data(), restart));
  EXPECT_FALSE(restart);
  EXPECT_EQ(cursor.SequenceNumber(), 33);
}

TEST_F(BTreeSearchTest, ExactSearchesOfANonUniqueIndex) {
  TDataCursor& cursor = OpenNumbers();
  UseIndex(cursor, kByCodeDup);
  MakeRecords(cursor, 30);
  // Codes 0..9, three records each.
  for (int32_t id = 1; id <= 30; ++id) cursor.InsertKey(KeyFor(cursor, id % 10, id).data(), id);
  for (int32_t code : {0, 4, 9}) {
    // A record ID that no record has: the field values still find one of the three.
    ASSERT_TRUE(cursor.FindExactKey(KeyFor(cursor, code, 999).data())) << code;
    EXPECT_EQ(cursor.CurrentKeyRecordNumber() % 10, code);
    // SearchKey compares the record ID as well, so the key FindExactKey has just accepted is not
    // found here.
    EXPECT_FALSE(cursor.SearchKey(KeyFor(cursor, code, 999).data()));
    // No record 0 exists, so the first record with code 0 is 10; each other code is also the
    // number of its first record.
    const int32_t id = code == 0 ? 10 : code;
    EXPECT_TRUE(cursor.SearchKey(KeyFor(cursor, code, id).data()));
    EXPECT_TRUE(cursor.VerifyKey(KeyFor(cursor, code, id).data(), id));
    EXPECT_FALSE(cursor.VerifyKey(KeyFor(cursor, code, id).data(), id + 1));
  }
  EXPECT_FALSE(cursor.FindExactKey(KeyFor(cursor, 11, 1).data()));
}

TEST_F(BTreeSearchTest, VerificationChecksCountsFirstKeysAndRecordNumbers) {
  for (bool noStatistics : {false, true}) {
    SCOPED_TRACE(noStatistics);
    TDataCursor& cursor = OpenNumbers(noStatistics, noStatistics ? "SemContagem" : "Numeros");
    UseIndex(cursor, kWide);
    InsertTens(cursor, 40);
    const int32_t root = Root(cursor);
    EXPECT_TRUE(cursor.VerifyIndexPage(root, nullptr, 40));
    // Without statistics the expected total is not compared, so the wrong 41 passes there.
    EXPECT_EQ(cursor.VerifyIndexPage(root, nullptr, 41), noStatistics);
    {
      TPagePin page = cursor.GetPage(root);
      page->SetLowerKeyCount(1, page->GetLowerKeyCount(1) + 1);
    }
    // A count one too high fails, unless the index keeps none.
    EXPECT_EQ(cursor.VerifyIndexPage(root, nullptr, 40), noStatistics);
    EXPECT_EQ(cursor.VerifyIndexPage(root, nullptr, 41), noStatistics);
    {
      TPagePin page = cursor.GetPage(root);
      // The count is put right again so that only the key is wrong below: slot 2 gets the key of
      // code 5, lower than the first key of the whole index.
      page->SetLowerKeyCount(1, page->GetLowerKeyCount(1) - 1);
      page->UpdateKey(KeyFor(cursor, 5).data(), 2);
    }
    // A parent key that is not its child's first key.
    EXPECT_FALSE(cursor.VerifyIndexPage(root, nullptr, 40));
    // Only the root was altered and the leaf slot of code 400 is intact, yet VerifyKey refuses it
    // too.
    EXPECT_FALSE(cursor.VerifyKey(KeyFor(cursor, 400).data(), 40));
  }
}

TEST_F(BTreeSearchTest, KeysScanIntoABitmapAcrossLeaves) {
  TDataCursor& cursor = OpenNumbers();
  UseIndex(cursor, kWide);
  InsertTens(cursor, 30);
  struct TCase {
    int32_t EndCode;
    int32_t Last;
  };
  // The end key is included and need not exist: 40 is the starting key itself, 125 stops after
  // code 120 in record 12, and 999 runs to the end of the index. The scan starts at record 4, so
  // the expected count is the last record less three.
  for (const TCase& c : {TCase{40, 4}, TCase{125, 12}, TCase{300, 30}, TCase{999, 30}}) {
    TDataBitmap bitmap;
    TPagePin leaf = cursor.GetPage(LeafWalk(cursor)[3].Page);
    int32_t slot = 1;
    while (leaf->GetRecordNumber(slot) != 4) ++slot;
    bool restart = true;
    cursor.ScanKeysToBitmap(leaf, bitmap, restart, slot, KeyFor(cursor, c.EndCode).data());
    EXPECT_FALSE(restart);
    EXPECT_EQ(bitmap.TotalBitsSet(), c.Last - 3) << c.EndCode;
    for (int32_t record = 1; record <= 30; ++record)
      EXPECT_EQ(bitmap.BitCount() >= record && bitmap.BitSet(record), record >= 4 && record <= c.Last)
          << c.EndCode << " " << record;
  }
}

}  // namespace
}  // namespace qdb

/*
 * Takes an index through insertion, deletion and replacement of keys and checks the shape of the
 * tree as well as its contents. In the main fixture n is both the key and the record number, so
 * the records of a leaf walk read as the list of keys. VerifyIndexPage confirms the counts and
 * first keys after the changes, and the free-page chain shows where emptied pages went. Page pins
 * held in variables are released before the next insertion or deletion alters the tree.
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

class BTreeUpdateTest : public BTreeTest {
 protected:
  void SetUp() override {
    BTreeTest::SetUp();
    cursor_ = &OpenWideKeys("Largos");
    // Leaf slots must refer to existing records; the highest number the tests of this fixture
    // insert is 395.
    MakeRecords(*cursor_, 1000);
  }

  std::vector<uint8_t> KeyFor(int32_t n) { return WideKey(*cursor_, n); }
  void Insert(int32_t n) { cursor_->InsertKey(KeyFor(n).data(), n); }
  void Delete(int32_t n) { cursor_->DeleteKey(KeyFor(n).data()); }

  std::vector<int32_t> Records() {
    std::vector<int32_t> records;
    for (const auto& slot : LeafWalk(*cursor_)) records.push_back(slot.Record);
    return records;
  }
  bool Sound(int64_t count) { return cursor_->VerifyIndexPage(Root(*cursor_), nullptr, count); }

  TDataCursor* cursor_ = nullptr;
};

TEST_F(BTreeUpdateTest, TheFirstKeysGrowARootLeafIntoATwoLevelTree) {
  Insert(10);
  TPagePin root = cursor_->GetPage(Root(*cursor_));
  EXPECT_EQ(root->PageType(), kPageRootLeaf);
  EXPECT_EQ(root->NumberOfKeys(), 1);
  root.Release();
  for (int32_t n : {20, 30, 40, 50, 60}) Insert(n);
  EXPECT_EQ(cursor_->GetPage(Root(*cursor_))->PageType(), kPageRootLeaf);

  // The seventh key overflows: four stay, three move to the new right neighbour.
  const int32_t oldRoot = Root(*cursor_);
  Insert(70);
  root = cursor_->GetPage(Root(*cursor_));
  ASSERT_EQ(root->PageType(), kPageRoot);
  ASSERT_EQ(root->NumberOfKeys(), 2);
  EXPECT_EQ(root->GetLowerKeyCount(1), 4);
  EXPECT_EQ(root->GetLowerKeyCount(2), 3);
  // The old root keeps its page number and becomes the left leaf; the new root is another page.
  EXPECT_EQ(root->GetRecordNumber(1), oldRoot);
  TPagePin left = cursor_->GetPage(root->GetRecordNumber(1));
  TPagePin right = cursor_->GetPage(root->GetRecordNumber(2));
  EXPECT_EQ(left->PageType(), kPageLeaf);
  EXPECT_EQ(right->PageType(), kPageLeaf);
  EXPECT_EQ(left->RightNumber(), right->Number());
  EXPECT_EQ(right->LeftNumber(), left->Number());
  EXPECT_EQ(left->LeftNumber(), 0);
  EXPECT_EQ(right->RightNumber(), 0);
  // Keys 10 to 40 stay on the left, so the right leaf begins at 50 and the root's second slot
  // carries that key.
  EXPECT_EQ(std::vector<uint8_t>(root->GetKey(2), root->GetKey(2) + cursor_->KeySize()),
            KeyFor(50));
  root.Release();
  left.Release();
  right.Release();
  EXPECT_EQ(Records(), (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70}));
  EXPECT_TRUE(Sound(7));
}

TEST_F(BTreeUpdateTest, AKeyBelowAllBecomesTheFirstKeyOfTheLeftmostPath) {
  for (int32_t n = 100; n < 400; n += 5) Insert(n);
  const std::vector<int32_t> path = LeftmostPath(*cursor_);
  ASSERT_GE(path.size(), 3u);
  // Ascending insertion left the first leaf with the four keys of its split, so the new key finds
  // room and the path keeps its pages. Each page on it must still take the key into slot 1, since
  // a slot above the leaves carries the first key of its child.
  Insert(1);
  EXPECT_EQ(LeftmostPath(*cursor_), path);
  for (int32_t number : path) {
    TPagePin page = cursor_->GetPage(number);
    EXPECT_EQ(std::vector<uint8_t>(page->GetKey(1), page->GetKey(1) + cursor_->KeySize()),
              KeyFor(1))
        << "page " << number;
  }
  EXPECT_TRUE(Sound(61));
}

TEST_F(BTreeUpdateTest, DeletingEveryKeyFreesEveryPageForTheNextInsertions) {
  // 7 and 201 share no factor, so n * 7 % 201 takes each value from 1 to 200 once, out of order:
  // 7, 14, up to 196, then 2. The deletions do the same with 13, in another order.
  for (int32_t n = 1; n <= 200; ++n) Insert(n * 7 % 201);
  ASSERT_TRUE(Sound(200));
  const int32_t pages = PagesInFile(*cursor_);
  for (int32_t n = 1; n <= 200; ++n) {
    Delete(n * 13 % 201);
    if (n % 25 == 0) {
      // After the 200th deletion there is no root page left to verify, so that step passes without
      // the check.
      ASSERT_TRUE(n == 200 || Sound(200 - n)) << n;
    }
  }
  EXPECT_EQ(Root(*cursor_), 0);
  EXPECT_EQ(static_cast<int32_t>(FreeChain(*cursor_).size()), pages);
  EXPECT_FALSE(cursor_->SearchKey(KeyFor(7).data()));
  EXPECT_EQ(ErrorCodeOf([&] { Delete(7); }), QDB_INDEXCORRUPT);

  for (int32_t n = 1; n <= 200; ++n) Insert(n);
  EXPECT_EQ(PagesInFile(*cursor_), pages) << "the freed pages come back before the file grows";
  EXPECT_TRUE(Sound(200));
}

TEST_F(BTreeUpdateTest, ALeafLosingItsLastKeyLeavesItsLevel) {
  for (int32_t n = 1; n <= 40; ++n) Insert(n);
  auto leaves = LeafWalk(*cursor_);
  // A leaf with neighbours on both sides.
  const int32_t middle = leaves[leaves.size() / 2].Page;
  std::vector<int32_t> inMiddle;
  for (const auto& slot : leaves)
    if (slot.Page == middle) inMiddle.push_back(slot.Record);
  TPagePin page = cursor_->GetPage(middle);
  const int32_t leftNumber = page->LeftNumber();
  const int32_t rightNumber = page->RightNumber();
  page.Release();
  ASSERT_NE(leftNumber, 0);
  ASSERT_NE(rightNumber, 0);
  // The first key is kept for last: while it stays, the key the parent holds for this leaf remains
  // right, and the leaf is down to one key before the step that empties it.
  for (size_t i = 1; i < inMiddle.size(); ++i) Delete(inMiddle[i]);
  EXPECT_EQ(cursor_->GetPage(middle)->NumberOfKeys(), 1) << "leaves keeping keys never merge";
  Delete(inMiddle[0]);
  EXPECT_EQ(cursor_->GetPage(leftNumber)->RightNumber(), rightNumber);
  EXPECT_EQ(cursor_->GetPage(rightNumber)->LeftNumber(), leftNumber);
  EXPECT_EQ(FreeChain(*cursor_).front(), middle);
  for (const auto& slot : LeafWalk(*cursor_)) EXPECT_NE(slot.Page, middle);
  EXPECT_TRUE(Sound(40 - static_cast<int64_t>(inMiddle.size())));
}

TEST_F(BTreeUpdateTest, ReplacingAMissingKeyChangesNothing) {
  for (int32_t n = 1; n <= 30; ++n) Insert(2 * n);
  const auto before = LeafWalk(*cursor_);
  const int32_t root = Root(*cursor_);
  const int32_t head = cursor_->NextFreePageNumber();
  // Only even keys exist, so 3 is missing. The error must leave no trace of key 5, which the
  // comparisons below confirm through the leaf keys, the root and the head of the free chain.
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->ChangeKey(KeyFor(3).data(), KeyFor(5).data(), 5); }),
            QDB_INDEXCORRUPT);
  const auto after = LeafWalk(*cursor_);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].Key, before[i].Key);
  EXPECT_EQ(Root(*cursor_), root);
  EXPECT_EQ(cursor_->NextFreePageNumber(), head);
  EXPECT_TRUE(Sound(30));

  cursor_->ChangeKey(KeyFor(4).data(), KeyFor(99).data(), 99);
  EXPECT_FALSE(cursor_->SearchKey(KeyFor(4).data()));
  EXPECT_TRUE(cursor_->VerifyKey(KeyFor(99).data(), 99));
  EXPECT_TRUE(Sound(30));
}

// Keys at a third of the page: two keys to a page, so a root or internal page underflows only
// when it has no slot left.
class BTreeLimitKeysTest : public BTreeTest {};

TEST_F(BTreeLimitKeysTest, ARootLeftWithOneSlotGivesWayToItsChild) {
  TNewTableSettings settings;
  settings.IndexPageSize = 1024;
  TDataCursor& cursor = OpenTable("Limite", {Field("Texto", kTypeString, 0, 335)}, {},
                                  {{.Name = "Limite", .Fields = {1}, .Unique = true}}, settings);
  UseIndex(cursor, 1);
  MakeRecords(cursor, 64);
  // Adding 100 gives each text three digits, so text order follows n: 1 becomes 101 and 40 becomes
  // 140.
  auto key = [&](int32_t n) {
    std::vector<uint8_t> record = Record(cursor, n);
    std::string text = std::to_string(100 + n);
    PutText(cursor, record, 1, text);
    return KeyOf(cursor, record);
  };
  ASSERT_EQ(cursor.KeySize(), 337);
  for (int32_t n = 1; n <= 40; ++n) cursor.InsertKey(key(n).data(), n);
  ASSERT_TRUE(cursor.VerifyIndexPage(Root(cursor), nullptr, 40));
  // Deleting from the left end empties page after page; each time the root comes down to one
  // slot it gives way, and no page below is ever left without a sibling.
  for (int32_t n = 1; n <= 40; ++n) {
    cursor.DeleteKey(key(n).data());
    if (n == 40) break;
    TPagePin root = cursor.GetPage(Root(cursor));
    ASSERT_TRUE(IsLeafPageType(root->PageType()) || root->NumberOfKeys() >= 2) << n;
    root.Release();
    ASSERT_TRUE(cursor.VerifyIndexPage(Root(cursor), nullptr, 40 - n)) << n;
  }
  EXPECT_EQ(Root(cursor), 0);
  // Every page the index took must be back on the chain, the roots that gave way included.
  EXPECT_EQ(static_cast<int32_t>(FreeChain(cursor).size()), PagesInFile(cursor));
}

}  // namespace
}  // namespace qdb

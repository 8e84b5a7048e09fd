/*
 * Checks that a bookmark names a record and not a position, using small in-memory tables. One test
 * changes the table through a second dataset and refreshes the first; the others cover comparing,
 * deleting and the cases where no bookmark exists.
 */
#include <gtest/gtest.h>

#include "tests/platform/data/dataset_fixture.h"

namespace {

TEST(DataSetBookmarks, BookmarkSurvivesRefreshAfterAnotherWriterChangedTheTable) {
  auto table = PeopleTable();
  AddPeople(table, FivePeople());
  TMemoryDataSet ds(nullptr, table);
  ds.Open();
  ds.MoveBy(3);  // Davi
  const TBookmark davi = ds.GetBookmark();
  ASSERT_FALSE(davi.empty());

  TMemoryDataSet other(nullptr, table);
  other.Open();
  other.InsertRecord({10, "Antes"});  // before Ana: every row moves one place down
  other.MoveBy(2);
  other.Delete();  // Bruno goes

  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Davi") << "refresh keeps the current record";
  ds.First();
  EXPECT_TRUE(ds.BookmarkValid(davi));
  ds.GotoBookmark(davi);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Davi");
  // The table now reads Antes, Ana, Carla, Davi, Élida: one row added in front and one removed
  // before Davi leave him fourth of five.
  EXPECT_EQ(ds.RecNo(), 4);
  EXPECT_EQ(ds.RecordCount(), 5);
}

TEST(DataSetBookmarks, DeletedRecordsBookmarkIsNoLongerValid) {
  auto table = PeopleTable();
  AddPeople(table, FivePeople());
  TMemoryDataSet ds(nullptr, table);
  ds.Open();
  const TBookmark ana = ds.GetBookmark();
  ds.Next();
  const TBookmark bruno = ds.GetBookmark();
  EXPECT_EQ(ds.CompareBookmarks(ana, bruno), -1);
  EXPECT_EQ(ds.CompareBookmarks(bruno, ana), 1);
  EXPECT_EQ(ds.CompareBookmarks(ana, ana), 0);
  // An empty bookmark sorts after a real one, whichever side it is on.
  EXPECT_EQ(ds.CompareBookmarks({}, ana), 1);
  EXPECT_EQ(ds.CompareBookmarks(ana, {}), -1);
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(bruno));
  EXPECT_TRUE(ds.BookmarkValid(ana));
}

TEST(DataSetBookmarks, NoBookmarkForANewRecordOrAnEmptySet) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  ds.Open();
  EXPECT_TRUE(ds.GetBookmark().empty());
  // A record being inserted is not stored yet, so it has nothing to return to.
  ds.Append();
  EXPECT_TRUE(ds.GetBookmark().empty());
}

}  // namespace

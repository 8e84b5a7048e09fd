// Database-bound datasets borrow a database from their session for as long as a use flag is set.
#include "components/qdb_db_dataset.h"

#include <gtest/gtest.h>

#include "components/qdb_database.h"
#include "engine/cursor/data_cursor.h"
#include "platform/rtl/exceptions.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// The record work stays empty and the cursor is never opened: these tests watch only the
// borrowing.
class TBorrowingDataSet : public TQDBDBDataSet {
 public:
  using TQDBDBDataSet::TQDBDBDataSet;
  // Closing here, while this class's overrides still exist, matters: once the base destructor
  // runs, a virtual call no longer reaches InternalClose or IsCursorOpen below.
  ~TBorrowingDataSet() override { Close(); }
  bool GetFieldData(TField*, void*) override { return false; }
  void SetFieldData(TField*, const void*) override {}

 protected:
  // The handle is dereferenced, so a database must already be borrowed when the cursor is made.
  TDataCursor* CreateHandle() override { return TDataCursor::Create(*DBHandle()); }
  // open_ stands in for the state of a real cursor: opening and closing just flip it, and
  // IsCursorOpen reports it.
  void InternalOpen() override { open_ = true; }
  void InternalClose() override { open_ = false; }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {}
  TRecordBuffer AllocRecordBuffer() override { return nullptr; }
  void FreeRecordBuffer(TRecordBuffer&) override {}
  // Answering grEOF to each request makes the dataset look empty, so the null record buffers are
  // never filled.
  TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return grEOF; }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalSetToRecord(TRecordBuffer) override {}
  void InternalGotoBookmark(const uint8_t*) override {}
  void GetBookmarkData(TRecordBuffer, uint8_t*) override {}
  void SetBookmarkData(TRecordBuffer, const uint8_t*) override {}
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer) override { return bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalAddRecord(TRecordBuffer, bool) override {}
  void InternalDelete() override {}

 private:
  bool open_ = false;
};

class DataSetTest : public ComponentsTest {
 protected:
  DataSetTest() {
    // With connections not kept, a temporary database leaves the session when its last borrower
    // does, which the FindDatabase checks below rely on.
    DefaultSession().SetKeepConnections(false);
    for (TBorrowingDataSet* dataset : {&first_, &second_}) {
      dataset->SetSessionName("Default");
      dataset->SetDatabaseName(folder_.Path());
    }
  }
  // As members of the derived fixture these are destroyed before the base fixture's own members,
  // such as folder_.
  TBorrowingDataSet first_, second_;
};

TEST_F(DataSetTest, TwoDataSetsBorrowOneTemporaryDatabaseClosedWithTheLast) {
  // Setting the flag by hand borrows the database without opening first_, while second_ borrows by
  // the normal Open. Both paths count, giving a UseCount of 2.
  first_.SetDBFlag(TQDBDBDataSet::kCursorOpenFlag, true);
  second_.Open();
  ASSERT_NE(first_.Database(), nullptr);
  EXPECT_EQ(first_.Database(), second_.Database());
  EXPECT_TRUE(first_.Database()->Temporary());
  EXPECT_EQ(first_.Database()->UseCount(), 2);
  EXPECT_NE(first_.DBHandle(), nullptr);
  // Dropping its one flag makes first_ forget the database, but the session still finds it because
  // second_ keeps the count at 1.
  first_.SetDBFlag(TQDBDBDataSet::kCursorOpenFlag, false);
  EXPECT_EQ(first_.Database(), nullptr);
  EXPECT_NE(DefaultSession().FindDatabase(folder_.Path()), nullptr);
  second_.Close();
  EXPECT_EQ(second_.Database(), nullptr);
  EXPECT_EQ(DefaultSession().FindDatabase(folder_.Path()), nullptr);
}

TEST_F(DataSetTest, TheProviderFlagAloneKeepsTheDatabase) {
  first_.Open();
  // SetDBFlag returns whether the flag was set before the call: false the first time, true when
  // repeated, and true again when it is cleared below.
  EXPECT_FALSE(first_.SetDBFlag(TQDBDBDataSet::kProviderFlag, true));
  EXPECT_TRUE(first_.SetDBFlag(TQDBDBDataSet::kProviderFlag, true));
  // Close gives up the cursor's claim only. The provider flag is still set, so the database stays
  // borrowed and connected until that flag goes too.
  first_.Close();
  ASSERT_NE(first_.Database(), nullptr);
  EXPECT_TRUE(first_.Database()->Connected());
  EXPECT_TRUE(first_.SetDBFlag(TQDBDBDataSet::kProviderFlag, false));
  EXPECT_EQ(first_.Database(), nullptr);
  EXPECT_FALSE(first_.DBFlag(16));
  EXPECT_FALSE(first_.SetDBFlag(16, true));
}

TEST_F(DataSetTest, NamesTakeEitherDelimiterAndStayWhileBorrowed) {
  TBorrowingDataSet dataset;
  dataset.SetDatabaseName("C:\\dados\\escola");
  EXPECT_EQ(dataset.DatabaseName(), "C:/dados/escola");
  // The flag borrows the database without opening the dataset, so the refusal below depends on the
  // borrowing and not on Active().
  first_.SetDBFlag(TQDBDBDataSet::kProviderFlag, true);
  try {
    first_.SetDatabaseName("Other");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an open database");
  }
  EXPECT_EQ(first_.DBSession(), &DefaultSession());
  first_.SetDBFlag(TQDBDBDataSet::kProviderFlag, false);
}

TEST_F(DataSetTest, ClosingTheDatabaseClosesItsDataSets) {
  first_.Open();
  // Keep the pointer now, because first_.Database() is null once the database closes. The last
  // check compares it with what the session still lists: an explicit Close leaves the database
  // object in the session.
  TQDBDatabase* database = first_.Database();
  ASSERT_NE(database, nullptr);
  database->Close();
  EXPECT_FALSE(first_.Active());
  EXPECT_EQ(first_.Database(), nullptr);
  EXPECT_EQ(DefaultSession().FindDatabase(folder_.Path()), database);
}

// A dataset whose cursor is a table of the borrowed database, destroyed while open.
class TOpenTable : public TQDBDBDataSet {
 public:
  using TQDBDBDataSet::TQDBDBDataSet;

 protected:
  TDataCursor* CreateHandle() override {
    TDataCursor* cursor = TDataCursor::Create(*DBHandle());
    cursor->SetTableName("Leitores");
    cursor->OpenCursor();
    return cursor;
  }
};

TEST_F(DataSetTest, ADataSetDestroyedOpenClosesItsCursorBeforeGivingTheDatabaseBack) {
  {
    // The table is made through a separate database in its own scope, so that maker is gone before
    // the session's database opens the same folder.
    TQDBDatabase maker;
    maker.SetDatabaseName("Maker");
    maker.SetDirectory(folder_.Path());
    maker.Open();
    CreateTable(maker, "Leitores");
  }
  {
    // This class has no closing destructor, so leaving the scope makes the base destructor close
    // the cursor and then give up the database. The final lookup finds nothing only if that
    // borrowing was released.
    TOpenTable table;
    table.SetSessionName("Default");
    table.SetDatabaseName(folder_.Path());
    table.Open();
    EXPECT_TRUE(table.Handle()->IsOpen());
  }
  EXPECT_EQ(DefaultSession().FindDatabase(folder_.Path()), nullptr);
}

}  // namespace
}  // namespace qdb

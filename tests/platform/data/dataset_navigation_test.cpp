/*
 * Drives a TMemoryDataSet over zero, one and five rows and compares its position with an expected
 * one after a move. At() gathers Bof, Eof, RecNo and the NAME value into a Position, and
 * ExpectAt() checks the four parts separately, so a failure shows which one is off. The last test
 * watches events instead: an EventLog attached before Open is drained with Take() before the move
 * under test, which leaves just that move's events to compare.
 */
#include <gtest/gtest.h>

#include "tests/platform/data/dataset_fixture.h"

namespace {

struct Position {
  bool bof, eof;
  int recno;
  std::string name;
};

Position At(TDataSet& ds) {
  // RecNo counts from 1 and is 0 on an empty set, where no record exists to read NAME from, hence
  // the empty text.
  return {ds.Bof(), ds.Eof(), ds.RecNo(), ds.IsEmpty() ? "" : ds.FieldByName("NAME")->AsString()};
}

void ExpectAt(TDataSet& ds, Position expected) {
  const Position actual = At(ds);
  EXPECT_EQ(actual.bof, expected.bof);
  EXPECT_EQ(actual.eof, expected.eof);
  EXPECT_EQ(actual.recno, expected.recno);
  EXPECT_EQ(actual.name, expected.name);
}

TEST(DataSetNavigation, EmptySetIsAtBothEndsWhateverTheMove) {
  TMemoryDataSet ds(nullptr, PeopleTable());
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  ExpectAt(ds, {true, true, 0, ""});
  for (auto move : {&TDataSet::Next, &TDataSet::Prior, &TDataSet::First, &TDataSet::Last}) {
    (ds.*move)();
    ExpectAt(ds, {true, true, 0, ""});
  }
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.MoveBy(3), 0);
}

TEST(DataSetNavigation, OneRowSetStopsOnItsRow) {
  auto table = PeopleTable();
  AddPeople(table, {{1, "Ana", "Recife", 1}});
  TMemoryDataSet ds(nullptr, table);
  ds.Open();
  ExpectAt(ds, {true, false, 1, "Ana"});
  // With no second row to go to, Next raises Eof and leaves the cursor on row 1, so Ana stays
  // readable.
  ds.Next();
  ExpectAt(ds, {false, true, 1, "Ana"});
  ds.Prior();
  ExpectAt(ds, {true, false, 1, "Ana"});
  ds.Last();
  ExpectAt(ds, {false, true, 1, "Ana"});
  EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(DataSetNavigation, ManyRowsWalkForwardAndBackWithAnySizeOfWindow) {
  auto table = PeopleTable();
  AddPeople(table, FivePeople());
  // A window of one buffer, one smaller than the set and one larger: the moves must not depend
  // on how many records the controls keep.
  for (int window : {1, 3, 8}) {
    SCOPED_TRACE(window);
    TMemoryDataSet ds(nullptr, table);
    TDataSource source;
    source.SetDataSet(&ds);
    struct Grid : TDataLink {
    } grid;
    // The window is set through the link before Open, so the dataset opens with that many records
    // asked for.
    grid.SetBufferCount(window);
    grid.SetDataSource(&source);
    ds.Open();
    EXPECT_EQ(Column(ds, "NAME"),
              (std::vector<std::string>{"Ana", "Bruno", "Carla", "Davi", "Élida"}));
    ExpectAt(ds, {false, true, 5, "Élida"});
    std::vector<std::string> backwards;
    ds.Last();
    // Bof turns true when Prior fails to leave row 1, not on reaching it. Ana is therefore pushed
    // before the loop ends, giving five names.
    while (!ds.Bof()) {
      backwards.push_back(ds.FieldByName("NAME")->AsString());
      ds.Prior();
    }
    EXPECT_EQ(backwards, (std::vector<std::string>{"Élida", "Davi", "Carla", "Bruno", "Ana"}));
    ExpectAt(ds, {true, false, 1, "Ana"});
    EXPECT_EQ(ds.MoveBy(3), 3);
    ExpectAt(ds, {false, false, 4, "Davi"});
    // MoveBy returns the rows really moved: from row 4 a request for 10 covers 1 and sets Eof.
    EXPECT_EQ(ds.MoveBy(10), 1);
    ExpectAt(ds, {false, true, 5, "Élida"});
    // A backward move reports its distance without a sign: 5 to 3 gives 2.
    EXPECT_EQ(ds.MoveBy(-2), 2);
    ExpectAt(ds, {false, false, 3, "Carla"});
    ds.SetRecNo(2);
    ExpectAt(ds, {false, false, 2, "Bruno"});
    EXPECT_EQ(ds.RecordCount(), 5);
  }
}

TEST(DataSetNavigation, ScrollEventsFireOncePerMoveAndNotAtTheEnd) {
  auto table = PeopleTable();
  AddPeople(table, FivePeople());
  EventLog log;  // outlives the dataset, which reports its close
  TMemoryDataSet ds(nullptr, table);
  log.Attach(ds);
  ds.Open();
  // Drops the events of Open, which would otherwise precede those of MoveBy.
  log.Take();
  ds.MoveBy(2);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
  ds.Last();
  log.Take();
  ds.Next();  // already at the end
  EXPECT_TRUE(log.Take().empty());
}

}  // namespace

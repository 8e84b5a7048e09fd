/*
 * Checks searching a dataset by key values: Locate moves to the matching record, while Lookup
 * returns values from it and stays put. The tests cover one or several key fields, the matching
 * options, the scroll events and unknown field names. The last one uses whole numbers too large
 * for a double, in filters, in searches and in conversion from currency.
 */
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

class DataSetLocate : public PeopleTest {
 protected:
  void SetUp() override {
    ds->Open();
    // Attached after the open, so the log does not hold the opening events.
    log.Attach(*ds);
  }
};

TEST_F(DataSetLocate, FindsByOneOrSeveralFieldsWithTheOptions) {
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    bool found;
    const char* name;  // where the dataset stands afterwards
  };
  // The cases run in order on one dataset that is never moved back to the start. A failed search
  // leaves it where the previous case put it: the search for 51 still stands on Élida, found by
  // the case before.
  const Case cases[] = {
      {"ID", 3, {}, true, "Carla"},
      {"CITY;AMOUNT", VarArrayOf({"Natal", 50}), {}, true, "Élida"},
      {"CITY;AMOUNT", VarArrayOf({"Natal", 51}), {}, false, "Élida"},
      {"NAME", "carla", {}, false, "Élida"},
      {"NAME", "carla", {loCaseInsensitive}, true, "Carla"},
      {"NAME", "ÉLIDA", {loCaseInsensitive}, true, "Élida"},
      {"NAME", "Da", {}, false, "Élida"},
      {"NAME", "Da", {loPartialKey}, true, "Davi"},
      {"CITY;NAME", VarArrayOf({"recife", "c"}), {loPartialKey, loCaseInsensitive}, true, "Carla"},
      {"AMOUNT", "40.25", {}, true, "Davi"},  // text read as the field's type
      {"CITY", Variant::Null(), {}, false, "Davi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(ds->Locate(c.fields, c.values, c.options), c.found);
    EXPECT_EQ(Name(), c.name);
  }
}

TEST_F(DataSetLocate, ScrollEventsOnlyWhenFound) {
  log.Take();
  EXPECT_FALSE(ds->Locate("ID", 42, {}));
  // BeforeScroll fires before the outcome is known, so a search that fails still raises it,
  // without the matching AfterScroll.
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"BeforeScroll"}));
  EXPECT_TRUE(ds->Locate("ID", 2, {}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
}

TEST_F(DataSetLocate, LookupReadsAnotherRecordWithoutMoving) {
  ds->MoveBy(1);
  EXPECT_EQ(ds->Lookup("ID", 4, "NAME").AsString(), "Davi");
  // One result field gives a plain value, several give an array in the order asked for, and no
  // match gives null.
  const Variant both = ds->Lookup("NAME", "Carla", "CITY;AMOUNT");
  ASSERT_EQ(both.ArrayLength(), 2u);
  EXPECT_EQ(both[0].AsString(), "Recife");
  EXPECT_EQ(both[1].AsDouble(), 30);
  EXPECT_TRUE(ds->Lookup("ID", 99, "NAME").IsNull());
  EXPECT_EQ(Name(), "Bruno");
  // Stepping on to Carla shows that the move starts from Bruno and not from a record the lookups
  // read.
  ds->Next();
  EXPECT_EQ(Name(), "Carla") << "the cursor came back to the visible record";
}

TEST_F(DataSetLocate, UnknownOrMissingFieldsRaise) {
  EXPECT_THROW(ds->Locate("NOPE", 1, {}), EDatabaseError);
  EXPECT_THROW(ds->Locate("", 1, {}), EDatabaseError);
}

// Whole numbers beyond 2^53, which a double cannot tell apart from their neighbours.
TEST(WholeNumberKeys, FiltersAndLocateCompareThemExactly) {
  auto table = std::make_shared<MemoryTable>(
      std::vector<MemoryColumn>{{"CODE", ftLargeint}, {"NAME", ftString, 10}});
  TMemoryDataSet ds(nullptr, table);
  ds.Open();
  // The first value is 2^53. As a double, the next one, 2^53 + 1, would round to the same number,
  // and the filters below would find two records or the wrong one.
  ds.AppendRecord({9007199254740992LL, "even"});
  ds.AppendRecord({9007199254740993LL, "odd"});
  ds.AppendRecord({9223372036854775807LL, "top"});

  for (const char* filter : {"CODE = '9007199254740993'", "CODE = 9007199254740993",
                             "CODE > '9007199254740992' and CODE < 9223372036854775807"}) {
    SCOPED_TRACE(filter);
    ds.SetFilterText(filter);
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "odd");
    ds.SetFiltered(false);
  }
  ds.First();
  EXPECT_TRUE(ds.Locate("CODE", "9007199254740993", {}));
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "odd");
  ds.First();
  EXPECT_TRUE(ds.Locate("CODE", Variant(9007199254740993LL), {}));
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "odd");
  // One less than the largest value stored. Both round to 2^63 as doubles, so an inexact
  // comparison would report a match.
  EXPECT_FALSE(ds.Locate("CODE", "9223372036854775806", {}));
  EXPECT_FALSE(ds.Locate("CODE", "1.5", {})) << "a fraction still reads as a number";

  // A currency value becomes the nearest whole number, halves to even, at any size.
  TField* code = ds.FieldByName("CODE");
  ds.First();
  ds.Edit();
  // The image is the amount times 10,000. 25000 is 2.5 and goes to the even 2; 35000 is 3.5 and
  // goes to 4; -25001 is just past -2.5 and goes to -3. The first large image ends in .4999 and
  // rounds down, the second in exactly .5 and rounds to the even 922337203685478.
  struct Case {
    int64_t image;
    int64_t whole;
  } cases[] = {
      {9223372036854774999LL, 922337203685477LL},
      {9223372036854775000LL, 922337203685478LL},
      {-9223372036854774999LL, -922337203685477LL},
      {25000, 2},
      {35000, 4},
      {-25001, -3},
  };
  for (const Case& c : cases) {
    code->SetAsCurrency(Currency::FromImage(c.image));
    EXPECT_EQ(code->AsLargeInt(), c.whole) << c.image;
  }
  // The values were assigned in one open edit just to read them back, and none is to be stored.
  ds.Cancel();
}

}  // namespace

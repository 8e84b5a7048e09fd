#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

class DataSetLocate : public PeopleTest {
 protected:
  void SetUp() override {
    ds->Open();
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
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"BeforeScroll"}));
  EXPECT_TRUE(ds->Locate("ID", 2, {}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
}

TEST_F(DataSetLocate, LookupReadsAnotherRecordWithoutMoving) {
  ds->MoveBy(1);
  EXPECT_EQ(ds->Lookup("ID", 4, "NAME").AsString(), "Davi");
  const Variant both = ds->Lookup("NAME", "Carla", "CITY;AMOUNT");
  ASSERT_EQ(both.ArrayLength(), 2u);
  EXPECT_EQ(both[0].AsString(), "Recife");
  EXPECT_EQ(both[1].AsDouble(), 30);
  EXPECT_TRUE(ds->Lookup("ID", 99, "NAME").IsNull());
  EXPECT_EQ(Name(), "Bruno");
  ds->Next();
  EXPECT_EQ(Name(), "Carla") << "the cursor came back to the visible record";
}

TEST_F(DataSetLocate, UnknownOrMissingFieldsRaise) {
  EXPECT_THROW(ds->Locate("NOPE", 1, {}), EDatabaseError);
  EXPECT_THROW(ds->Locate("", 1, {}), EDatabaseError);
}

}  // namespace

/*
 * Checks fields whose values are not stored in the table: two computed by an OnCalcFields handler
 * and one looked up in a second dataset. The fixture builds persistent fields before the dataset
 * opens, and the handler then fills LABEL and TWICE from the stored columns of the record being
 * calculated. The tests read the results while walking, editing, filtering and locating.
 */
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "platform/data/fields_numeric.h"
#include "platform/data/fields_string.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

// The dataset's data fields made persistent from its definitions, plus two calculated fields.
class CalculatedFields : public ::testing::Test {
 protected:
  void SetUp() override {
    table = PeopleTable();
    AddPeople(table, FivePeople());
    ds = std::make_unique<TMemoryDataSet>(&form, table);
    ds->FieldDefs().Update();  // reads the columns without opening
    ASSERT_EQ(ds->FieldDefs().Count(), 6);
    // A dataset that has persistent fields creates no default ones on opening, so the stored
    // columns need fields of their own here beside the calculated ones.
    for (int i = 0; i < ds->FieldDefs().Count(); ++i) ds->FieldDefs().Items(i)->CreateField(&form);
    label = new TStringField(&form);
    label->SetFieldName("LABEL");
    label->SetSize(40);
    label->SetFieldKind(fkCalculated);
    label->SetDataSet(ds.get());
    twice = new TFloatField(&form);
    twice->SetFieldName("TWICE");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(ds.get());
    ds->OnCalcFields = [this](TDataSet* d) {
      ++calculations;
      // The handler runs in a state of its own, in which the calculated fields can be assigned
      // although the dataset is not being edited.
      EXPECT_EQ(d->State(), dsCalcFields);
      label->SetAsString(d->FieldByName("NAME")->AsString() + " (" +
                         d->FieldByName("CITY")->AsString() + ")");
      // With no amount, TWICE is left unassigned.
      if (!d->FieldByName("AMOUNT")->IsNull())
        twice->SetAsFloat(d->FieldByName("AMOUNT")->AsFloat() * 2);
    };
  }

  TComponent form;  // owns the persistent fields, as a form would
  std::shared_ptr<MemoryTable> table;
  // Declared after the form and the table, so it is destroyed first, while the fields it refers to
  // still exist.
  std::unique_ptr<TMemoryDataSet> ds;
  TStringField* label = nullptr;
  TFloatField* twice = nullptr;
  int calculations = 0;
};

TEST_F(CalculatedFields, EachFetchedRecordIsCalculated) {
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  // Six fields made from the definitions plus LABEL and TWICE.
  EXPECT_EQ(ds->FieldCount(), 8);
  // A calculated field matches no column of the table, so it has no positive column number.
  EXPECT_LE(label->FieldNo(), 0);
  EXPECT_EQ(label->AsString(), "Ana (Recife)");
  EXPECT_EQ(twice->AsFloat(), 21);
  ds->Last();
  EXPECT_EQ(label->AsString(), "Élida (Natal)");
  EXPECT_EQ(Column(*ds, "TWICE"), (std::vector<std::string>{"21", "40", "60", "80.5", "100"}));
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 8) << "persistent fields stay after closing";
}

TEST_F(CalculatedFields, EditingRecalculatesAsValuesChange) {
  ds->Open();
  ds->Edit();
  ds->FieldByName("AMOUNT")->SetAsFloat(7);
  EXPECT_EQ(twice->AsFloat(), 14) << "AutoCalcFields recalculates while editing";
  // With recalculation off, the change to 8 leaves TWICE at 14, the double of 7; only the read
  // after the post brings it to 16.
  ds->SetAutoCalcFields(false);
  ds->FieldByName("AMOUNT")->SetAsFloat(8);
  EXPECT_EQ(twice->AsFloat(), 14);
  ds->Post();
  EXPECT_EQ(twice->AsFloat(), 16) << "the posted record is read and calculated again";
}

TEST_F(CalculatedFields, CalculatedValuesCanBeFilteredAndLocated) {
  ds->Open();
  // The doubled amounts are 21, 40, 60, 80.5 and 100, so the last three records pass. The values
  // must be calculated before each record is tested.
  ds->SetFilterText("TWICE > 50");
  ds->SetFiltered(true);
  EXPECT_EQ(Column(*ds, "NAME"), (std::vector<std::string>{"Carla", "Davi", "Élida"}));
  ds->SetFiltered(false);
  EXPECT_TRUE(ds->Locate("LABEL", "Davi (Olinda)", {}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
}

TEST_F(CalculatedFields, LookupFieldsShowTheValueOfAnotherDataset) {
  auto cities = std::make_shared<MemoryTable>(
      std::vector<MemoryColumn>{{"CITY", ftString, 20}, {"STATE", ftString, 2}});
  TMemoryDataSet states(nullptr, cities);
  states.Open();
  states.AppendRecord({"Recife", "PE"});
  states.AppendRecord({"Olinda", "PE"});
  states.AppendRecord({"Natal", "RN"});
  states.First();
  auto* state = new TStringField(&form);
  state->SetFieldName("STATE");
  state->SetSize(2);
  state->SetFieldKind(fkLookup);
  state->SetLookupDataSet(&states);
  // KeyFields names the column in this dataset and LookupKeyFields its match in the other one:
  // Ana's city Recife finds the row that holds PE.
  state->SetKeyFields("CITY");
  state->SetLookupKeyFields("CITY");
  state->SetLookupResultField("STATE");
  state->SetDataSet(ds.get());
  ds->Open();
  EXPECT_EQ(Column(*ds, "STATE"), (std::vector<std::string>{"PE", "RN", "PE", "PE", "RN"}));
  EXPECT_EQ(states.FieldByName("CITY")->AsString(), "Recife") << "lookups leave the source alone";
}

TEST_F(CalculatedFields, IncompleteLookupIsRefusedAtOpen) {
  // The field has no lookup dataset, keys or result field. Setting it up so is accepted; the check
  // comes with the open.
  auto* broken = new TStringField(&form);
  broken->SetFieldName("BROKEN");
  broken->SetFieldKind(fkLookup);
  broken->SetDataSet(ds.get());
  EXPECT_THROW(ds->Open(), EDatabaseError);
}

}  // namespace

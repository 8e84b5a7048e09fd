/*
 * Checks which events a dataset fires and which states it passes through while it is opened,
 * edited, posted, cancelled, deleted from and misused. Two records are kept side by side: the log
 * receives the dataset's own events, while a TDataSource linked to it appends the new state to
 * `states` on a state change. Both are wired up in SetUp before the dataset is opened, so the
 * opening is recorded too. Tests call log.Take() or states.clear() to discard what the preparation
 * produced.
 */
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "platform/data/fields_string.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

using Events = std::vector<std::string>;

class DataSetStates : public PeopleTest {
 protected:
  void SetUp() override {
    source.SetDataSet(ds.get());
    source.OnStateChange = [this](TDataSource* s) { states.push_back(s->State()); };
    log.Attach(*ds);
  }

  // The source reports to `states` as it lets go of the dataset.
  std::vector<TDataSetState> states;
  TDataSource source;
};

TEST_F(DataSetStates, OpenAndCloseFireTheirEventsAroundTheStateChange) {
  ds->Open();
  // Opening lands on a first record, so AfterScroll is reported, but with no BeforeScroll because
  // there was no record to leave.
  EXPECT_EQ(log.Take(), (Events{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->Close();
  EXPECT_EQ(log.Take(), (Events{"BeforeClose", "AfterClose"}));
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsInactive}));
  EXPECT_EQ(ds->FieldCount(), 0) << "fields made from definitions go with the close";
}

TEST_F(DataSetStates, EditPostAndCancelRunInOrder) {
  ds->Open();
  log.Take();
  ds->Edit();
  EXPECT_EQ(ds->State(), dsEdit);
  ds->FieldByName("NAME")->SetAsString("Ana Maria");
  ds->Post();
  ds->Edit();
  ds->Cancel();
  EXPECT_EQ(log.Take(), (Events{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeEdit",
                                "AfterEdit", "BeforeCancel", "AfterCancel"}));
  EXPECT_EQ(states, (std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsEdit, dsBrowse}));
}

TEST_F(DataSetStates, InsertAppendAndDeleteRunInOrder) {
  ds->Open();
  log.Take();
  ds->Insert();
  // OnNewRecord comes after the old record is left and before AfterInsert, while the new record is
  // being set up.
  EXPECT_EQ(log.Take(),
            (Events{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
  log.Take();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(6);
  ds->Post();
  // Append gives the same five events as Insert, and Post adds its own pair without a scroll.
  EXPECT_EQ(log.Take(), (Events{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                "AfterScroll", "BeforePost", "AfterPost"}));
  ds->Delete();
  EXPECT_EQ(log.Take(), (Events{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
}

TEST_F(DataSetStates, LeavingAnEditByMovingPostsAModifiedRecordAndCancelsAnUntouchedOne) {
  ds->Open();
  ds->Edit();
  // Writing a field marks the record as modified, which makes the coming Next post it instead of
  // cancelling.
  ds->FieldByName("CITY")->SetAsString("Caruaru");
  ds->Next();  // posts
  EXPECT_EQ(ds->State(), dsBrowse);
  ds->First();
  EXPECT_EQ(ds->FieldByName("CITY")->AsString(), "Caruaru");
  log.Take();
  ds->Edit();
  ds->Next();  // nothing changed: cancelled
  EXPECT_EQ(log.Take(), (Events{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel",
                                "BeforeScroll", "AfterScroll"}));
}

TEST_F(DataSetStates, TemporaryStatesSendNoEvents) {
  ds->Open();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Nova");
  // Forgets the changes made by Open and Edit, so anything found in `states` afterwards comes from
  // reading OldValue.
  states.clear();
  EXPECT_EQ(ds->FieldByName("NAME")->OldValue().AsString(), "Ana");  // read under dsOldValue
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_TRUE(states.empty());
}

TEST_F(DataSetStates, MisuseRaisesTheFrameworksErrors) {
  // The component's name becomes the prefix of the messages compared below.
  ds->SetName("People");
  EXPECT_THROW(ds->Next(), EDatabaseError);
  ds->Open();
  try {
    ds->FieldByName("NAME")->SetAsString("x");
    // Reached when nothing was thrown; it ends the test there as failed.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "People: Dataset is not in edit or insert mode");
  }
  try {
    ds->FieldByName("NOPE");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "People: Field 'NOPE' not found");
  }
  EXPECT_THROW(ds->FieldDefs().Add("ID", ftInteger), EDatabaseError);
  ds->SetReadOnly(true);
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Delete(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataSetStates, FailedOpenLeavesTheDatasetClosed) {
  ds->BeforeOpen = nullptr;
  // The field lives on the stack and dies before the fixture's dataset, so it has to be detached
  // before the test ends.
  TStringField stray(nullptr);
  stray.SetFieldName("MISSING");
  stray.SetDataSet(ds.get());  // a persistent field with no column behind it
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->State(), dsInactive);
  // Detaching the field removes the cause of the failure, and the same dataset then opens, which
  // shows that the failed attempt left nothing behind that blocks it.
  stray.SetDataSet(nullptr);
  ds->Open();
  EXPECT_TRUE(ds->Active());
}

}  // namespace

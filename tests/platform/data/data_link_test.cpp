/*
 * Runs one dataset operation at a time and checks which notifications reach the data links, and in
 * what order. A call travels from the dataset to a data source and on to its links, where the
 * recording overrides append one word each. Taking the list empties it, so an expectation covers
 * just the calls since the previous take. Later tests use the same chain for a window of several
 * records, a link bound to one field, sources that join or leave during a walk, and a field
 * destroyed while its dataset is open.
 */
#include <gtest/gtest.h>

#include "platform/data/data_link.h"
#include "platform/data/field_data_link.h"
#include "platform/data/fields_string.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Records what the link hears, field changes with the field's name.
class RecordingLink : public TDataLink {
 public:
  Calls calls;

 protected:
  // The state is read at the moment of the call, so the log shows what a control would find if it
  // asked then, not merely that something changed.
  void ActiveChanged() override { calls.push_back(Active() ? "active" : "inactive"); }
  void CheckBrowseMode() override { calls.push_back("check"); }
  void DataSetChanged() override { calls.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    calls.push_back("scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { calls.push_back(Editing() ? "editing" : "browsing"); }
  void RecordChanged(TField* field) override {
    calls.push_back(field ? "field " + field->FieldName() : "record");
  }
  void UpdateData() override { calls.push_back("update"); }
};

// The link is joined to the source while the dataset is still closed, so the first open is the
// first thing heard. Members are destroyed in reverse order, link before source, and both before
// the dataset held by the base class.
class DataLinks : public PeopleTest {
 protected:
  void SetUp() override {
    source.SetDataSet(ds.get());
    link.SetDataSource(&source);
  }
  // Hands over the recorded calls and leaves an empty list; a bare call discards what the setup
  // steps produced.
  Calls Take() { return std::exchange(link.calls, {}); }

  TDataSource source;
  RecordingLink link;
};

TEST_F(DataLinks, HearStateScrollAndFieldChanges) {
  ds->Open();
  EXPECT_EQ(Take(), (Calls{"active"}));
  ds->Next();
  EXPECT_EQ(Take(), (Calls{"check", "scrolled 1"}))
      << "one buffer: the window moves with the record";
  // The empty field name, logged as "record", means the whole record may have changed, unlike the
  // named field below.
  ds->Edit();
  EXPECT_EQ(Take(), (Calls{"check", "editing", "record"}));
  ds->FieldByName("NAME")->SetAsString("Beto");
  EXPECT_EQ(Take(), (Calls{"field NAME"}));
  // The update request comes first, while the dataset is still editing, so a control can still
  // write its value into the record being posted.
  ds->Post();
  EXPECT_EQ(Take(), (Calls{"update", "check", "browsing", "changed"}));
  ds->Close();
  EXPECT_EQ(Take(), (Calls{"inactive"}));
}

TEST_F(DataLinks, DisabledControlsHearOneChangeWhenEnabledAgain) {
  ds->Open();
  Take();
  ds->DisableControls();
  ds->Next();
  ds->Next();
  ds->Edit();
  ds->FieldByName("CITY")->SetAsString("Olinda");
  // Only the requests that keep a control's typed value from being lost get through.
  EXPECT_EQ(Take(), (Calls{"check", "check", "check"}));
  // The editing state is reported because it changed while controls were disabled; a single
  // "changed" then stands for both steps and the CITY assignment.
  ds->EnableControls();
  EXPECT_EQ(Take(), (Calls{"editing", "changed"}));
}

TEST_F(DataLinks, BlockReadsWalkTheRecordsWithoutTellingControls) {
  ds->Open();
  Take();
  ds->SetBlockReadSize(10);
  EXPECT_EQ(ds->State(), dsBlockRead);
  std::vector<std::string> names;
  // Five records take five calls of Next, the fifth of which finds no record and sets Eof.
  while (!ds->Eof()) {
    names.push_back(ds->FieldByName("NAME")->AsString());
    ds->Next();
  }
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(Take(), Calls(6, "check")) << "only the browse-mode checks, no scrolling";
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(Take(), (Calls{"changed"}));
}

TEST_F(DataLinks, ADisabledSourceMakesItsLinksInactive) {
  ds->Open();
  Take();
  // The dataset stays open and goes on moving; the step taken meanwhile is not replayed when the
  // source is enabled, the link just hears that it is active.
  source.SetEnabled(false);
  EXPECT_EQ(Take(), (Calls{"inactive"}));
  ds->Next();
  EXPECT_TRUE(Take().empty());
  source.SetEnabled(true);
  EXPECT_EQ(Take(), (Calls{"active"}));
}

TEST_F(DataLinks, AGridLinkSeesItsWindowOfRecords) {
  link.SetBufferCount(3);
  ds->Open();
  EXPECT_EQ(link.RecordCount(), 3);
  EXPECT_EQ(link.ActiveRecord(), 0);
  // From Ana four steps lead to Élida, the fifth record, so the three-row window slides to records
  // 3 to 5 and the current one sits at row 2.
  ds->MoveBy(4);
  EXPECT_EQ(link.ActiveRecord(), 2) << "the last row of the window";
  // A grid paints its rows by making each the active record for a moment.
  std::vector<std::string> rows;
  // Fields read whichever row is active, so the row must be saved before painting and put back
  // afterwards, or the form would show a painted row as the current record.
  const int saved = link.ActiveRecord();
  for (int row = 0; row < link.RecordCount(); ++row) {
    link.SetActiveRecord(row);
    rows.push_back(ds->FieldByName("NAME")->AsString());
  }
  link.SetActiveRecord(saved);
  EXPECT_EQ(rows, (std::vector<std::string>{"Carla", "Davi", "Élida"}));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Élida");
  // The grid grows and shrinks while open; the current record stays current and in view.
  link.SetBufferCount(5);
  // All five records now fit, so Élida is at row 4. With two rows the window holds Davi and Élida,
  // which puts her at row 1.
  EXPECT_EQ(link.RecordCount(), 5);
  EXPECT_EQ(link.ActiveRecord(), 4);
  link.SetBufferCount(2);
  EXPECT_EQ(link.RecordCount(), 2);
  EXPECT_EQ(link.ActiveRecord(), 1);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Élida");
  // The first step back reaches Davi at row 0 without moving the window; the second has to scroll
  // it to bring in Carla, again at row 0.
  ds->Prior();
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Carla");
  EXPECT_EQ(link.ActiveRecord(), 0);
}

TEST_F(DataLinks, FieldLinkFollowsItsOwnFieldAndHandsBackTheControlsValue) {
  TFieldDataLink control;
  control.SetFieldName("NAME");
  int shown = 0;
  std::string typed;
  control.OnDataChange = [&] { ++shown; };
  control.OnUpdateData = [&] { control.Field()->SetAsString(typed); };
  control.SetDataSource(&source);
  ds->Open();
  ASSERT_NE(control.Field(), nullptr);
  // Opening may already have asked the control to show its value, so the count starts again here.
  shown = 0;
  ds->Edit();
  ds->FieldByName("CITY")->SetAsString("Olinda");
  EXPECT_EQ(shown, 1) << "the record change, not the other field's change";
  // The user types into the control; the post collects it.
  EXPECT_TRUE(control.Edit());
  typed = "Aninha";
  // Marks the control as holding a value not yet in the field. The update request sent by Post
  // then runs OnUpdateData, which stores the typed text, and the mark is cleared.
  control.Modified();
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Aninha");
  EXPECT_FALSE(control.IsModified());
}

// Sources linked and unlinked in the middle of a walk: a source linked after some steps hears
// every step from then on, in order; one that unlinks itself while it hears a step leaves the
// sources after it still told of that step; once unlinked, neither hears anything.
TEST_F(DataLinks, SourcesLinkedMidWalkHearEveryStepAfterAndOneLeavingDuringAStepSkipsNoOther) {
  // Detaches the fixture's own source, so its link must stay silent to the end of the test.
  source.SetDataSet(nullptr);
  Take();
  ds->Open();
  ds->Next();
  TDataSource late, after;
  RecordingLink lateLink, afterLink;
  lateLink.SetDataSource(&late);
  afterLink.SetDataSource(&after);
  late.SetDataSet(ds.get());
  after.SetDataSet(ds.get());
  // Joining a dataset that is already open reports the active state at once, without waiting for
  // the next event.
  EXPECT_EQ(std::exchange(lateLink.calls, {}), (Calls{"active"}));
  EXPECT_EQ(std::exchange(afterLink.calls, {}), (Calls{"active"}));
  ds->Next();
  ds->Prior();
  const Calls twoSteps{"check", "scrolled 1", "check", "scrolled -1"};
  EXPECT_EQ(std::exchange(lateLink.calls, {}), twoSteps);
  EXPECT_EQ(std::exchange(afterLink.calls, {}), twoSteps);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Bruno");

  // The first source leaves as it hears the scroll of the next step.
  struct LeavingLink : RecordingLink {
    TDataSource* Own = nullptr;
    void DataSetScrolled(int distance) override {
      RecordingLink::DataSetScrolled(distance);
      // Unlinks in the middle of the dataset's round of notifications. The source linked after
      // this one must still get its turn, although the set of sources changes under the walk.
      Own->SetDataSet(nullptr);
    }
  } leaving;
  leaving.Own = &late;
  // Leaves the departing link as the only one on its source, and the clear below drops the notice
  // it got on joining.
  lateLink.SetDataSource(nullptr);
  leaving.SetDataSource(&late);
  leaving.calls.clear();
  ds->Next();
  // The "inactive" comes from the unlinking itself, hence after the scroll that triggered it.
  EXPECT_EQ(leaving.calls, (Calls{"check", "scrolled 1", "inactive"}));
  EXPECT_EQ(std::exchange(afterLink.calls, {}), (Calls{"check", "scrolled 1"}));
  after.SetDataSet(nullptr);
  EXPECT_EQ(std::exchange(afterLink.calls, {}), (Calls{"inactive"}));
  leaving.calls.clear();
  ds->Next();
  EXPECT_TRUE(leaving.calls.empty());
  EXPECT_TRUE(afterLink.calls.empty());
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Davi");
}

TEST_F(DataLinks, DestroyingAnOpenDatasetsFieldClosesItAndReleasesItsControls) {
  TComponent form;
  auto* name = new TStringField(&form);
  name->SetFieldName("NAME");
  name->SetDataSet(ds.get());
  TFieldDataLink control;
  control.SetFieldName("NAME");
  control.SetDataSource(&source);
  ds->Open();
  ASSERT_EQ(control.Field(), name);
  // The form owns the field, yet it is deleted here directly while dataset and control both refer
  // to it. The dataset closes and the control's field becomes null instead of dangling.
  delete name;
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(control.Field(), nullptr);
  EXPECT_EQ(ds->FieldCount(), 0);
}

}  // namespace

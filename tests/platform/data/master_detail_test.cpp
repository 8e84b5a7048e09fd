/*
 * Links an orders dataset to a people dataset and checks that it shows the orders of the current
 * person. The link runs from the detail through a TDataSource to the master, pairing the master's
 * ID with the detail's PERSON. Moving the master therefore refilters the detail, and a new detail
 * record takes its PERSON from the master. The remaining tests cover the link's end, by closing
 * the master or destroying the source, and chains of links that would form a loop.
 */
#include <gtest/gtest.h>

#include "platform/data/db_errors.h"
#include "platform/rtl/application_exception.h"
#include "tests/platform/data/dataset_fixture.h"

namespace {

using Items = std::vector<std::string>;

// Members are destroyed in reverse order of declaration: the detail goes first, then the source it
// is linked to, then the master.
class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    auto people = PeopleTable();
    AddPeople(people, FivePeople());
    master = std::make_unique<TMemoryDataSet>(nullptr, people);
    master_source.SetDataSet(master.get());
    orders = std::make_shared<MemoryTable>(
        std::vector<MemoryColumn>{{"PERSON", ftInteger}, {"ITEM", ftString, 20}});
    // The rows are written through a separate dataset without a master, so no filter or inherited
    // value touches them. The detail then opens on the same shared table.
    TMemoryDataSet writer(nullptr, orders);
    writer.Open();
    for (auto [person, item] : std::vector<std::pair<int, const char*>>{
             {1, "livro"}, {2, "revista"}, {1, "mapa"}, {3, "atlas"}, {1, "dvd"}})
      writer.AppendRecord({person, item});
    detail = std::make_unique<TMemoryDataSet>(nullptr, orders);
    detail->SetMasterSource(&master_source);
    detail->SetMasterFields("ID");
    detail->SetDetailFields("PERSON");
  }

  std::unique_ptr<TMemoryDataSet> master;
  TDataSource master_source;
  std::shared_ptr<MemoryTable> orders;
  std::unique_ptr<TMemoryDataSet> detail;
};

TEST_F(MasterDetail, DetailFollowsTheMastersCurrentRecord) {
  master->Open();
  detail->Open();
  // Person 1 owns the first, third and fifth orders written in SetUp, and they keep that order.
  EXPECT_EQ(Column(*detail, "ITEM"), (Items{"livro", "mapa", "dvd"}));
  master->Next();
  // Read before Column is called, since Column walks the detail itself and would hide a failure to
  // follow the master.
  EXPECT_EQ(detail->FieldByName("ITEM")->AsString(), "revista") << "moved without being asked";
  EXPECT_EQ(Column(*detail, "ITEM"), (Items{"revista"}));
  master->Locate("ID", 4, {});
  EXPECT_TRUE(detail->IsEmpty());
  // From the last of five people, two steps back reach person 3, whose one order is the atlas.
  master->Last();
  master->Prior();
  master->Prior();
  EXPECT_EQ(Column(*detail, "ITEM"), (Items{"atlas"}));
}

TEST_F(MasterDetail, NewDetailRecordsTakeTheMastersValues) {
  master->Open();
  detail->Open();
  // Person 4 has no orders in SetUp, so the one added here is the only one to be found later.
  master->Locate("ID", 4, {});
  detail->Append();
  EXPECT_EQ(detail->FieldByName("PERSON")->AsInteger(), 4);
  detail->FieldByName("ITEM")->SetAsString("caderno");
  detail->Post();
  // Leaving person 4 and returning makes the detail filter again, which finds the order only if
  // PERSON was stored as 4.
  master->First();
  master->Locate("ID", 4, {});
  EXPECT_EQ(Column(*detail, "ITEM"), (Items{"caderno"}));
}

TEST_F(MasterDetail, ClosingTheMasterReleasesTheDetail) {
  master->Open();
  detail->Open();
  master->Close();
  // With the master closed the filter is gone and the five orders are visible.
  EXPECT_EQ(detail->RecordCount(), 5);
}

TEST_F(MasterDetail, DestroyingTheMastersSourceReportsTheDetailsFailedPost) {
  // Held by pointer so that the test chooses the moment of its destruction, in place of the
  // fixture's source.
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(master.get());
  detail->SetMasterSource(source.get());
  master->Open();
  detail->Open();
  detail->Append();
  // The write marks the record as modified; an untouched one would be cancelled and BeforePost
  // would not run.
  detail->FieldByName("ITEM")->SetAsString("caderno");
  detail->BeforePost = [](TDataSet*) { throw EDatabaseError("recusado"); };
  std::vector<std::string> reported;
  // The post fails while a destructor runs, and an exception escaping a destructor ends the
  // program. The error is therefore delivered to this handler.
  SetApplicationExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
  source.reset();  // the detail, let go of, tries to post its record
  // The handler refers to the local list, so it is removed before that list goes out of scope.
  SetApplicationExceptionHandler(nullptr);
  EXPECT_EQ(reported, (Items{"recusado"}));
  EXPECT_EQ(detail->DataSource(), nullptr);
}

TEST_F(MasterDetail, CircularLinksAreRefused) {
  TDataSource detail_source;
  detail_source.SetDataSet(detail.get());
  try {
    // The detail already depends on the master, so this would make the master depend on itself
    // through the detail.
    master->SetMasterSource(&detail_source);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Circular data links are not allowed"), std::string::npos);
  }
  EXPECT_THROW(detail->SetMasterSource(&detail_source), EDatabaseError);
  // Pointing a source at a dataset whose master is that very source closes a loop too.
  EXPECT_THROW(master_source.SetDataSet(detail.get()), EDatabaseError);
  // The refused calls have changed nothing: the original link stands and the master has gained
  // none.
  EXPECT_TRUE(detail->IsLinkedTo(&master_source));
  EXPECT_FALSE(master->IsLinkedTo(&detail_source));
}

}  // namespace

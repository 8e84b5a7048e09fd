// Filters of engine datasets as engine filters, find through them, Locate and Lookup, and the
// filters saved and restored around a table's own work.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "components/qdb_dataset.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/application_exception.h"
#include "tests/components/dataset_test_support.h"

namespace qdb {
namespace {

using components_testing::DataSetBindingTest;
using components_testing::TTestTable;
using Names = std::vector<std::string>;

// The five loans, in the order the table yields them, are Ana 10, Bia 20, Caio 30, Davi 40 and Edu
// 50. The expected names and counts in these tests are worked out from those values of Valor.
class FilterTest : public DataSetBindingTest {
 protected:
  FilterTest() {
    table_.Open();
    AddFiveLoans(table_);
    // Attached after the rows are added, so scrolls_ doesn't count the moves made by opening the
    // table and filling it.
    table_.AfterScroll = [this](TDataSet*) { ++scrolls_; };
  }
  // Counts what the cursor holds, which can differ from what the dataset reports: after
  // SaveFilters it is still 1 while Filtered() is false.
  size_t EngineFilters() const { return table_.Handle()->Filters().size(); }

  TTestTable table_{Directory(), "Emprestimos"};
  int scrolls_ = 0;
};

TEST_F(FilterTest, TheFilterTextBecomesAnEngineFilterOnlyWhileFiltered) {
  table_.SetFilterText("Valor >= 30");
  EXPECT_EQ(EngineFilters(), 0u);
  EXPECT_EQ(NamesIn(table_), Names({"Ana", "Bia", "Caio", "Davi", "Edu"}));
  table_.SetFiltered(true);
  EXPECT_EQ(EngineFilters(), 1u);
  EXPECT_EQ(NamesIn(table_), Names({"Caio", "Davi", "Edu"}));
  // Another text replaces the engine filter; options are part of it.
  table_.SetFilterText("Nome = 'bia'");
  // Still one filter, not two. No name is returned because the comparison respects case, so 'bia'
  // doesn't match the stored Bia until foCaseInsensitive is set.
  EXPECT_EQ(EngineFilters(), 1u);
  EXPECT_TRUE(NamesIn(table_).empty());
  table_.SetFilterOptions({foCaseInsensitive});
  EXPECT_EQ(NamesIn(table_), Names({"Bia"}));
  // An empty text drops it and shows every record again.
  table_.SetFilterText("");
  EXPECT_EQ(EngineFilters(), 0u);
  EXPECT_EQ(table_.RecordCount(), 5);
  // Filtered is still true here, so it is switching it off, and not an empty text, that must bring
  // the five records back.
  table_.SetFilterText("Valor < 30");
  table_.SetFiltered(false);
  EXPECT_EQ(table_.RecordCount(), 5);
  EXPECT_FALSE(table_.Handle()->AnyFilterActive());
}

TEST_F(FilterTest, AnInvalidTextIsRefusedByTheEngineAndLeavesTheDatasetUnfiltered) {
  // Setting the text alone raises nothing, since the engine sees it only when filtering is
  // switched on. The failed switch must leave Filtered() false, or the dataset would claim a
  // filter that the cursor doesn't have.
  table_.SetFilterText("Valor >>> 3");
  EXPECT_THROW(table_.SetFiltered(true), EQDBEngineError);
  EXPECT_FALSE(table_.Filtered());
  EXPECT_EQ(table_.RecordCount(), 5);
}

TEST_F(FilterTest, TheFilterEventRunsForEachRecordAndItsFailuresGoToTheApplication) {
  std::vector<std::string> reported;
  SetApplicationExceptionHandler(
      [&](const std::exception& error) { reported.push_back(error.what()); });
  table_.SetOnFilterRecord([](TDataSet* dataset, bool& accept) {
    const int value = dataset->FieldByName("Valor")->AsInteger();
    // Thrown before accept is assigned, so accept keeps the value it arrived with. Bia is expected
    // in the list, which means that value is true. For 40 the handler assigns false, and Davi is
    // the one name left out.
    if (value == 20) throw std::runtime_error("no Bia");
    accept = value != 40;
  });
  EXPECT_EQ(EngineFilters(), 0u);
  table_.SetFiltered(true);
  EXPECT_EQ(EngineFilters(), 1u);
  // The failing record keeps the verdict it had when the handler failed.
  EXPECT_EQ(NamesIn(table_), Names({"Ana", "Bia", "Caio", "Edu"}));
  // The handler captures the local vector by reference, so it has to be removed before the test
  // returns.
  SetApplicationExceptionHandler(nullptr);
  // How often the engine asks about Bia is left open. The test requires at least one report and
  // that each report carries the handler's own text.
  ASSERT_FALSE(reported.empty());
  for (const std::string& text : reported) EXPECT_EQ(text, "no Bia");
  // Filtered stays true. Removing the handler is enough to take its filter out of the cursor.
  table_.SetOnFilterRecord(nullptr);
  EXPECT_EQ(EngineFilters(), 0u);
  EXPECT_EQ(table_.RecordCount(), 5);
}

TEST_F(FilterTest, FindSearchesThroughTheFilterWithoutSwitchingItOn) {
  table_.SetFilterText("Valor > 20");
  // The filter text is applied just for the search: 30 is the first value above 20, so Caio is
  // found while Filtered() stays false and the record count stays 5.
  EXPECT_TRUE(table_.FindFirst());
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Caio");
  EXPECT_TRUE(table_.FindNext());
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Davi");
  EXPECT_FALSE(table_.Filtered());
  EXPECT_FALSE(table_.Handle()->AnyFilterActive());
  EXPECT_TRUE(table_.FindLast());
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Edu");
  // Edu is the last match, so the next search fails. The count is kept to show that a failed
  // search reports no scroll.
  const int scrolls = scrolls_;
  EXPECT_FALSE(table_.FindNext());
  EXPECT_EQ(scrolls_, scrolls);
  EXPECT_EQ(table_.RecordCount(), 5);
}

TEST_F(FilterTest, LocateFindsByValuesAndMovesOnlyWhenFound) {
  struct TCase {
    std::string fields;
    Variant values;
    TLocateOptions options;
    std::string found;  // empty: not found
  };
  const TCase cases[] = {
      {"Nome", Variant("Davi"), {}, "Davi"},
      {"Nome", Variant("davi"), {}, ""},
      {"Nome", Variant("davi"), {loCaseInsensitive}, "Davi"},
      {"Nome", Variant("Ca"), {}, ""},
      {"Nome", Variant("Ca"), {loPartialKey}, "Caio"},
      {"Nome;Valor", VarArrayOf({Variant("Bia"), Variant(20)}), {}, "Bia"},
      {"Nome;Valor", VarArrayOf({Variant("Bia"), Variant(30)}), {}, ""},
      {"Valor", Variant(50), {}, "Edu"},
      {"Valor", Variant::Null(), {}, ""},
  };
  for (const TCase& c : cases) {
    // Each case starts on Bia with the counter cleared, so a search that finds nothing must leave
    // Bia current and scrolls_ at 0. The case that looks for Bia and 20 finds the record already
    // current, and that still counts as one scroll.
    table_.First();
    table_.Next();
    scrolls_ = 0;
    const bool found = table_.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, !c.found.empty()) << c.fields << " " << c.values.AsString();
    EXPECT_EQ(table_.FieldByName("Nome")->AsString(), c.found.empty() ? "Bia" : c.found)
        << c.fields << " " << c.values.AsString();
    EXPECT_EQ(scrolls_, found ? 1 : 0) << c.fields;
  }
}

TEST_F(FilterTest, LocateRefusesWhatItCannotSearch) {
  std::string many = "Valor";
  // One name to begin with and 128 more make 129 fields. The value array has 129 entries as well,
  // so a mismatch between fields and values can't be what is refused.
  for (int i = 1; i < 129; ++i) many += ";Valor";
  std::vector<Variant> values(129, Variant(10));
  struct TCase {
    std::string fields;
    Variant values;
    std::string message;
  };
  const TCase cases[] = {
      {many, VarArrayOf(values), "Too many fields for locate"},
      {"Obs", Variant("x"), "Blob field 'Obs' not allowed in locate or lookup"},
  };
  for (const TCase& c : cases) {
    try {
      table_.Locate(c.fields, c.values, {});
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& error) {
      EXPECT_NE(error.Message().find(c.message), std::string::npos) << error.Message();
    }
    // The refusal must come without leaving the dataset in some other state, or the next case
    // would start from there.
    EXPECT_EQ(table_.State(), dsBrowse);
  }
}

TEST_F(FilterTest, LookupAnswersWithoutMoving) {
  table_.Next();
  EXPECT_EQ(table_.Lookup("Nome", Variant("Caio"), "Valor").AsInt64(), 30);
  // Asking for several result fields gives an array in the order they were named, so element 0 is
  // Nome. A single field gives a plain value, and a search without a match gives NULL.
  const Variant both = table_.Lookup("Valor", Variant(40), "Nome;Valor");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsString(), "Davi");
  EXPECT_TRUE(table_.Lookup("Nome", Variant("Zeca"), "Valor").IsNull());
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Bia");
  // Reading Bia above proves only that the active record stayed. Moving on to Caio shows that the
  // position for the next fetch is also where it was.
  table_.Next();
  EXPECT_EQ(table_.FieldByName("Nome")->AsString(), "Caio");
}

TEST_F(FilterTest, TheSixtyFifthFilterOfACursorIsRefused) {
  // Fills the cursor directly through its handle, with the limits 0 to 63, so that the dataset's
  // own filter becomes the one too many.
  for (int i = 0; i < TDataCursor::kMaxFilters; ++i) {
    TFilterSource source;
    source.Text = "Valor > " + std::to_string(i);
    table_.Handle()->AddFilter(std::move(source), {});
  }
  table_.SetFilterText("Valor > 20");
  try {
    table_.SetFiltered(true);
    ADD_FAILURE() << "a cursor holds 64 filters";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_INTERNALLIMIT);
  }
  EXPECT_FALSE(table_.Filtered());
}

TEST_F(FilterTest, SavedFiltersStayInTheCursorAndComeBack) {
  table_.SetFilterText("Valor > 20");
  table_.SetFiltered(true);
  table_.SaveFilters();
  EXPECT_FALSE(table_.Filtered());
  EXPECT_EQ(table_.Filter(), "");
  // Saving clears the filter properties of the dataset but leaves the engine filter in the cursor.
  EXPECT_EQ(EngineFilters(), 1u);
  // The result is false because no range had to be applied again. In the key tests, where a range
  // was saved, RestoreFilters and ClearFilters return true.
  EXPECT_FALSE(table_.RestoreFilters());
  EXPECT_TRUE(table_.Filtered());
  EXPECT_EQ(table_.Filter(), "Valor > 20");
  EXPECT_EQ(NamesIn(table_), Names({"Caio", "Davi", "Edu"}));
  EXPECT_FALSE(table_.ClearFilters());
  EXPECT_FALSE(table_.Filtered());
  EXPECT_EQ(table_.Filter(), "");
  EXPECT_FALSE(table_.Handle()->AnyFilterActive());
  EXPECT_EQ(table_.RecordCount(), 5);
}

}  // namespace
}  // namespace qdb

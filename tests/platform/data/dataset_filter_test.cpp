/*
 * Checks which records a dataset shows under a filter text, an OnFilterRecord handler or both. The
 * text is parsed and checked when it takes effect, and each record read is then tested against it.
 * Most tests set a filter and compare the names left in the column; others cover null values,
 * refused texts, failing handlers, searching with the filter switched off, and the limits on very
 * deep or very long expressions.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/data/db_errors.h"
#include "platform/data/filter_expression.h"
#include "platform/rtl/application_exception.h"
#include "tests/platform/data/dataset_fixture.h"
#include "tests/support/small_stack.h"

namespace {

using Names = std::vector<std::string>;

class DataSetFilter : public PeopleTest {
 protected:
  void SetUp() override { ds->Open(); }
};

TEST_F(DataSetFilter, ExpressionsSelectTheRecordsShown) {
  // ACTIVE is true for odd IDs; BORN is 2000-01-ID.
  struct Case {
    const char* text;
    TFilterOptions options;
    Names names;
  };
  // The results show some rules of the language. A trailing * matches any ending unless
  // foNoPartialCompare makes it an ordinary character. A doubled quote stands for one quote inside
  // a text. The date is read day first: '03/01/2000' is 3 January, so Davi, born on the 4th,
  // passes. Davi's 40.25 is at least 30, but his even ID makes ACTIVE false.
  const Case cases[] = {
      {"CITY = 'Recife'", {}, {"Ana", "Carla"}},
      {"city = 'recife'", {}, {}},
      {"CITY = 'recife'", {foCaseInsensitive}, {"Ana", "Carla"}},
      {"AMOUNT >= 30 and ACTIVE = True", {}, {"Carla", "Élida"}},
      {"not (CITY = 'Natal') and AMOUNT < 40", {}, {"Ana", "Carla"}},
      {"CITY = 'Recife' or ID = 4", {}, {"Ana", "Carla", "Davi"}},
      {"NAME = 'D*'", {}, {"Davi"}},
      {"NAME = 'D*'", {foNoPartialCompare}, {}},
      {"BORN > '03/01/2000'", {}, {"Davi", "Élida"}},
      {"[NAME] <> 'Ana' and ACTIVE", {}, {"Carla", "Élida"}},
      {"NAME = 'Ana''s'", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Text and options are both set before filtering goes on, and it goes off again after each
    // case, so no text is ever applied with the options of another.
    ds->SetFilterText(c.text);
    ds->SetFilterOptions(c.options);
    ds->SetFiltered(true);
    EXPECT_EQ(Column(*ds, "NAME"), c.names);
    EXPECT_EQ(ds->RecordCount(), static_cast<int>(c.names.size()));
    ds->SetFiltered(false);
  }
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST_F(DataSetFilter, NullsFollowThreeValuedLogic) {
  ds->Locate("ID", 2, {});
  ds->Edit();
  ds->FieldByName("CITY")->Clear();
  ds->Post();
  ds->SetFilterText("CITY <> 'Recife'");
  ds->SetFiltered(true);
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Davi", "Élida"})) << "a null city is not 'not Recife'";
  // Comparing Bruno's null city gives unknown, and the negation of unknown is still unknown. A
  // record is shown only when the result is true, so "is null" is the way to reach him.
  ds->SetFilterText("not (CITY = 'Recife')");
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Davi", "Élida"}));
  ds->SetFilterText("CITY is null");
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Bruno"}));
  ds->SetFilterText("CITY is not null and CITY = 'Natal'");
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Élida"}));
}

TEST_F(DataSetFilter, FilterTextIsCheckedWhenItTakesEffect) {
  ds->SetFilterText("CITY = ");  // stored only: the dataset is not filtered
  EXPECT_THROW(ds->SetFiltered(true), EDatabaseError);
  // The failed switch leaves the dataset unfiltered, so a corrected text can be set before trying
  // again.
  EXPECT_FALSE(ds->Filtered());
  ds->SetFilterText("CITY = 'Natal'");
  ds->SetFiltered(true);
  // The closing quote is missing. With filtering on, a new text is checked at once and the old
  // filter stays in force if it fails.
  EXPECT_THROW(ds->SetFilterText("CITY = 'Natal"), EDatabaseError);
  EXPECT_EQ(ds->Filter(), "CITY = 'Natal'") << "a refused text leaves the filter as it was";
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_THROW(ds->SetFilterText("NOSUCH = 1"), EDatabaseError);
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(DataSetFilter, OnFilterRecordReadsTheRecordUnderTest) {
  int calls = 0;
  // In the dsFilter state the fields read the record being tested, not the current one. Bruno's
  // amount is exactly 20 and fails the strict comparison.
  ds->SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    ++calls;
    EXPECT_EQ(d->State(), dsFilter);
    accept = d->FieldByName("AMOUNT")->AsFloat() > 20;
  });
  EXPECT_EQ(calls, 0) << "the handler runs only while filtered";
  ds->SetFiltered(true);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Carla", "Davi", "Élida"}));
  // Both conditions apply together.
  ds->SetFilterText("CITY = 'Natal'");
  // Natal alone would give Bruno and Élida; the handler has already ruled out Bruno.
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Élida"}));
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataSetFilter, FailingHandlerGoesToTheApplicationAndKeepsTheVerdict) {
  std::vector<std::string> reported;
  SetApplicationExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    // The verdict is set before the throw: Carla, ID 3, was accepted and stays visible, while
    // Bruno is dropped without an error.
    accept = d->FieldByName("ID")->AsInteger() != 2;
    if (d->FieldByName("ID")->AsInteger() == 3) throw Exception("boom");
  });
  ds->SetFiltered(true);
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Ana", "Carla", "Davi", "Élida"}));
  EXPECT_FALSE(reported.empty());
  EXPECT_EQ(reported[0], "boom");
  // The handler is shared by the whole program and refers to a local list, so it must be removed
  // before that list goes out of scope.
  SetApplicationExceptionHandler(nullptr);
}

TEST_F(DataSetFilter, FindSearchesThroughTheFilterWithoutSwitchingItOn) {
  ds->SetFilterText("CITY = 'Natal'");
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Bruno");
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Élida");
  // No match follows Élida, so the search fails and stays on her; the backward search then skips
  // Davi and Carla to reach Bruno.
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Found());
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Élida");
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Bruno");
  EXPECT_FALSE(ds->Filtered());
  EXPECT_EQ(ds->RecordCount(), 5);
}

std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

TEST_F(DataSetFilter, NestingIsBoundedAndLongChainsAreFlat) {
  // Too deep: refused as a parse error, not a crash.
  for (const std::string& text : {Repeat("(", 10000) + "ID = 1" + Repeat(")", 10000),
                                  Repeat("not ", 10000) + "ACTIVE"}) {
    try {
      // Parsing needs no dataset and happens in the constructor, so the depth error is raised
      // here.
      TFilterExpression expression(text, {});
      ADD_FAILURE() << "accepted " << text.substr(0, 12);
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Invalid filter expression: nested too deeply");
    }
  }
  // Nesting of 256 levels must still be accepted.
  ds->SetFilterText(Repeat("(", 256) + "ID = 4" + Repeat(")", 256));
  ds->SetFiltered(true);
  EXPECT_EQ(Column(*ds, "NAME"), (Names{"Davi"}));
  ds->SetFiltered(false);

  // 50,000 terms are parsed, checked, tested and freed on a small stack.
  std::string chain = "ID > 0";
  // Adds 49,999 terms to the first one. Each is true for all five people, so none can end the
  // evaluation early and only the city term added below decides.
  for (int i = 1; i < 50000; ++i) chain += i % 2 != 0 ? " and AMOUNT > 0" : " and ID < 9";
  // The stack has 262,144 bytes, about five for each of 50,000 terms, so parsing, testing or
  // freeing that took one nested call per term would overflow it.
  qdb::test_support::RunWithStack(256 * 1024, [&] {
    ds->SetFilterText(chain + " and CITY = 'Recife'");
    ds->SetFiltered(true);
    EXPECT_EQ(Column(*ds, "NAME"), (Names{"Ana", "Carla"}));
    // All the leading terms are false, so the evaluation has to run the whole chain to reach the
    // one that accepts Élida.
    ds->SetFilterText(Repeat("ID = 9 or ", 50000) + "ID = 5");
    EXPECT_EQ(Column(*ds, "NAME"), (Names{"Élida"}));
    ds->SetFiltered(false);
    ds->SetFilterText("");
  });
}

}  // namespace

// Cached updates of the engine's datasets: the private copy with the filters and range set
// aside, applying and cancelling, closing and refreshing while caching, and the answers of the
// cache-error handler.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "components/qdb_record_dataset.h"
#include "components/qdb_table.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/data/db_errors.h"
#include "tests/components/table_test_support.h"

namespace qdb {
namespace {

using components_testing::TableTest;

class DataSetCacheTest : public TableTest {
 protected:
  DataSetCacheTest() {
    CreateBooks();
    for (TQDBTable* table : {&books_, &other_}) {
      table->SetDatabaseName("Biblio");
      table->SetTableName("Livros");
    }
  }

  // The codes of the records the table shows, in its order.
  static std::vector<int> Codes(TQDBTable& table) {
    std::vector<int> codes;
    table.First();
    while (!table.Eof()) {
      codes.push_back(table.FieldByName("Codigo")->AsInteger());
      table.Next();
    }
    return codes;
  }
  // The table's codes as another dataset reads them.
  std::vector<int> StoredCodes() {
    other_.Open();
    other_.Refresh();
    return Codes(other_);
  }
  std::string StoredTitle(int code) {
    other_.Open();
    other_.Refresh();
    return other_.Locate("Codigo", Variant(code), {})
               ? other_.FieldByName("Titulo")->AsString()
               : std::string("<none>");
  }
  void AppendBook(TQDBTable& table, int code, const std::string& title) {
    table.Append();
    table.FieldByName("Codigo")->SetAsInteger(code);
    table.FieldByName("Autor")->SetAsString("Lispector");
    table.FieldByName("Titulo")->SetAsString(title);
    table.FieldByName("Ano")->SetAsInteger(1977);
    table.Post();
  }
  void Retitle(TQDBTable& table, int code, const std::string& title) {
    ASSERT_TRUE(table.Locate("Codigo", Variant(code), {}));
    table.Edit();
    table.FieldByName("Titulo")->SetAsString(title);
    table.Post();
  }

  TQDBTable books_;
  TQDBTable other_;  // the table as everyone else sees it
};

TEST_F(DataSetCacheTest, ChangesStayPrivateUntilAppliedAndTheFilterComesBack) {
  books_.ApplyCachedUpdates();  // not caching, not even open: nothing
  books_.CancelCachedUpdates();
  EXPECT_THROW(books_.BeginCachedUpdates(), EDatabaseError);

  books_.Open();
  books_.SetFilterText("Ano > 1870");
  books_.SetFiltered(true);
  ASSERT_EQ(Codes(books_), (std::vector<int>{1, 2, 4, 5, 6}));
  books_.BeginCachedUpdates();
  books_.BeginCachedUpdates();  // already caching: nothing
  EXPECT_TRUE(books_.CachingUpdates());
  // The copy holds what was visible; the filter is set aside meanwhile.
  EXPECT_FALSE(books_.Filtered());
  EXPECT_EQ(Codes(books_), (std::vector<int>{1, 2, 4, 5, 6}));

  Retitle(books_, 2, "Helena (1876)");
  ASSERT_TRUE(books_.Locate("Codigo", Variant(4), {}));
  books_.Delete();
  AppendBook(books_, 7, "A Hora da Estrela");
  EXPECT_EQ(Codes(books_), (std::vector<int>{1, 2, 5, 6, 7}));
  EXPECT_EQ(StoredCodes(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(StoredTitle(2), "Helena");

  books_.Edit();  // a pending edit is posted to the copy before the apply
  books_.FieldByName("Ano")->SetAsInteger(1800);
  books_.ApplyCachedUpdates();
  EXPECT_FALSE(books_.CachingUpdates());
  EXPECT_TRUE(books_.Filtered());
  EXPECT_EQ(books_.Filter(), "Ano > 1870");
  // Book 7 now fails the filter; book 3 never passed it.
  EXPECT_EQ(Codes(books_), (std::vector<int>{1, 2, 5, 6}));
  EXPECT_EQ(StoredCodes(), (std::vector<int>{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(StoredTitle(2), "Helena (1876)");
  EXPECT_EQ(StoredTitle(7), "A Hora da Estrela");
}

TEST_F(DataSetCacheTest, CancellingDropsTheChangesAndBringsBackFilterAndRange) {
  books_.Open();
  books_.SetRange({Variant(2)}, {Variant(5)});
  books_.SetFilterText("Autor <> 'Queiroz'");
  books_.SetFiltered(true);
  ASSERT_EQ(Codes(books_), (std::vector<int>{2, 3, 5}));
  books_.BeginCachedUpdates();
  EXPECT_EQ(Codes(books_), (std::vector<int>{2, 3, 5}));
  Retitle(books_, 3, "Ubirajara");
  ASSERT_TRUE(books_.Locate("Codigo", Variant(5), {}));
  books_.Delete();
  books_.Append();
  books_.FieldByName("Codigo")->SetAsInteger(9);
  books_.CancelCachedUpdates();  // the pending insert goes too
  EXPECT_FALSE(books_.CachingUpdates());
  EXPECT_EQ(books_.State(), dsBrowse);
  EXPECT_TRUE(books_.Filtered());
  EXPECT_EQ(Codes(books_), (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(StoredTitle(3), "Iracema");
  EXPECT_EQ(StoredCodes(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  books_.CancelRange();
  books_.SetFiltered(false);
  EXPECT_EQ(Codes(books_), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DataSetCacheTest, ClosingOrRefreshingWhileCachingDropsTheChanges) {
  books_.Open();
  books_.BeginCachedUpdates();
  Retitle(books_, 1, "Memorial de Aires");
  books_.Close();
  EXPECT_FALSE(books_.CachingUpdates());
  books_.Open();
  EXPECT_EQ(Codes(books_).size(), 6u);
  EXPECT_EQ(StoredTitle(1), "Dom Casmurro");

  // A refresh fills the copy again from the table as it now is.
  books_.BeginCachedUpdates();
  Retitle(books_, 1, "Memorial de Aires");
  Retitle(other_, 2, "Helena, romance");
  books_.Refresh();
  EXPECT_TRUE(books_.CachingUpdates());
  ASSERT_TRUE(books_.Locate("Codigo", Variant(1), {}));
  EXPECT_EQ(books_.FieldByName("Titulo")->AsString(), "Dom Casmurro");
  ASSERT_TRUE(books_.Locate("Codigo", Variant(2), {}));
  EXPECT_EQ(books_.FieldByName("Titulo")->AsString(), "Helena, romance");
  books_.ApplyCachedUpdates();
  EXPECT_EQ(StoredTitle(1), "Dom Casmurro");
}

// Each case: the copy changes book 2, deletes book 4 and appends books 7 and 9, while another
// user has already appended a book 7 of their own, so that append fails when applied. The
// changes go in the copy's order, so book 2 and book 4 are done by then, and book 9 is dropped
// unless the handler lets the apply go on.
struct TErrorCase {
  const char* Name;
  bool Handled;
  TUpdateAction Action;
  std::string Raises;             // what ApplyCachedUpdates raises: "", "engine" or "abort"
  std::vector<int> StoredCodes;   // afterwards
  const char* StoredTitle7;
};

void PrintTo(const TErrorCase& c, std::ostream* os) { *os << c.Name; }

class DataSetCacheErrorTest : public DataSetCacheTest,
                              public ::testing::WithParamInterface<TErrorCase> {};

TEST_P(DataSetCacheErrorTest, TheHandlersAnswerDecidesTheFailedRecord) {
  const TErrorCase& c = GetParam();
  books_.Open();
  books_.BeginCachedUpdates();
  Retitle(books_, 2, "Helena (1876)");
  ASSERT_TRUE(books_.Locate("Codigo", Variant(4), {}));
  books_.Delete();
  AppendBook(books_, 7, "A Hora da Estrela");
  AppendBook(books_, 9, "Felicidade Clandestina");
  other_.Open();
  AppendBook(other_, 7, "Laços de Família");

  int calls = 0;
  if (c.Handled)
    books_.OnCachedUpdateError = [&](TDataSet* sender, TQDBRecord* record,
                                     const std::exception& e, TUpdateType type,
                                     TUpdateAction& action) {
      ++calls;
      EXPECT_EQ(sender, &books_);
      EXPECT_EQ(type, utInsert);
      EXPECT_NE(dynamic_cast<const EQDBEngineError*>(&e), nullptr);
      EXPECT_EQ(action, uaFail);
      EXPECT_EQ(record->GetFieldValue("Codigo").AsInteger(), 7);
      EXPECT_TRUE(IsEditingRecord(*record));
      // What a retry writes: the record as the handler leaves it.
      if (calls == 1) record->SetFieldValue("Codigo", Variant(8));
      action = c.Action;
    };

  std::string raised;
  try {
    books_.ApplyCachedUpdates();
  } catch (const EAbort&) {
    raised = "abort";
  } catch (const EQDBEngineError& e) {
    raised = "engine";
    EXPECT_EQ(e.ErrorCode(), QDB_KEYVIOL);
  }
  EXPECT_EQ(raised, c.Raises);
  EXPECT_EQ(calls, c.Handled ? 1 : 0);
  // Applied or not, caching has ended and the real table shows.
  EXPECT_FALSE(books_.CachingUpdates());
  EXPECT_EQ(Codes(books_), c.StoredCodes);
  EXPECT_EQ(StoredCodes(), c.StoredCodes);
  EXPECT_EQ(StoredTitle(7), c.StoredTitle7);
  EXPECT_EQ(StoredTitle(2), "Helena (1876)");  // applied before the failure in every case
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DataSetCacheErrorTest,
    ::testing::Values(
        TErrorCase{"NoHandler", false, uaFail, "engine", {1, 2, 3, 5, 6, 7}, "Laços de Família"},
        TErrorCase{"Fail", true, uaFail, "engine", {1, 2, 3, 5, 6, 7}, "Laços de Família"},
        TErrorCase{"Abort", true, uaAbort, "abort", {1, 2, 3, 5, 6, 7}, "Laços de Família"},
        TErrorCase{"Skip", true, uaSkip, "", {1, 2, 3, 5, 6, 7, 9}, "Laços de Família"},
        TErrorCase{"Applied", true, uaApplied, "", {1, 2, 3, 5, 6, 7, 9}, "Laços de Família"},
        TErrorCase{"Retry", true, uaRetry, "", {1, 2, 3, 5, 6, 7, 8, 9}, "Laços de Família"}),
    [](const ::testing::TestParamInfo<TErrorCase>& info) { return std::string(info.param.Name); });

TEST_F(DataSetCacheTest, AChangeToARecordDeletedMeanwhileReachesTheHandlerAsAnUpdate) {
  books_.Open();
  books_.BeginCachedUpdates();
  Retitle(books_, 3, "Ubirajara");
  other_.Open();
  ASSERT_TRUE(other_.Locate("Codigo", Variant(3), {}));
  other_.Delete();
  std::vector<TUpdateType> types;
  books_.OnCachedUpdateError = [&](TDataSet*, TQDBRecord* record, const std::exception&,
                                   TUpdateType type, TUpdateAction& action) {
    types.push_back(type);
    EXPECT_EQ(record->GetFieldValue("Titulo").AsString(), "Ubirajara");
    action = uaSkip;
  };
  books_.ApplyCachedUpdates();
  EXPECT_EQ(types, std::vector<TUpdateType>{utUpdate});
  EXPECT_EQ(StoredCodes(), (std::vector<int>{1, 2, 4, 5, 6}));
}

TEST_F(DataSetCacheTest, RetryingAChangedRecordKeepsItsMemo) {
  TIndexDefinitionSlots indexes{};
  indexes[0] = Index("", {1}, true);
  TFieldDefinition memo = Field("Texto", kTypeBlob);
  memo.SubType = kSubTypeMemo;
  CreateTable("Notas", {Field("Codigo", kTypeInteger), memo}, 0, indexes);
  TQDBTable notes, others;
  for (TQDBTable* table : {&notes, &others}) {
    table->SetDatabaseName("Biblio");
    table->SetTableName("Notas");
    table->Open();
  }
  for (int code : {1, 2}) {
    notes.Append();
    notes.FieldByName("Codigo")->SetAsInteger(code);
    notes.FieldByName("Texto")->SetAsString("nota " + std::to_string(code));
    notes.Post();
  }
  notes.BeginCachedUpdates();
  ASSERT_TRUE(notes.Locate("Codigo", Variant(1), {}));
  notes.Edit();
  notes.FieldByName("Codigo")->SetAsInteger(3);
  notes.Post();
  others.Refresh();
  others.Append();  // the key the change wants is taken meanwhile
  others.FieldByName("Codigo")->SetAsInteger(3);
  others.Post();
  // Each failure of the same record hands the handler the old record again, BLOBs and all.
  int calls = 0;
  notes.OnCachedUpdateError = [&](TDataSet*, TQDBRecord* record, const std::exception&,
                                  TUpdateType type, TUpdateAction& action) {
    EXPECT_EQ(type, utUpdate);
    if (++calls == 3) record->SetFieldValue("Codigo", Variant(4));
    action = uaRetry;
  };
  notes.ApplyCachedUpdates();
  EXPECT_EQ(calls, 3);
  std::map<int, std::string> stored;
  others.Refresh();
  for (others.First(); !others.Eof(); others.Next())
    stored[others.FieldByName("Codigo")->AsInteger()] = others.FieldByName("Texto")->AsString();
  EXPECT_EQ(stored, (std::map<int, std::string>{{2, "nota 2"}, {3, ""}, {4, "nota 1"}}));
}

}  // namespace
}  // namespace qdb

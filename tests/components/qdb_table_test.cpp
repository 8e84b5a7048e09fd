// The table component: opening by name or folder, index selection, the index definitions read
// from the table, keys, seeks and ranges, master/detail, and the checks that need no open table.
#include "components/qdb_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/params.h"
#include "platform/rtl/string_list.h"
#include "tests/components/table_test_support.h"

namespace qdb {
namespace {

using components_testing::TableTest;
using components_testing::ExpectDatabaseError;

// The constructor builds the books and binds books_ to them but leaves it closed, because several
// tests set properties that can change only while the table is closed. Each test gets its own
// fixture object, so changes to rows or settings do not reach the next one.
class QDBTableTest : public TableTest {
 protected:
  QDBTableTest() {
    CreateBooks();
    books_.SetDatabaseName("Biblio");
    books_.SetTableName("Livros");
  }

  // The values of one field over every record, in the table's order.
  static std::vector<std::string> Column(TQDBTable& table, const std::string& field) {
    std::vector<std::string> values;
    // The walk follows whatever index and range are active, which is how the tests read order and
    // range contents. It leaves the table at the end, so a caller that needs a certain record must
    // move there afterwards.
    table.First();
    while (!table.Eof()) {
      values.push_back(table.FieldByName(field)->AsString());
      table.Next();
    }
    return values;
  }

  TQDBTable books_;
};

TEST_F(QDBTableTest, ATableNameWithAFolderSetsTheDatabaseName) {
  for (const std::string separator : {"/", "\\"}) {
    TQDBTable table;
    std::string folder = folder_.Path();
    // A trailing slash is dropped first so that joining with the separator gives one, not two, and
    // the expected names below can be built from the bare folder.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    std::string path = folder + separator + "Livros";
    // With the backslash separator the whole path is turned, not just its last joint. DatabaseName
    // must still come back with forward slashes and a closing one, as the next checks expect for
    // both rounds.
    if (separator == "\\") std::replace(path.begin(), path.end(), '/', '\\');
    table.SetTableName(path);
    EXPECT_EQ(table.TableName(), "Livros");
    EXPECT_EQ(table.DatabaseName(), folder + "/");
    table.Open();
    EXPECT_EQ(table.RecordCount(), 6);
    EXPECT_EQ(table.FullTableName(), folder + "/Livros");
    EXPECT_THROW(table.SetTableName("Outra"), EDatabaseError);  // only while closed
  }
  TQDBTable plain;
  plain.SetTableName("Livros");
  EXPECT_EQ(plain.DatabaseName(), "");
}

TEST_F(QDBTableTest, IndexDefsListThePrimaryFirstAndNoFullTextIndex) {
  CreateLoose();
  TQDBIndexDefs& defs = books_.IndexDefs();
  // Update reads the definitions from the table itself, so an index list can be shown before
  // anything is opened.
  defs.Update();  // the table stays closed
  EXPECT_FALSE(books_.Active());
  ASSERT_EQ(defs.Count(), 3);
  // The primary index has no name of its own to show, so DisplayName supplies a marker; the
  // secondary indexes answer with their real names.
  EXPECT_EQ(defs.Items(0)->DisplayName(), "<Primary>");
  EXPECT_EQ(defs.Items(0)->Fields(), "Codigo");
  EXPECT_TRUE(defs.Items(0)->Options().Contains(ixPrimary));
  EXPECT_TRUE(defs.Items(0)->Options().Contains(ixUnique));
  EXPECT_EQ(defs.Items(1)->Name(), "PorAutor");
  EXPECT_EQ(defs.Items(1)->Fields(), "Autor;Titulo;Ano");
  EXPECT_FALSE(defs.Items(1)->Options().Contains(ixPrimary));
  EXPECT_EQ(defs.Items(2)->Name(), "PorTítulo");
  EXPECT_EQ(defs.Items(2)->Fields(), "Titulo");
  EXPECT_EQ(defs.Items(2)->DescFields(), "Titulo");
  EXPECT_TRUE(defs.Items(2)->Options().Contains(ixCaseInsensitive));
  EXPECT_TRUE(defs.Items(2)->Options().Contains(ixDescending));
  TStringList names;
  books_.GetIndexNames(names);
  EXPECT_EQ(names.Count(), 3);

  TQDBTable loose;
  loose.SetDatabaseName("Biblio");
  loose.SetTableName("Avulsos");
  // Avulsos yields a single definition over RecordID, so a table can list an index whose field is
  // not one of its data fields.
  loose.IndexDefs().Update();
  ASSERT_EQ(loose.IndexDefs().Count(), 1);
  EXPECT_EQ(loose.IndexDefs().Items(0)->Fields(), "RecordID");
}

TEST_F(QDBTableTest, FieldDefsCarryTheEngineDefinitions) {
  books_.FieldDefs().Update();
  ASSERT_EQ(books_.FieldDefs().Count(), 4);
  TQDBFieldDef* title = books_.FieldDefs().FindDef("Titulo");
  EXPECT_EQ(title->DataType(), ftString);
  EXPECT_EQ(title->Size(), 30);
  // FieldNo counts from one: Titulo is the third field, while the same field sits at Fields()[2].
  EXPECT_EQ(title->FieldNo(), 3);
  EXPECT_FALSE(books_.StoreDefs());  // filled by the table itself
  // Editing one definition is enough to mark the whole set as the user's own, which turns
  // StoreDefs on.
  title->SetDescription("Título da obra");
  EXPECT_TRUE(books_.StoreDefs());
}

// The same table component opened on tables of other layouts, one after the other: each field
// number reads the slot of the table open now (Exemplares' second and third fields are an
// integer and a short text where Livros has two texts at other places), and reads of Livros
// again find its own.
TEST_F(QDBTableTest, FieldsReadTheLayoutOfTheTableOpenNow) {
  CreateCopies();
  const struct {
    const char* table;
    std::vector<std::string> second, third;
  } cases[] = {
      {"Livros", {"Assis", "Assis"}, {"Dom Casmurro", "Helena"}},
      {"Exemplares", {"1", "2"}, {"Sala 1", "Sala 2"}},
      {"Livros", {"Assis", "Assis"}, {"Dom Casmurro", "Helena"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // The name can be set only on a closed table, so the close must come before it. In the first
    // round the table is already closed and the call changes nothing.
    books_.Close();
    books_.SetTableName(c.table);
    books_.Open();
    for (size_t row = 0; row < c.second.size(); ++row) {
      EXPECT_EQ(books_.Fields()[1]->AsString(), c.second[row]);
      EXPECT_EQ(books_.Fields()[2]->AsString(), c.third[row]);
      books_.Next();
    }
  }
}

TEST_F(QDBTableTest, AnExclusiveTableOpensOnTheIndexForItsFields) {
  books_.SetExclusive(true);
  // No index covers exactly these two fields; PorAutor matches because they are its leading ones.
  // Its first record is Iracema, while the primary order would start with Dom Casmurro.
  books_.SetIndexFieldNames("Autor;Titulo");
  books_.Open();
  EXPECT_EQ(books_.FieldByName("Titulo")->AsString(), "Iracema");
  TQDBTable other;
  other.SetDatabaseName("Biblio");
  other.SetTableName("Livros");
  // The exclusive open by books_ shuts out a second component even in the same program, and the
  // failed open must leave that component inactive.
  EXPECT_THROW(other.Open(), EDatabaseError);
  EXPECT_FALSE(other.Active());
}

TEST_F(QDBTableTest, ProviderAnswers) {
  EXPECT_EQ(books_.PSGetTableName(), "Livros");
  EXPECT_EQ(books_.PSGetKeyFields(), "Codigo");
  books_.SetIndexName("PorAutor");
  books_.Open();
  // The default order follows the index selected above, not the primary one.
  std::unique_ptr<TIndexDef> order = books_.PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields(), "Autor;Titulo;Ano");
  // The options act as a filter: only the index on Codigo is unique, so one is returned, while the
  // empty set below filters nothing and returns three.
  std::unique_ptr<TIndexDefs> unique = books_.PSGetIndexDefs({ixUnique});
  ASSERT_EQ(unique->Count(), 1);
  EXPECT_EQ(unique->Items(0)->Fields(), "Codigo");
  EXPECT_EQ(books_.PSGetIndexDefs({})->Count(), 3);

  // Parameters become the range over every index field: by name, or by position.
  TParams params;
  params.CreateParam(ftString, "Autor")->SetValue(Variant("Assis"));
  params.CreateParam(ftString, "Titulo")->SetValue(Variant("Helena"));
  // The unnamed parameter is third, so it fills the third index field, Ano. Books 2 and 5 are both
  // Helena by Assis, and the year 1900 leaves only book 5.
  params.CreateParam(ftInteger, "")->SetValue(Variant(1900));
  books_.PSSetParams(&params);
  EXPECT_EQ(Column(books_, "Codigo"), (std::vector<std::string>{"5"}));
  TParams none;
  // An empty parameter list removes the range instead of setting an empty one.
  books_.PSSetParams(&none);
  EXPECT_FALSE(books_.Ranged());
}

TEST_F(QDBTableTest, IndexSelectionOrdersTheRecords) {
  books_.SetIndexFieldNames("Titulo");
  books_.Open();
  // PorTítulo is descending, so the titles run from S down to D.
  EXPECT_EQ(Column(books_, "Titulo"), (std::vector<std::string>{"Senhora", "O Quinze", "Iracema",
                                                                 "Helena", "Helena",
                                                                 "Dom Casmurro"}));
  books_.SetIndexName("PorAutor");  // switched while open
  // IndexName and IndexFieldNames are two ways to make one choice, so setting the name clears the
  // field list.
  EXPECT_EQ(books_.IndexFieldNames(), "");
  EXPECT_EQ(Column(books_, "Codigo"), (std::vector<std::string>{"3", "6", "1", "2", "5", "4"}));
  books_.SetIndexName("");
  EXPECT_EQ(Column(books_, "Codigo"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  books_.SetIndexName("PorTítulo");
  EXPECT_EQ(Column(books_, "Codigo")[0], "6");
  // On an open table the index is looked up at once, so the setter itself throws. On the closed
  // table below the same bad list is accepted and the error waits until Open.
  ExpectDatabaseError([&] { books_.SetIndexFieldNames("Ano"); }, "No index for fields 'Ano'");
  books_.Close();

  TQDBTable table;
  table.SetDatabaseName("Biblio");
  table.SetTableName("Livros");
  table.SetIndexFieldNames("Ano");
  ExpectDatabaseError([&] { table.Open(); }, "No index for fields 'Ano'");
  EXPECT_FALSE(table.Active());
  table.SetIndexFieldNames("Autor");  // a prefix of PorAutor
  table.Open();
  EXPECT_EQ(table.FieldByName("Codigo")->AsInteger(), 3);
}

TEST_F(QDBTableTest, FindKeyWithFewerValuesMatchesTheLeadingFields) {
  books_.SetIndexName("PorAutor");
  books_.Open();
  EXPECT_TRUE(books_.FindKey({Variant("Assis"), Variant("Helena")}));
  // Books 2 and 5 both match author and title; the seek stops at the first in index order, which
  // Ano decides. Adding 1900 as the third value reaches book 5.
  EXPECT_EQ(books_.FieldByName("Codigo")->AsInteger(), 2);
  EXPECT_TRUE(books_.FindKey({Variant("Alencar")}));
  EXPECT_EQ(books_.FieldByName("Codigo")->AsInteger(), 3);
  EXPECT_TRUE(books_.FindKey({Variant("Assis"), Variant("Helena"), Variant(1900)}));
  EXPECT_EQ(books_.FieldByName("Codigo")->AsInteger(), 5);
  EXPECT_FALSE(books_.FindKey({Variant("Assis"), Variant("Iracema")}));

  // No author starts with B, so the seek lands on the next higher key: past Assis, at Queiroz.
  books_.FindNearest({Variant("B")});
  EXPECT_EQ(books_.FieldByName("Autor")->AsString(), "Queiroz");
}

TEST_F(QDBTableTest, GotoKeyScrollsOnlyWhenFoundAndGotoNearestAlways) {
  int before = 0, after = 0;
  books_.BeforeScroll = [&](TDataSet*) { ++before; };
  books_.AfterScroll = [&](TDataSet*) { ++after; };
  books_.Open();
  // Opening the table may fire the scroll events too, so the counters restart here and count only
  // the key calls.
  before = after = 0;

  books_.SetKey();
  EXPECT_EQ(books_.State(), dsSetKey);
  // In the dsSetKey state this assignment goes to the key buffer, not to the current record.
  books_.FieldByName("Codigo")->SetAsInteger(4);
  EXPECT_TRUE(books_.GotoKey());
  EXPECT_EQ(books_.State(), dsBrowse);
  EXPECT_EQ(books_.FieldByName("Titulo")->AsString(), "O Quinze");
  EXPECT_EQ(after, 1);

  books_.SetKey();
  books_.FieldByName("Codigo")->SetAsInteger(40);
  EXPECT_FALSE(books_.GotoKey());
  EXPECT_EQ(after, 1);
  // The failed seek still fired BeforeScroll, since it runs before the result is known; only
  // AfterScroll depends on finding the key.
  EXPECT_EQ(before, 2);

  books_.SetKey();
  books_.FieldByName("Codigo")->SetAsInteger(40);
  // Code 40 lies beyond all six books, yet AfterScroll fires although no exact match exists.
  books_.GotoNearest();
  EXPECT_EQ(after, 2);
  EXPECT_EQ(before, 2);  // no before-scroll for the nearest key

  books_.EditKey();  // keeps the value
  EXPECT_EQ(books_.FieldByName("Codigo")->AsInteger(), 40);
  books_.Cancel();
  // The primary index is active and holds only Codigo, so Titulo has no place in the key buffer.
  // The exception leaves the key edit open, which is why Cancel follows.
  ExpectDatabaseError([&] { books_.SetKey(); books_.FieldByName("Titulo")->SetAsString("x"); },
                      "Field 'Titulo' is not in the current index");
  books_.Cancel();
}

// Eight texts of 511 characters make keys of more than 4,096 bytes.
TEST_F(QDBTableTest, KeysLongerThan4096BytesAreSoughtWhole) {
  std::vector<TFieldDefinition> fields;
  std::vector<uint16_t> numbers;
  for (char name = 'A'; name <= 'H'; ++name) {
    fields.push_back(Field(std::string(1, name), kTypeString, 511));
    // The size after the push is the field's number counted from one, so the index takes fields 1
    // to 8 in order.
    numbers.push_back(static_cast<uint16_t>(fields.size()));
  }
  TIndexDefinitionSlots indexes{};
  indexes[1] = Index("Todas", numbers);
  TDataCursor* cursor = TDataCursor::Create(*database_.Handle());
  cursor->SetTableName("Longas");
  cursor->SetExclusive(true);
  for (size_t i = 0; i < fields.size(); ++i) fields[i].FieldNum = static_cast<uint16_t>(i + 1);
  cursor->CreateTable({.IndexPageSize = 16384}, fields, 1, indexes);
  // The cursor goes back to the handle that created it before the component opens the new table.
  database_.Handle()->FreeDataCursor(cursor);

  TQDBTable table;
  table.SetDatabaseName("Biblio");
  table.SetTableName("Longas");
  table.SetIndexName("Todas");
  table.Open();
  // With the one leading character this fills the 511 characters of a field exactly. The three
  // rows differ only in that character.
  const std::string tail(510, 'z');
  for (const char* first : {"1", "2", "3"}) {
    table.Append();
    for (TField* field : table.Fields()) field->SetAsString(first + tail);
    table.Post();
  }
  // Eight texts of 511 characters are 4,088 alone, so the limit is passed only with what the key
  // adds to them; this check keeps the test from running on a shorter key.
  ASSERT_GT(table.KeySize(), 4096);
  std::vector<Variant> key;
  for (int i = 0; i < 8; ++i) key.emplace_back("2" + tail);
  EXPECT_TRUE(table.FindKey(key));
  EXPECT_EQ(table.FieldByName("H")->AsString(), "2" + tail);
  // This key differs from the stored row only inside field H, after seven equal fields, or 3,577
  // characters. A seek that ignored the last value would wrongly report a match.
  key.back() = Variant("2" + std::string(510, 'y'));
  EXPECT_FALSE(table.FindKey(key));
}

TEST_F(QDBTableTest, ARecordIDIndexCannotTakeKeyValues) {
  CreateLoose();
  TQDBTable loose;
  loose.SetDatabaseName("Biblio");
  loose.SetTableName("Avulsos");
  loose.Open();
  // Asking for a key on such an index is an error, not a plain miss that returns false.
  ExpectDatabaseError([&] { loose.FindKey({Variant(1)}); },
                      "Cannot access index field 'RecordID'");
}

TEST_F(QDBTableTest, RangesWithAndWithoutAnEnd) {
  books_.Open();
  books_.SetRangeStart();
  books_.FieldByName("Codigo")->SetAsInteger(4);
  // Post ends the key edit and keeps the start value; no end is given, so the range runs from 4 to
  // the last book.
  books_.Post();
  books_.ApplyRange();
  EXPECT_TRUE(books_.Ranged());
  EXPECT_EQ(Column(books_, "Codigo"), (std::vector<std::string>{"4", "5", "6"}));

  // The same range again does not move to the first record.
  books_.Last();
  books_.ApplyRange();
  // Moving to the start of the range would show 4 here, so 6 proves the position was kept.
  EXPECT_EQ(books_.FieldByName("Codigo")->AsInteger(), 6);

  books_.SetRange({Variant(2)}, {Variant(3)});
  EXPECT_EQ(Column(books_, "Codigo"), (std::vector<std::string>{"2", "3"}));
  books_.CancelRange();
  EXPECT_FALSE(books_.Ranged());
  EXPECT_EQ(books_.RecordCount(), 6);
}

TEST_F(QDBTableTest, ADetailFollowsItsMaster) {
  CreateCopies();
  TDataSource source;
  source.SetDataSet(&books_);
  TQDBTable copies;
  copies.SetDatabaseName("Biblio");
  copies.SetTableName("Exemplares");
  copies.SetMasterSource(&source);
  // Codigo of the master is matched to the first field of the detail's index, Livro. The link acts
  // as a range on the detail, so each move of books_ changes which copies are visible.
  copies.SetMasterFields("Codigo");
  books_.Open();
  copies.Open();
  EXPECT_EQ(Column(copies, "Seq"), (std::vector<std::string>{"1", "2"}));
  books_.Next();
  EXPECT_EQ(Column(copies, "Seq"), (std::vector<std::string>{"1"}));
  books_.Next();
  // Book 3 has no copies: the detail stays open and shows an empty set, and it fills again when
  // the master moves on to book 4.
  EXPECT_TRUE(copies.IsEmpty());
  books_.Next();
  EXPECT_EQ(Column(copies, "Seq"), (std::vector<std::string>{"1", "2", "3"}));

  // A new detail record takes the master's key.
  copies.Append();
  EXPECT_EQ(copies.FieldByName("Livro")->AsInteger(), 4);
  copies.Cancel();

  std::vector<TField*> masterFields, detailFields;
  copies.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0]->FieldName(), "Codigo");
  // Every field of the detail's index is returned, though only the first is linked to the single
  // master field.
  ASSERT_EQ(detailFields.size(), 2u);
  EXPECT_EQ(detailFields[0]->FieldName(), "Livro");

  // Closing the master removes the detail's range.
  books_.Close();
  EXPECT_FALSE(copies.Ranged());
  // Without the range all copies count again: 2 for book 1, 1 for book 2, none for book 3 and 3
  // for book 4.
  EXPECT_EQ(copies.RecordCount(), 6);
}

TEST_F(QDBTableTest, ACircularMasterIsRefused) {
  TDataSource booksSource;
  booksSource.SetDataSet(&books_);
  TQDBTable other;
  TDataSource otherSource;
  otherSource.SetDataSet(&other);
  other.SetMasterSource(&booksSource);
  // The loop runs through two tables: other already follows books_, so books_ may not follow
  // other. The next case is the shortest loop, a table that is its own master.
  ExpectDatabaseError([&] { books_.SetMasterSource(&otherSource); },
                      "Circular data links are not allowed");
  ExpectDatabaseError([&] { books_.SetMasterSource(&booksSource); },
                      "Circular data links are not allowed");
  // The check comes before the assignment takes hold, so a refused source leaves the property
  // empty.
  EXPECT_EQ(books_.MasterSource(), nullptr);
}

TEST_F(QDBTableTest, ExistsAsksTheFolderWithoutOpening) {
  EXPECT_TRUE(books_.Exists());
  TQDBTable missing;
  missing.SetDatabaseName("Biblio");
  // A missing name is a plain no for Exists, while Open treats it as an error, as the last check
  // shows.
  EXPECT_FALSE(missing.Exists());  // no name
  missing.SetTableName("Nenhuma");
  EXPECT_FALSE(missing.Exists());
  EXPECT_FALSE(missing.Active());
  EXPECT_EQ(missing.Database(), nullptr);  // the database was given back
  // Asking for a table must not create its file.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "Nenhuma.dat"));
  ExpectDatabaseError([&] { missing.SetTableName(""); missing.Open(); }, "Missing table name");
}

TEST_F(QDBTableTest, GotoCurrentNeedsTheSameTableNamedTheSameWay) {
  TQDBTable second;
  second.SetDatabaseName("Biblio");
  // The name differs from the first table's only in letter case, which does not make the two
  // incompatible.
  second.SetTableName("livros");
  books_.Open();
  second.Open();
  books_.Last();
  second.GotoCurrent(books_);
  EXPECT_EQ(second.FieldByName("Codigo")->AsInteger(), 6);

  TQDBTable byFolder;
  byFolder.SetTableName(folder_.Path() + "Livros");
  byFolder.Open();
  // This is the same table on disk, but it was opened through its folder and not through Biblio;
  // the database names are compared, so the move is refused.
  ExpectDatabaseError([&] { byFolder.GotoCurrent(books_); },
                      "Source and destination tables are incompatible");
}

TEST_F(QDBTableTest, ReadOnlyAndLocks) {
  books_.SetReadOnly(true);
  books_.Open();
  EXPECT_FALSE(books_.CanModify());
  // The property is fixed while the table is open, so it is changed back only after the close
  // below.
  EXPECT_THROW(books_.SetReadOnly(false), EDatabaseError);
  EXPECT_EQ(books_.PhysicalRecordCount(), 6);
  EXPECT_GT(books_.TableSize(), 0);
  books_.Close();
  books_.SetReadOnly(false);
  books_.Open();
  EXPECT_TRUE(books_.CanModify());
  books_.LockTable();
  EXPECT_TRUE(books_.TableIsLocked());
  books_.UnlockTable();
  EXPECT_FALSE(books_.TableIsLocked());
  EXPECT_TRUE(books_.LockSemaphore(3));
  EXPECT_TRUE(books_.UnlockSemaphore(3));
  // No edit is under way and the table lock and semaphore were released above, so the current
  // record is free.
  EXPECT_FALSE(books_.RecordIsLocked());
}

}  // namespace
}  // namespace qdb

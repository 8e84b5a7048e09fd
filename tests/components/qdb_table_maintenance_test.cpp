// The table component's operations on its table: creating and altering it from FieldDefs and
// IndexDefs, its header information, adding and deleting indexes, verification, repair, the
// upgrade of an older table and the other whole-table operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/qdb_table.h"
#include "components/table_operation_options.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/string_list.h"
#include "tests/components/table_test_support.h"
#include "tests/support/older_table_writer.h"

namespace qdb {
namespace {

using components_testing::ExpectDatabaseError;
using components_testing::TableTest;

// Drives the table component through operations on whole tables and checks the outcome from
// several sides: the component's own definitions, a second component reading the stored table, an
// engine cursor below both, and the files in the folder. The fixture names a table Leitores
// without creating it, and tests that need filled data call CreateBooks and open Livros with a
// component of their own. Operations that need a closed table come before Open or after Close.
// Event handlers collect progress, log lines and data loss questions into local vectors, which are
// compared afterwards.
class TableMaintenanceTest : public TableTest {
 protected:
  TableMaintenanceTest() {
    table_.SetDatabaseName("Biblio");
    table_.SetTableName("Leitores");
  }

  // The name is joined straight onto the folder, so folder_.Path() has to end in a separator. The
  // .dat file alone decides the answer.
  bool TableFileExists(const std::string& name) {
    return std::filesystem::exists(folder_.Path() + name + ".dat");
  }

  // Numero, Nome and Turma, with the primary index on Numero second in the list.
  void DefineReaders(TQDBTable& table) {
    table.FieldDefs().Add("Nome", ftString, 30, true);
    table.FieldDefs().Add("Turma", ftString, 10);
    table.FieldDefs().Add("Numero", ftInteger);
    table.IndexDefs().Add("PorNome", "Nome", {});
    table.IndexDefs().Add("", "Numero", TIndexOptions{ixPrimary, ixUnique});
    // The last argument lists the descending key fields: Turma descends while Nome ascends within
    // it.
    table.IndexDefs().Add("PorTurma", "Turma;Nome", {}, "Turma");
  }

  // The table must already be open, and the row is stored by the Post at the end.
  void AddReader(TQDBTable& table, int32_t numero, const std::string& nome,
                 const std::string& turma) {
    table.Append();
    table.FieldByName("Numero")->SetAsInteger(numero);
    table.FieldByName("Nome")->SetAsString(nome);
    table.FieldByName("Turma")->SetAsString(turma);
    table.Post();
  }

  // Walks the rows in the order of the current index and leaves the table at Eof, so a caller that
  // needs a certain record afterwards must move there again.
  static std::vector<std::string> Column(TQDBTable& table, const std::string& field) {
    std::vector<std::string> values;
    table.First();
    while (!table.Eof()) {
      values.push_back(table.FieldByName(field)->AsString());
      table.Next();
    }
    return values;
  }

  // Being a member of the derived fixture, it is destroyed before the inherited database_ it works
  // on.
  TQDBTable table_;
};

TEST_F(TableMaintenanceTest, CreateTableNumbersTheFieldsAndPutsThePrimaryIndexFirst) {
  DefineReaders(table_);
  // For ftBCD the size argument is the number of decimals: the 2 is stored as Decimals 2 with
  // Length 0, as the engine's definition shows below.
  table_.FieldDefs().Add("Nota", ftBCD, 2);
  table_.FieldDefs().Add("Obs", ftMemo);
  table_.FieldDefs().Add("Codigo", ftGuid);
  table_.CreateTable();

  const std::vector<std::string> names = {"Nome", "Turma", "Numero", "Nota", "Obs", "Codigo"};
  // Field numbers start at 1 and follow the list, so "Nome" at position 0 becomes field 1 and
  // "Codigo" at position 5 becomes field 6.
  for (int i = 0; i < table_.FieldDefs().Count(); ++i) {
    EXPECT_EQ(table_.FieldDefs().Items(i)->Name(), names[i]);
    EXPECT_EQ(table_.FieldDefs().Items(i)->FieldNo(), i + 1);
  }
  // The collection itself was reordered, the others keeping their order.
  ASSERT_EQ(table_.IndexDefs().Count(), 3);
  EXPECT_TRUE(table_.IndexDefs().Items(0)->Options().Contains(ixPrimary));
  EXPECT_EQ(table_.IndexDefs().Items(1)->Name(), "PorNome");
  EXPECT_EQ(table_.IndexDefs().Items(2)->Name(), "PorTurma");

  TQDBTable created;
  created.SetDatabaseName("Biblio");
  created.SetTableName("Leitores");
  // Update reads the definitions from the stored table without opening this component, so the
  // order is proved on disk and not just in the collection that created it.
  created.IndexDefs().Update();
  ASSERT_EQ(created.IndexDefs().Count(), 3);
  EXPECT_EQ(created.IndexDefs().Items(0)->Fields(), "Numero");
  EXPECT_EQ(created.IndexDefs().Items(1)->Fields(), "Nome");
  EXPECT_EQ(created.IndexDefs().Items(2)->Fields(), "Turma;Nome");
  EXPECT_EQ(created.IndexDefs().Items(2)->DescFields(), "Turma");

  // The cursor bypasses the component to show what the engine really stored. It is obtained from
  // the database handle and has to be closed and then given back through FreeDataCursor.
  TDataCursor* cursor = TDataCursor::Create(*database_.Handle());
  cursor->SetTableName("Leitores");
  cursor->OpenCursor();
  // One row for each field, in field number order. The memo is a blob with a subtype, and the
  // GUID, defined without a size, is a string of 38 characters with a subtype.
  const struct {
    uint16_t Number;
    uint8_t Type, SubType;
    uint16_t Length;
    uint8_t Decimals;
    bool Required;
  } expected[] = {{1, kTypeString, 0, 30, 0, true},  {2, kTypeString, 0, 10, 0, false},
                  {3, kTypeInteger, 0, 0, 0, false}, {4, kTypeBcd, 0, 0, 2, false},
                  {5, kTypeBlob, kSubTypeMemo, 0, 0, false},
                  {6, kTypeString, kSubTypeGuid, 38, 0, false}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.Number);
    const TFieldDefinition& field = cursor->GetFieldDefinition(e.Number);
    EXPECT_EQ(field.DataType, e.Type);
    EXPECT_EQ(field.SubType, e.SubType);
    EXPECT_EQ(field.Length, e.Length);
    EXPECT_EQ(field.Decimals, e.Decimals);
    EXPECT_EQ(field.Required, e.Required);
  }
  cursor->CloseCursor(true);
  database_.Handle()->FreeDataCursor(cursor);
}

TEST_F(TableMaintenanceTest, PrimaryIndexRules) {
  // Without a primary definition the engine keys the table on the record ID.
  TQDBTable loose;
  loose.SetDatabaseName("Biblio");
  loose.SetTableName("Soltos");
  loose.FieldDefs().Add("Nome", ftString, 20);
  loose.IndexDefs().Add("PorNome", "Nome", {});
  loose.CreateTable();
  TQDBTable reread;
  reread.SetDatabaseName("Biblio");
  reread.SetTableName("Soltos");
  reread.IndexDefs().Update();
  // Two definitions although one was added: the engine's key on RecordID comes first and PorNome
  // follows.
  ASSERT_EQ(reread.IndexDefs().Count(), 2);
  EXPECT_EQ(reread.IndexDefs().Items(0)->Fields(), "RecordID");
  EXPECT_EQ(reread.IndexDefs().Items(1)->Name(), "PorNome");

  DefineReaders(table_);
  // DefineReaders has already added a primary index on Numero, so this is the second one. The
  // refusal has to come before a file is made.
  table_.IndexDefs().Add("Outra", "Nome", TIndexOptions{ixPrimary});
  ExpectDatabaseError([&] { table_.CreateTable(); }, "Only one primary index allowed per table");
  EXPECT_FALSE(TableFileExists("Leitores"));
}

TEST_F(TableMaintenanceTest, StructuresBeyondTheLimitsAreRefusedBeforeTheEngine) {
  // Message is the expected refusal, and a null one means that the table must be created.
  struct Case {
    const char* Name;
    int Fields;
    int Secondary;
    int KeyFields;
    const char* Message;
  };
  // The field and secondary index limits are tried on both sides: 1024 fields pass and 1025 fail,
  // 30 secondary indexes pass and 31 fail. The key field limit is tried just above, at 129.
  const std::vector<Case> cases = {
      {"1,025 fields", 1025, 0, 1, "More than 1024 fields are defined"},
      {"31 secondary indexes", 2, 31, 1, "More than 30 secondary indexes are defined"},
      {"129 key fields", 200, 1, 129, "Index 'I0' has more than 128 key fields"},
      {"1,024 fields", 1024, 0, 1, nullptr},
      {"30 secondary indexes", 2, 30, 1, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own table name, so a file left by one case cannot satisfy or spoil the
    // file check of another.
    const std::string name = "Grande" + std::to_string(++n);
    TQDBTable table;
    table.SetDatabaseName("Biblio");
    table.SetTableName(name);
    for (int f = 1; f <= c.Fields; ++f) table.FieldDefs().Add("C" + std::to_string(f), ftSmallint);
    std::string keys = "C1";
    // Builds the key list from the first fields: with KeyFields 3 it would be "C1;C2;C3", and with
    // 1 it stays "C1".
    for (int k = 2; k <= c.KeyFields; ++k) keys += ";C" + std::to_string(k);
    // Numbering starts at I0, which is why the key field message names that index.
    for (int i = 0; i < c.Secondary; ++i) table.IndexDefs().Add("I" + std::to_string(i), keys, {});
    if (c.Message != nullptr) {
      ExpectDatabaseError([&] { table.CreateTable(); }, c.Message);
      EXPECT_FALSE(TableFileExists(name));
      // Altering is refused the same way.
      ExpectDatabaseError([&] { table.AlterTable(); }, c.Message);
    } else {
      table.CreateTable();
      EXPECT_TRUE(TableFileExists(name));
    }
  }
}

TEST_F(TableMaintenanceTest, HeaderSettingsCrossAsUtf8AndAreReadWithoutOpening) {
  DefineReaders(table_);
  table_.FieldDefs().Add("Obs", ftMemo);
  TStringList stopWords;
  stopWords.Add("de");
  stopWords.Add("ação");
  TQDBTableSettings settings;
  settings.UserMajorVersion = 2;
  settings.UserMinorVersion = 7;
  settings.Description = "Leitores da Conceição";
  settings.IndexPageSize = 8192;
  settings.BlobBlockSize = 1024;
  settings.TextIndexFields = "Nome;Obs";
  // The settings hold a pointer to the list, so stopWords must stay alive as long as the settings
  // are used, which includes the second CreateTable at the end.
  settings.TextIndexStopWords = &stopWords;
  settings.TextIndexSpaceChars = " \t";
  settings.TextIndexIncludeChars = "abcç";
  table_.CreateTable(settings);

  // The same answers are expected twice, first from the closed table and then from the open one.
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    if (open) table_.Open();
    EXPECT_EQ(table_.VersionNum(), "4.00");
    EXPECT_EQ(table_.UserMajorVersion(), 2);
    EXPECT_EQ(table_.UserMinorVersion(), 7);
    EXPECT_EQ(table_.Description(), "Leitores da Conceição");
    EXPECT_EQ(table_.IndexPageSize(), 8192);
    EXPECT_EQ(table_.BlobBlockSize(), 1024);
    EXPECT_EQ(table_.LocaleID(), 0);
    EXPECT_FALSE(table_.Encrypted());
    EXPECT_EQ(table_.Password(), "");
    EXPECT_EQ(table_.LastAutoIncValue(), 0);
    EXPECT_EQ(table_.TextIndexFields(), "Nome;Obs");
    // The members in code order: the tab before the blank, "ç" (231) last.
    EXPECT_EQ(table_.TextIndexSpaceChars(), "\t ");
    EXPECT_EQ(table_.TextIndexIncludeChars(), "abcç");
    const TStringList& words = table_.TextIndexStopWords();
    ASSERT_EQ(words.Count(), 2);
    EXPECT_EQ(words.Strings(0), "de");
    EXPECT_EQ(words.Strings(1), "ação");
    // Reading the header of a closed table must not leave it open, so Active still matches the
    // pass.
    EXPECT_EQ(table_.Active(), open);
  }
  table_.Close();

  // Below the components the texts are the engine's code page.
  TDataCursor* cursor = TDataCursor::Create(*database_.Handle());
  cursor->SetTableName("Leitores");
  // The description is available before OpenCursor, while the stop words are read after the open
  // cursor has been asked for its text index parameters.
  EXPECT_EQ(cursor->Description(), "Leitores da Concei\xE7\xE3o");
  cursor->OpenCursor();
  cursor->GetTextIndexParams();
  EXPECT_EQ(cursor->TextStopWords()[1], "a\xE7\xE3o");
  cursor->CloseCursor(true);
  database_.Handle()->FreeDataCursor(cursor);

  // A text the code page cannot hold is refused before the table is made.
  TQDBTable other;
  other.SetDatabaseName("Biblio");
  other.SetTableName("Outros");
  other.FieldDefs().Add("Nome", ftString, 10);
  // The table Outros has no Obs field, so the text index fields are cleared. That leaves the
  // description as the text that causes the refusal.
  settings.TextIndexFields.clear();
  settings.Description = "Łódź";
  EXPECT_THROW(other.CreateTable(settings), EConvertError);
  EXPECT_FALSE(TableFileExists("Outros"));
}

TEST_F(TableMaintenanceTest, AlterTableNumbersANewFieldAboveTheRestAndKeepsTheData) {
  DefineReaders(table_);
  table_.CreateTable();
  table_.Open();
  AddReader(table_, 1, "João", "5A");
  AddReader(table_, 2, "Ana", "5B");
  table_.Close();

  // Both collections are loaded again from the stored table before the change, because AlterTable
  // takes the new structure from FieldDefs and IndexDefs.
  table_.FieldDefs().Update();
  ASSERT_EQ(table_.FieldDefs().Count(), 3);
  // Position and number are separate things. Inserted at position 1, Email stands between Nome and
  // Turma, yet it gets field number 4 because 1 to 3 belong to the existing fields.
  TQDBFieldDef* added = table_.FieldDefs().Insert(1, "Email", ftString, 40);
  table_.IndexDefs().Update();
  std::vector<int> progress;
  table_.OnAlterProgress = [&](TQDBDataSet* sender, int percent) {
    EXPECT_EQ(sender, &table_);
    progress.push_back(percent);
  };
  table_.AlterTable({}, true);
  EXPECT_EQ(added->FieldNo(), 4);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  // Opening on PorNome shows that the index survived the alteration.
  table_.SetIndexName("PorNome");
  table_.Open();
  ASSERT_EQ(table_.FieldCount(), 4);
  EXPECT_EQ(table_.Fields()[1]->FieldName(), "Email");
  // João was added before Ana, so this order comes from the index. Turma has to follow its own
  // row, and the new Email is empty in both.
  EXPECT_EQ(Column(table_, "Nome"), (std::vector<std::string>{"Ana", "João"}));
  EXPECT_EQ(Column(table_, "Turma"), (std::vector<std::string>{"5B", "5A"}));
  EXPECT_EQ(Column(table_, "Email"), (std::vector<std::string>{"", ""}));
}

TEST_F(TableMaintenanceTest, IndexesAddedAndDeletedOnAnOpenTable) {
  CreateBooks();
  TQDBTable books;
  books.SetDatabaseName("Biblio");
  books.SetTableName("Livros");
  books.SetExclusive(true);
  books.SetIndexName("PorAutor");
  books.Open();
  // Moves away from the first record, so that the check for Codigo 3 below can tell that adding
  // the index went back to the start.
  books.Last();
  std::vector<int> progress;
  books.OnIndexProgress = [&](TQDBDataSet*, int percent) { progress.push_back(percent); };

  // Descending with no descending fields: every key field descends.
  books.AddIndex("PorAno", "Ano;Codigo", TIndexOptions{ixDescending});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(books.IndexName(), "PorAutor");
  EXPECT_EQ(books.FieldByName("Codigo")->AsInteger(), 3) << "on the first record again";
  books.IndexDefs().Update();
  TQDBIndexDef* byYear = books.IndexDefs().FindDef("PorAno");
  EXPECT_EQ(byYear->DescFields(), "Ano;Codigo");
  books.SetIndexName("PorAno");
  // The years run from newest to oldest, which they would not do if ixDescending had been lost.
  EXPECT_EQ(Column(books, "Ano"),
            (std::vector<std::string>{"1930", "1900", "1899", "1876", "1875", "1865"}));

  // Deleting another index keeps the order; deleting the current one clears IndexName.
  books.DeleteIndex("PorAutor");
  EXPECT_EQ(books.IndexName(), "PorAno");
  EXPECT_EQ(Column(books, "Ano").front(), "1930");
  // The lower-case spelling shows that index names are matched without regard to case.
  books.DeleteIndex("porano");
  EXPECT_EQ(books.IndexName(), "");
  // With no index name the rows come in primary key order, by Codigo.
  EXPECT_EQ(Column(books, "Codigo"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  books.IndexDefs().Update();
  // CreateBooks makes three indexes; PorAno was added, then PorAutor and PorAno were deleted,
  // which leaves 3 + 1 - 2 = 2.
  EXPECT_EQ(books.IndexDefs().Count(), 2);
  books.Close();

  // On a closed table the operation borrows its own cursor.
  books.AddIndex("PorTitulo", "Titulo", {});
  books.IndexDefs().Update();
  EXPECT_NE(books.IndexDefs().Find("PorTitulo"), nullptr);
  books.DeleteAllIndexes();
  books.IndexDefs().Update();
  // Even the primary index on Codigo is gone, and the table falls back to a key on RecordID, as a
  // table created without a primary index does.
  ASSERT_EQ(books.IndexDefs().Count(), 1);
  EXPECT_EQ(books.IndexDefs().Items(0)->Fields(), "RecordID");

  // A refused operation gives its exclusive cursor back: the table opens exclusively again.
  try {
    books.DeleteIndex("Nenhum");
    // ADD_FAILURE records the failure without leaving the test, so the reopening below is still
    // tried.
    ADD_FAILURE() << "an unknown index deleted";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_INVALIDINDEXNAME);
  }
  books.Open();
  EXPECT_EQ(books.RecordCount(), 6);
}

TEST_F(TableMaintenanceTest, DataLostHandlerDecidesThroughTheEngineFlags) {
  // Rows 2 and 5 share author and title.
  CreateBooks();
  // The order of the passes matters. Stopping leaves all six rows and no index, so the second pass
  // starts from the same data; going on first would already have removed the duplicate.
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "going on");
    TQDBTable books;
    books.SetDatabaseName("Biblio");
    books.SetTableName("Livros");
    std::vector<std::string> asked;
    // continueOn arrives as true, so a handler that leaves it alone lets the build go on. The
    // stopping pass has to clear it.
    books.OnDataLost = [&](TQDBDataSet*, TDataLossCause cause, const std::string& context,
                           bool& continueOn, bool&) {
      EXPECT_EQ(cause, TDataLossCause::dlKeyViolation);
      EXPECT_TRUE(continueOn);
      asked.push_back(context);
      if (stop) continueOn = false;
    };
    // A stop leaves the index unbuilt, which the add reports as the refused key.
    EXPECT_EQ(components_testing::ErrorOf(
                  [&] { books.AddIndex("Obra", "Autor;Titulo", TIndexOptions{ixUnique}); }),
              stop ? QDB_KEYVIOL : 0);
    // There is one duplicate pair, so the handler is asked once, with the index name as context.
    EXPECT_EQ(asked, std::vector<std::string>{"Obra"});
    books.IndexDefs().Update();
    EXPECT_EQ(books.IndexDefs().Find("Obra") != nullptr, !stop);
    books.Open();
    // Going on costs the row that breaks the unique key: 6 rows become 5.
    EXPECT_EQ(books.RecordCount(), stop ? 6 : 5);
  }
}

TEST_F(TableMaintenanceTest, VerifyAndRepairAnswerFalseForADamagedTable) {
  CreateBooks();
  TQDBTable books;
  books.SetDatabaseName("Biblio");
  books.SetTableName("Livros");
  std::vector<std::string> lines, steps;
  books.OnVerifyLog = [&](TQDBDataSet*, const std::string& line) { lines.push_back(line); };
  books.OnVerifyProgress = [&](TQDBDataSet*, const std::string& step, int) {
    steps.push_back(step);
  };
  EXPECT_TRUE(books.VerifyTable());
  EXPECT_FALSE(lines.empty());
  EXPECT_FALSE(steps.empty());

  // A wrong record count in the header.
  TDataCursor* cursor = TDataCursor::Create(*database_.Handle());
  cursor->SetTableName("Livros");
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  // The table holds 6 records, so 9 makes the header disagree with the data without touching a
  // row.
  cursor->SetTotalRecordCount(9);
  // The header is forced out here so that the wrong count reaches the file before the cursor
  // closes, where the component's own verification can find it.
  cursor->FlushBuffers(true, {.ForceHeaders = {.Data = true}});
  cursor->CloseCursor(true);
  database_.Handle()->FreeDataCursor(cursor);

  // The log of the sound table is dropped first, so the message looked for below can only come
  // from the second verification.
  lines.clear();
  EXPECT_FALSE(books.VerifyTable());
  // Matches a part of a line, so the check does not depend on the text around the message.
  auto has = [](const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& line : log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has(lines, "Invalid total record count of 9")) << ::testing::PrintToString(lines);
  std::vector<std::string> repairLines;
  books.OnRepairLog = [&](TQDBDataSet*, const std::string& line) { repairLines.push_back(line); };
  // The answer tells whether the table was found sound, not whether the repair worked. The log
  // line and the clean verification after it show that the repair did its work.
  EXPECT_FALSE(books.RepairTable(false)) << "false though repaired";
  EXPECT_TRUE(has(repairLines, "Invalid total record count of 9, error fixed"));
  EXPECT_TRUE(books.VerifyTable());
  books.Open();
  EXPECT_EQ(books.RecordCount(), 6);
  // Closed-only operations refuse an open table.
  ExpectDatabaseError([&] { books.VerifyTable(); },
                      "Cannot perform this operation on an open dataset");
}

TEST_F(TableMaintenanceTest, TheEngineIsAskedForWhatHasAHandler) {
  TQDBTable table;
  // The handlers do nothing, because the option functions look at whether one is assigned and
  // never call it.
  auto progress = [](TQDBDataSet*, int) {};
  auto stepped = [](TQDBDataSet*, const std::string&, int) {};
  auto log = [](TQDBDataSet*, const std::string&) {};
  auto lost = [](TQDBDataSet*, TDataLossCause, const std::string&, bool&, bool&) {};
  // The first pass sees a table without handlers. The assignments at the end of the body prepare
  // the second pass, so they have to stay after the checks.
  for (const bool handlers : {false, true}) {
    SCOPED_TRACE(handlers ? "handlers" : "no handlers");
    const TDataCursor::TRepairOptions verify = VerifyOptions(table);
    EXPECT_EQ(verify.SendProgress, handlers);
    EXPECT_EQ(verify.SendLog, handlers);
    // Verify and repair share one option type, and VerifyOnly is what keeps a verification from
    // changing the table.
    EXPECT_TRUE(verify.VerifyOnly);
    EXPECT_FALSE(verify.ForceIndexRebuild);
    const TDataCursor::TRepairOptions repair = RepairOptions(table, true);
    EXPECT_EQ(repair.SendProgress, handlers);
    EXPECT_EQ(repair.SendLog, handlers);
    EXPECT_FALSE(repair.VerifyOnly);
    EXPECT_TRUE(repair.ForceIndexRebuild);
    const TDataCursor::TAlterOptions alter = AlterOptions(table, true);
    EXPECT_EQ(alter.SendProgress, handlers);
    EXPECT_EQ(alter.SendDataLost, handlers);
    EXPECT_TRUE(alter.SuppressBackups);
    const TIndexBuildOptions build = IndexBuildOptions(table);
    EXPECT_EQ(build.SendProgress, handlers);
    EXPECT_EQ(build.SendDataLost, handlers);
    // Key violations are not suppressed in either pass, so a missing OnDataLost handler does not
    // hide them.
    EXPECT_FALSE(build.SuppressKeyViolation);
    const TDataCursor::TCopyTableOptions copy = CopyOptions(table, false);
    EXPECT_EQ(copy.SendProgress, handlers);
    // The false argument leaves out the rows, while the indexes are still copied.
    EXPECT_FALSE(copy.CopyData);
    EXPECT_TRUE(copy.CopyIndexes);
    table.OnVerifyProgress = stepped;
    table.OnVerifyLog = log;
    table.OnRepairProgress = stepped;
    table.OnRepairLog = log;
    table.OnAlterProgress = progress;
    table.OnIndexProgress = progress;
    table.OnCopyProgress = progress;
    table.OnDataLost = lost;
  }
  // Each handler counts only for its own operation.
  TQDBTable verifyLogOnly;
  verifyLogOnly.OnRepairLog = log;
  EXPECT_FALSE(VerifyOptions(verifyLogOnly).SendLog);
}

TEST_F(TableMaintenanceTest, AnOlderTableAnswersItsVersionUnopenedAndUpgrades) {
  upgrade_testing::TOldTable old;
  // Version 3 in the written header is what VersionNum answers as "1.08" below.
  old.Version = 3;
  old.Fields = {{.Name = "Codigo", .Type = kTypeInteger},
                {.Name = "Nome", .Type = kTypeString, .Length = 20}};
  old.LastRecordID = 2;
  old.Records = {{.ID = 1, .Values = {upgrade_testing::Int32Bytes(1),
                                       upgrade_testing::TextBytes("Ana")}},
                 {.ID = 2, .Values = {upgrade_testing::Int32Bytes(2),
                                       upgrade_testing::TextBytes("Bia")}}};
  upgrade_testing::WriteOldTable(folder_.Path(), "Velho", old);
  TQDBTable table;
  table.SetDatabaseName("Biblio");
  table.SetTableName("Velho");
  // The version has to be readable without opening, since the engine refuses to open this table.
  EXPECT_EQ(table.VersionNum(), "1.08");
  EXPECT_FALSE(table.Active());
  try {
    table.Open();
    ADD_FAILURE() << "an older table opened";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_OLDVERSION);
  }
  std::vector<std::string> lines;
  table.OnUpgradeLog = [&](TQDBDataSet*, const std::string& line) { lines.push_back(line); };
  // The upgrade works on the closed table under its own name, so the component that was refused
  // above can open it afterwards with both records.
  table.UpgradeTable();
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(table.VersionNum(), "4.00");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(TableMaintenanceTest, WholeTableOperations) {
  CreateBooks();
  TQDBTable books;
  books.SetDatabaseName("Biblio");
  books.SetTableName("Livros");

  std::vector<int> copied;
  books.OnCopyProgress = [&](TQDBDataSet*, int percent) { copied.push_back(percent); };
  // An empty database name keeps the copy in the table's own database, where the component named
  // copy finds it below.
  books.CopyTable("", "Copia", true);
  EXPECT_EQ(copied.back(), 100);
  // From the open table, which then still moves from its record.
  books.Open();
  books.Last();
  books.CopyTable("", "Aberta", true);
  books.Prior();
  // Last stood on Codigo 6, so one step back gives 5. Any other number would mean that the copy
  // had moved the open table.
  EXPECT_EQ(books.FieldByName("Codigo")->AsInteger(), 5);
  books.Close();
  // Without the data, the copy has the structure alone: below it opens with no records but with
  // all three indexes.
  books.CopyTable("", "Vazia", false);
  std::vector<int> optimized;
  books.OnOptimizeProgress = [&](TQDBDataSet*, int percent) { optimized.push_back(percent); };
  books.OptimizeTable("PorAutor", true);
  EXPECT_EQ(optimized.back(), 100);

  TQDBTable copy;
  copy.SetDatabaseName("Biblio");
  copy.SetTableName("Copia");
  copy.SetExclusive(true);
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 6);
  // Emptying an open table clears what it shows.
  copy.EmptyTable();
  EXPECT_EQ(copy.RecordCount(), 0);
  EXPECT_TRUE(copy.Eof());
  copy.Close();

  // The new name is kept as the engine keeps it: bare.
  copy.RenameTable("Renomeada.dat");
  EXPECT_EQ(copy.TableName(), "Renomeada");
  EXPECT_TRUE(TableFileExists("Renomeada"));
  EXPECT_FALSE(TableFileExists("Copia"));
  copy.DeleteTable();
  EXPECT_FALSE(copy.Exists());

  TQDBTable empty;
  empty.SetDatabaseName("Biblio");
  empty.SetTableName("Vazia");
  empty.Open();
  EXPECT_EQ(empty.RecordCount(), 0);
  empty.IndexDefs().Update();
  EXPECT_EQ(empty.IndexDefs().Count(), 3);
  // Each entry is run while the table is open and must be refused before it does any work. The
  // table stays open throughout, so the entries do not depend on their order.
  const struct {
    const char* Name;
    std::function<void()> Run;
  } closedOnly[] = {
      {"CreateTable", [&] { empty.CreateTable(); }},
      {"AlterTable", [&] { empty.AlterTable(); }},
      {"DeleteTable", [&] { empty.DeleteTable(); }},
      {"RenameTable", [&] { empty.RenameTable("Outra"); }},
      {"OptimizeTable", [&] { empty.OptimizeTable("", false); }},
      {"RepairTable", [&] { empty.RepairTable(false); }},
      {"UpgradeTable", [&] { empty.UpgradeTable(); }},
  };
  for (const auto& c : closedOnly) {
    SCOPED_TRACE(c.Name);
    ExpectDatabaseError(c.Run, "Cannot perform this operation on an open dataset");
  }
  // The refused delete and rename have left the file where it was.
  EXPECT_TRUE(TableFileExists("Vazia"));
}

}  // namespace
}  // namespace qdb

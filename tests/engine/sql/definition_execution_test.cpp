// The statements without rows executed: CREATE, ALTER, RENAME and DROP TABLE with IF [NOT] EXISTS,
// CREATE and DROP INDEX, EMPTY TABLE's count, EXPORT and IMPORT of delimited text, the maintenance
// operations' progress and log lines, and the transaction statements' states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/index_management.h"
#include "engine/storage/data_directory.h"
#include "tests/support/older_table_writer.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

// What a statement's callbacks received.
struct TEvents {
  // Kept in arrival order with repeats. The tests use the last entry, 100 for a run that finished,
  // or the list being empty for a statement that had nothing to do.
  std::vector<uint16_t> percents;
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  // One entry for each DataLost call, so its length also tells how often the statement asked.
  std::vector<std::string> lossContexts;
  // The answer DataLost hands back, so it has to be set before the statement runs.
  bool keepGoing = true;

  // The callbacks are plain static functions, so the object travels as the data pointer. The cast
  // holds because Listen registers the TEvents itself as that pointer.
  static bool Progress(void* data, uint16_t percent) {
    static_cast<TEvents*>(data)->percents.push_back(percent);
    return true;
  }
  static bool Stepped(void* data, const std::string& step, uint16_t) {
    auto& events = *static_cast<TEvents*>(data);
    // Neighbouring repeats are folded: a step reported at several percentages gives one entry,
    // while a step that comes back after another one is listed again.
    if (events.steps.empty() || events.steps.back() != step) events.steps.push_back(step);
    return true;
  }
  static bool Log(void* data, const std::string& line) {
    static_cast<TEvents*>(data)->lines.push_back(line);
    return true;
  }
  static void DataLost(void* data, TDataLossCause cause, const std::string& context,
                       bool& keepGoing, bool&) {
    auto& events = *static_cast<TEvents*>(data);
    // A different cause fails the test without stopping the statement, and the context is still
    // recorded.
    EXPECT_EQ(cause, TDataLossCause::dlKeyViolation);
    events.lossContexts.push_back(context);
    // The reference parameter carries the answer back to the engine. It has the same name as the
    // member, which is why the member is read through events. The last argument stays as the
    // engine set it.
    keepGoing = events.keepGoing;
  }

  // Registers this object's address, so the TEvents must outlive the run. With dataLost false
  // there is no data-lost callback at all, which is a different case from a callback that answers
  // false; the CREATE UNIQUE INDEX test covers both.
  void Listen(TQueryStatement& statement, bool dataLost) {
    statement.SetProgressCallback(this, Progress);
    statement.SetSteppedProgressCallback(this, Stepped);
    statement.SetLogCallback(this, Log);
    if (dataLost) statement.SetDataLostCallback(this, DataLost);
  }
  bool Logged(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

// SetUp runs before each test, but the cases inside one test share the same tables, so many case
// lists depend on their order. The table livro has a declared primary index and a secondary one,
// avulso has neither.
class DefinitionExecutionTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    std::vector<TRow> rows;
    // The ano values repeat on purpose: i = 1, 2, 3 give 1981, 1982, 1980 and then the cycle
    // starts again, so porano holds three or four rows for each year.
    for (int32_t i = 1; i <= 10; ++i)
      rows.push_back({i, std::string("titulo ") + std::to_string(i), 1980 + i % 3});
    MakeTable("livro", {.Fields = {Column("codigo", kTypeInteger),
                                   Column("titulo", kTypeString, 20),
                                   Column("ano", kTypeInteger)},
                        .Primary = {.Fields = {1}},
                        .Secondary = {{.Name = "porano", .Fields = {3}}},
                        .Rows = rows});
    // The automatic primary index; "a" holds 7 twice.
    MakeTable("avulso", {.Fields = {Column("a", kTypeInteger), Column("b", kTypeString, 10)},
                         .Rows = {{7, std::string("um")}, {8, std::string("dois")},
                                  {7, std::string("tres")}}});
  }

  // Prepares and runs the text with the caller's callbacks; the database frees the statement.
  TQueryStatement& Run(const std::string& text, TEvents* events = nullptr,
                       bool dataLost = false) {
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    // Listening starts before the text is prepared, so a report from either step reaches events.
    if (events != nullptr) events->Listen(*statement, dataLost);
    statement->PrepareStatement(text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement->ExecuteStatement(result, {}, false, plan));
    // These statements return no rows, so the cursor pointer must still be null after the run.
    EXPECT_EQ(result, nullptr);
    return *statement;
  }

  // The error preparing and running the text raises.
  TParseError RunError(const std::string& text, TEvents* events = nullptr,
                       bool dataLost = false) {
    // Preparing happens inside the lambda too, so an error is caught alike whether the text fails
    // there or on execution. When nothing is raised, the result's raised flag is false.
    return ErrorOf([&](TQueryStatement& statement) {
      if (events != nullptr) events->Listen(statement, dataLost);
      statement.PrepareStatement(text, 1, 1);
      TDataCursor* result = nullptr;
      std::string plan;
      statement.ExecuteStatement(result, {}, false, plan);
    });
  }

  // A shared cursor of the table, open; the database frees it.
  TDataCursor& Open(const std::string& name) {
    // The callers in this fixture free the cursor when they are done, so none of theirs is still
    // open on the table when the next statement alters, renames or drops it.
    TDataCursor& cursor = *TDataCursor::Create(*directory_);
    cursor.SetTableName(name);
    cursor.OpenCursor();
    return cursor;
  }

  // Each row's values as text, "|" between columns, NULL as "-", in the primary index's order.
  std::vector<std::string> Rows(const std::string& name) {
    TDataCursor& cursor = Open(name);
    std::vector<std::string> rows;
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    // Zero means a row was read. Any other code ends the loop, so an error in the middle shows up
    // as missing rows in the caller's comparison.
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row;
      for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
        const TFieldDefinition& field = cursor.GetFieldDefinitionByPos(pos);
        if (pos > 1) row += "|";
        // The buffer is zeroed and one byte longer than the field, so text that fills the field
        // completely still ends in a zero.
        std::vector<char> value(field.DataSize + 1, 0);
        // GetField returns true for a blank field, and the buffer is then not looked at.
        if (cursor.GetField(pos, record.data(), value.data())) {
          row += "-";
        } else if (field.DataType == kTypeInteger) {
          int32_t number = 0;
          // The bytes are copied because a char buffer may not be read directly as an int32_t.
          std::memcpy(&number, value.data(), sizeof number);
          row += std::to_string(number);
        } else {
          // Other types are taken as zero-terminated text, which suits string columns. A table
          // with, say, a float column would need a branch of its own.
          row += value.data();
        }
      }
      rows.push_back(row);
    }
    directory_->FreeDataCursor(&cursor);
    return rows;
  }

  // Names come in position order, so comparing with a list checks the column order as well.
  std::vector<std::string> FieldNames(const std::string& name) {
    TDataCursor& cursor = Open(name);
    std::vector<std::string> names;
    for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos)
      names.push_back(cursor.GetFieldDefinitionByPos(pos).FieldName);
    directory_->FreeDataCursor(&cursor);
    return names;
  }

  bool Exists(const std::string& name) { return directory_->DataTableExists(name, false, false); }

  // Holds names without contents: two snapshots show files added or removed, and FileText is
  // needed to see a file rewritten in place.
  std::set<std::string> FolderFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  std::string FileText(const std::string& path) const {
    // Binary mode keeps each carriage return, so line ends can be compared exactly. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(DefinitionExecutionTest, CreateTableMakesATableASelectReadsAndIfNotExistsKeepsTheOld) {
  Run("CREATE TABLE leitor (id INTEGER, nome VARCHAR(30) NOT NULL, PRIMARY KEY (id))");
  ASSERT_TRUE(Exists("leitor"));
  EXPECT_EQ(FieldNames("leitor"), (std::vector<std::string>{"id", "nome"}));
  {
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    statement->PrepareStatement("SELECT nome, id FROM leitor", 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement->ExecuteStatement(result, {}, false, plan));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->RecordCount(), 0);
    EXPECT_EQ(result->FieldCount(), 2);
    // Frees the SELECT before the next CREATE statements name the same table.
    directory_->FreeQueryStatement(statement);
  }

  // Silent, and the table keeps its own structure.
  Run("CREATE TABLE IF NOT EXISTS leitor (outro INTEGER)");
  EXPECT_EQ(FieldNames("leitor"), (std::vector<std::string>{"id", "nome"}));
  EXPECT_EQ(RunError("CREATE TABLE leitor (outro INTEGER)").code, QDB_TABLEEXISTS);
}

TEST_F(DefinitionExecutionTest, AlterTableChangesOnlyWhatItAltersAndKeepsBackupsUnlessTold) {
  // After each case livro must have exactly these fields, and backups tells whether livro.dbk must
  // be there. The cases build on each other: the third adds extra and the fourth removes it again.
  struct TCase {
    std::string text;
    std::vector<std::string> fields;
    bool backups;
  };
  const std::vector<std::string> original{"codigo", "titulo", "ano"};
  const std::vector<TCase> cases = {
      // Every column exists: nothing to alter, the files untouched.
      {"ALTER TABLE livro ADD IF NOT EXISTS titulo VARCHAR(20), ADD IF NOT EXISTS ano INTEGER",
       original, false},
      {"ALTER TABLE IF EXISTS faltando ADD extra INTEGER", original, false},
      {"ALTER TABLE livro ADD extra INTEGER NOBACKUP",
       {"codigo", "titulo", "ano", "extra"}, false},
      {"ALTER TABLE livro DROP extra", original, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears what an earlier case may have left, so a backup found below comes from this one.
    // Removing a file that does not exist is not an error here. The snapshot of names has to
    // follow these two lines.
    std::filesystem::remove(folder_.Path() + "livro.dbk");
    std::filesystem::remove(folder_.Path() + "livro.ibk");
    const std::set<std::string> files = FolderFiles();
    const std::string data = FileText(folder_.Path() + "livro.dat");
    // Comparing the columns before and after tells whether a restructure was due, and so whether
    // progress is expected.
    const std::vector<std::string> before = FieldNames("livro");
    TEvents events;
    Run(c.text, &events);
    EXPECT_EQ(FieldNames("livro"), c.fields);
    // A restructure reports its progress through the statement.
    if (before != c.fields) {
      ASSERT_FALSE(events.percents.empty());
      EXPECT_EQ(events.percents.back(), 100);
    } else {
      EXPECT_TRUE(events.percents.empty());
    }
    EXPECT_EQ(Rows("livro").size(), 10u);
    // IF EXISTS must not bring the missing table into being.
    EXPECT_EQ(Exists("faltando"), false);
    if (c.backups) {
      EXPECT_TRUE(FolderFiles().contains("livro.dbk"));
    } else {
      // The set of names must be unchanged, which rules out a leftover temporary file as well as a
      // backup.
      EXPECT_EQ(FolderFiles(), files);
    }
    // True for the first two cases, where nothing is altered and the data file must match byte for
    // byte. The third case changes the fields and the fourth, though it ends with the original
    // ones, rewrites the table.
    if (c.fields == original && !c.backups) {
      EXPECT_EQ(FileText(folder_.Path() + "livro.dat"), data);
    }
  }
}

TEST_F(DefinitionExecutionTest, DropIndexByNameOrPrimaryWithIfExists) {
  struct TCase {
    std::string text;
    uint16_t error;  // 0: none
    std::string table;
    bool autoPrimary;
    uint8_t secondaryIndexes;
  };
  // The order matters. livro starts with one secondary index, keeps it through the two semnome
  // cases, and loses it to PorAno, which matches porano whatever the case of its letters. Dropping
  // its declared primary index then puts the automatic one in its place.
  const std::vector<TCase> cases = {
      // The automatic primary index is no index to drop.
      {"DROP INDEX IF EXISTS avulso.PRIMARY", 0, "avulso", true, 0},
      {"DROP INDEX IF EXISTS livro.semnome", 0, "livro", false, 1},
      {"DROP INDEX livro.semnome", QDB_INVALIDINDEXNAME, "livro", false, 1},
      {"DROP INDEX livro.PorAno", 0, "livro", false, 0},
      {"DROP INDEX IF EXISTS livro.Primary", 0, "livro", true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.error != 0)
      EXPECT_EQ(RunError(c.text).code, c.error);
    else
      Run(c.text);
    TDataCursor& cursor = Open(c.table);
    EXPECT_EQ(cursor.AutoPrimaryIndex(), c.autoPrimary);
    // IndexCount leaves the primary index out: livro gives 1 while porano exists, and avulso gives
    // 0.
    EXPECT_EQ(cursor.IndexCount(), c.secondaryIndexes);
    // Dropping an index must not cost any rows.
    EXPECT_EQ(cursor.RecordCount(), c.table == "livro" ? 10 : 3);
    directory_->FreeDataCursor(&cursor);
  }
}

TEST_F(DefinitionExecutionTest, CreateIndexBuildsOrLeavesTheTableWhenDuplicatesAreNotGivenUp) {
  struct TCase {
    const char* name;
    bool callback;
    bool keepGoing;
    bool raised;
    size_t rowsLeft;
    uint8_t indexes;
  };
  // The case that succeeds comes last, since it changes the table. The first two must leave all
  // three rows; in the third, one of the two rows with a = 7 is given up, so two rows and one
  // index remain.
  const TCase cases[] = {
      {"no data-lost callback", false, true, true, 3, 0},
      {"the callback stops", true, false, true, 3, 0},
      {"the callback gives the row up", true, true, false, 2, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEvents events;
    events.keepGoing = c.keepGoing;
    const TParseError seen =
        RunError("CREATE UNIQUE INDEX umporA ON avulso (a)", &events, c.callback);
    EXPECT_EQ(seen.raised, c.raised);
    if (c.raised) {
      EXPECT_EQ(seen.code, QDB_KEYVIOL);
      EXPECT_EQ(seen.database, directory_->ProperDataDirectoryName());
    }
    // The values 7, 8, 7 hold a single duplicate, so a registered callback is asked exactly once,
    // with the index name as context.
    EXPECT_EQ(events.lossContexts,
              c.callback ? std::vector<std::string>{"umporA"} : std::vector<std::string>{});
    EXPECT_EQ(Rows("avulso").size(), c.rowsLeft);
    if (!c.raised) {
      ASSERT_FALSE(events.percents.empty());
      EXPECT_EQ(events.percents.back(), 100);
    }
    TDataCursor& cursor = Open("avulso");
    EXPECT_EQ(cursor.IndexCount(), c.indexes);
    directory_->FreeDataCursor(&cursor);
  }
  // The index now exists: IF NOT EXISTS leaves it, whatever its columns.
  Run("CREATE INDEX IF NOT EXISTS umporA ON avulso (b)");
  TDataCursor& cursor = Open("avulso");
  EXPECT_EQ(cursor.IndexCount(), 1);
  // Key field 1 is column a. Had the statement rebuilt the index on b, this would be 2.
  EXPECT_EQ(cursor.GetIndexDefinition(1)->KeyFields[0], 1);
  directory_->FreeDataCursor(&cursor);
  // Without IF NOT EXISTS the same name raises an error; any code other than zero will do.
  EXPECT_NE(RunError("CREATE INDEX umporA ON avulso (b)").code, 0);
}

TEST_F(DefinitionExecutionTest, EmptyTableReportsTheRowsItRemoved) {
  EXPECT_EQ(Run("EMPTY TABLE livro").RowsAffected, 10);
  EXPECT_TRUE(Rows("livro").empty());
  // A missing table under IF EXISTS counts as zero rows, not as an error.
  EXPECT_EQ(Run("EMPTY TABLE IF EXISTS faltando").RowsAffected, 0);
  EXPECT_TRUE(RunError("EMPTY TABLE faltando").raised);
  EXPECT_FALSE(Exists("faltando"));
}

TEST_F(DefinitionExecutionTest, ExportWritesTheColumnsAndImportReadsThemBack) {
  // The rows cover the awkward values: quotes inside a text, a null text and a null number.
  MakeTable("tres", {.Fields = {Column("codigo", kTypeInteger), Column("nome", kTypeString, 20),
                                Column("ano", kTypeInteger)},
                     .Primary = {.Fields = {1}},
                     .Rows = {{1, std::string("Dom \"Casmurro\""), 1899},
                              {2, std::monostate{}, 1881},
                              {3, std::string("Iracema"), std::monostate{}}}});
  // The same options serve the export and the import, text is the exact file expected between
  // them, and imported is what the new table then holds.
  struct TCase {
    std::string options;
    std::string text;
    std::vector<std::string> imported;
  };
  const std::vector<std::string> all{"1|Dom \"Casmurro\"|1899", "2|-|1881", "3|Iracema|-"};
  // Strings are quoted with inner quotes doubled, and nulls are written as nothing between
  // delimiters. Columns left out of the list come back null. With nome alone, the null row becomes
  // an empty line that the import passes over, so Iracema is numbered 2 instead of 3.
  const std::vector<TCase> cases = {
      {"", "1,\"Dom \"\"Casmurro\"\"\",1899\r\n2,,1881\r\n3,\"Iracema\",\r\n", all},
      {"WITH HEADERS",
       "codigo,nome,ano\r\n1,\"Dom \"\"Casmurro\"\"\",1899\r\n2,,1881\r\n3,\"Iracema\",\r\n", all},
      {"DELIMITER ';'", "1;\"Dom \"\"Casmurro\"\"\";1899\r\n2;;1881\r\n3;\"Iracema\";\r\n", all},
      {"DELIMITER '|' WITH HEADERS COLUMNS (ano, codigo)",
       "ano|codigo\r\n1899|1\r\n1881|2\r\n|3\r\n", {"1|-|1899", "2|-|1881", "3|-|-"}},
      {"COLUMNS (nome)", "\"Dom \"\"Casmurro\"\"\"\r\n\r\n\"Iracema\"\r\n",
       {"1|Dom \"Casmurro\"|-", "2|Iracema|-"}},
  };
  const std::string file = folder_.Path() + "tres.txt";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Run("EXPORT TABLE tres TO [" + file + "] " + c.options).RowsAffected, 3);
    EXPECT_EQ(FileText(file), c.text);
    // IF EXISTS is needed for the first case, when there is no copia yet. Later cases need the
    // drop so that rows and numbering start afresh.
    Run("DROP TABLE IF EXISTS copia");
    // An auto-increment key numbers the rows of a file without codigo.
    Run("CREATE TABLE copia (codigo AUTOINC, nome VARCHAR(20), ano INTEGER, PRIMARY KEY (codigo))");
    // This can be less than the three rows exported: the file with nome alone gives two.
    EXPECT_EQ(Run("IMPORT TABLE copia FROM [" + file + "] " + c.options).RowsAffected,
              static_cast<int32_t>(c.imported.size()));
    EXPECT_EQ(Rows("copia"), c.imported);
  }
}

TEST_F(DefinitionExecutionTest, AFailedOperationLeavesTheTableClosedAndTheCallbacksOff) {
  struct TCase {
    std::string text;
    uint16_t error;
  };
  const std::vector<TCase> cases = {
      {"EXPORT TABLE livro TO [" + folder_.Path() + "x.txt] COLUMNS (titulo, nada)",
       QDB_OUTOFRANGE},
      // The file layer's failure to open the file leaves as the statement's error.
      {"IMPORT TABLE livro FROM [" + folder_.Path() + "ausente.txt]", QDB_SQLEXEC},
      {"DROP INDEX livro.semnome", QDB_INVALIDINDEXNAME},
      {"CREATE UNIQUE INDEX porA ON avulso (a)", QDB_KEYVIOL},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TEvents events;
    // Run and RunError do not fit here, because the statement must stay at hand after the failure
    // for its table cursor to be examined.
    TQueryStatement* statement = TQueryStatement::Create(*directory_);
    // No data-lost callback is registered, so the repeated 7 in avulso raises the key violation
    // instead of asking.
    events.Listen(*statement, false);
    statement->PrepareStatement(c.text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    try {
      statement->ExecuteStatement(result, {}, false, plan);
      // Reached if nothing was thrown; without it a statement that succeeds would pass unnoticed.
      ADD_FAILURE() << "ran";
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error);
    }
    // The cursor is reached through the statement, so the checks come before the statement is
    // freed.
    const TDataCursor& cursor = *statement->DataQuery()->ResultTable;
    EXPECT_FALSE(cursor.IsOpen());
    EXPECT_FALSE(cursor.HasCallbacks());
    directory_->FreeQueryStatement(statement);
  }
}

TEST_F(DefinitionExecutionTest, MaintenanceRelaysProgressStepsAndLogLines) {
  {
    TEvents events;
    EXPECT_EQ(Run("OPTIMIZE TABLE livro ON porano NOBACKUP", &events).RowsAffected, 10);
    ASSERT_FALSE(events.percents.empty());
    EXPECT_EQ(events.percents.back(), 100);
    EXPECT_FALSE(FolderFiles().contains("livro.dbk"));
  }
  {
    TEvents events;
    Run("VERIFY TABLE livro", &events);
    EXPECT_TRUE(events.Logged(" started at "));
    EXPECT_TRUE(events.Logged(" completed at "));
    ASSERT_FALSE(events.steps.empty());
    // The first step is compared by position, while the repair and upgrade blocks search the whole
    // list because their step may come after others.
    EXPECT_EQ(events.steps.front(), "Verifying headers");
  }
  {
    TEvents events;
    Run("REPAIR TABLE livro FORCEINDEXREBUILD", &events);
    EXPECT_TRUE(events.Logged(" started at "));
    EXPECT_NE(std::find(events.steps.begin(), events.steps.end(), "Rebuilding indexes"),
              events.steps.end());
    EXPECT_EQ(Rows("livro").size(), 10u);
  }
  {
    // Writes a version 5 table straight to disk, bypassing CREATE TABLE, to give UPGRADE something
    // to convert. LastRecordID agrees with the highest record ID, 3.
    upgrade_testing::TOldTable old;
    old.Version = 5;
    old.Fields = {{.Name = "Codigo", .Type = kTypeInteger}};
    for (int32_t i = 1; i <= 3; ++i)
      old.Records.push_back({.ID = i, .Values = {upgrade_testing::Int32Bytes(i)}});
    old.LastRecordID = 3;
    upgrade_testing::WriteOldTable(folder_.Path(), "velho", old);
    TEvents events;
    Run("UPGRADE TABLE velho", &events);
    EXPECT_TRUE(events.Logged("Upgrade of table "));
    EXPECT_NE(std::find(events.steps.begin(), events.steps.end(), "Upgrading records for velho"),
              events.steps.end());
    // The rows must survive the conversion with their values, and the upgraded table must open
    // like any other.
    EXPECT_EQ(Rows("velho"), (std::vector<std::string>{"1", "2", "3"}));
  }
  // IF EXISTS of a missing table runs nothing and reports nothing.
  for (const char* text : {"OPTIMIZE TABLE IF EXISTS faltando", "VERIFY TABLE IF EXISTS faltando",
                           "REPAIR TABLE IF EXISTS faltando", "UPGRADE TABLE IF EXISTS faltando"}) {
    SCOPED_TRACE(text);
    TEvents events;
    Run(text, &events);
    EXPECT_TRUE(events.lines.empty());
    EXPECT_TRUE(events.percents.empty());
  }
}

TEST_F(DefinitionExecutionTest, RenameAndDropTable) {
  Run("RENAME TABLE livro TO obra");
  EXPECT_FALSE(Exists("livro"));
  EXPECT_EQ(Rows("obra").size(), 10u);
  // livro has already been renamed, so this does nothing, and the check after it makes sure no
  // outra appeared.
  Run("RENAME TABLE IF EXISTS livro TO outra");
  EXPECT_FALSE(Exists("outra"));
  EXPECT_TRUE(RunError("RENAME TABLE livro TO outra").raised);

  Run("DROP TABLE obra");
  EXPECT_FALSE(Exists("obra"));
  // The index file must go together with the table.
  EXPECT_FALSE(FolderFiles().contains("obra.idx"));
  Run("DROP TABLE IF EXISTS obra");
  EXPECT_TRUE(RunError("DROP TABLE obra").raised);
}

TEST_F(DefinitionExecutionTest, TransactionStatementsNeedTheRightState) {
  const std::string none =
      "No transaction in progress for " + directory_->ProperDataDirectoryName() + " database";
  const std::string already = "Transaction already in progress for " +
                              directory_->ProperDataDirectoryName() + " database";
  // The two flags describe the state after the statement, whether it succeeded or failed.
  struct TCase {
    std::string text;
    std::string message;  // empty: succeeds
    bool inTransaction;
    bool restricted;
  };
  // Each case starts from the state the one before left. The second START fails and the first
  // transaction stays open and unrestricted, although the failed text named a table. Naming tables
  // in a START that succeeds makes the transaction restricted.
  const std::vector<TCase> cases = {
      {"COMMIT", none, false, false},
      {"ROLLBACK WORK", none, false, false},
      {"START TRANSACTION", "", true, false},
      {"START TRANSACTION WITH livro", already, true, false},
      {"COMMIT WORK FLUSH", "", false, false},
      {"START TRANSACTION WITH livro, avulso", "", true, true},
      {"ROLLBACK", "", false, false},
      {"ROLLBACK", none, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.message.empty()) {
      Run(c.text);
    } else {
      const TParseError seen = RunError(c.text);
      EXPECT_EQ(seen.code, QDB_SQLEXEC);
      EXPECT_EQ(seen.message, c.message);
    }
    EXPECT_EQ(directory_->InTransaction(), c.inTransaction);
    // The restriction is compared just while a transaction is open, so the false in the other
    // cases is a filler.
    if (c.inTransaction) {
      EXPECT_EQ(directory_->RestrictedTransaction(), c.restricted);
    }
  }
}

}  // namespace
}  // namespace qdb::sql_testing

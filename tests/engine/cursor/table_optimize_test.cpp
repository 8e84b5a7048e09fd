/*
 * Builds a small book table, has OptimizeTable rewrite it, and checks what comes out: the order of
 * the records, their IDs, the counters, backups, progress reports, refusals, the place of the work
 * table and the file permissions. The fixture creates and fills the table, then runs the
 * optimisation on a cursor of its own, which it frees before handing back the count of records
 * written. Tests then read the table again through fresh cursors, so they see the stored result
 * and not the state of the cursor that did the work. Calls go through the shared directory_
 * pointer, which one test swaps to run the same steps in memory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_session.h"
#include "tests/engine/cursor/expression_test_support.h"
#include "tests/engine/cursor/table_maintenance_test_support.h"

namespace qdb {
namespace {

using maintenance_testing::MaintenanceTest;
using maintenance_testing::TBook;
using maintenance_testing::TIndexShape;

class TableOptimizeTest : public MaintenanceTest {
 protected:
  // "Livros" with a secondary index on the name and a last auto-increment value of 50.
  void MakeBooks(const std::vector<TBook>& books) {
    TNewTableSettings settings;
    // The codes the tests write stay far below 50, so a counter worked out again from the records
    // would not pass for the one kept.
    settings.LastAutoIncID = 50;
    TIndexDefinitionSlots indexes{};
    indexes[1] = maintenance_testing::MakeIndex({.Name = "PorNome", .Fields = {2}});
    CreateTable("Livros", settings, cursor_testing::BookFields(), 1, indexes);
    AppendBooks("Livros", books);
  }

  int32_t Optimize(const std::string& index, bool suppressBackups,
                   std::vector<uint16_t>* progress = nullptr) {
    // The cursor is exclusive but never opened here: OptimizeTable refuses a shared cursor and an
    // open one alike.
    TDataCursor& cursor = NewCursor("Livros");
    cursor.SetExclusive(true);
    cursor.SetProgressCallback(progress, progress ? RecordProgress : nullptr);
    const int32_t written = cursor.OptimizeTable(index, suppressBackups, false);
    directory_->FreeDataCursor(&cursor);
    return written;
  }
};

TEST_F(TableOptimizeTest, ThreeRecordsReportAThirdEachAndTheFormerFilesStayAsBackups) {
  MakeBooks({{1, "C", ""}, {2, "A", ""}, {3, "B", ""}});
  session_->SetProgress(100);  // a step of 1 percent
  std::vector<uint16_t> progress;
  EXPECT_EQ(Optimize("", false, &progress), 3);
  // The percentages are cut, not rounded: 1 of 3 gives 33, 2 of 3 gives 66 and 3 of 3 gives 100.
  EXPECT_EQ(progress, (std::vector<uint16_t>{33, 66, 100}));
  for (const char* backup : {"Livros.dbk", "Livros.ibk"}) EXPECT_TRUE(FileThere(backup)) << backup;
  // Nothing of the work table is left in the private folder.
  EXPECT_TRUE(std::filesystem::is_empty(private_.Path()) ||
              std::none_of(std::filesystem::directory_iterator(private_.Path()),
                           std::filesystem::directory_iterator(),
                           [](const auto& entry) { return entry.path().extension() == ".dat"; }));
}

TEST_F(TableOptimizeTest, RecordsLieInTheIndexOrderWithIDsAndCountersKept) {
  const std::vector<TBook> books = {{1, "Dom Casmurro", "memória"},
                                    {2, "Auto da Barca", ""},
                                    {3, "Vidas Secas", "sertão"},
                                    {4, "Capitães da Areia", ""},
                                    {5, "Bom Crioulo", ""}};
  MakeBooks(books);
  // A deleted record leaves a free slot that the optimised file no longer has.
  {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.GetNextRecord(record.data());
    cursor.GetNextRecord(record.data());  // "Auto da Barca"
    cursor.DeleteRecord(record.data(), false);
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
  }
  const auto before = ReadAndVerify("Livros");
  int32_t lastRecordID = 0;
  {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.OpenCursor();
    lastRecordID = cursor.LastRecordID();
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
  }

  // Five books less the deleted one.
  EXPECT_EQ(Optimize("PorNome", true), 4);

  const auto after = ReadAndVerify("Livros");
  std::vector<std::string> names;
  for (const auto& stored : after) names.push_back(stored.Book.Name);
  // The books went in as Dom, Auto, Vidas, Capitães, Bom, so this physical order can only come
  // from the name index.
  EXPECT_EQ(names, (std::vector<std::string>{"Bom Crioulo", "Capitães da Areia", "Dom Casmurro",
                                             "Vidas Secas"}));
  // The rewrite moves records, so both lists are sorted by ID before comparing; equality then
  // covers ID, code, name and memo, and a memo attached to the wrong record would fail.
  auto byID = [](std::vector<MaintenanceTest::TStoredBook> list) {
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.RecordID < b.RecordID; });
    return list;
  };
  EXPECT_EQ(byID(after), byID(before));
  TDataCursor& cursor = NewCursor("Livros");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.LastAutoIncID(), 50);
  EXPECT_EQ(cursor.LastRecordID(), lastRecordID);
  // Four slots, not five: the deleted record's slot is gone from the file.
  EXPECT_EQ(cursor.PhysicalRecordsUsed(), 4);
  cursor.CloseCursor(false);
  EXPECT_FALSE(FileThere("Livros.dbk"));
}

TEST_F(TableOptimizeTest, GuardsAndAnUnknownIndexLeaveTheTableAsItWas) {
  MakeBooks(NumberedBooks(2));
  // One cursor meets the three refusals in turn, each state leaving a single reason to fail:
  // shared, then exclusive but open, then closed with an index name the table lacks.
  TDataCursor& shared = NewCursor("Livros");
  EXPECT_EQ(maintenance_testing::ErrorCodeOf([&] { shared.OptimizeTable("", true, false); }),
            QDB_NEEDEXCLACCESS);
  shared.SetExclusive(true);
  shared.OpenCursor();
  EXPECT_EQ(maintenance_testing::ErrorCodeOf([&] { shared.OptimizeTable("", true, false); }),
            QDB_TABLEOPEN);
  shared.CloseCursor(false);
  EXPECT_EQ(maintenance_testing::ErrorCodeOf([&] { shared.OptimizeTable("Nenhum", true, false); }),
            QDB_INVALIDINDEXNAME);
  EXPECT_FALSE(shared.IsOpen());
  EXPECT_EQ(ReadAndVerify("Livros").size(), 2u);
}

TEST_F(TableOptimizeTest, WorkTablesGoWhereTheEngineSays) {
  MakeBooks(NumberedBooks(4));
  // In the table's own folder the work table comes in by rename; the private folder, gone, is
  // not needed.
  struct TInDataDirectory {
    // The flag belongs to the whole engine, so the destructor clears it however the scope is left;
    // otherwise later tests in the process would inherit it.
    TInDataDirectory() { GetDataEngine().TempTablesInDataDirectory = true; }
    ~TInDataDirectory() { GetDataEngine().TempTablesInDataDirectory = false; }
  };
  std::filesystem::remove_all(private_.Path());
  {
    TInDataDirectory inDataDirectory;
    EXPECT_EQ(Optimize("", true), 4);
  }
  // A folder made again here would mean the work table had still gone through it.
  EXPECT_FALSE(std::filesystem::exists(private_.Path()));
  EXPECT_EQ(ReadAndVerify("Livros").size(), 4u);
}

// The new files take the old ones' permission bits, whatever the umask of the process that made
// them: on a shared folder the table stays writable by every user who could write it.
TEST_F(TableOptimizeTest, TheNewFilesKeepTheTablesPermissionBits) {
  MakeBooks(NumberedBooks(4));
  for (const char* file : {"Livros.dat", "Livros.idx", "Livros.blb"})
    std::filesystem::permissions(folder_.Path() + file, std::filesystem::perms(0664));
  // This mask strips the group and other bits from any file created, so 0664 can only come back if
  // the bits are carried over from the old files. It holds for the whole process and is restored
  // straight after; EXPECT, unlike ASSERT, lets a wrong count reach that line.
  const mode_t former = umask(0077);
  EXPECT_EQ(Optimize("", true), 4);
  umask(former);
  for (const char* file : {"Livros.dat", "Livros.idx", "Livros.blb"})
    EXPECT_EQ(std::filesystem::status(folder_.Path() + file).permissions(),
              std::filesystem::perms(0664))
        << file;
}

TEST_F(TableOptimizeTest, AnInMemoryTableIsOptimisedInMemory) {
  TDataDirectory* memory = session_->OpenDataDirectory("Memory", "", false, true);
  TDataDirectory* former = directory_;
  directory_ = memory;
  MakeBooks(NumberedBooks(6));
  EXPECT_EQ(Optimize("PorNome", false), 6);
  EXPECT_EQ(ReadAndVerify("Livros").size(), 6u);
  // The fixture's own directory is put back before the memory one closes, so directory_ never
  // points at a closed directory.
  directory_ = former;
  session_->CloseDataDirectory(memory);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()) || !FileThere("Livros.dat"));
}

}  // namespace
}  // namespace qdb

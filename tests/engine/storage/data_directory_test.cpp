/*
 * Drives data directories through their sessions and checks what tables do when opened, shared,
 * kept, renamed, deleted, locked and damaged, on files in a scratch folder and in the in-memory
 * database. The fixture opens one directory on that folder, and a test that needs a rival makes a
 * second session over the same folder. Inside one directory, uses of a table are counted on one
 * shared object, while two sessions meet through the files and their locks. Expected refusals are
 * compared as numbers from ErrorCodeOf, where 0 means the call went through. Where a test repeats
 * its steps on one table name, it deletes the table at the end of each pass.
 */
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/base/disk_file.h"
#include "engine/base/ordering_comparisons.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/file_swap.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using storage_testing::AppendRecord;
using storage_testing::CreateTestTable;
using storage_testing::PrepareEngine;
using storage_testing::PrepareSession;

// Each test gets a fresh folder, session and directory. The helpers take the directory as an
// argument, so the same calls serve the fixture's own session and any rival session a test makes.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine is prepared before the first session, since NewSession builds every session on
    // GetDataEngine().
    PrepareEngine();
    session_ = NewSession();
    directory_ = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
  }

  // The caller owns the session. A rival held in a local of the test is destroyed at the end of
  // the test body, before the fixture's members and the folder.
  std::unique_ptr<TDataSession> NewSession() {
    auto session = std::make_unique<TDataSession>(&GetDataEngine());
    PrepareSession(*session);
    return session;
  }

  // The name serves as both name arguments of the open. Exclusive is false unless asked for, so a
  // plain Open adds a shared use and needs one Close to match it.
  TDataTable* Open(TDataDirectory& directory, const std::string& name, bool exclusive = false) {
    return directory.OpenDataTable(name, name, {.Exclusive = exclusive});
  }
  // Gives back one use, not necessarily the table: whether the object stays listed depends on the
  // uses left and on the directory's setting to keep tables open. A temporary table is freed with
  // its last use.
  void Close(TDataDirectory& directory, TDataTable* table) {
    directory.CloseDataTable(table, {.FreeIfTemporary = true});
  }
  // Names come in the directory's own order and are not sorted here, so comparing the result with
  // a literal list also checks the order the directory keeps.
  std::vector<std::string> Listed(const TDataDirectory& directory) const {
    std::vector<std::string> names;
    for (const TDataTable* table : directory.DataTableList()) names.push_back(table->TableName());
    return names;
  }

  // Declared before the session, so it is destroyed after it: members go in reverse order, and the
  // folder must outlast whatever the session still has open in it.
  TScratchFolder folder_;
  std::unique_ptr<TDataSession> session_;
  // Belongs to the session, so it is never deleted here. After CloseDataDirectory the pointer is
  // stale and must be set again before use.
  TDataDirectory* directory_ = nullptr;
};

TEST_F(DataDirectoryTest, SharedOpensCountUsesAndTheLastCloseFreesTheTable) {
  CreateTestTable(*directory_, "T04_LEIT");
  // Creating a table leaves its files behind but no entry in the list; the entry comes with the
  // first open.
  EXPECT_TRUE(Listed(*directory_).empty());
  TDataTable* first = Open(*directory_, "T04_LEIT");
  // The name in another case must find the listed object, giving one table with two uses and not
  // two tables over the same files.
  TDataTable* second = Open(*directory_, "t04_leit");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(first->ClientUseCount(), 2);
  EXPECT_EQ(first->FieldCount(), 2);
  EXPECT_NE(first->DataTableLocks(), nullptr);
  // Both closes go through the same pointer because first and second are equal. The count falls
  // from 2 to 1, which keeps the table listed, and then to 0, which drops it.
  Close(*directory_, first);
  EXPECT_EQ(Listed(*directory_), std::vector<std::string>{"T04_LEIT"});
  Close(*directory_, first);
  EXPECT_TRUE(Listed(*directory_).empty());
  EXPECT_EQ(ErrorCodeOf([&] { Open(*directory_, "T99_NADA"); }), 11010);
  EXPECT_TRUE(Listed(*directory_).empty()) << "a table that fails to open is not listed";
}

TEST_F(DataDirectoryTest, ExclusiveOpensExcludeOtherUses) {
  CreateTestTable(*directory_, "T05_AUTO");
  TDataTable* shared = Open(*directory_, "T05_AUTO");
  // The shared use is in this same directory, so even the session's own open stands in the way of
  // an exclusive one.
  EXPECT_EQ(ErrorCodeOf([&] { Open(*directory_, "T05_AUTO", true); }), 11013);
  Close(*directory_, shared);
  TDataTable* exclusive = Open(*directory_, "T05_AUTO", true);
  EXPECT_EQ(exclusive->DataTableLocks(), nullptr) << "no lock-file entry for an exclusive table";
  // The rule holds the other way round too: while the exclusive use lasts, a shared open by the
  // same session gets the same code.
  EXPECT_EQ(ErrorCodeOf([&] { Open(*directory_, "T05_AUTO"); }), 11013);
  // Another session cannot open the files while they are held exclusively.
  auto other = NewSession();
  // This directory has its own list, in which the table does not appear, so the refusal below has
  // to come from the files and not from a use count.
  TDataDirectory* otherDirectory = other->OpenDataDirectory("Dados", folder_.Path(), false, false);
  EXPECT_EQ(ErrorCodeOf([&] { Open(*otherDirectory, "T05_AUTO"); }), 11013);
  Close(*directory_, exclusive);
  // Opens and closes in one line: the same call that was refused goes through once the exclusive
  // use has ended.
  Close(*otherDirectory, Open(*otherDirectory, "T05_AUTO"));
}

TEST_F(DataDirectoryTest, KeptTablesStayOpenUntilRenamedOrDeleted) {
  // With this set, the last close leaves the table listed and open with a use count of 0, ready
  // for the next open.
  directory_->SetKeepTablesOpen(true);
  // Made out of alphabetical order on purpose: T14, T16, T07 must come out as T07, T14, T16, so a
  // list kept in order of opening would fail.
  for (const char* name : {"T14_IDIO", "T16_TURM", "T07_CLAS"}) {
    CreateTestTable(*directory_, name);
    Close(*directory_, Open(*directory_, name));
  }
  EXPECT_EQ(Listed(*directory_), (std::vector<std::string>{"T07_CLAS", "T14_IDIO", "T16_TURM"}));
  // Index 2 is T16_TURM, the last of the sorted list. The pointer is held across the rename to
  // show that the same object lives on under the new name.
  TDataTable* kept = directory_->DataTableList()[2];
  EXPECT_TRUE(kept->IsOpen());
  EXPECT_EQ(kept->UseCount(), 0);
  // With the second argument true, a kept table without uses counts as existing. The same argument
  // gives false for a table that is merely on disk, as ExistenceAndTemporaryNames shows.
  EXPECT_TRUE(directory_->DataTableExists("T16_TURM", true, false));
  EXPECT_FALSE(directory_->DataTableExists("T99_NADA", true, false));

  // Renamed, the kept table is listed in its new sorted place under its new name.
  directory_->RenameDataTable("T16_TURM", nullptr, "T01_USUA", false);
  EXPECT_EQ(Listed(*directory_), (std::vector<std::string>{"T01_USUA", "T07_CLAS", "T14_IDIO"}));
  EXPECT_FALSE(kept->IsOpen()) << "closed for real before its files were renamed";
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() + "T01_USUA.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "T16_TURM.dat"));
  // The open finds the entry whose files the rename closed and opens that object again instead of
  // adding a second one.
  EXPECT_EQ(Open(*directory_, "T01_USUA"), kept);
  EXPECT_TRUE(kept->IsOpen());
  EXPECT_EQ(ErrorCodeOf([&] { Open(*directory_, "T16_TURM"); }), 11010);
  // The open just above is still in use, and a table in use cannot be renamed. The refusal comes
  // before any change, since the table is still listed as T01_USUA further down.
  EXPECT_EQ(ErrorCodeOf([&] { directory_->RenameDataTable("T01_USUA", nullptr, "X", false); }),
            11013);
  Close(*directory_, kept);

  // T07_CLAS is kept open with no uses, which does not block the deletion: its entry goes as well
  // as its files.
  directory_->DeleteDataTable("T07_CLAS");
  EXPECT_EQ(Listed(*directory_), (std::vector<std::string>{"T01_USUA", "T14_IDIO"}));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "T07_CLAS.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "T07_CLAS.idx"));
}

// Kept tables are listed in the collation's order of their names, letter case aside, whether the
// names are plain or hold other characters, and a name given in another case or with blanks
// around finds its table.
TEST_F(DataDirectoryTest, KeptTablesAreListedAndFoundAsTheCollationComparesTheirNames) {
  directory_->SetKeepTablesOpen(true);
  // The names mix cases, a blank, a hyphen and a leading underscore, and include near neighbours
  // such as T1 against t09 and acervo against Acervo-Velho, where a plain byte comparison and the
  // collation can disagree.
  std::vector<std::string> names = {"T09_ACER", "t10_auac", "Leitores 2026", "_Rascunho",
                                    "T1",       "t09",      "Acervo-Velho",  "acervo"};
  std::vector<TDataTable*> tables;
  for (const std::string& name : names) {
    CreateTestTable(*directory_, name);
    // Stored at the same index as the name, so that the lookups below can tell the very object
    // expected and not just any table that opens.
    tables.push_back(Open(*directory_, name));
    Close(*directory_, tables.back());
  }
  std::vector<std::string> sorted = names;
  // The expected order is built with CompareFileEntryName itself. The test therefore requires the
  // list to agree with that comparison, whatever order it gives, and has no order of its own to
  // maintain.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return CompareFileEntryName(a, b) < 0;
  });
  EXPECT_EQ(Listed(*directory_), sorted);
  // Entry i is names[i] with its case changed, and the third also has a blank at each end. The two
  // lists must stay the same length and in step.
  const std::vector<std::string> again = {"t09_acer", "T10_AUAC", " leitores 2026 ", "_RASCUNHO",
                                          "t1",       "T09",      "ACERVO-VELHO",    "Acervo"};
  for (size_t i = 0; i < names.size(); ++i) {
    TDataTable* found = Open(*directory_, again[i]);
    EXPECT_EQ(found, tables[i]) << again[i];
    Close(*directory_, found);
  }
  // Still eight entries: a lookup that missed would have added another table for the variant
  // spelling.
  EXPECT_EQ(Listed(*directory_).size(), names.size());
}

// The renamed kept table stays listed with its files closed: transactions and opens must treat it
// as a closed table, not read its closed files nor lock under its old lock-file entry.
TEST_F(DataDirectoryTest, ARenamedKeptTableOpensAndJoinsTransactionsUnderItsNewName) {
  directory_->SetKeepTablesOpen(true);
  CreateTestTable(*directory_, "T16_TURM");
  Close(*directory_, Open(*directory_, "T16_TURM"));
  directory_->RenameDataTable("T16_TURM", nullptr, "T01_USUA", false);
  TDataTable* renamed = directory_->DataTableList()[0];

  // Called without names while the one listed table has its files closed, so starting must pass
  // over it without reading them.
  EXPECT_EQ(ErrorCodeOf([&] { directory_->StartTransaction(); }), 0);
  EXPECT_EQ(Open(*directory_, "T01_USUA"), renamed);
  EXPECT_TRUE(renamed->InTransaction()) << "opened during the transaction, it joins it";
  AppendRecord(*renamed);
  directory_->RollbackTransaction();
  // The record was appended inside the transaction, so the rollback takes the count back to 0.
  EXPECT_EQ(renamed->RecordCount(), 0);
  Close(*directory_, renamed);

  // Renaming closes the files once more, which sets up the second case: a transaction that names
  // the table while nobody has it open.
  directory_->RenameDataTable("T01_USUA", nullptr, "T02_GRUP", false);
  EXPECT_EQ(ErrorCodeOf([&] { directory_->StartTransaction({"T02_GRUP"}); }), 0);
  EXPECT_TRUE(renamed->InTransaction());
  // The lock entry must carry the current name. One left from before the rename would lock under
  // T01_USUA, where no other user of the renamed table would look.
  EXPECT_EQ(renamed->DataTableLocks()->TableName(), "T02_GRUP");
  directory_->RollbackTransaction();

  // Third case: the object was last open as shared, and its next open after the rename is
  // exclusive.
  directory_->RenameDataTable("T02_GRUP", nullptr, "T03_CATE", false);
  TDataTable* exclusive = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { exclusive = Open(*directory_, "T03_CATE", true); }), 0);
  EXPECT_EQ(exclusive, renamed);
  // A failed open leaves the pointer null and has already been reported by the expectations above,
  // so the close is skipped.
  if (exclusive != nullptr) Close(*directory_, exclusive);
}

// Exit status of a child stopped at the intended step. It differs from the 0 of a child whose swap
// ran to its end, so the parent can tell the two apart.
constexpr int kKilled = 77;

// Disk step observer for the child process. It ends the process at the Replace step of data.swp,
// when the old data file has already been moved away and the new one is not yet in place. Leaving
// by _exit runs no destructors, so nothing gets tidied up, as in a real death.
bool KilledAsTheNewDataFileComesIn(TDiskStep step, const std::string& name, const std::string&) {
  if (step == TDiskStep::Replace && name.ends_with("data.swp")) _exit(kKilled);
  return false;
}

// A renamed kept table, listed with its files closed, whose data file another process left set
// aside in a swap it died in: its next open finishes the swap, as the open of a table not listed
// does.
TEST_F(DataDirectoryTest, ARenamedKeptTableFinishesAHalfDoneSwapOfItsFilesAtItsOpen) {
  directory_->SetKeepTablesOpen(true);
  CreateTestTable(*directory_, "T16_TURM");
  Close(*directory_, Open(*directory_, "T16_TURM"));
  directory_->RenameDataTable("T16_TURM", nullptr, "T01_USUA", false);
  TDataTable* renamed = directory_->DataTableList()[0];
  const std::string data = folder_.Path() + "T01_USUA.dat";
  // The incoming file is a copy of the current one, so the table can be opened whichever of the
  // two files ends up under its name.
  std::filesystem::copy_file(data, folder_.Path() + "data.swp");
  // The death has to happen in another process: the parent goes on with its session and its kept
  // table, whose files the rename has closed.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child alone, after the fork, so the parent's own disk steps are not observed and
    // its later open can finish the swap.
    ObserveDiskSteps(KilledAsTheNewDataFileComesIn);
    // The three names are the incoming file, the name it is to take, and the name under which the
    // old file is set aside.
    SwapFiles(TableSwapMarkName(folder_.Path(), "T01_USUA"),
              {{folder_.Path() + "data.swp", data, folder_.Path() + "T01_USUA.dbk"}});
    // Reached if the observer never fired. The status 0 then fails the check below, and _exit
    // keeps the child from running the rest of the tests.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kKilled) << status;
  // Confirms the half-done state before the real check: without the data file missing, the open
  // below would prove nothing.
  ASSERT_FALSE(std::filesystem::exists(data));

  TDataTable* opened = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { opened = Open(*directory_, "T01_USUA"); }), 0);
  EXPECT_EQ(opened, renamed);
  EXPECT_TRUE(std::filesystem::exists(data));
  // The mark must be gone once the swap is finished, or a later open would take the swap for
  // unfinished.
  EXPECT_FALSE(std::filesystem::exists(TableSwapMarkName(folder_.Path(), "T01_USUA")));
  if (opened != nullptr) Close(*directory_, opened);
}

TEST_F(DataDirectoryTest, RenamingToBackupExtensions) {
  // Made with a BLOB field so that there are three files to rename.
  CreateTestTable(*directory_, "T12_INDC", true);
  // The new name equals the old one; the last argument is what moves the files to the backup
  // extensions.
  directory_->RenameDataTable("T12_INDC", nullptr, "T12_INDC", true);
  for (const char* name : {"T12_INDC.dbk", "T12_INDC.ibk", "T12_INDC.bbk"})
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() + name)) << name;
  // The backups are on disk, yet the table no longer exists under its ordinary files.
  EXPECT_FALSE(directory_->DataTableExists("T12_INDC", false, false));
}

TEST_F(DataDirectoryTest, ExistenceAndTemporaryNames) {
  CreateTestTable(*directory_, "T08_TIPO");
  EXPECT_TRUE(directory_->DataTableExists("T08_TIPO", false, false));
  // An existence check on disk accepts the name in another case and with its extension.
  EXPECT_TRUE(directory_->DataTableExists("t08_tipo.dat", false, false));
  // The files are there but the table is not open in this directory, and the second argument asks
  // about the latter.
  EXPECT_FALSE(directory_->DataTableExists("T08_TIPO", true, false));

  const std::string first = directory_->GetTempDataTableName();
  EXPECT_EQ(first.substr(first.size() - 4), ".dat");
  // Uses the first name up, so the generator has to move on to another one.
  CreateTestTable(*directory_, first);
  const std::string second = directory_->GetTempDataTableName();
  EXPECT_NE(second, first);
  // The last five characters are a one-digit counter and \".dat\", so cutting them leaves the
  // prefix: a name ending in 0.dat and one ending in 1.dat then compare equal.
  EXPECT_EQ(second.substr(0, second.size() - 5), first.substr(0, first.size() - 5))
      << "the same thread prefix, the next counter";

  std::vector<std::string> names;
  // Lists names without their extension and includes the table made under a temporary name, hence
  // the four characters cut from the expected one.
  directory_->ListTableNames(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{first.substr(0, first.size() - 4), "T08_TIPO"}));
}

// A temporary table's files are made by their exact names: the name given must not be one that
// another session of the process holds, on disk or in the in-memory database, nor one of a file on
// disk; another owner's files beside it, of the same name in another case, are neither reused nor
// changed, however often results come and go.
TEST_F(DataDirectoryTest, TemporaryNamesLeaveOtherOwnersFilesAlone) {
  // The first five characters are what the generated names have in common; the names below add a
  // counter and an extension to them to occupy chosen places in the sequence.
  const std::string prefix = directory_->GetTempDataTableName(true).substr(0, 5);
  const std::string foreign = "held by another owner";
  // Reads the whole file. A missing file reads as an empty string, so the later comparison catches
  // a deleted file as well as a changed one.
  auto content = [&](const std::string& name) {
    std::ifstream in(folder_.Path() + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Another owner's table under the first counter, in another case; a file of the engine's own
  // name under the second.
  const std::vector<std::string> others = {prefix + "0.DAT", prefix + "0.IDX", prefix + "0.BLB",
                                           prefix + "1.dat"};
  for (const std::string& name : others) std::ofstream(folder_.Path() + name) << foreign;

  const std::vector<TFieldDefinition> fields = storage_testing::TestFields(true);
  TNewTable result{};
  result.IndexPageSize = 4096;
  result.BlobBlockSize = 512;
  result.LastAutoIncID = -1;
  result.Fields = fields;
  result.Indexes = storage_testing::TestIndexes();
  result.Temporary = true;
  result.UseTemporaryFlag = true;
  result.IsResultSet = true;
  // An empty database name works on the scratch folder on disk, while Memory puts the same steps
  // in the in-memory database.
  const struct {
    const char* What;
    std::string Name;
    std::string Path;
  } folders[] = {{"on disk", "", folder_.Path()}, {"in memory", "Memory", folder_.Path() + "mem"}};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.What);
    TDataDirectory* directory = session_->OpenDataDirectory(folder.Name, folder.Path, false, false);
    // Another session of the process holds a temporary table of the third counter's name.
    auto sibling = NewSession();
    TDataDirectory* siblingDirectory =
        sibling->OpenDataDirectory(folder.Name, folder.Path, false, false);
    // Stays open through all the rounds, so its name must be passed over every time, even though
    // it is in another session's list.
    TDataTable* held = siblingDirectory->CreateDataTable(prefix + "2", result);
    // Later rounds find the names of earlier ones free again, which checks that closing and
    // reusing them does not lead to a name held by someone else.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      std::vector<TDataTable*> tables;
      std::vector<std::string> names;
      // Three tables are open at once, so each new name must differ from those of this round as
      // well as from the sibling's.
      for (int i = 0; i < 3; ++i) {
        const std::string name = directory->GetTempDataTableName(true);
        for (const std::string& taken : names) EXPECT_NE(name, taken);
        EXPECT_NE(name, prefix + "2.dat");
        // The foreign file with counter 1 lies in the folder on disk, so it blocks that name
        // there; in memory the same name may be given out.
        if (folder.Name.empty()) {
          EXPECT_NE(name, prefix + "1.dat");
        }
        names.push_back(name);
        tables.push_back(directory->CreateDataTable(name, result));
        // One record goes into each table. A count of 1 in every table afterwards shows that no
        // two of them write to the same files.
        AppendRecord(*tables.back());
      }
      for (size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(tables[i]->RecordCount(), 1) << names[i];
      for (TDataTable* table : tables) Close(*directory, table);
      for (const std::string& name : names)
        EXPECT_FALSE(folder.Name.empty()
                         ? std::filesystem::exists(folder.Path + name)
                         : FileRegistry(true).FileExists(folder.Path + name, false))
            << name << " left behind";
      for (const std::string& name : others) EXPECT_EQ(content(name), foreign) << name;
    }
    // No append above reached the sibling's table, which was created empty.
    EXPECT_EQ(held->RecordCount(), 0);
    Close(*siblingDirectory, held);
  }
}

TEST_F(DataDirectoryTest, AReadOnlyDatabaseRefusesChangesBeforeTouchingFiles) {
  // Created while the directory can still be written, so that there is a table to refuse changes
  // to.
  CreateTestTable(*directory_, "T02_ACES");
  // Closed and opened again around the chmod, so that the directory meets the lock file's new mode
  // as it opens.
  session_->CloseDataDirectory(directory_);
  chmod((folder_.Path() + "qdb.lck").c_str(), 0444);
  directory_ = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
  ASSERT_TRUE(directory_->ReadOnly());
  // Read-only for its lock file: the refusal names that file (10250).
  EXPECT_EQ(ErrorCodeOf([&] { CreateTestTable(*directory_, "T03_CONF"); }), 10250);
  EXPECT_EQ(ErrorCodeOf([&] { directory_->RenameDataTable("T02_ACES", nullptr, "X", false); }),
            10250);
  EXPECT_EQ(ErrorCodeOf([&] { directory_->DeleteDataTable("T02_ACES"); }), 10250);
  // The refused creation left no file and the refused deletion removed none, so the check comes
  // ahead of the disk work.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "T03_CONF.dat"));
  EXPECT_TRUE(std::filesystem::exists(folder_.Path() + "T02_ACES.dat"));
  // Reading stays possible: the table opens and takes the read-only state of its directory.
  TDataTable* table = Open(*directory_, "T02_ACES");
  EXPECT_TRUE(table->ReadOnly());
  Close(*directory_, table);
}

TEST_F(DataDirectoryTest, TheInMemoryDatabaseKeepsItsTablesAmongTheMemoryFiles) {
  // The path serves to name the memory files; no folder of that name appears on disk.
  TDataDirectory* memory =
      session_->OpenDataDirectory("Memory", folder_.Path() + "memoria", false, false);
  CreateTestTable(*memory, "T01_USUA", true);
  EXPECT_TRUE(FileRegistry(true).FileExists(folder_.Path() + "memoria/T01_USUA.blb", false));
  EXPECT_TRUE(FileRegistry(true).FileExists(folder_.Path() + "memoria/qdb.lck", false));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "memoria"));
  TDataTable* table = Open(*memory, "T01_USUA");
  AppendRecord(*table);
  EXPECT_EQ(table->RecordCount(), 1);
  Close(*memory, table);
  // Listed after the close: the table is not temporary, so its memory files outlast its last use.
  std::vector<std::string> names;
  memory->ListTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"T01_USUA"});
}

TEST_F(DataDirectoryTest, AMissingOrUnreadableIndexIsRecreatedEmpty) {
  const std::string index = folder_.Path() + "T11_MOVI.idx";
  // Four ways to lose the index, from no file at all to one cut at 1000 bytes. Each is applied
  // with the table closed, between its creation and its next open.
  const struct {
    const char* What;
    std::function<void()> Spoil;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(index); }},
      {"emptied", [&] { std::filesystem::resize_file(index, 0); }},
      {"cut inside its header", [&] { std::filesystem::resize_file(index, 100); }},
      {"cut inside its definitions", [&] { std::filesystem::resize_file(index, 1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTestTable(*directory_, "T11_MOVI");
    c.Spoil();
    TDataTable* table = Open(*directory_, "T11_MOVI");
    // The flag tells that this open found no usable index. The open itself still succeeds.
    EXPECT_TRUE(table->MissingIndex());
    Close(*directory_, table);
    // The spoiled file held at most 1000 bytes, so this size shows that a new index was written to
    // disk and not just built in memory.
    EXPECT_GE(std::filesystem::file_size(index), 25088u);
    // The second open finds the index the first one wrote, so the flag must be clear again.
    table = Open(*directory_, "T11_MOVI");
    EXPECT_FALSE(table->MissingIndex());
    Close(*directory_, table);
    directory_->DeleteDataTable("T11_MOVI");
  }
}

// The open checks the data file's size against its header as the file is at the open, also when
// another session's handle opened it long before and the file changed since.
TEST_F(DataDirectoryTest, AnOpenChecksTheDataFileAsItIsNow) {
  for (const bool heldElsewhere : {false, true}) {
    SCOPED_TRACE(heldElsewhere ? "held open by another session" : "opened afresh");
    CreateTestTable(*directory_, "T09_ACER");
    TDataTable* table = Open(*directory_, "T09_ACER");
    AppendRecord(*table);
    AppendRecord(*table);
    Close(*directory_, table);
    auto other = NewSession();
    TDataDirectory* otherDirectory =
        other->OpenDataDirectory("Dados", folder_.Path(), false, false);
    // In the second pass this handle is opened before the damage, so a size remembered from that
    // time would hide the extra bytes. In the first pass it stays null.
    TDataTable* held = heldElsewhere ? Open(*otherDirectory, "T09_ACER") : nullptr;
    {
      // A torn append behind the engine's back: the header still counts two records.
      std::ofstream damage(folder_.Path() + "T09_ACER.dat", std::ios::app | std::ios::binary);
      damage << "xyz";
    }
    // Two records in the header no longer account for the file's size, which is three bytes too
    // long, and the open refuses it.
    EXPECT_EQ(ErrorCodeOf([&] { Open(*directory_, "T09_ACER"); }), 8961);
    if (held != nullptr) Close(*otherDirectory, held);
    other.reset();
    // Takes off exactly the three bytes added. The table then opens with its two records, so the
    // refused open changed nothing that matters to it.
    std::filesystem::resize_file(folder_.Path() + "T09_ACER.dat",
                                 std::filesystem::file_size(folder_.Path() + "T09_ACER.dat") - 3);
    table = Open(*directory_, "T09_ACER");
    EXPECT_EQ(table->RecordCount(), 2);
    Close(*directory_, table);
    directory_->DeleteDataTable("T09_ACER");
  }
}

TEST_F(DataDirectoryTest, RecordTableAndSemaphoreLocks) {
  CreateTestTable(*directory_, "T13_MOVM");
  auto other = NewSession();
  TDataDirectory* otherDirectory = other->OpenDataDirectory("Dados", folder_.Path(), false, false);
  TDataTable* table = Open(*directory_, "T13_MOVM");
  TDataTable* otherTable = Open(*otherDirectory, "T13_MOVM");

  // Record numbers start at 1; 0 is refused with the code of a lock that could not be had.
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(0); }), 10258);
  table->LockRecord(7);
  EXPECT_TRUE(table->RecordIsLocked(7));
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(7); }), 10258) << "refused by the bitmap";
  EXPECT_EQ(ErrorCodeOf([&] { otherTable->LockRecord(7); }), 10258) << "refused by the file";
  // Locks on different records do not collide, so both sessions now hold one each.
  otherTable->LockRecord(8);
  EXPECT_EQ(ErrorCodeOf([&] { table->LockTable(); }), 10241) << "records are locked";
  // Record 7 is locked, but by the other session's table: a lock can be given up only by its
  // holder.
  EXPECT_EQ(ErrorCodeOf([&] { otherTable->UnlockRecord(7); }), 10242);
  // The table is empty, so a record number can be locked without a record behind it, here one far
  // from the others.
  table->LockRecord(100000);
  table->UnlockRecord(100000);
  table->UnlockRecord(7);
  // This table's own record locks are gone by now, so what refuses the table lock is record 8,
  // held by the other session.
  EXPECT_EQ(ErrorCodeOf([&] { table->LockTable(); }), 10241) << "another session holds a record";
  otherTable->UnlockRecord(8);
  table->LockTable();
  EXPECT_TRUE(table->TableIsLocked());
  EXPECT_EQ(table->LockRecord(9), TTableChange::Unchanged) << "the table lock covers every record";
  // Seen from the other session, the table lock refuses a record that nobody locked by itself.
  EXPECT_EQ(ErrorCodeOf([&] { otherTable->LockRecord(9); }), 10258);
  table->UnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { table->UnlockTable(); }), 10242);

  // Semaphores answer with true or false instead of raising an error. The numbers run from 1 to
  // 1024: both ends can be locked, while 0 and 1025 are refused.
  EXPECT_TRUE(table->LockSemaphore(1));
  EXPECT_FALSE(otherTable->LockSemaphore(1));
  EXPECT_TRUE(otherTable->LockSemaphore(1024));
  EXPECT_FALSE(table->LockSemaphore(0));
  EXPECT_FALSE(table->LockSemaphore(1025));
  // Semaphore 2 was never locked, so there is nothing to give up.
  EXPECT_FALSE(table->UnlockSemaphore(2));
  Close(*directory_, table);  // the last close gives up what the table still holds
  // Semaphore 1 was refused to this table while the other held it, and is free now without any
  // explicit unlock.
  EXPECT_TRUE(otherTable->LockSemaphore(1));
  Close(*otherDirectory, otherTable);
}

// A refused record lock leaves the table's read lock as the call found it.
TEST_F(DataDirectoryTest, AFailedRecordLockLeavesTheReadLockAsItFoundIt) {
  CreateTestTable(*directory_, "T14_RESV");
  auto other = NewSession();
  TDataDirectory* otherDirectory = other->OpenDataDirectory("Dados", folder_.Path(), false, false);
  TDataTable* table = Open(*directory_, "T14_RESV");
  TDataTable* holder = Open(*otherDirectory, "T14_RESV");
  holder->LockRecord(3);
  // The lock on record 3 stays when the read lock is given up, so the holder has just that record
  // locked when the refusals are tried.
  holder->ReadUnlockTable();
  auto readLocked = [&] { return table->DataTableLocks()->LockStates().Contains(lsReadLocked); };

  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(3); }), 10258);
  EXPECT_FALSE(readLocked()) << "the lock this call took is given back";
  // A write lock by the other session is the outside proof: a read lock left behind by the refused
  // call would stand in its way.
  EXPECT_NO_THROW(holder->WriteLockTable());
  holder->WriteUnlockTable();

  // Second case: the caller already holds the read lock, which the refused call must not give back
  // on its behalf.
  table->ReadLockTable();
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(3); }), 10258);
  EXPECT_TRUE(readLocked()) << "the caller's read lock is still held";
  table->ReadUnlockTable();

  holder->UnlockRecord(3);
  Close(*directory_, table);
  Close(*otherDirectory, holder);
}

TEST_F(DataDirectoryTest, AnotherSessionsWriteIsSeenAtTheNextReadLock) {
  CreateTestTable(*directory_, "T09_ACER");
  auto other = NewSession();
  TDataDirectory* otherDirectory = other->OpenDataDirectory("Dados", folder_.Path(), false, false);
  TDataTable* reader = Open(*directory_, "T09_ACER");
  TDataTable* writer = Open(*otherDirectory, "T09_ACER");
  // Written after both tables were opened, so what the reader learned at its open is out of date.
  AppendRecord(*writer);

  EXPECT_EQ(reader->ReadLockTable(), TTableChange::Changed);
  EXPECT_EQ(reader->RecordCount(), 1);
  // Brings a record into the reader's cache, without which the later check for dropped buffers
  // would pass with nothing to drop.
  ASSERT_TRUE(reader->DataFile()->GetRecord(nullptr, 1, kDirectionNone));
  reader->ReadUnlockTable();
  // Cached records outlive the read lock, and the next lock decides whether they may still be
  // used.
  EXPECT_GT(reader->DataFile()->BufferCount(), 0);
  EXPECT_EQ(reader->ReadLockTable(), TTableChange::Unchanged) << "nothing changed since";
  reader->ReadUnlockTable();

  AppendRecord(*writer);
  EXPECT_EQ(reader->ReadLockTable(), TTableChange::Changed);
  EXPECT_EQ(reader->DataFile()->BufferCount(), 0) << "the cached records were dropped";
  EXPECT_EQ(reader->RecordCount(), 2);
  reader->ReadUnlockTable();
  Close(*directory_, reader);
  Close(*otherDirectory, writer);
}

TEST_F(DataDirectoryTest, AnEncryptedTableNeedsItsPassword) {
  CreateTestTable(*directory_, "T01_USUA", false, "segredo");
  // The creating session knows the password afterwards, which is why the refusals are tried from a
  // session of its own.
  EXPECT_TRUE(session_->CheckForPassword("segredo"));

  auto other = NewSession();
  TDataDirectory* otherDirectory = other->OpenDataDirectory("Dados", folder_.Path(), false, false);
  EXPECT_EQ(ErrorCodeOf([&] { Open(*otherDirectory, "T01_USUA"); }), 10498);
  // A wrong password changes nothing: the open ends with the same code as with none.
  other->AddPassword("errada");
  EXPECT_EQ(ErrorCodeOf([&] { Open(*otherDirectory, "T01_USUA"); }), 10498);
  // The callback gets the session back through its data pointer, adds the right password and
  // returns true, after which the open succeeds within the same call.
  other->SetPasswordCallback(other.get(), [](void* data) {
    static_cast<TDataSession*>(data)->AddPassword("segredo");
    return true;
  });
  TDataTable* table = Open(*otherDirectory, "T01_USUA");
  EXPECT_EQ(table->Password(), "segredo");
  // Definitions that read correctly show that the content was deciphered, not just that the
  // password was accepted.
  EXPECT_EQ(table->DataFile()->GetFieldDefinitionByPos(2)->FieldName, "Nome");
  Close(*otherDirectory, table);
}

// A shared table's header and definitions are read once at its open, under its read lock. An
// enciphered table's password is asked for with that lock let go (while another session's open
// waits for it, this one can still write the table, and the header is read again once the lock is
// back, the records read with it not kept for the first read), a table with BLOB fields opens its
// BLOB file before the lock is taken again, and every open gives the lock back.
TEST_F(DataDirectoryTest, EachKindOfTableOpensWithItsFilesAndGivesItsReadLockBack) {
  // The four cases cross BLOB fields with a password, since each of the two changes the steps of
  // an open.
  const struct {
    const char* Name;
    bool WithBlob;
    const char* Password;
  } cases[] = {{"T01_USUA", false, ""},
               {"T02_ACES", true, ""},
               {"T03_CONF", false, "segredo"},
               {"T04_LEIT", true, "segredo"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CreateTestTable(*directory_, c.Name, c.WithBlob, c.Password);
    TDataTable* writer = Open(*directory_, c.Name);
    AppendRecord(*writer);
    // Closed until the password is asked for: the other open is the first of the files, and its
    // opening read brings the record.
    Close(*directory_, writer);

    auto other = NewSession();
    TDataDirectory* otherDirectory = other->OpenDataDirectory("Dados", folder_.Path(), false, false);
    // State for the callback, which captures nothing and sees it through its data pointer. It
    // lives on this stack frame, so it must outlast the open that calls back.
    struct TAsked {
      TDataSession* Session;
      TDataDirectory* WriterDirectory;
      const char* Name;
      int Asked = 0;
      uint16_t WriteError = 0;
    } asked{other.get(), directory_, c.Name};
    other->SetPasswordCallback(&asked, [](void* data) {
      auto& a = *static_cast<TAsked*>(data);
      ++a.Asked;
      // The other session writes in the middle of this open: auto-increment 7, and ID 70 for
      // record 1. An error is stored and checked later instead of being thrown through the open
      // under way.
      a.WriteError = ErrorCodeOf([&] {
        TDataTable* writing = a.WriterDirectory->OpenDataTable(a.Name, a.Name, {});
        storage_testing::WriteAutoIncValue(*writing, 7);
        storage_testing::WriteRecordID(*writing, 1, 70);
        a.WriterDirectory->CloseDataTable(writing, {.FreeIfTemporary = true});
      });
      a.Session->AddPassword("segredo");
      return true;
    });
    // Opened as a cursor opens it: the read lock stays for the first read.
    TDataTable* reader = otherDirectory->OpenDataTable(c.Name, c.Name, {.KeepReadLock = true});
    // Asked once for an enciphered table, so reading the header again does not ask a second time,
    // and not at all for a plain one.
    EXPECT_EQ(asked.Asked, *c.Password != 0 ? 1 : 0);
    EXPECT_EQ(asked.WriteError, 0) << "the password is asked for without the table's read lock";
    {
      TRecordPin first = reader->DataFile()->GetRecord(nullptr, 1, kDirectionNone);
      ASSERT_TRUE(first);
      // In the enciphered cases the callback changed the ID from 1 to 70 during the open, so a 1
      // here would be a record kept from before the password.
      EXPECT_EQ(first->ID(), *c.Password != 0 ? 70 : 1);
    }
    // Ends the lock that KeepReadLock left in place. The pin on the record is already gone, as its
    // block has closed.
    reader->EndOpeningReadLock();
    if (*c.Password != 0) {
      EXPECT_EQ(reader->DataFile()->GetLastAutoIncID(), 7)
          << "the header is read again under the lock taken after the password";
    }
    EXPECT_EQ(reader->RecordCount(), 1);
    EXPECT_EQ(reader->DataFile()->GetFieldDefinitionByPos(2)->FieldName, "Nome");
    EXPECT_EQ(reader->BlobFile()->IsOpen(), c.WithBlob);
    writer = Open(*directory_, c.Name);
    EXPECT_EQ(ErrorCodeOf([&] { storage_testing::WriteAutoIncValue(*writer, 9); }), 0)
        << "the open gave its read lock back";
    // The reader learns of the 9 written by the other session through its next read lock, as with
    // any shared table.
    EXPECT_EQ(reader->ReadLockTable(), TTableChange::Changed);
    EXPECT_EQ(reader->DataFile()->GetLastAutoIncID(), 9);
    reader->ReadUnlockTable();
    Close(*otherDirectory, reader);
    Close(*directory_, writer);
  }
}

}  // namespace
}  // namespace qdb

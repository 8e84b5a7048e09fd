/*
 * Backs up a small two-table database into one file, restores it into other folders and compares
 * files byte for byte, then repeats this with damaged, held, renamed or uncommitted input. The
 * fixture builds the source database and keeps one log that the directories write to, so a test
 * that looks for a line from a later step clears the log first. Success is judged by the files and
 * row counts left on disk, and failure by the returned value, the log's wording and the absence of
 * new or changed files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/storage/compressed_copy.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using storage_testing::AppendRecord;
using storage_testing::CreateTestTable;
using storage_testing::PrepareEngine;
using storage_testing::PrepareSession;

// The order matters: tables are copied in this order, so the progress checks expect T04_LEIT first
// and T09_ACER last. Tests that spoil or hold T09_ACER rely on T04_LEIT coming before it to show
// that an earlier table is not replaced either.
const std::vector<std::string> kTables = {"T04_LEIT", "T09_ACER"};
// T04_LEIT has no .blb entry because SetUp creates only T09_ACER with the extra true argument. The
// number of entries is also used to count what a restore leaves in a folder.
const std::vector<std::string> kFiles = {"T04_LEIT.dat", "T04_LEIT.idx", "T09_ACER.dat",
                                         "T09_ACER.idx", "T09_ACER.blb"};

// Source, target and backup each get a scratch folder of their own, so a stray file can be traced
// to the step that left it.
class BackupRestoreTest : public ::testing::Test {
 protected:
  // The engine is prepared before the session that is built on it. Each table gets three records
  // and is closed again, so a count of 3 means untouched data and any other count shows what a
  // test added.
  void SetUp() override {
    PrepareEngine();
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    PrepareSession(*session_);
    source_ = Open(data_);
    CreateTestTable(*source_, "T04_LEIT");
    CreateTestTable(*source_, "T09_ACER", true);
    for (const std::string& name : kTables) {
      TDataTable* table = source_->OpenDataTable(name, name);
      for (int i = 0; i < 3; ++i) AppendRecord(*table);
      source_->CloseDataTable(table, {.FreeIfTemporary = true});
    }
  }

  // Every directory opened here logs into the same log_, whichever folder it stands for. The log
  // therefore mixes source and target lines in the order they were written.
  TDataDirectory* Open(const TScratchFolder& folder) {
    TDataDirectory* directory = session_->OpenDataDirectory("Dados", folder.Path(), false, true);
    // The lambda captures nothing; it reaches the vector through the untyped pointer registered
    // with it, which must be cast back to exactly the type of log_.
    directory->SetLogCallback(&log_, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
      return true;
    });
    return directory;
  }

  // rfind with start position 0 can match only at the beginning of the line, so this is a prefix
  // test. Callers can leave out the variable end of a line, such as an error text.
  bool HasLine(const std::string& beginning) const {
    for (const std::string& line : log_)
      if (line.rfind(beginning, 0) == 0) return true;
    return false;
  }

  std::string Log() const {
    std::string text;
    for (const std::string& line : log_) text += line + "\n";
    return text;
  }

  // The name is appended directly, so Path() has to end with a separator. All backups of a test go
  // to this one path, and a later one replaces the earlier.
  std::string BackupFile() const { return backups_.Path() + "b8QV-2026-12-12.bkp"; }

  TScratchFolder data_;
  TScratchFolder target_;
  TScratchFolder backups_;
  std::unique_ptr<TDataSession> session_;
  // Obtained from session_ and not deleted here.
  TDataDirectory* source_ = nullptr;
  std::vector<std::string> log_;
};

TEST_F(BackupRestoreTest, TwoTablesRestoreIntoAnEmptyFolderByteForByte) {
  std::vector<std::pair<std::string, uint16_t>> steps;
  // Records each progress call as a step name and percentage, so the first and last calls can be
  // checked after the backup.
  source_->SetSteppedProgressCallback(&steps, [](void* data, const std::string& step,
                                                 uint16_t percent) {
    static_cast<std::vector<std::pair<std::string, uint16_t>>*>(data)->emplace_back(step, percent);
    return true;
  });
  ASSERT_TRUE(source_->Backup(BackupFile(), "Cópia diária", 0, kTables)) << Log();
  // The log names the folder without its trailing separator, hence the last character cut from the
  // path.
  EXPECT_TRUE(HasLine("Backup of database " + data_.Path().substr(0, data_.Path().size() - 1)));
  EXPECT_TRUE(HasLine("Backing up table T09_ACER (BLOBs) "));
  EXPECT_TRUE(HasLine("Backup of table T09_ACER completed"));
  EXPECT_EQ(steps.front(), (std::pair<std::string, uint16_t>{"T04_LEIT (data)", 0}));
  EXPECT_EQ(steps.back(), (std::pair<std::string, uint16_t>{"T09_ACER (BLOBs)", 100}));

  // The copies stand raw after each name and size.
  const std::vector<uint8_t> backup = ReadFileBytes(BackupFile());
  const std::vector<uint8_t> data = ReadFileBytes(data_.Path() + "T04_LEIT.dat");
  // The leading byte 0x0c is 12, the length of "T04_LEIT.dat". The escape ends there because 'T'
  // is not a hexadecimal digit.
  const std::string header = "\x0cT04_LEIT.dat";
  auto at = std::search(backup.begin(), backup.end(), header.begin(), header.end());
  ASSERT_NE(at, backup.end());
  // After the 13 bytes of length and name come 4 bytes this test does not check and 8 bytes of
  // size, so the copy starts 25 bytes past the match.
  const size_t copy = static_cast<size_t>(at - backup.begin()) + header.size() + 4 + 8;
  EXPECT_EQ(GetInt64LE(&backup[copy - 8]), static_cast<int64_t>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), backup.begin() + static_cast<ptrdiff_t>(copy)));

  TDataDirectory* target = Open(target_);
  ASSERT_TRUE(target->Restore(BackupFile(), kTables));
  EXPECT_TRUE(HasLine("Restoring table T09_ACER (indexes) "));
  for (const std::string& file : kFiles)
    EXPECT_EQ(ReadFileBytes(target_.Path() + file), ReadFileBytes(data_.Path() + file)) << file;
  EXPECT_FALSE(std::filesystem::exists(target_.Path() + "T04_LEIT.rst"));
  // Counting every entry catches leftovers under names the test could not foresee: five table
  // files and the lock file make 6.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(target_.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, kFiles.size() + 1) << "the tables' files and the lock file, nothing more";
}

TEST_F(BackupRestoreTest, CompressedCopiesRestoreTheSameBytes) {
  ASSERT_TRUE(source_->Backup(BackupFile(), "", 6, kTables));
  const std::vector<uint8_t> backup = ReadFileBytes(BackupFile());
  const auto& mark = CompressedCopyHeader();
  auto at = std::search(backup.begin(), backup.end(), mark.begin(), mark.end());
  ASSERT_NE(at, backup.end());
  // The byte 16 places after the start of the mark holds the compression level given to Backup.
  EXPECT_EQ(*(at + 16), 6);

  // The table is named in small letters, yet T09_ACER is restored: names match without regard to
  // case. T04_LEIT is in the backup but not asked for, so it must not appear.
  ASSERT_TRUE(Open(target_)->Restore(BackupFile(), {"t09_acer"}));
  for (const char* file : {"T09_ACER.dat", "T09_ACER.idx", "T09_ACER.blb"})
    EXPECT_EQ(ReadFileBytes(target_.Path() + file), ReadFileBytes(data_.Path() + file)) << file;
  EXPECT_FALSE(std::filesystem::exists(target_.Path() + "T04_LEIT.dat"));
}

TEST_F(BackupRestoreTest, BackupInfoReadsTheHeaderOnly) {
  // The description is longer than the header keeps: of 300 characters the first 255 come back.
  ASSERT_TRUE(source_->Backup(BackupFile(), std::string(300, 'd'), 0, kTables));
  std::string description;
  TDateTime when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(source_->BackupInfo(BackupFile(), description, when, tables));
  EXPECT_EQ(description, std::string(255, 'd'));
  EXPECT_EQ(tables, kTables);
  EXPECT_NEAR(when, Now(), 1.0);

  std::vector<uint8_t> bytes = ReadFileBytes(BackupFile());
  // Inverting all bits changes the first byte whatever its value was, so the file no longer starts
  // as a backup does.
  bytes[0] ^= 0xFF;
  WriteFileBytes(BackupFile(), bytes);
  EXPECT_FALSE(source_->BackupInfo(BackupFile(), description, when, tables));
  // tables still held both names from the successful call, so an empty list shows that a failed
  // read clears it.
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(source_->BackupInfo(backups_.Path() + "nenhum.bkp", description, when, tables));
}

TEST_F(BackupRestoreTest, ARestoreNamingNoTableWritesNothing) {
  ASSERT_TRUE(source_->Backup(BackupFile(), "", 6, kTables));
  // Asking for a table the backup does not hold counts as success, not as an error; only the
  // missing files show that nothing was done.
  EXPECT_TRUE(Open(target_)->Restore(BackupFile(), {"T01_USUA"}));
  for (const std::string& file : kFiles)
    EXPECT_FALSE(std::filesystem::exists(target_.Path() + file));
}

// A backup cut short anywhere inside its copies restores nothing, not a truncated table.
TEST_F(BackupRestoreTest, ATruncatedBackupRestoresNothing) {
  // Runs once with raw and once with compressed copies. The messages print int{compression}
  // because a uint8_t would be streamed as a character.
  for (uint8_t compression : {0, 6}) {
    ASSERT_TRUE(source_->Backup(BackupFile(), "", compression, kTables));
    std::vector<uint8_t> bytes = ReadFileBytes(BackupFile());
    // The cut falls at the end of the file, after T04_LEIT's copies, so that table could still be
    // read whole and must nevertheless stay unreplaced.
    bytes.resize(bytes.size() - 100);
    WriteFileBytes(BackupFile(), bytes);

    TScratchFolder target;
    TDataDirectory* directory = Open(target);
    // This table is empty while the one in the backup has three records, so a replacement would
    // show in the comparison with before.
    CreateTestTable(*directory, "T04_LEIT");
    const std::vector<uint8_t> before = ReadFileBytes(target.Path() + "T04_LEIT.dat");
    log_.clear();
    EXPECT_FALSE(directory->Restore(BackupFile(), kTables));
    EXPECT_TRUE(HasLine("Error during restore of database " +
                        target.Path().substr(0, target.Path().size() - 1) + " - "))
        << int{compression};
    EXPECT_EQ(ReadFileBytes(target.Path() + "T04_LEIT.dat"), before) << int{compression};
    EXPECT_FALSE(std::filesystem::exists(target.Path() + "T09_ACER.dat")) << int{compression};
    for (const auto& entry : std::filesystem::directory_iterator(target.Path()))
      EXPECT_NE(entry.path().extension(), ".rst") << "temporary files are removed";
  }
}

// A table held open by another session refuses the restore before any table is replaced.
TEST_F(BackupRestoreTest, AHeldTableRestoresNothing) {
  ASSERT_TRUE(source_->Backup(BackupFile(), "", 0, kTables));
  TDataDirectory* target = Open(target_);
  CreateTestTable(*target, "T04_LEIT");
  CreateTestTable(*target, "T09_ACER", true);
  const std::vector<uint8_t> before = ReadFileBytes(target_.Path() + "T04_LEIT.dat");

  TDataSession other(&GetDataEngine());
  PrepareSession(other);
  TDataDirectory* otherDirectory = other.OpenDataDirectory("Dados", target_.Path(), false, false);
  // T09_ACER is the second table of the list: a restore that replaced tables one by one would
  // already have changed T04_LEIT on reaching it.
  TDataTable* held = otherDirectory->OpenDataTable("T09_ACER", "T09_ACER");
  log_.clear();
  EXPECT_FALSE(target->Restore(BackupFile(), kTables));
  EXPECT_TRUE(HasLine("Error during restore of database ")) << Log();
  EXPECT_EQ(ReadFileBytes(target_.Path() + "T04_LEIT.dat"), before) << "the first table stays";
  for (const auto& entry : std::filesystem::directory_iterator(target_.Path()))
    EXPECT_NE(entry.path().extension(), ".rst") << "temporary files are removed";

  otherDirectory->CloseDataTable(held);
  // The same restore succeeds once the table is closed, so the open table was what stopped it.
  EXPECT_TRUE(target->Restore(BackupFile(), kTables)) << Log();
  EXPECT_EQ(ReadFileBytes(target_.Path() + "T04_LEIT.dat"),
            ReadFileBytes(data_.Path() + "T04_LEIT.dat"));
}

// A file name that would leave the database's folder is refused before anything is written.
TEST_F(BackupRestoreTest, ANameOutsideTheFolderIsRefused) {
  ASSERT_TRUE(source_->Backup(BackupFile(), "", 0, kTables));
  const std::vector<uint8_t> original = ReadFileBytes(BackupFile());
  const std::string name = "T09_ACER.blb";
  // Each replacement has the length of the name it replaces.
  for (const std::string& replacement :
       {std::string("../9ACER.blb"), std::string("/T9_ACER.blb"), std::string("a\\9_ACER.blb"),
        std::string("T09_ACER.lck")}) {
    // Each pass starts from the untouched bytes, since the name searched for is gone from a
    // changed copy. Equal length keeps the length byte before the name and all later positions
    // valid.
    std::vector<uint8_t> bytes = original;
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    std::copy(replacement.begin(), replacement.end(), at);

    TScratchFolder target;
    // The database lies one level down, so "../9ACER.blb" would land in the scratch folder itself,
    // where the test can look for it.
    const std::string path = target.Path() + "sub/";
    std::filesystem::create_directory(path);
    WriteFileBytes(BackupFile(), bytes);
    // Opened by hand because Open takes a scratch folder, not a folder inside one; the logging is
    // the same.
    TDataDirectory* directory = session_->OpenDataDirectory("Dados", path, false, true);
    directory->SetLogCallback(&log_, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
      return true;
    });
    log_.clear();
    EXPECT_FALSE(directory->Restore(BackupFile(), kTables)) << replacement;
    EXPECT_TRUE(HasLine("Error during restore of database ")) << replacement;
    EXPECT_FALSE(std::filesystem::exists(target.Path() + "9ACER.blb")) << replacement;
    EXPECT_FALSE(std::filesystem::exists("/T9_ACER.blb")) << replacement;
    EXPECT_FALSE(std::filesystem::exists(path + "T04_LEIT.dat")) << replacement;
    EXPECT_FALSE(std::filesystem::exists(path + "T09_ACER.lck")) << replacement;
  }
}

// A backup holds committed rows alone. The session's own open transaction is committed first,
// as before any maintenance of the database, so its rows are in the backup and stay; another
// workstation's open transaction, whether it holds every table or only the one it changes,
// refuses the backup (it cannot lock the database) and no file is left.
TEST_F(BackupRestoreTest, ABackupDuringAnOpenTransactionHoldsOnlyCommittedRows) {
  // Counts the rows a restore of the current backup yields, in a fresh folder each time so that no
  // earlier restore can influence the result.
  const auto rowsRestored = [&]() {
    TScratchFolder target;
    TDataDirectory* directory = Open(target);
    EXPECT_TRUE(directory->Restore(BackupFile(), kTables)) << Log();
    TDataTable* table = directory->OpenDataTable("T04_LEIT", "T04_LEIT");
    const int32_t rows = table->RecordCount();
    directory->CloseDataTable(table);
    return rows;
  };
  const auto rowsHere = [&]() {
    TDataTable* table = source_->OpenDataTable("T04_LEIT", "T04_LEIT");
    const int32_t rows = table->RecordCount();
    source_->CloseDataTable(table);
    return rows;
  };

  TDataTable* table = source_->OpenDataTable("T04_LEIT", "T04_LEIT");
  source_->StartTransaction();
  AppendRecord(*table);
  ASSERT_TRUE(source_->Backup(BackupFile(), "", 0, kTables)) << Log();
  EXPECT_FALSE(source_->InTransaction());
  // Backup has already committed, so this rollback has nothing to undo: the three original rows
  // plus the appended one make 4, both in the backup and in the source.
  source_->RollbackTransaction();
  source_->CloseDataTable(table);
  EXPECT_EQ(rowsRestored(), 4);
  EXPECT_EQ(rowsHere(), 4);

  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "restricted" : "every table");
    TDataSession other(&GetDataEngine());
    PrepareSession(other);
    TDataDirectory* otherDirectory = other.OpenDataDirectory("Dados", data_.Path(), false, false);
    TDataTable* changed = otherDirectory->OpenDataTable("T04_LEIT", "T04_LEIT");
    // An empty list starts a transaction over every table, a list with one name only over that
    // table.
    otherDirectory->StartTransaction(restricted ? std::vector<std::string>{"T04_LEIT"}
                                                : std::vector<std::string>{});
    AppendRecord(*changed);
    AppendRecord(*changed);
    // The backup from the step before has to go first, or the check that no file exists would find
    // it.
    std::filesystem::remove(BackupFile());
    log_.clear();
    EXPECT_FALSE(source_->Backup(BackupFile(), "", 0, kTables));
    EXPECT_TRUE(HasLine("Error during backup of database ")) << Log();
    EXPECT_NE(Log().find("# 10229 "), std::string::npos) << Log();
    EXPECT_FALSE(std::filesystem::exists(BackupFile()));
    // Ends the other session's hold and drops its two rows, so the next pass and the final backup
    // can proceed and still find 4 rows rather than 6.
    otherDirectory->RollbackTransaction();
    otherDirectory->CloseDataTable(changed);
  }
  ASSERT_TRUE(source_->Backup(BackupFile(), "", 0, kTables)) << Log();
  EXPECT_EQ(rowsRestored(), 4);
}

// A failed backup leaves no file of its own behind and the file it was to replace as it was; a
// backup that would take the place of a table's file is refused before anything is written.
TEST_F(BackupRestoreTest, AFailedBackupLeavesEveryFileAsItWas) {
  // T04_LEIT exists and T99_NADA does not, so one good table in the list must not leave a partial
  // backup behind.
  EXPECT_FALSE(source_->Backup(BackupFile(), "", 0, {"T04_LEIT", "T99_NADA"}));
  EXPECT_TRUE(HasLine("Error during backup of database "));
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));

  const std::vector<uint8_t> earlier = {'o', 'n', 't', 'e', 'm'};
  WriteFileBytes(BackupFile(), earlier);
  EXPECT_FALSE(source_->Backup(BackupFile(), "", 0, {"T04_LEIT", "T99_NADA"}));
  EXPECT_EQ(ReadFileBytes(BackupFile()), earlier);
  // Exactly one entry, the earlier file, may be in the folder; a temporary file left beside it
  // would make 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(backups_.Path()),
                          std::filesystem::directory_iterator()),
            1);

  // The second name differs from the table's file in letter case and must be refused all the same.
  for (const char* own : {"T04_LEIT.dat", "t04_leit.IDX", "T09_ACER.blb"}) {
    SCOPED_TRACE(own);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const std::string& file : kFiles)
      before[file] = ReadFileBytes(data_.Path() + file);
    EXPECT_FALSE(source_->Backup(data_.Path() + own, "", 0, kTables));
    for (const std::string& file : kFiles)
      EXPECT_EQ(ReadFileBytes(data_.Path() + file), before[file]) << file;
  }
  // Beyond equal bytes, the table must still open and report its three records after the refused
  // backups.
  TDataTable* table = source_->OpenDataTable("T04_LEIT", "T04_LEIT");
  EXPECT_EQ(table->DataFile()->RecordCount(), 3);
  source_->CloseDataTable(table);

  // The earlier file is replaced only by a whole backup.
  ASSERT_TRUE(source_->Backup(BackupFile(), "", 0, kTables)) << Log();
  EXPECT_NE(ReadFileBytes(BackupFile()), earlier);
}

}  // namespace
}  // namespace qdb

/*
 * Checks SwapTableFiles, which puts the files of a work table in the place of another table's
 * files. Each test first builds both tables with different sizes, 3 books in "Livros" and 5 in
 * "Nova", so the record count read back tells whose files now stand under a name. The tests cover
 * a swap inside one folder with and without backups, a swap from another file system, and a swap
 * that fails part of the way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/disk_file.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/table_file_swap.h"
#include "engine/storage/engine_file.h"
#include "tests/engine/cursor/table_maintenance_test_support.h"

namespace qdb {
namespace {

using maintenance_testing::MaintenanceTest;
using maintenance_testing::TBook;

// A scratch folder under /dev/shm, on another file system than the test folder on most machines.
class TShmFolder {
 public:
  TShmFolder() {
    char pattern[] = "/dev/shm/qdb_swap_XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array. On
    // failure FPath stays empty, which tells the caller and the destructor that there is no
    // folder.
    if (mkdtemp(pattern) != nullptr) FPath = std::string(pattern) + "/";
  }
  ~TShmFolder() {
    if (!FPath.empty()) std::filesystem::remove_all(FPath);
  }
  // A copy would remove the same folder a second time, and while the other object still uses it.
  TShmFolder(const TShmFolder&) = delete;
  TShmFolder& operator=(const TShmFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

class TableSwapTest : public MaintenanceTest {
 protected:
  // The old table "Livros" with 3 books and a work table "Nova" with 5 in WorkDirectory.
  void MakeTables(TDataDirectory& workDirectory) {
    CreateTable("Livros");
    AppendBooks("Livros", NumberedBooks(3));
    TDataCursor* work = TDataCursor::Create(workDirectory);
    work->SetTableName("Nova");
    work->SetExclusive(true);
    work->CreateTable({}, maintenance_testing::Numbered(cursor_testing::BookFields()), 0, {});
    workDirectory.FreeDataCursor(work);
    // AppendBooks takes a table name but no directory and works through directory_, so the member
    // points at the work directory for this one call. When both are the same directory the
    // exchange changes nothing.
    TDataDirectory* former = directory_;
    directory_ = &workDirectory;
    AppendBooks("Nova", NumberedBooks(5));
    directory_ = former;
  }
};

TEST_F(TableSwapTest, SwapKeepsOrDropsTheFormerFilesAsBackups) {
  for (const bool suppress : {false, true}) {
    SCOPED_TRACE(suppress ? "suppressed" : "kept");
    MakeTables(*directory_);
    SwapTableFiles({*directory_, "Nova"}, {*directory_, "Livros"}, suppress);
    EXPECT_EQ(ReadAndVerify("Livros").size(), 5u);
    EXPECT_FALSE(FileThere("Nova.dat"));
    EXPECT_FALSE(FileThere("Nova.idx"));
    for (const char* backup : {"Livros.dbk", "Livros.ibk", "Livros.bbk"})
      EXPECT_EQ(FileThere(backup), !suppress) << backup;
    // The backups are the former table whole.
    if (!suppress) {
      // With the 5-book files gone, the 3 records read below can come only from the renamed
      // backups.
      for (const char* ext : {".dat", ".idx", ".blb"})
        std::filesystem::remove(folder_.Path() + "Livros" + ext);
      std::filesystem::rename(folder_.Path() + "Livros.dbk", folder_.Path() + "Livros.dat");
      std::filesystem::rename(folder_.Path() + "Livros.ibk", folder_.Path() + "Livros.idx");
      std::filesystem::rename(folder_.Path() + "Livros.bbk", folder_.Path() + "Livros.blb");
      EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
    }
    // The second round creates "Livros" again in the same folder, so the first round's table must
    // go.
    for (const char* ext : {".dat", ".idx", ".blb"})
      std::filesystem::remove(folder_.Path() + "Livros" + ext);
  }
}

TEST_F(TableSwapTest, WorkTableOnAnotherFileSystemComesInWhole) {
  TShmFolder shm;
  // A rename cannot cross file systems; on a single volume this test would only repeat the
  // ordinary swap.
  if (shm.Path().empty() || SameDiskVolume(shm.Path(), folder_.Path()))
    GTEST_SKIP() << "no second file system";
  TDataDirectory* work = session_->OpenDataDirectory("Trabalho", shm.Path(), false, false);
  MakeTables(*work);
  SwapTableFiles({*work, "Nova"}, {*directory_, "Livros"}, false);
  const auto books = ReadAndVerify("Livros");
  ASSERT_EQ(books.size(), 5u);
  // Index 2 is the third book; its memo shows that BLOB contents came across along with the
  // records.
  EXPECT_EQ(books[2].Book.Memo, "Nota 3");
  EXPECT_TRUE(FileThere("Livros.dbk"));
  // Neither the work files nor a staged copy stay behind.
  EXPECT_FALSE(std::filesystem::exists(shm.Path() + "Nova.dat"));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
    EXPECT_NE(entry.path().extension(), ".swp") << entry.path();
  // Closed here because shm removes the folder beneath it when the test returns.
  session_->CloseDataDirectory(work);
}

TEST_F(TableSwapTest, FailedSwapLeavesTheFormerTableStanding) {
  MakeTables(*directory_);
  // Another open of the former index file lets its data file go aside and then stops the
  // index file's rename.
  TEngineFile held;
  held.SetFileName(folder_.Path() + "Livros.idx");
  held.OpenFile();
  EXPECT_THROW(SwapTableFiles({*directory_, "Nova"}, {*directory_, "Livros"}, false),
               EQDBEngineError);
  held.CloseFile();
  // Counts of 3 and 5 show that neither table took the other's files, and the absent .dbk that the
  // data file set aside went back to its own name.
  EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
  EXPECT_EQ(ReadAndVerify("Nova").size(), 5u);
  EXPECT_FALSE(FileThere("Livros.dbk"));
}

}  // namespace
}  // namespace qdb

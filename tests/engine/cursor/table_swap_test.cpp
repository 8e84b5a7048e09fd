#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
using storage_testing::THelperProcess;

// A scratch folder under /dev/shm, on another file system than the test folder on most machines.
class TShmFolder {
 public:
  TShmFolder() {
    char pattern[] = "/dev/shm/qdb_swap_XXXXXX";
    if (mkdtemp(pattern) != nullptr) FPath = std::string(pattern) + "/";
  }
  ~TShmFolder() {
    if (!FPath.empty()) std::filesystem::remove_all(FPath);
  }
  TShmFolder(const TShmFolder&) = delete;
  TShmFolder& operator=(const TShmFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

class TableSwapTest : public MaintenanceTest {
 protected:
  using TStoredBook = MaintenanceTest::TStoredBook;

  // The old table "Livros" with 3 books and a work table "Nova" with 5 in WorkDirectory.
  void MakeTables(TDataDirectory& workDirectory) {
    CreateTable("Livros");
    AppendBooks("Livros", NumberedBooks(3));
    TDataCursor* work = TDataCursor::Create(workDirectory);
    work->SetTableName("Nova");
    work->SetExclusive(true);
    work->CreateTable({}, maintenance_testing::Numbered(cursor_testing::BookFields()), 0, {});
    workDirectory.FreeDataCursor(work);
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
      for (const char* ext : {".dat", ".idx", ".blb"})
        std::filesystem::remove(folder_.Path() + "Livros" + ext);
      std::filesystem::rename(folder_.Path() + "Livros.dbk", folder_.Path() + "Livros.dat");
      std::filesystem::rename(folder_.Path() + "Livros.ibk", folder_.Path() + "Livros.idx");
      std::filesystem::rename(folder_.Path() + "Livros.bbk", folder_.Path() + "Livros.blb");
      EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
    }
    for (const char* ext : {".dat", ".idx", ".blb"})
      std::filesystem::remove(folder_.Path() + "Livros" + ext);
  }
}

TEST_F(TableSwapTest, WorkTableOnAnotherFileSystemComesInWhole) {
  TShmFolder shm;
  if (shm.Path().empty() || SameDiskVolume(shm.Path(), folder_.Path()))
    GTEST_SKIP() << "no second file system";
  TDataDirectory* work = session_->OpenDataDirectory("Trabalho", shm.Path(), false, false);
  MakeTables(*work);
  SwapTableFiles({*work, "Nova"}, {*directory_, "Livros"}, false);
  const auto books = ReadAndVerify("Livros");
  ASSERT_EQ(books.size(), 5u);
  EXPECT_EQ(books[2].Book.Memo, "Nota 3");
  EXPECT_TRUE(FileThere("Livros.dbk"));
  // Neither the work files nor a staged copy stay behind.
  EXPECT_FALSE(std::filesystem::exists(shm.Path() + "Nova.dat"));
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
    EXPECT_NE(entry.path().extension(), ".swp") << entry.path();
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
  EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
  EXPECT_EQ(ReadAndVerify("Nova").size(), 5u);
  EXPECT_FALSE(FileThere("Livros.dbk"));
}

// Each time an optimisation is killed, the folder holds one whole table: the former one (under its
// name, or the backup names where it went aside) or the new one, and it verifies clean.
TEST_F(TableSwapTest, AKilledOptimisationLeavesOneWholeTable) {
  constexpr int32_t kRecords = 1200;
  CreateTable("Livros");
  AppendBooks("Livros", NumberedBooks(kRecords));
  auto byID = [](std::vector<TStoredBook> books) {
    std::sort(books.begin(), books.end(),
              [](const auto& a, const auto& b) { return a.RecordID < b.RecordID; });
    return books;
  };
  const auto expected = byID(ReadAndVerify("Livros"));
  ASSERT_EQ(expected.size(), static_cast<size_t>(kRecords));
  const std::vector<std::string> kExtensions = {".dat", ".idx", ".blb"};
  const std::vector<std::string> kBackups = {".dbk", ".ibk", ".bbk"};
  auto freshCopy = [&](const TScratchFolder& into) {
    for (const std::string& ext : kExtensions)
      std::filesystem::copy_file(folder_.Path() + "Livros" + ext, into.Path() + "Livros" + ext);
  };
  TShmFolder shm;
  const bool otherFileSystem = !shm.Path().empty() && !SameDiskVolume(shm.Path(), folder_.Path());

  // One run to its end gives the time the kills are spread over.
  std::chrono::milliseconds whole{};
  {
    TScratchFolder run;
    freshCopy(run);
    const auto start = std::chrono::steady_clock::now();
    THelperProcess helper(run.Path(), CURSOR_HELPER_PATH);
    ASSERT_EQ(helper.Ask("optimise Livros -"), "ok " + std::to_string(kRecords));
    whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  }
  // Kills after delays spread evenly over the run and densely over its last part, and kills at
  // the first sight of each backup file, which fall inside the swap itself.
  struct TKillPoint {
    std::chrono::milliseconds Delay{};
    std::string Trigger{};
  };
  std::vector<TKillPoint> kills;
  for (int k = 0; k < 8; ++k) kills.push_back({whole * k / 8});
  for (int k = 1; k <= 8; ++k) kills.push_back({whole - std::chrono::milliseconds(k)});
  for (const std::string& backup : kBackups) kills.push_back({{}, "Livros" + backup});

  for (size_t i = 0; i < kills.size(); ++i) {
    const bool staged = otherFileSystem && i % 2 == 1;
    SCOPED_TRACE("kill after " + std::to_string(kills[i].Delay.count()) + " ms " +
                 kills[i].Trigger + (staged ? ", work table on another file system" : ""));
    TScratchFolder run;
    freshCopy(run);
    {
      THelperProcess helper(run.Path(), CURSOR_HELPER_PATH);
      helper.Send(std::string("optimise Livros ") + (staged ? shm.Path() : "-"));
      if (kills[i].Trigger.empty()) {
        std::this_thread::sleep_for(std::max(kills[i].Delay, std::chrono::milliseconds(0)));
      } else {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!std::filesystem::exists(run.Path() + kills[i].Trigger) &&
               std::chrono::steady_clock::now() < limit) {
        }
      }
      helper.Kill();
    }
    if (!std::filesystem::exists(run.Path() + "Livros.dat")) {
      // The former table went aside: it must be whole under the backup names and its name.
      ASSERT_TRUE(std::filesystem::exists(run.Path() + "Livros.dbk"));
      for (size_t k = 0; k < kExtensions.size(); ++k) {
        if (!std::filesystem::exists(run.Path() + "Livros" + kBackups[k])) continue;
        std::filesystem::remove(run.Path() + "Livros" + kExtensions[k]);
        std::filesystem::rename(run.Path() + "Livros" + kBackups[k],
                                run.Path() + "Livros" + kExtensions[k]);
      }
    }
    TDataDirectory* former = directory_;
    directory_ = session_->OpenDataDirectory("Corrida", run.Path(), false, false);
    EXPECT_EQ(byID(ReadAndVerify("Livros")), expected);
    session_->CloseDataDirectory(directory_);
    directory_ = former;
    if (otherFileSystem) {
      for (const auto& entry : std::filesystem::directory_iterator(shm.Path()))
        std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace
}  // namespace qdb

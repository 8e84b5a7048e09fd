// Files the engine makes beside a database's tables (the rollback journal, a backup, the files a
// restore brings in) take the tables' permission bits whatever the umask of the process that
// made them: on a folder shared by several workstations' users, whoever may write the tables may
// write them too, and roll back a journal another user's workstation left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/journal_format.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using storage_testing::AppendRecord;
using storage_testing::CreateTestTable;
using storage_testing::PrepareEngine;
using storage_testing::PrepareSession;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

// The process's umask while the scope lasts.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : FFormer(umask(mask)) {}
  ~TUmask() { umask(FFormer); }
  TUmask(const TUmask&) = delete;
  TUmask& operator=(const TUmask&) = delete;

 private:
  mode_t FFormer;
};

// Whether a user other than the file's owner (nobody) may open the file for writing: a child
// process that gives up root does the open.
bool AnotherUserMayWrite(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int handle = open(path.c_str(), O_RDWR);
    _exit(handle >= 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SharedFileModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareEngine();
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    PrepareSession(*session_);
    directory_ = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
    CreateTestTable(*directory_, "Emprestimos");
  }

  // The table's files with the given bits, as the folder's administrator left them.
  void ShareTables(mode_t mode) {
    for (const char* extension : {".dat", ".idx"})
      std::filesystem::permissions(folder_.Path() + "Emprestimos" + extension,
                                   static_cast<std::filesystem::perms>(mode));
  }

  std::string Journal() const { return folder_.Path() + JournalFileName("qdb.lck"); }

  // A forced commit that makes the journal afresh.
  void Commit() {
    std::filesystem::remove(Journal());
    TDataTable* table = directory_->OpenDataTable("Emprestimos", "Emprestimos");
    directory_->StartTransaction();
    AppendRecord(*table);
    directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
    directory_->CloseDataTable(table);
  }

  TScratchFolder folder_;
  TScratchFolder backups_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
};

TEST_F(SharedFileModesTest, TheJournalABackupAndRestoredFilesTakeTheTablesBits) {
  const struct {
    mode_t Umask;
    mode_t Tables;
  } cases[] = {{0077, 0666}, {0022, 0664}, {0002, 0644}, {0000, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.Umask) + " tables " + std::to_string(c.Tables));
    ShareTables(c.Tables);
    const TUmask mask(c.Umask);
    Commit();
    EXPECT_EQ(ModeOf(Journal()), c.Tables);

    const std::string backup = backups_.Path() + "copia.bkp";
    std::filesystem::remove(backup);
    ASSERT_TRUE(directory_->Backup(backup, "", 0, {"Emprestimos"}));
    EXPECT_EQ(ModeOf(backup), c.Tables);

    ASSERT_TRUE(directory_->Restore(backup, {"Emprestimos"}));
    EXPECT_EQ(ModeOf(folder_.Path() + "Emprestimos.dat"), c.Tables);
    EXPECT_EQ(ModeOf(folder_.Path() + "Emprestimos.idx"), c.Tables);
  }
}

// Another user (nobody) of a workstation may write a journal this user's workstation made under a
// restrictive umask, as it may write the tables.
TEST_F(SharedFileModesTest, AnotherUserWhoMayWriteTheTablesMayWriteTheJournal) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may run a child process as another user";
  std::filesystem::permissions(folder_.Path(), std::filesystem::perms::all);
  ShareTables(0666);
  ASSERT_TRUE(AnotherUserMayWrite(folder_.Path() + "Emprestimos.dat"));
  const TUmask mask(0022);
  Commit();
  EXPECT_TRUE(AnotherUserMayWrite(Journal()));
}

}  // namespace
}  // namespace qdb

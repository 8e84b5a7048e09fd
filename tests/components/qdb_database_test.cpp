// The database component: name rules, transactions (against a second process too), backup and
// restore, and the text and path rules at its edge.
#include "components/qdb_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;
using components_testing::TComponentsHelper;

// Names the database and sets its folder but leaves it closed, because some tests check what is
// refused before Open. Each test opens it when needed.
class DatabaseTest : public ComponentsTest {
 protected:
  DatabaseTest() {
    database_.SetDatabaseName("Database1");
    database_.SetDirectory(folder_.Path());
  }
  TQDBDatabase database_;
};

TEST_F(DatabaseTest, NameAndPathRules) {
  EXPECT_EQ(database_.EngineVersion(), "4.43 Build 1");
  TQDBDatabase other;
  // FAIL returns from the test at once, so a name accepted by mistake ends it here.
  try {
    other.SetDatabaseName("C:\\dados");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Database name 'C:\\dados' is not valid");
  }
  EXPECT_THROW(other.SetDatabaseName("/tmp/dados"), EDatabaseError);
  // Differs from the fixture's "Database1" only in case, so names clash regardless of case, even
  // while the first database is still closed.
  EXPECT_THROW(other.SetDatabaseName("database1"), EDatabaseError);
  // Backslashes become slashes and the trailing one is dropped.
  other.SetDirectory("C:\\dados\\escola\\");
  EXPECT_EQ(other.Directory(), "C:/dados/escola");
  database_.Open();
  // Once open, neither the folder nor the name may change.
  EXPECT_THROW(database_.SetDirectory("/elsewhere"), EDatabaseError);
  EXPECT_THROW(database_.SetDatabaseName("Renamed"), EDatabaseError);
  TQDBDatabase nameless;
  EXPECT_THROW(nameless.Open(), EDatabaseError);
}

TEST_F(DatabaseTest, TransactionsRefuseASecondStartBeforeAnyEvent) {
  int started = 0, committed = 0, rolledBack = 0;
  database_.OnStartTransaction = [&](TQDBDatabase*) { ++started; };
  database_.OnCommit = [&](TQDBDatabase*) { ++committed; };
  database_.OnRollback = [&](TQDBDatabase*) { ++rolledBack; };
  // Still closed, so the start is refused, and the later count shows that no event fired for it.
  EXPECT_THROW(database_.StartTransaction(), EDatabaseError);
  database_.Open();
  try {
    database_.Commit(true);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Database 'Database1' has no active transaction");
  }
  database_.StartTransaction();
  EXPECT_TRUE(database_.InTransaction());
  try {
    database_.StartTransaction();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Database 'Database1' already has an active transaction");
  }
  // Still one after two starts on the open database: the second was refused before
  // OnStartTransaction could run.
  EXPECT_EQ(started, 1);
  database_.Commit(true);
  EXPECT_FALSE(database_.InTransaction());
  database_.StartTransaction();
  database_.Rollback();
  // The first Rollback ended the transaction, so this one has nothing to undo. It raises without
  // firing OnRollback, which keeps that count at one.
  EXPECT_THROW(database_.Rollback(), EDatabaseError);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(committed, 1);
  EXPECT_EQ(rolledBack, 1);
}

TEST_F(DatabaseTest, ASecondProcessCannotStartATransactionMeanwhile) {
  database_.Open();
  CreateTable(database_, "T13_MOVM");
  TComponentsHelper helper(folder_.Path());
  // Waits until the helper process reports itself ready, so the requests below reach a running
  // partner.
  ASSERT_EQ(helper.Answer(), "ready");
  database_.StartTransaction();
  // The helper sends the engine's error code back as text. The same request succeeds after the
  // commit, which shows that this transaction was what blocked it.
  EXPECT_EQ(helper.Ask("start"), "error " + std::to_string(QDB_TRANSLOCK));
  database_.Commit(true);
  EXPECT_EQ(helper.Ask("start"), "ok");
  // Ends the helper's own transaction, which the previous request left open.
  EXPECT_EQ(helper.Ask("commit"), "ok");
}

TEST_F(DatabaseTest, BackupAndRestoreTwoTables) {
  database_.Open();
  CreateTable(database_, "T04_LEIT");
  CreateTable(database_, "T09_ACER");
  std::vector<std::string> log;
  int progress = 0;
  database_.OnBackupLog = [&](TQDBDatabase*, const std::string& line) { log.push_back(line); };
  database_.OnBackupProgress = [&](TQDBDatabase*, const std::string&, uint16_t) { ++progress; };
  // The accented file name checks the path conversion: the component takes UTF-8, and u8path turns
  // the same string into a native path for the existence check.
  const std::string backup = folder_.Path() + "cópia.bkp";
  const TStringList tables{"T04_LEIT", "T09_ACER"};
  ASSERT_TRUE(database_.Backup(backup, "Cópia diária", 0, tables));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(backup)));
  // Only some progress is required, since the test doesn't fix how often the event fires.
  EXPECT_GT(progress, 0);
  std::string description;
  TDateTime when = 0;
  TStringList listed;
  // Fills the description, time and table list from the backup file; the accented description must
  // come back unchanged.
  ASSERT_TRUE(database_.BackupInfo(backup, description, when, listed));
  EXPECT_EQ(description, "Cópia diária");
  EXPECT_EQ(listed.Count(), 2);
  int restored = 0;
  database_.OnRestoreProgress = [&](TQDBDatabase*, const std::string&, uint16_t) { ++restored; };
  // Both tables still exist at this point, so the restore has to work over them.
  EXPECT_TRUE(database_.Restore(backup, tables));
  EXPECT_GT(restored, 0);
}

TEST_F(DatabaseTest, BackupCallbacksAreGoneAfterAFailure) {
  database_.Open();
  CreateTable(database_, "T04_LEIT");
  int heard = 0;
  database_.OnBackupLog = [&](TQDBDatabase*, const std::string&) { ++heard; };
  database_.OnRestoreLog = [&](TQDBDatabase*, const std::string&) { ++heard; };
  const TStringList tables{"T04_LEIT"};
  // The test never creates the "none" folder, so the backup can't write its file. Both calls
  // report failure by returning false, not by raising.
  EXPECT_FALSE(database_.Backup(folder_.Path() + "none/x.bkp", "", 0, tables));
  EXPECT_FALSE(database_.Restore(folder_.Path() + "missing.bkp", tables));
  const int heardByComponent = heard;
  // The failed calls must have logged something; with a count of zero, the final comparison would
  // pass even if the events had never been connected.
  EXPECT_GT(heardByComponent, 0);
  // The engine's own calls no longer reach the component's events.
  database_.Handle()->Backup(folder_.Path() + "none/y.bkp", "", 0,
                             {"T04_LEIT"});
  EXPECT_EQ(heard, heardByComponent);
}

}  // namespace
}  // namespace qdb

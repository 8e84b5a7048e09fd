#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/lock_retry.h"
#include "engine/storage/record_buffer.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using storage_testing::AppendRecord;
using storage_testing::CreateTestTable;
using storage_testing::PrepareEngine;
using storage_testing::PrepareSession;
using storage_testing::THelperProcess;
using storage_testing::WriteAutoIncValue;

class TransactionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareEngine();
    session_ = NewSession();
    directory_ = OpenDirectory(*session_);
    CreateTestTable(*directory_, "T13_MOVM");
    CreateTestTable(*directory_, "T15_RESE");
  }

  std::unique_ptr<TDataSession> NewSession() {
    auto session = std::make_unique<TDataSession>(&GetDataEngine());
    PrepareSession(*session);
    return session;
  }
  TDataDirectory* OpenDirectory(TDataSession& session) {
    return session.OpenDataDirectory("Dados", folder_.Path(), false, false);
  }
  static TDataTable* Open(TDataDirectory& directory, const std::string& name) {
    return directory.OpenDataTable(name, name);
  }

  TScratchFolder folder_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
};

TEST_F(TransactionsTest, AnotherProcessCannotWriteOrStartWhileATransactionRuns) {
  THelperProcess holder(folder_.Path());
  ASSERT_EQ(holder.Ask("start"), "ok");
  TDataTable* table = Open(*directory_, "T13_MOVM");
  EXPECT_EQ(ErrorCodeOf([&] { WriteAutoIncValue(*table, 5); }), 10227);
  EXPECT_EQ(ErrorCodeOf([&] { directory_->StartTransaction(); }), 10229);
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_EQ(ErrorCodeOf([&] { directory_->StartTransaction({"T15_RESE"}); }), 10229);
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_EQ(ErrorCodeOf([&] { table->ReadLockTable(); }), 0) << "readers go on";
  table->ReadUnlockTable();
  ASSERT_EQ(holder.Ask("commit"), "ok");
  WriteAutoIncValue(*table, 5);
  directory_->CloseDataTable(table, {.FreeIfTemporary = true});
}

TEST_F(TransactionsTest, TwoSessionsOfOneProcessExcludeEachOtherTheSameWay) {
  auto other = NewSession();
  TDataDirectory* otherDirectory = OpenDirectory(*other);
  TDataTable* otherTable = Open(*otherDirectory, "T13_MOVM");
  directory_->StartTransaction();
  EXPECT_EQ(ErrorCodeOf([&] { WriteAutoIncValue(*otherTable, 5); }), 10227);
  EXPECT_EQ(ErrorCodeOf([&] { otherDirectory->StartTransaction(); }), 10229);
  directory_->RollbackTransaction();
  otherDirectory->StartTransaction();
  EXPECT_EQ(ErrorCodeOf([&] { directory_->StartTransaction(); }), 10229);
  otherDirectory->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  otherDirectory->CloseDataTable(otherTable, {.FreeIfTemporary = true});
}

TEST_F(TransactionsTest, ACommittedChangeIsSeenAtTheOtherProcessesNextRead) {
  TDataTable* table = Open(*directory_, "T13_MOVM");
  AppendRecord(*table);
  // This process reads the table, so that its record is in the cache.
  ASSERT_EQ(table->ReadLockTable(), TTableChange::Unchanged);
  ASSERT_TRUE(table->DataFile()->GetRecord(nullptr, 1, kDirectionNone));
  table->ReadUnlockTable();
  ASSERT_GT(table->DataFile()->BufferCount(), 0);

  THelperProcess writer(folder_.Path());
  ASSERT_EQ(writer.Ask("start"), "ok");
  ASSERT_EQ(writer.Ask("append T13_MOVM"), "ok");
  ASSERT_EQ(writer.Ask("append T13_MOVM"), "ok");
  EXPECT_EQ(table->ReadLockTable(), TTableChange::Unchanged)
      << "nothing is written before the commit";
  table->ReadUnlockTable();
  EXPECT_EQ(table->RecordCount(), 1);

  ASSERT_EQ(writer.Ask("commit"), "ok");
  EXPECT_EQ(table->ReadLockTable(), TTableChange::Changed);
  EXPECT_EQ(table->DataFile()->BufferCount(), 0) << "the cached record was dropped";
  EXPECT_EQ(table->RecordCount(), 3);
  table->ReadUnlockTable();
  directory_->CloseDataTable(table, {.FreeIfTemporary = true});
}

TEST_F(TransactionsTest, RollbackRestoresTheHeaderValuesOnDisk) {
  TDataTable* table = Open(*directory_, "T13_MOVM");
  AppendRecord(*table);
  WriteAutoIncValue(*table, 10);
  const std::vector<uint8_t> before = ReadFileBytes(folder_.Path() + "T13_MOVM.dat");

  directory_->StartTransaction();
  AppendRecord(*table);
  WriteAutoIncValue(*table, 99);
  EXPECT_EQ(table->RecordCount(), 2);
  directory_->RollbackTransaction();
  EXPECT_EQ(table->RecordCount(), 1);
  EXPECT_EQ(table->DataFile()->GetLastAutoIncID(), 10);
  EXPECT_EQ(ReadFileBytes(folder_.Path() + "T13_MOVM.dat"), before);
  directory_->CloseDataTable(table, {.FreeIfTemporary = true});
}

TEST_F(TransactionsTest, StartingCommittingAndRollingBackWithoutATransaction) {
  directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  directory_->RollbackTransaction();
  directory_->StartTransaction();
  directory_->StartTransaction();  // no nesting, no error
  EXPECT_TRUE(directory_->InTransaction());
  directory_->RollbackTransaction();
  EXPECT_FALSE(directory_->InTransaction());
  // A commit that keeps its locks leaves the transaction running.
  directory_->StartTransaction();
  directory_->CommitTransaction({.ForceFlush = true});
  EXPECT_TRUE(directory_->InTransaction());
  THelperProcess other(folder_.Path());
  EXPECT_EQ(other.Ask("start"), "error 10229");
  directory_->CheckTransaction();
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_EQ(other.Ask("start"), "ok");
}

TEST_F(TransactionsTest, ARestrictedTransactionHoldsOnlyItsTables) {
  directory_->StartTransaction({"T15_RESE"});
  ASSERT_EQ(directory_->DataTableList().size(), 1u) << "opened for the transaction only";
  TDataTable* held = directory_->DataTableList()[0];
  EXPECT_TRUE(held->InTransaction());
  EXPECT_EQ(held->UseCount(), 0);

  THelperProcess other(folder_.Path());
  EXPECT_EQ(other.Ask("write T15_RESE 3"), "error 10227");
  EXPECT_EQ(other.Ask("write T13_MOVM 3"), "ok");
  EXPECT_EQ(other.Ask("start"), "error 10229");
  EXPECT_EQ(other.Ask("start T13_MOVM"), "ok");
  EXPECT_EQ(other.Ask("rollback"), "ok");

  AppendRecord(*held);
  directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  EXPECT_TRUE(directory_->DataTableList().empty()) << "freed again after the commit";
  EXPECT_EQ(other.Ask("count T15_RESE"), "count 1 changed 1");
  EXPECT_EQ(other.Ask("write T15_RESE 3"), "ok");
}

TEST_F(TransactionsTest, ARecordUnlockedInATransactionStaysLockedUntilItEnds) {
  TDataTable* table = Open(*directory_, "T13_MOVM");
  directory_->StartTransaction();
  table->LockRecord(1);
  table->UnlockRecord(1);
  EXPECT_TRUE(table->CheckForTransactionRecordLock(1));
  THelperProcess other(folder_.Path());
  EXPECT_EQ(other.Ask("lockrecord T13_MOVM 1"), "error 10258");
  table->LockRecord(1);  // held already: no new byte lock is needed
  table->UnlockRecord(1);
  directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  EXPECT_FALSE(table->CheckForTransactionRecordLock(1));
  EXPECT_EQ(other.Ask("lockrecord T13_MOVM 1"), "ok");
  directory_->CloseDataTable(table, {.FreeIfTemporary = true});
}

// A commit that keeps the transaction (every interval of a long change) keeps every lock: the
// byte locks of the records the transaction wrote, and the records locked now stay locked now.
TEST_F(TransactionsTest, ACommitThatKeepsTheTransactionKeepsItsRecordLocks) {
  TDataTable* table = Open(*directory_, "T13_MOVM");
  directory_->StartTransaction();
  for (const int32_t record : {1, 2, 9000}) {
    table->LockRecord(record);
    table->UnlockRecord(record);
  }
  table->LockRecord(2);  // taken back from the transaction for an edit
  table->LockRecord(3);
  directory_->CommitTransaction({.ForceFlush = true});
  ASSERT_TRUE(directory_->InTransaction());
  for (const int32_t record : {1, 9000}) {
    EXPECT_TRUE(table->CheckForTransactionRecordLock(record)) << record;
    EXPECT_FALSE(table->CheckForRecordLock(record)) << record;
  }
  for (const int32_t record : {2, 3}) {
    EXPECT_FALSE(table->CheckForTransactionRecordLock(record)) << record;
    EXPECT_TRUE(table->CheckForRecordLock(record)) << record;
  }
  THelperProcess other(folder_.Path());
  EXPECT_EQ(other.Ask("lockrecord T13_MOVM 9000"), "error 10258");
  EXPECT_EQ(other.Ask("lockrecord T13_MOVM 2"), "error 10258");
  table->UnlockRecord(2);
  table->UnlockRecord(3);
  directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  for (const int32_t record : {1, 2, 3, 9000})
    EXPECT_FALSE(table->CheckForTransactionRecordLock(record)) << record;
  EXPECT_EQ(other.Ask("lockrecord T13_MOVM 9000"), "ok");
  EXPECT_EQ(other.Ask("lockrecord T13_MOVM 2"), "ok");
  directory_->CloseDataTable(table, {.FreeIfTemporary = true});
}

// A header that cannot be read (a network folder that fails for a moment) makes the lock operation
// fail; the lock it had just taken must not stay behind, held until the table is closed.
TEST_F(TransactionsTest, ALockIsReleasedWhenTheHeaderReadAfterItFails) {
  const std::string dataFile = folder_.Path() + "T13_MOVM.dat";
  std::vector<uint8_t> saved;
  TDataTable* table = Open(*directory_, "T13_MOVM");
  THelperProcess other(folder_.Path());
  ASSERT_EQ(other.Ask("write T13_MOVM 1"), "ok");

  // Each action fails on the emptied data file; the other process then needs the lock it took.
  const struct {
    const char* Action;
    std::function<void()> Fail;
    const char* Probe;
    const char* Answer;
  } cases[] = {
      {"read lock", [&] { table->ReadLockTable(); }, "write T13_MOVM 2", "ok"},
      {"write lock", [&] { table->WriteLockTable(); }, "read T13_MOVM", "value 2 "},
      {"table lock", [&] { table->LockTable(); }, "lockrecord T13_MOVM 1", "ok"},
      {"restricted start", [&] { directory_->StartTransaction({"T13_MOVM"}); }, "write T13_MOVM 3",
       "ok"},
      {"rollback",
       [&] {
         WriteFileBytes(dataFile, saved);
         directory_->StartTransaction({"T13_MOVM"});
         std::filesystem::resize_file(dataFile, 0);
         directory_->RollbackTransaction();
       },
       "write T13_MOVM 4", "ok"},
  };
  for (const auto& test : cases) {
    saved = ReadFileBytes(dataFile);
    std::filesystem::resize_file(dataFile, 0);
    EXPECT_EQ(ErrorCodeOf(test.Fail), 9217) << test.Action;
    EXPECT_FALSE(directory_->InTransaction()) << test.Action;
    WriteFileBytes(dataFile, saved);
    const std::string answer = other.Ask(test.Probe);
    EXPECT_EQ(answer.substr(0, strlen(test.Answer)), test.Answer) << test.Action << ": " << answer;
    // A record lock keeps the other process's read lock, which would keep out its own writes.
    ASSERT_EQ(other.Ask("readunlock T13_MOVM"), "ok");
  }
  directory_->CloseDataTable(table, {.FreeIfTemporary = true});
}

TEST_F(TransactionsTest, TriggersReportStartCommitAndRollback) {
  TDataEngine& engine = GetDataEngine();
  static std::vector<std::pair<int, size_t>> events;
  events.clear();
  engine.SetTransactionTriggerCallback(
      nullptr, [](void*, uint8_t type, TDataSession*, TDataDirectory*,
                  const std::vector<std::string>* tables) {
        events.emplace_back(type, tables != nullptr ? tables->size() : 0);
        return true;
      });
  directory_->StartTransaction({"T13_MOVM", "T15_RESE"});
  directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  directory_->StartTransaction();
  directory_->RollbackTransaction();
  directory_->SetSuppressTriggers(true);
  directory_->StartTransaction();
  directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  engine.SetTransactionTriggerCallback(nullptr, nullptr);
  EXPECT_EQ(events, (std::vector<std::pair<int, size_t>>{{0, 2}, {1, 0}, {0, 0}, {2, 0}}));
}

// A host handler that raises after a commit or rollback: the tables opened only for the
// transaction are freed all the same, and do not stay open for as long as the database is.
TEST_F(TransactionsTest, TablesOpenedForTheTransactionAreFreedWhenATriggerRaises) {
  TDataEngine& engine = GetDataEngine();
  engine.SetTransactionTriggerCallback(nullptr,
                                       [](void*, uint8_t type, TDataSession*, TDataDirectory*,
                                          const std::vector<std::string>*) -> bool {
                                         if (type != 0) throw std::runtime_error("handler failed");
                                         return true;
                                       });
  directory_->StartTransaction({"T15_RESE"});
  EXPECT_THROW(directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true}),
               std::runtime_error);
  EXPECT_TRUE(directory_->DataTableList().empty()) << "after the commit";
  directory_->StartTransaction({"T15_RESE"});
  EXPECT_THROW(directory_->RollbackTransaction(), std::runtime_error);
  EXPECT_TRUE(directory_->DataTableList().empty()) << "after the rollback";
  engine.SetTransactionTriggerCallback(nullptr, nullptr);
}

// A restricted commit whose write lock is refused, on the first or on a later of its tables:
// every table stays in the transaction, so that the commit done once the lock is free writes
// them all (a table written before the refusal had left the transaction while the journal took
// its write back, and was lost).
TEST_F(TransactionsTest, ACommitRefusedALockKeepsEveryTableForTheNextCommit) {
  auto other = NewSession();
  TDataDirectory* otherDirectory = OpenDirectory(*other);
  int appended = 0;
  for (const char* read : {"T13_MOVM", "T15_RESE"}) {
    SCOPED_TRACE(read);
    directory_->StartTransaction({"T13_MOVM", "T15_RESE"});
    for (TDataTable* table : directory_->DataTableList()) AppendRecord(*table);
    ++appended;
    TDataTable* reader = Open(*otherDirectory, read);
    reader->ReadLockTable();
    EXPECT_EQ(ErrorCodeOf([&] {
                directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
              }),
              10227);
    EXPECT_TRUE(directory_->InTransaction());
    {
      // The failed commit holds no write lock: the table the reader left free reads as before.
      const char* free = std::string(read) == "T13_MOVM" ? "T15_RESE" : "T13_MOVM";
      THelperProcess check(folder_.Path());
      EXPECT_EQ(check.Ask(std::string("count ") + free),
                "count " + std::to_string(appended - 1) + " changed 0");
    }
    reader->ReadUnlockTable();
    otherDirectory->CloseDataTable(reader, {.FreeIfTemporary = true});

    directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
    THelperProcess check(folder_.Path());
    const std::string count = "count " + std::to_string(appended) + " changed 0";
    EXPECT_EQ(check.Ask("count T13_MOVM"), count);
    EXPECT_EQ(check.Ask("count T15_RESE"), count);
    EXPECT_EQ(check.Ask("write T13_MOVM 3"), "ok") << "no lock of the commit is left";
    EXPECT_EQ(check.Ask("write T15_RESE 3"), "ok") << "no lock of the commit is left";
  }
}

// A reader that holds one of the commit's tables while it reads another of them (a filter whose
// test looks records up elsewhere) is waited for, not deadlocked: the commit holds none of its
// tables while it waits for one. The reader asks for the other table only once the commit waits.
TEST_F(TransactionsTest, ACommitWaitsForAReaderOfItsTablesWithoutHoldingAnother) {
  for (const auto& [held, wanted] : {std::pair{"T15_RESE", "T13_MOVM"}, {"T13_MOVM", "T15_RESE"}}) {
    SCOPED_TRACE(held);
    directory_->StartTransaction({"T13_MOVM", "T15_RESE"});
    for (TDataTable* table : directory_->DataTableList()) AppendRecord(*table);
    THelperProcess reader(folder_.Path());
    ASSERT_EQ(reader.Ask(std::string("readlock ") + held), "ok");
    const std::string commands = std::string("count ") + wanted + "\nreadunlock " + held;
    bool sent = false;
    {
      // The reader's waits are its own few retries; the commit's outlast any delay of the reader.
      TDataEngine& engine = GetDataEngine();
      const uint16_t retries = engine.WriteLockRetries;
      engine.WriteLockRetries = 60000;
      TLockWaitScope firstWait([&] {
        if (!sent) reader.Send(commands);
        sent = true;
        return false;
      });
      const uint16_t failure = ErrorCodeOf(
          [&] { directory_->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true}); });
      engine.WriteLockRetries = retries;
      EXPECT_EQ(failure, 0);
    }
    EXPECT_TRUE(sent);
    const std::string count = reader.Answer();
    EXPECT_EQ(count.substr(0, 6), "count ") << count << ": the reader got its second table";
    EXPECT_EQ(reader.Answer(), "ok");
    EXPECT_FALSE(directory_->InTransaction());
  }
}

}  // namespace
}  // namespace qdb

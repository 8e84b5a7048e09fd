// Transactions of an open database.
//
// A transaction keeps no log: the changed blocks of its tables stay in the tables' caches until
// commit writes and flushes them, and rollback drops them and re-reads the headers. An
// unrestricted transaction holds every transaction byte of the database in the lock file, so no
// other process can write any of its tables or start a transaction; a restricted one holds the
// transaction bytes of its tables, taken in ascending table-ID order. A commit also holds the
// write regions while it writes, so that readers elsewhere see a table's changes all or nothing.
#include <algorithm>
#include <exception>

#include "engine/base/locale_compare.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/lock_retry.h"
#include "engine/storage/rollback_journal.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

int32_t TableIDOf(const TDataTable* table) {
  return table->DataTableLocks() != nullptr ? table->DataTableLocks()->TableID() : 0;
}

// Runs Step on every table from the last to the first; every table gets its turn, and the first
// failure is raised afterwards.
template <typename Step>
void ForEachFromLast(const std::vector<TDataTable*>& tables, Step step) {
  std::exception_ptr failure;
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    try {
      step(*it);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TDataDirectory::RunTransactionTrigger(TTransactionEvent Event,
                                           const std::vector<std::string>* Tables) {
  if (FSuppressTriggers) return;
  FDataSession->DataEngine()->TransactionTrigger(static_cast<uint8_t>(Event), FDataSession, this,
                                                 Tables);
}

void TDataDirectory::StartTransaction(const std::vector<std::string>& TablesList) {
  if (IsRemote()) return RemoteStartTransaction(TablesList);
  if (FReadOnly || FInTransaction) return;
  if (FJournal != nullptr) FJournal->RecoverIfHot();

  if (TablesList.empty()) {
    FRestrictedTransaction = false;
    FLocks->TransLockDataDirectory();
    const std::vector<TDataTable*> tables = DataTableList();
    try {
      for (TDataTable* table : tables) table->StartTransaction();
      FInTransaction = true;
      RunTransactionTrigger(TTransactionEvent::Start, nullptr);
    } catch (...) {
      try {
        ForEachFromLast(tables, [](TDataTable* table) { table->RollbackTransaction(); });
        FLocks->TransUnlockDataDirectory();
      } catch (...) {
        // The start's own failure is the one to report.
      }
      FInTransaction = false;
      throw;
    }
    return;
  }

  FRestrictedTransaction = true;
  std::vector<std::string> names;
  for (const std::string& name : TablesList) names.push_back(BareTableName(name, false));

  // Tables no cursor has open join the database's list for the transaction, without a use.
  std::vector<TDataTable*> systemOpened;
  try {
    for (const std::string& name : names) {
      size_t index = 0;
      if (!FindDataTable(name, index) || !FDataTableList[index]->IsOpen())
        systemOpened.push_back(OpenDataTable(name, name, {.SystemOpen = true}));
    }
  } catch (...) {
    for (TDataTable* table : systemOpened)
      CloseDataTable(table, {.FreeIfTemporary = true, .SystemOpen = true});
    throw;
  }

  try {
    FTransactionDataTableList.clear();
    for (TDataTable* table : DataTableList()) {
      const std::string tableName(Trim(table->TableName()));
      if (std::any_of(names.begin(), names.end(),
                      [&](const std::string& name) { return SameAnsiText(tableName, Trim(name)); }))
        FTransactionDataTableList.push_back(table);
    }
    std::stable_sort(
        FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
        [](const TDataTable* a, const TDataTable* b) { return TableIDOf(a) < TableIDOf(b); });
    for (TDataTable* table : FTransactionDataTableList) table->StartTransaction();
    FInTransaction = true;
    RunTransactionTrigger(TTransactionEvent::Start, &TablesList);
  } catch (...) {
    try {
      ForEachFromLast(FTransactionDataTableList,
                      [](TDataTable* table) { table->RollbackTransaction(); });
    } catch (...) {
      // The start's own failure is the one to report.
    }
    FInTransaction = false;
    CloseTransactionTables();
    throw;
  }
}

// Every table of the commit is written inside one flush of the rollback journal, whose end is
// the commit point of the whole transaction.
void TDataDirectory::CommitTables(const std::vector<TDataTable*>& Tables,
                                  const TCommitOptions& Options) {
  // Every wait comes before the first write: a table written before a failed wait would have left
  // the transaction while the journal takes its write back, and a later commit would lose it.
  std::vector<TDataTable*> locked;
  const auto giveBack = [&] {
    for (TDataTable* table : locked) {
      try {
        table->GiveCommitWriteLock();
      } catch (...) {
        // The commit's own failure is the one to report.
      }
    }
    locked.clear();
  };
  // All or none at each try, and the waits between tries hold none: a reader that holds one of
  // the tables while it reads another (a filter looking records up elsewhere) would otherwise
  // wait for this commit while the commit waits for it.
  // Each refusal is told to the process's readers as one wait for every table's region.
  std::exception_ptr refusal;
  TWriterWaitNotice notice(FLocks->LockFile());
  const auto takeAll = [&] {
    try {
      for (TDataTable* table : Tables)
        if (table->TakeCommitWriteLock()) locked.push_back(table);
      return true;
    } catch (const EQDBEngineError& e) {
      giveBack();
      if (e.ErrorCode() != QDB_WRITELOCK) throw;
      refusal = std::current_exception();
      for (TDataTable* table : Tables) table->NoteCommitWait(notice);
      return false;
    } catch (...) {
      giveBack();
      throw;
    }
  };
  const TDataEngine& engine = *FDataSession->DataEngine();
  if (!RetryLock({.Retries = engine.WriteLockRetries, .WaitMs = engine.WriteLockWaitTime}, takeAll))
    std::rethrow_exception(refusal);
  TJournalScope journal(FJournal.get(), Options.ForceFlush || FDataSession->ForceBufferFlush());
  try {
    for (TDataTable* table : Tables) table->JournalPendingWrites();
    for (auto it = Tables.rbegin(); it != Tables.rend(); ++it) (*it)->CommitTransaction(Options);
    journal.Commit();
  } catch (...) {
    // The tables written before the failure are rolled back with the rest.
    for (TDataTable* table : Tables) table->ForgetStoredImages();
    // Those the failure came before still hold the lock taken ahead.
    giveBack();
    throw;
  }
}

void TDataDirectory::CommitTransaction(const TCommitOptions& Options) {
  if (IsRemote()) return RemoteCommitTransaction(Options);
  if (FReadOnly || !FInTransaction) return;
  if (FRestrictedTransaction) {
    CommitTables(std::vector<TDataTable*>(FTransactionDataTableList), Options);
  } else {
    FLocks->TransWriteLockDataDirectory();
    const std::vector<TDataTable*> tables = DataTableList();
    try {
      CommitTables(tables, Options);
    } catch (...) {
      FLocks->TransWriteUnlockDataDirectory();
      throw;
    }
    FLocks->TransWriteUnlockDataDirectory();
    if (Options.ReleaseLocks) FLocks->TransUnlockDataDirectory();
  }
  if (!Options.ReleaseLocks) return;
  FInTransaction = false;
  // The tables opened only for the transaction are closed even when the host's trigger raises.
  try {
    RunTransactionTrigger(TTransactionEvent::Commit, nullptr);
  } catch (...) {
    CloseTransactionTables();
    throw;
  }
  CloseTransactionTables();
}

// Every table is rolled back and the transaction ends even when one of them fails, so that no
// lock of the transaction outlives it; the first failure is raised afterwards.
void TDataDirectory::RollbackTransaction() {
  if (IsRemote()) return RemoteRollbackTransaction();
  if (FReadOnly || !FInTransaction) return;
  std::exception_ptr failure;
  try {
    if (FRestrictedTransaction) {
      ForEachFromLast(FTransactionDataTableList,
                      [](TDataTable* table) { table->RollbackTransaction(); });
    } else {
      ForEachFromLast(DataTableList(), [](TDataTable* table) { table->RollbackTransaction(); });
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!FRestrictedTransaction) {
    try {
      FLocks->TransUnlockDataDirectory();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FInTransaction = false;
  try {
    RunTransactionTrigger(TTransactionEvent::Rollback, nullptr);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    CloseTransactionTables();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
}

void TDataDirectory::CloseTransactionTables() {
  for (TDataTable* table : DataTableList())
    if (table->UseCount() == 0) CloseDataTable(table, {.FreeIfTemporary = true});
  FTransactionDataTableList.clear();
}

}  // namespace qdb

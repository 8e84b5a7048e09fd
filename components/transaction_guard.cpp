/*
 * Ties a database transaction to the life of an object through one pointer, database_: while it is
 * set, a rollback is still owed. Commit, Rollback and a move each clear it in their own order, and
 * the destructor and move assignment settle what is left through RollbackQuietly.
 */
#include "components/transaction_guard.h"

#include <exception>
#include <iostream>
#include <utility>

#include "components/qdb_database.h"

namespace qdb {
namespace {

TTransactionLog& CurrentLog() {
  // A local static is built on first use, so the log exists even for a guard used during static
  // initialization.
  static TTransactionLog log;
  return log;
}

void WriteLog(const std::string& text) noexcept {
  try {
    if (const TTransactionLog& log = CurrentLog())
      log(text);
    else
      std::cerr << text << '\n';
  } catch (const std::exception& error) {
    // A log that fails itself has nowhere else to go than the standard error stream.
    std::cerr << text << " (" << error.what() << ")\n";
  }
}

}  // namespace

TTransactionLog SetTransactionLog(TTransactionLog log) {
  return std::exchange(CurrentLog(), std::move(log));
}

TTransactionGuard::TTransactionGuard(TQDBDatabase& database) : database_(&database) {
  database.StartTransaction();
}

TTransactionGuard::~TTransactionGuard() { RollbackQuietly(); }

TTransactionGuard::TTransactionGuard(TTransactionGuard&& other) noexcept
    : database_(std::exchange(other.database_, nullptr)) {}

TTransactionGuard& TTransactionGuard::operator=(TTransactionGuard&& other) noexcept {
  // Without this test a self-move would roll back the transaction the guard is meant to keep.
  if (this != &other) {
    RollbackQuietly();
    database_ = std::exchange(other.database_, nullptr);
  }
  return *this;
}

void TTransactionGuard::Commit(bool forceFlush) {
  if (database_ == nullptr) return;
  database_->Commit(forceFlush);
  // Cleared only after Commit has returned; if it throws, the pointer stays set and the destructor
  // rolls back.
  database_ = nullptr;
}

void TTransactionGuard::Rollback() {
  // Cleared before the rollback, so one that throws is not tried again by the destructor.
  // InTransaction covers a transaction already ended directly on the database.
  TQDBDatabase* database = std::exchange(database_, nullptr);
  if (database != nullptr && database->InTransaction()) database->Rollback();
}

void TTransactionGuard::RollbackQuietly() noexcept {
  TQDBDatabase* database = std::exchange(database_, nullptr);
  if (database == nullptr) return;
  try {
    if (database->InTransaction()) database->Rollback();
  } catch (const std::exception& error) {
    WriteLog("The rollback of a transaction of database '" + database->DatabaseName() +
             "' failed: " + error.what());
  }
}

}  // namespace qdb

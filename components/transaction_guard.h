// TTransactionGuard: one transaction of a database, over all its tables, held by a scoped object.
// The guard starts the transaction when made; Commit ends it for good, and a guard that is left
// without a commit (an exception, an early return) rolls it back in its destructor. The
// destructor never throws: a rollback that fails there is written to the transaction log, and the
// error that unwound the scope stays the one its caller sees.
//
// A guard is moved, never copied: the moved-from guard holds nothing and rolls nothing back, so a
// transaction can be handed out of the function that started it, or a std::optional<guard> can
// hold the transaction of one step of a loop.
#pragma once

#include <functional>
#include <string>

namespace qdb {

class TQDBDatabase;

class TTransactionGuard {
 public:
  // Starts the transaction; the database's error reaches the caller and no guard is made.
  explicit TTransactionGuard(TQDBDatabase& database);
  ~TTransactionGuard();
  TTransactionGuard(TTransactionGuard&& other) noexcept;
  // Rolls back what this guard holds (as the destructor does) and takes the other's transaction.
  TTransactionGuard& operator=(TTransactionGuard&& other) noexcept;
  TTransactionGuard(const TTransactionGuard&) = delete;
  TTransactionGuard& operator=(const TTransactionGuard&) = delete;

  // Commits (with a flush to disk when asked); from then on the guard holds nothing. When the
  // commit fails the error reaches the caller and the guard still rolls back at its end.
  void Commit(bool forceFlush = true);
  // Rolls back now; the error of a failing rollback reaches the caller. The guard holds nothing
  // afterwards either way.
  void Rollback();
  // The guard still holds a transaction that it will roll back at its end.
  bool Holds() const { return database_ != nullptr; }

 private:
  void RollbackQuietly() noexcept;

  TQDBDatabase* database_;
};

// Where a guard writes the rollback failures it cannot throw; the standard error stream until a
// log is set. The program sets the message service's log. Hands back the log it replaces.
using TTransactionLog = std::function<void(const std::string& text)>;
TTransactionLog SetTransactionLog(TTransactionLog log);

}  // namespace qdb

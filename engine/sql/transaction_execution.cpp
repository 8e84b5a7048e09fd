// START TRANSACTION, ROLLBACK and COMMIT on the statement's own database.
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb {

// Runs a transaction statement by first checking the database's transaction state, then starting,
// rolling back or committing. START TRANSACTION requires that none is in progress, the other two
// that one is. The checks have no else branch, so they rely on ExecuteError not returning. Other
// statement kinds do nothing.
void TDataQuery::ExecuteTransactionStatement() {
  TQueryStatement& statement = *QueryStatement;
  TDataDirectory& database = statement.DataDirectory();
  // Built ahead of the switch because ROLLBACK and COMMIT report the same error.
  const std::string none = "No transaction in progress for " +
                           statement.ProperDataDirectoryName() + " database";
  switch (QueryType) {
    case skStartTransaction:
      if (database.InTransaction())
        statement.ExecuteError("Transaction already in progress for " +
                               statement.ProperDataDirectoryName() + " database");
      // No table list: the whole database.
      database.StartTransaction(TransactionTables ? *TransactionTables
                                                  : std::vector<std::string>{});
      break;
    case skRollback:
      if (!database.InTransaction()) statement.ExecuteError(none);
      database.RollbackTransaction();
      break;
    case skCommit:
      if (!database.InTransaction()) statement.ExecuteError(none);
      // The flush is forced only if the statement asked for it; the locks are released either way.
      database.CommitTransaction({.ForceFlush = CommitFlush, .ReleaseLocks = true});
      break;
    default:
      break;
  }
}

}  // namespace qdb

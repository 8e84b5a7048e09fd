/*
 * Reopens the database connection, runs work inside one guarded transaction and normalises path
 * separators.
 */
#include "app/core/maintenance_support.h"

#include <QCursor>
#include <algorithm>

#include "app/core/data_module.h"
#include "components/qdb_database.h"
#include "components/transaction_guard.h"

void ReconectaBanco(TDM& dm) {
  dm.Database1->Close();
  dm.Database1->Open();
}

void EmTransacao(TDM& dm, const std::function<void()>& work) {
  qdb::TTransactionGuard transaction(*dm.Database1);
  work();
  // Reached when work returns normally; an exception skips it.
  transaction.Commit();
}

std::string PathWithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

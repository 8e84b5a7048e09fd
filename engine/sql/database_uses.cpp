/*
 * Gives up one use of a database, either by lowering its count alone or by closing it through its
 * session.
 */
#include "engine/sql/database_uses.h"

#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace qdb {

void ReleaseDatabaseUse(const TDataDirectory& statementDatabase, TDataDirectory* used) {
  if (used == nullptr) return;
  if (statementDatabase.Resetting())
    used->DecUseCount();
  else
    used->DataSession()->CloseDataDirectory(used);
}

}  // namespace qdb

/*
 * Holds one process-wide callback in an atomic pointer and passes it the tables it is told of.
 */
#include "engine/storage/table_made_hook.h"

#include <atomic>

namespace qdb {

namespace {

std::atomic<TTableMadeHook> tableMadeHook{nullptr};

}  // namespace

void SetTableMadeHook(TTableMadeHook hook) { tableMadeHook.store(hook); }

void NoteTableMade(const TDataDirectory& directory, const std::string& tableName) {
  // The pointer is loaded once, so a hook cleared by another thread after the test cannot turn the
  // call into a null call.
  if (const TTableMadeHook hook = tableMadeHook.load()) hook(directory, tableName);
}

}  // namespace qdb

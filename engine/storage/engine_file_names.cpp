/*
 * Matches a base name first as a whole against the lock file and its journal, then by extension
 * against the twelve the engine object holds.
 */
#include "engine/storage/engine_file_names.h"

#include <string>

#include "engine/storage/data_engine.h"
#include "engine/storage/journal_format.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

bool IsEngineFileName(const TDataEngine& engine, std::string_view baseName) {
  if (SameText(baseName, engine.LockFileName) ||
      SameText(baseName, JournalFileName(engine.LockFileName)))
    return true;
  const size_t dot = baseName.rfind('.');
  if (dot == std::string_view::npos) return false;
  // The extension keeps its dot, so "a.b.c" gives ".c", and the engine's extensions match only
  // when they are held with the dot too.
  const std::string_view extension = baseName.substr(dot);
  for (const std::string* own :
       {&engine.DataExtension, &engine.IndexExtension, &engine.BlobExtension,
        &engine.DataBackupExtension, &engine.IndexBackupExtension, &engine.BlobBackupExtension,
        &engine.DataUpgradeExtension, &engine.IndexUpgradeExtension, &engine.BlobUpgradeExtension,
        &engine.DataTempExtension, &engine.IndexTempExtension, &engine.BlobTempExtension})
    if (SameText(extension, *own)) return true;
  return false;
}

}  // namespace qdb

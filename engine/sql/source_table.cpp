#include "engine/sql/source_table.h"

#include <algorithm>

#include "engine/base/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"

namespace qdb {

TSourceTable::~TSourceTable() {
  if (DataCursor != nullptr) DataCursor->DataDirectory().FreeDataCursor(DataCursor);
}

bool TSourceTable::CursorOpen() const {
  return DataCursor != nullptr && DataCursor->IsOpen();
}

void TSourceTable::SetTableName(const std::string& value) {
  if (CursorOpen()) return;
  std::string name = value;
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name == tableName_) return;
  const TQueryStatement& statement = *DataQuery->QueryStatement;
  const TDataEngine& engine = statement.DataEngine();
  const std::string& extension = engine.DataExtension;
  if (IsPathName(name)) {
    const size_t split = name.find_last_of("\\:");
    const std::string path = name.substr(0, split + 1);
    tableName_ = ExtractBaseName(name, extension);
    if (engine.IsServer) {
      // On a database server the path part names a database.
      const size_t first = path.find_first_not_of('\\');
      const size_t last = path.find_last_not_of('\\');
      DirectoryName = first == std::string::npos ? "" : path.substr(first, last - first + 1);
    } else if (IsMemoryDatabaseName(path)) {
      DirectoryName = TDataDirectory::kMemoryName;
    } else {
      const size_t last = path.find_last_not_of('\\');
      DirectoryName = last == std::string::npos ? "" : path.substr(0, last + 1);
    }
  } else {
    tableName_ = RemoveFileExt(name, extension);
    const TDataDirectory& database = statement.DataDirectory();
    if (engine.IsServer)
      DirectoryName = database.ProperDataDirectoryName();
    else if (database.InMemory())
      DirectoryName = TDataDirectory::kMemoryName;
    else
      DirectoryName = database.Directory();
  }
  if (aliasName_.empty()) aliasName_ = tableName_;
}

void TSourceTable::SetAliasName(const std::string& value) {
  if (CursorOpen()) return;
  aliasName_ = value;
}

bool TSourceTable::TextSearch(uint16_t, const std::string&, std::string_view, std::string_view) {
  return false;
}

int32_t TSourceTable::TextOccurs(uint16_t, const std::string&, std::string_view,
                                 std::string_view) {
  return 0;
}

int32_t TSourceTable::GetLastAutoIncID() {
  return 0;
}

int CompareOutputOrder(const TSourceTable& left, const TSourceTable& right) {
  return left.OutputOrder < right.OutputOrder ? -1 : left.OutputOrder > right.OutputOrder ? 1 : 0;
}

int CompareJoinOrder(const TSourceTable& left, const TSourceTable& right) {
  return left.JoinOrder < right.JoinOrder ? -1 : left.JoinOrder > right.JoinOrder ? 1 : 0;
}

}  // namespace qdb

#include "server/server_session.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/rtl/string_utils.h"
#include "server/client_path.h"
#include "server/data_server.h"

namespace qdb {

namespace {

bool IsMemoryName(const std::string& name) { return SameText(name, "Memory"); }

}  // namespace

std::string TServerSession::GetPath(const std::string& databaseName) {
  if (IsMemoryName(databaseName)) {
    if (!ClientPathAllowed(UserProcess, Server().PathPolicy()))
      RaiseError(QDB_REMOTENODB, {.DatabaseName = databaseName});
    return UserProcess;
  }
  std::string path;
  if (!Server().Configuration().CheckForDatabase(UserName, databaseName, path))
    RaiseError(QDB_REMOTENODB, {.DatabaseName = databaseName});
  return path;
}

uint32_t TServerSession::GetRights(const std::string& databaseName) {
  if (IsMemoryName(databaseName)) return TConfiguration::GetAdminRights();
  return Server().Configuration().GetDatabaseRights(UserName, databaseName);
}

}  // namespace qdb

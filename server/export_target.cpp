#include "server/export_target.h"

#include <filesystem>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/disk_file.h"
#include "engine/base/error_codes.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/engine_file_names.h"
#include "platform/rtl/string_utils.h"
#include "server/configuration.h"
#include "server/data_server.h"
#include "server/server_session.h"

namespace qdb {

namespace {

std::string BaseName(const std::string& fileName) {
  const size_t delimiter = fileName.find_last_of("/\\");
  return delimiter == std::string::npos ? fileName : fileName.substr(delimiter + 1);
}

std::filesystem::path FolderPath(std::string_view folder) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(NormalizePathDelimiters(folder), error);
  path = path.lexically_normal();
  // "/data/" and "/data" name one folder.
  return path.has_filename() ? path : path.parent_path();
}

// A folder with every link in it resolved, as far as it exists; the folder as named when it
// cannot be examined.
std::filesystem::path ResolvedFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
  if (error) return folder;
  return resolved.has_filename() ? resolved : resolved.parent_path();
}

// The configured database whose folder holds the file, empty when none does. The folders are
// compared once resolved, so that no link leads into a database under another name.
std::string DatabaseOfFile(const TConfiguration& config, const std::string& fileName) {
  const std::filesystem::path folder =
      ResolvedFolder(FolderPath(SystemFileName(fileName)).parent_path());
  std::vector<std::string> names;
  config.GetAllDatabaseList(names);
  for (const std::string& name : names) {
    std::string description;
    std::string path;
    if (config.GetDatabase(name, description, path) && !path.empty() &&
        ResolvedFolder(FolderPath(SystemFileName(path))) == folder)
      return name;
  }
  return {};
}

// Whether the name, as the engine finds it on disk, is a symbolic link: a write there would land
// on whatever file the link names.
bool IsLink(const std::string& fileName) {
  std::error_code error;
  for (const std::string& name : {fileName, ResolveDiskFileName(fileName)})
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(SystemFileName(name), error)))
      return true;
  return false;
}

// An export's check, or a backup's (`replacing` when a file of that name exists: the backup right
// of the request's database is enough to replace a file in that database's folder).
void CheckTargetFile(TServerSession& session, const TDataDirectory& directory,
                     const std::string& fileName, bool replacing) {
  if (IsEngineFileName(session.Server().Engine(), BaseName(fileName)) || IsLink(fileName))
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  const std::string& own = directory.Directory();
  if (!own.empty() && fileName.size() > own.size() && fileName.compare(0, own.size(), own) == 0 &&
      BaseName(fileName) == fileName.substr(own.size())) {
    if (!replacing) session.CheckCreate(directory);
    return;
  }
  const std::string database = DatabaseOfFile(session.Server().Configuration(), fileName);
  if (database.empty() || (replacing && SameText(database, directory.Name()))) return;
  if ((session.GetRights(database) & drCreate) == 0)
    RaiseError(QDB_REMOTENOTAUTH, {.UserName = session.UserName, .DatabaseName = database});
}

}  // namespace

void CheckExportFile(TServerSession& session, const TDataDirectory& directory,
                     const std::string& fileName) {
  CheckTargetFile(session, directory, fileName, false);
}

void CheckBackupFile(TServerSession& session, const TDataDirectory& directory,
                     const std::string& fileName) {
  CheckTargetFile(session, directory, fileName, DiskFileExists(ResolveDiskFileName(fileName)));
}

}  // namespace qdb

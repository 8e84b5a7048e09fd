// The configuration of the qdbsrv the remote tests start (qdbsrv_process.h).
#include <string>

#include "server/configuration.h"
#include "tests/support/qdbsrv_process.h"

namespace qdb::qdbsrv_test {

// Builds the whole configuration in one local object and saves it at the end. The TQdbsrv
// constructor calls this once, after creating both data folders and before the first start;
// Restart does not call it again.
void WriteLibraryConfiguration(const std::string& configName, const std::string& dataPath,
                               const std::string& privatePath) {
  TConfiguration config;
  config.SetConfigFileName(TConfiguration::FileNameFor(configName));
  config.ReadFromFile();
  bool directoryError = false;
  config.ModifyUser("Admin", {.Password = kAdminPassword, .Description = {}, .Administrator = true});
  config.AddUser("ana", {.Password = kAnaPassword, .Description = {}});
  config.AddUser("leitor", {.Password = kLeitorPassword, .Description = {}});
  config.AddDatabase("Biblioteca", "acervo", dataPath, directoryError);
  config.AddDatabase("Privado", "", privatePath, directoryError);
  // Rights refer to users and databases by name, so they follow the calls that add both.
  config.AddDatabaseUser("Biblioteca", "ana", kAdminRights);
  config.AddDatabaseUser("Biblioteca", "leitor", drRead);
  config.AddDatabaseUser("Privado", "ana", kAdminRights);
  // A local copy: the two changed values reach config through ModifyServer, which therefore has to
  // precede WriteToFile.
  TServerSettings settings = config.GetServer();
  settings.DeadSessionInterval = 1;
  settings.DeadSessionExpires = 2;
  config.ModifyServer(settings);
  config.WriteToFile();
}

}  // namespace qdb::qdbsrv_test

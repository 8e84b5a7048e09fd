// What the tests and helper programs of components on a remote database share: a session logged in
// to a qdbsrv and its database opened on one of the server's aliases, and the local database
// beside it on the server's folder.
#pragma once

#include <cstdint>
#include <string>

#include "components/qdb_database.h"
#include "components/qdb_session.h"

namespace qdb::components_testing {

// Names the session and logs it in on 127.0.0.1:port; encrypted traffic when asked.
inline void OpenRemoteSession(TQDBSession& session, const std::string& name, int32_t port,
                              const std::string& user, const std::string& password,
                              const std::string& trafficPassword, bool encrypted = false) {
  session.SetSessionName(name);
  session.SetSessionType(stRemote);
  session.SetRemoteAddress("127.0.0.1");
  session.SetRemotePort(port);
  session.SetRemoteUser(user);
  session.SetRemotePassword(password);
  session.SetRemoteEncryptionPassword(trafficPassword);
  session.SetRemoteEncryption(encrypted);
  session.Open();
}

// Opens the database, owned by its session, as `name` on the server's alias `remoteName`.
inline void OpenRemoteDatabase(TQDBDatabase& database, const std::string& name,
                               const std::string& remoteName = "Biblioteca") {
  database.SetDatabaseName(name);
  database.SetRemoteDatabase(remoteName);
  database.Open();
}

// Opens the database, owned by its session, as `name` on the folder.
inline void OpenLocalDatabase(TQDBDatabase& database, const std::string& name,
                              const std::string& folder) {
  database.SetDatabaseName(name);
  database.SetDirectory(folder);
  database.Open();
}

}  // namespace qdb::components_testing

// A real qdbsrv on a scratch folder, configured through TConfiguration, with the "Biblioteca"
// database that a local session shares with the server's remote sessions. The configuration
// file keeps the built-in key (--insecure-config), so that the tests can write it. Users: "ana"
// with every right on "Biblioteca" and "Privado", "leitor" with drRead on "Biblioteca" only;
// dead sessions are swept every second and expire after 2 seconds.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/remote/socket_channel.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/server_waits.h"

namespace qdb::qdbsrv_test {

inline constexpr const char* kAnaPassword = "ana-2026";
inline constexpr const char* kLeitorPassword = "leitor-2026";
inline constexpr const char* kAdminPassword = "KpWelst";
// The server's traffic password, which sessions must share.
inline constexpr const char* kTrafficPassword = "secret";

// Writes the configuration described above (qdbsrv_configuration.cpp, built into the tests that
// start a qdbsrv, apart from any header of theirs).
void WriteLibraryConfiguration(const std::string& configName, const std::string& dataPath,
                               const std::string& privatePath);

// How a variant's traffic travels.
struct TTraffic {
  const char* Name;
  bool Encrypted;
  uint8_t Compression;
};

class TQdbsrv {
 public:
  // `program` is qdbsrv or another host of the server with qdbsrv's command line.
  explicit TQdbsrv(const std::string& program = QDBSRV_PATH) : program_(program) {
    std::filesystem::create_directories(DataPath());
    std::filesystem::create_directories(PrivatePath());
    WriteLibraryConfiguration(ConfigName(), DataPath(), PrivatePath());
    std::ofstream(folder_.Path() + "traffic.pw") << kTrafficPassword << "\n";
    Start();
  }
  ~TQdbsrv() {
    if (process_) process_->Stop();
  }

  // Stops the server as a service is stopped and starts it again on the same folder and
  // configuration file; the ports are new.
  void Restart() {
    process_->Stop();
    process_.reset();
    Start();
  }
  // The same with these arguments added to the command line from now on.
  void RestartWith(std::vector<std::string> arguments) {
    extraArguments_ = std::move(arguments);
    Restart();
  }

  int32_t MainPort() const { return mainPort_; }
  int32_t AdminPort() const { return adminPort_; }
  std::string DataPath() const { return folder_.Path() + "biblioteca/"; }
  std::string PrivatePath() const { return folder_.Path() + "privado/"; }
  std::string ConfigName() const { return folder_.Path() + "dbsrvr"; }
  std::string LogName() const { return folder_.Path() + "qdbsrv.log"; }
  std::string LogText() const {
    std::stringstream text;
    text << std::ifstream(LogName()).rdbuf();
    return text.str();
  }
  // Whether the log holds the text within the wait.
  bool Logged(const std::string& text) const {
    return test_support::Eventually([&] { return LogText().find(text) != std::string::npos; });
  }
  test_support::TChildProcess& Process() { return *process_; }

 private:
  void Start() {
    std::vector<std::string> arguments{"--main-address", "127.0.0.1", "--main-port", "0",
                                       "--admin-address", "127.0.0.1", "--admin-port", "0",
                                       "--config", ConfigName(), "--log", LogName(),
                                       "--encryption-password-file",
                                       folder_.Path() + "traffic.pw", "--insecure-config"};
    arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
    process_ = std::make_unique<test_support::TChildProcess>(program_, arguments);
    std::string ready;
    process_->ReadLine(ready, test_support::kLongWait);
    if (std::sscanf(ready.c_str(), "qdbsrv ready main port %d admin port %d", &mainPort_,
                    &adminPort_) != 2)
      throw std::runtime_error("qdbsrv did not start: " + ready);
  }

  std::string program_;
  std::vector<std::string> extraArguments_;
  TScratchFolder folder_;
  std::unique_ptr<test_support::TChildProcess> process_;
  int32_t mainPort_ = 0;
  int32_t adminPort_ = 0;
};

// A remote engine session on the server, not yet logged in.
inline std::unique_ptr<TDataSession> RemoteSession(const TQdbsrv& server, const TTraffic& traffic,
                                                   const std::string& user = "ana",
                                                   const std::string& password = kAnaPassword) {
  auto session = std::make_unique<TDataSession>(&GetDataEngine());
  session->SetIsRemote(true);
  TRemoteSession& remote = session->Remote();
  remote.Address = "127.0.0.1";
  remote.Port = server.MainPort();
  remote.TimeOut = test_support::kReplyTimeOutSeconds;
  remote.SetIsEncrypted(traffic.Encrypted);
  remote.SetEncryptPassword(kTrafficPassword);
  remote.SetCompression(traffic.Compression);
  remote.UserName = user;
  remote.Password = password;
  return session;
}

}  // namespace qdb::qdbsrv_test

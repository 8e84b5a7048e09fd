// qdbsrv: runs the database server from the command line until SIGTERM or SIGINT.
//
//   qdbsrv [--name TEXT] [--description TEXT] [--main-address A] [--main-port N]
//          [--main-threads N] [--admin-address A] [--admin-port N] [--admin-threads N]
//          [--encrypted-only] [--config FILE] [--log FILE] [--log-max-size BYTES]
//          [--allow-any-path] [--max-connections N] [--max-connections-per-address N]
//          [--encryption-password-file FILE] [--no-encryption-password]
//          [--config-password-file FILE] [--admin-password-file FILE]
//
// Passwords never come from the command line, where other users can read them: from a file, or
// from QDBSRV_ENCRYPTION_PASSWORD, QDBSRV_CONFIG_PASSWORD and QDBSRV_ADMIN_PASSWORD. Without an
// encryption password the server does not start, unless --no-encryption-password says so, which
// it logs. A new configuration (no file yet) needs the administrator's password; an existing one
// keeps its own. Once both listeners run, one line "qdbsrv ready main port N admin port M" goes
// to standard output with the bound ports.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "engine/storage/data_engine.h"
#include "server/data_server.h"
#include "server/qdbsrv/host_log.h"

namespace {

std::string ReadFirstLine(const std::string& fileName) {
  std::ifstream file(fileName);
  if (!file) throw std::runtime_error("cannot read " + fileName);
  std::string line;
  std::getline(file, line);
  return line;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int64_t NumberUpTo(const std::string& text, int64_t largest) {
  size_t used = 0;
  long long value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < 0 || value > largest)
    throw std::runtime_error("not a number from 0 to " + std::to_string(largest) + ": " + text);
  return value;
}

int32_t Number(const std::string& text) { return static_cast<int32_t>(NumberUpTo(text, 65535)); }

// A password from its file when one is named, else from the environment.
std::string Secret(const std::string& fileName, const char* variable) {
  return fileName.empty() ? Environment(variable) : ReadFirstLine(fileName);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qdb;
  TDataServerOptions options;
  options.Name = "qdbsrv";
  std::string logFile = "qdbsrv.log";
  int64_t logMaxSize = THostLog::kDefaultMaxFileSize;
  std::string encryptionPasswordFile;
  std::string configPasswordFile;
  std::string adminPasswordFile;
  bool noEncryptionPassword = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
        return argv[++i];
      };
      if (option == "--name") options.Name = value();
      else if (option == "--description") options.Description = value();
      else if (option == "--main-address") options.MainAddress = value();
      else if (option == "--main-port") options.MainPort = Number(value());
      else if (option == "--main-threads") options.MainThreadCacheSize = Number(value());
      else if (option == "--admin-address") options.AdminAddress = value();
      else if (option == "--admin-port") options.AdminPort = Number(value());
      else if (option == "--admin-threads") options.AdminThreadCacheSize = Number(value());
      else if (option == "--encrypted-only") options.EncryptedOnly = true;
      else if (option == "--config") options.ConfigFileName = value();
      else if (option == "--log") logFile = value();
      else if (option == "--log-max-size") logMaxSize = NumberUpTo(value(), int64_t{1} << 40);
      else if (option == "--max-connections") options.MainMaxConnections = Number(value());
      else if (option == "--max-connections-per-address")
        options.MainMaxConnectionsPerAddress = Number(value());
      else if (option == "--no-encryption-password") noEncryptionPassword = true;
      else if (option == "--admin-password-file") adminPasswordFile = value();
      else if (option == "--allow-any-path") options.PathPolicy = TClientPathPolicy::AllowAnyPath;
      else if (option == "--encryption-password-file") encryptionPasswordFile = value();
      else if (option == "--config-password-file") configPasswordFile = value();
      else throw std::runtime_error("unknown option " + option);
    }
    options.EncryptionPassword = Secret(encryptionPasswordFile, "QDBSRV_ENCRYPTION_PASSWORD");
    options.ConfigPassword = Secret(configPasswordFile, "QDBSRV_CONFIG_PASSWORD");
    options.AdminPassword = Secret(adminPasswordFile, "QDBSRV_ADMIN_PASSWORD");
    if (options.EncryptionPassword.empty() && !noEncryptionPassword)
      throw std::runtime_error(
          "no encryption password: give --encryption-password-file FILE or "
          "QDBSRV_ENCRYPTION_PASSWORD (or start with --no-encryption-password)");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qdbsrv: %s\n", error.what());
    return 2;
  }

  // The signals are blocked before any thread starts, so every thread inherits the mask and
  // only sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  THostLog log(logFile, logMaxSize);
  options.Log.OnEvent = [&log](const TDataLogRecord& record) { log.Add(record); };
  options.Log.OnCount = [&log] { return log.Count(); };
  options.Log.OnRecord = [&log](int32_t number, TDataLogRecord& record) {
    return log.Record(number, record);
  };
  try {
    TDataEngine& engine = GetDataEngine();
    engine.IsServer = true;
    // The clients' engine sessions open databases: the engine is started first, with the lock
    // file name every local session of the folder uses, so that both see each other's locks.
    if (!engine.Initialized()) engine.Initialize("qdb.lck");
    const bool adminPasswordGiven = !options.AdminPassword.empty();
    auto server = std::make_unique<TDataServer>(engine, std::move(options));
    if (server->Configuration().UsedDefaults() && !adminPasswordGiven) {
      std::fprintf(stderr,
                   "qdbsrv: a new configuration needs the administrator's password: give "
                   "--admin-password-file FILE or QDBSRV_ADMIN_PASSWORD\n");
      return 2;
    }
    if (noEncryptionPassword && server->EncryptionPassword().empty()) {
      server->LogEvent(lcWarning, leServerStart,
                       "Started without an encryption password: logins and encrypted "
                       "connections use a key anybody can make");
    }
    server->StartAdminServer();
    server->StartMainServer();
    std::printf("qdbsrv ready main port %d admin port %d\n", server->MainPort(),
                server->AdminPort());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Freeing the server stops the timers and both listeners, joins every thread, frees the
    // sessions and writes the configuration.
    server.reset();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qdbsrv: %s\n", error.what());
    return 1;
  }
  return 0;
}

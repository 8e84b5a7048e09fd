#include "server/qdbsrv/server_startup.h"

#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "engine/storage/data_engine.h"
#include "server/configuration.h"
#include "server/data_server.h"
#include "server/engine_server.h"
#include "server/qdbsrv/host_log.h"

namespace qdb {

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

// What the command line gives besides the server's options.
struct TCommandLine {
  TDataServerOptions Options;
  std::string LogFile = "qdbsrv.log";
  int64_t LogMaxSize = THostLog::kDefaultMaxFileSize;
  bool NoEncryptionPassword = false;
  bool InsecureConfig = false;
};

TCommandLine ReadCommandLine(int argc, char** argv) {
  TCommandLine line;
  TDataServerOptions& options = line.Options;
  options.Name = "qdbsrv";
  std::string encryptionPasswordFile;
  std::string configPasswordFile;
  std::string adminPasswordFile;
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
    else if (option == "--log") line.LogFile = value();
    else if (option == "--log-max-size") line.LogMaxSize = NumberUpTo(value(), int64_t{1} << 40);
    else if (option == "--max-connections") options.MainMaxConnections = Number(value());
    else if (option == "--max-connections-per-address")
      options.MainMaxConnectionsPerAddress = Number(value());
    else if (option == "--no-encryption-password") line.NoEncryptionPassword = true;
    else if (option == "--insecure-config") line.InsecureConfig = true;
    else if (option == "--admin-password-file") adminPasswordFile = value();
    else if (option == "--allow-any-path") options.PathPolicy = TClientPathPolicy::AllowAnyPath;
    else if (option == "--receive-spin")
      options.ReceiveSpin = static_cast<int32_t>(NumberUpTo(value(), TDataSocket::kMaxReceiveSpin));
    else if (option == "--user-delay-cap")
      options.UserLoginGuard.MaxDelayMs = static_cast<int32_t>(NumberUpTo(value(), 600000));
    else if (option == "--session-memory")
      options.SessionMemoryBudget = NumberUpTo(value(), int64_t{1} << 20) << 20;
    else if (option == "--user-memory")
      options.UserMemoryBudget = NumberUpTo(value(), int64_t{1} << 20) << 20;
    else if (option == "--transaction-grace")
      options.TransactionGraceSeconds = static_cast<uint32_t>(NumberUpTo(value(), 86400));
    else if (option == "--encryption-password-file") encryptionPasswordFile = value();
    else if (option == "--config-password-file") configPasswordFile = value();
    else throw std::runtime_error("unknown option " + option);
  }
  options.EncryptionPassword = Secret(encryptionPasswordFile, "QDBSRV_ENCRYPTION_PASSWORD");
  options.ConfigPassword = Secret(configPasswordFile, "QDBSRV_CONFIG_PASSWORD");
  options.AdminPassword = Secret(adminPasswordFile, "QDBSRV_ADMIN_PASSWORD");
  if (options.EncryptionPassword.empty() && !line.NoEncryptionPassword)
    throw std::runtime_error(
        "no encryption password: give --encryption-password-file FILE or "
        "QDBSRV_ENCRYPTION_PASSWORD (or start with --no-encryption-password)");
  // The configuration file holds every user's password: enciphered with the built-in key, it
  // gives them to anyone who can read the file.
  if (options.ConfigPassword.empty() && !line.InsecureConfig)
    throw std::runtime_error(
        "no configuration password: give --config-password-file FILE or "
        "QDBSRV_CONFIG_PASSWORD (or start with --insecure-config)");
  return line;
}

// Stops the host's server on every way out of the run once it started.
class TStopOnExit {
 public:
  explicit TStopOnExit(const TServerHost& host) : host_(host) {}
  ~TStopOnExit() {
    if (armed_ && host_.Stop) host_.Stop();
  }
  TStopOnExit(const TStopOnExit&) = delete;
  TStopOnExit& operator=(const TStopOnExit&) = delete;
  void Arm() { armed_ = true; }

 private:
  const TServerHost& host_;
  bool armed_ = false;
};

}  // namespace

TServerParams ServerParamsOf(const TDataServerOptions& options) {
  TServerParams params;
  params.ServerName = options.Name;
  params.ServerDescription = options.Description;
  params.ServerMainAddress = options.MainAddress;
  params.ServerMainPort = options.MainPort;
  params.ServerMainThreadCacheSize = options.MainThreadCacheSize;
  params.ServerAdminAddress = options.AdminAddress;
  params.ServerAdminPort = options.AdminPort;
  params.ServerAdminThreadCacheSize = options.AdminThreadCacheSize;
  params.ServerEncryptedOnly = options.EncryptedOnly;
  params.ServerEncryptionPassword = options.EncryptionPassword;
  params.ServerConfigFileName = options.ConfigFileName;
  params.ServerConfigPassword = options.ConfigPassword;
  return params;
}

TDataServer& StartServerEngine(TDataEngine& engine, const TDataServerOptions& options,
                               const std::function<void()>& start) {
  RegisterDataServer(engine, options);
  start();
  auto* server = dynamic_cast<TDataServer*>(engine.Server());
  if (server == nullptr) throw std::runtime_error("the engine made no server");
  return *server;
}

int RunServerHost(int argc, char** argv, const TServerHost& host) {
  TCommandLine line;
  try {
    line = ReadCommandLine(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", host.Program.c_str(), error.what());
    return 2;
  }

  // What the dead-session sweep frees goes back to the system, set before any thread starts.
  // Small blocks go back into their heap as they are freed, not into the allocator's fast bins:
  // a connection thread's heap keeps its free top while fast-bin blocks stand beside it, and the
  // trim after the sweep merges those but gives back only the main heap's top. The thresholds
  // are fixed at the allocator's defaults: left free to adapt, one large request (a long
  // statement text) raises them, and each thread heap then keeps a free top of up to twice that
  // block's size.
  constexpr int kLargeBlock = 128 * 1024;
  ::mallopt(M_MXFAST, 0);
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  ::mallopt(M_TRIM_THRESHOLD, kLargeBlock);

  // The signals are blocked before any thread starts, so every thread inherits the mask and
  // only sigwait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The log outlives the server, which writes to it until it is freed.
  THostLog log(line.LogFile, line.LogMaxSize);
  TDataServerOptions& options = line.Options;
  options.Log.OnEvent = [&log](const TDataLogRecord& record) { log.Add(record); };
  options.Log.OnCount = [&log] { return log.Count(); };
  options.Log.OnRecord = [&log](int32_t number, TDataLogRecord& record) {
    return log.Record(number, record);
  };
  const bool adminPasswordGiven = !options.AdminPassword.empty();
  try {
    TStopOnExit stop(host);
    stop.Arm();
    TDataServer& server = host.Start(options);
    if (server.Configuration().UsedDefaults() && !adminPasswordGiven) {
      std::fprintf(stderr,
                   "%s: a new configuration needs the administrator's password: give "
                   "--admin-password-file FILE or QDBSRV_ADMIN_PASSWORD\n",
                   host.Program.c_str());
      return 2;
    }
    if (line.InsecureConfig && line.Options.ConfigPassword.empty()) {
      server.LogEvent(lcWarning, leServerStart,
                      "Started without a configuration password: whoever reads the "
                      "configuration file reads every user's password");
    }
    if (line.NoEncryptionPassword && server.EncryptionPassword().empty()) {
      server.LogEvent(lcWarning, leServerStart,
                      "Started without an encryption password: logins and encrypted "
                      "connections use a key anybody can make");
    }
    server.StartAdminServer();
    server.StartMainServer();
    std::printf("qdbsrv ready main port %d admin port %d\n", server.MainPort(),
                server.AdminPort());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
  } catch (const EConfigurationUnreadable& error) {
    std::fprintf(stderr, "%s: %s\n", host.Program.c_str(), error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", host.Program.c_str(), error.what());
    return 1;
  }
  return 0;
}

}  // namespace qdb

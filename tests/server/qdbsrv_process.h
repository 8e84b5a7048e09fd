// The command-line host as a child process on ephemeral ports of 127.0.0.1, with a scratch
// folder for its configuration, log and standard error. Every wait is bounded, and a child that
// does not stop on SIGTERM is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/storage/storage_test_support.h"
#include "tests/server/server_test_support.h"

namespace qdb::server_test {

struct TQdbsrvStart {
  std::vector<std::string> Args{};
  // Environment settings; nullopt removes the variable. The passwords default to the tests'.
  std::map<std::string, std::optional<std::string>> Env{
      {"QDBSRV_ENCRYPTION_PASSWORD", kPassword},
      {"QDBSRV_ADMIN_PASSWORD", kAdminPassword},
      {"QDBSRV_CONFIG_PASSWORD", std::nullopt}};
  // The child's limit of open descriptors, 0 to inherit ours.
  rlim_t FileLimit = 0;
  // Writes a configuration file before the start (given the file's name), when set.
  std::function<void(const std::string&)> PrepareConfig{};
  // Started with --insecure-config, so that the configuration can go without a password.
  bool InsecureConfig = true;
};

class TQdbsrvProcess {
 public:
  explicit TQdbsrvProcess(const TQdbsrvStart& start = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string errFile = ErrorFile();
    if (start.PrepareConfig) start.PrepareConfig(ConfigFile());
    std::vector<std::string> args = {"qdbsrv",     "--main-address",  "127.0.0.1",
                                     "--main-port", "0",              "--admin-address",
                                     "127.0.0.1",   "--admin-port",   "0",
                                     "--config",    ConfigFile(),     "--log",
                                     LogFile()};
    if (start.InsecureConfig) args.push_back("--insecure-config");
    args.insert(args.end(), start.Args.begin(), start.Args.end());
    // Everything the child needs is made before the fork: after it, only calls that are safe
    // in a copy of a threaded process.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (start.Env.count(text.substr(0, text.find('='))) == 0) env.push_back(text);
    }
    for (const auto& [name, value] : start.Env) {
      if (value) env.push_back(name + "=" + *value);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      if (start.FileLimit != 0) {
        const rlimit limit{start.FileLimit, start.FileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      ::execve(QDBSRV_PATH, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    const std::string ready = ReadLine(out[0], test_support::kLongWaitMs);
    ::close(out[0]);
    ready_ = std::sscanf(ready.c_str(), "qdbsrv ready main port %d admin port %d", &mainPort_,
                         &adminPort_) == 2;
  }
  ~TQdbsrvProcess() {
    if (pid_ > 0 && !exited_) Stop();
  }
  TQdbsrvProcess(const TQdbsrvProcess&) = delete;
  TQdbsrvProcess& operator=(const TQdbsrvProcess&) = delete;

  bool Ready() const { return ready_; }
  int32_t MainPort() const { return mainPort_; }
  int32_t AdminPort() const { return adminPort_; }
  pid_t Pid() const { return pid_; }

  // SIGTERM, then the exit status (-1 when it had to be killed).
  int Stop() {
    ::kill(pid_, SIGTERM);
    return WaitForExit(test_support::kLongWaitMs);
  }
  // The exit status once the child ends by itself, -1 when it did not within the time-out (it
  // is then killed).
  int WaitForExit(int timeoutMs) {
    if (exited_) return status_;
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    status_ = -1;
    return status_;
  }

  const std::string& Folder() const { return folder_.Path(); }
  std::string ConfigFile() const { return folder_.Path() + "dbsrvr.scf"; }
  std::string LogFile() const { return folder_.Path() + "qdbsrv.log"; }
  std::string ErrorFile() const { return folder_.Path() + "stderr.txt"; }
  static std::string ReadFile(const std::string& fileName) {
    std::ifstream file(fileName);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string LogText() const { return ReadFile(LogFile()); }

  // A field of /proc/PID/status in kB (VmHWM: the peak of resident memory), -1 when missing.
  int64_t StatusKB(const std::string& field) const {
    std::istringstream text(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    while (std::getline(text, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
  }
  // User and system processor time so far, in clock ticks.
  int64_t CpuTicks() const {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    int64_t ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stoll(field);
    }
    return ticks;
  }

 private:
  static std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    char c = 0;
    while (true) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, timeoutMs) <= 0 || ::read(fd, &c, 1) != 1 || c == '\n') return line;
      line += c;
    }
  }

  TScratchFolder folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
  bool exited_ = false;
  int status_ = -1;
  int32_t mainPort_ = 0;
  int32_t adminPort_ = 0;
};

}  // namespace qdb::server_test

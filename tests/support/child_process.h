// A test's second process: a helper program started with its standard input and output on pipes,
// read one line at a time with a bounded wait, and ended (or killed) when the test lets it go.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qdb::test_support {

class TChildProcess {
 public:
  // How a ReadLine ended.
  enum class TLineEnd { Newline, Closed, Timeout };

  TChildProcess(const std::string& program, std::vector<std::string> arguments) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }
  ~TChildProcess() { Finish(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Writes one line to the child's input.
  void Send(const std::string& text) {
    const std::string line = text + "\n";
    if (write(input_, line.data(), line.size()) < 0) return;
  }

  // Reads the child's output into line up to a newline, the end of the output or the limit.
  TLineEnd ReadLine(std::string& line, std::chrono::seconds limit) {
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c;
      if (read(output_, &c, 1) != 1) return TLineEnd::Closed;
      if (c == '\n') return TLineEnd::Newline;
      line += c;
    }
    return TLineEnd::Timeout;
  }

  // Ends the child at once with SIGKILL, as a crash would, and reaps it.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Asks the child to end with SIGTERM, as a service is stopped, then finishes as below.
  void Stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    Finish();
  }

  pid_t Pid() const { return pid_; }

  // Asks the child to end with SIGTERM and waits up to `wait` for it, reaping it. Whether it
  // ended in time, with exit status 0; otherwise it is killed. `usage`, when given, gets what
  // the child used in all.
  bool StopWithin(std::chrono::milliseconds wait, rusage* usage = nullptr) {
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    rusage used{};
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (wait4(pid_, &status, WNOHANG, &used) == pid_) {
        pid_ = -1;
        if (usage != nullptr) *usage = used;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
    return false;
  }

  // Closes the pipes, so the child ends, and waits for it; after 10 seconds it is killed.
  void Finish() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    input_ = output_ = -1;
    if (pid_ <= 0) return;
    for (int tries = 0; tries < 1000; ++tries) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace qdb::test_support

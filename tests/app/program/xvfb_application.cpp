/*
 * Runs the program tests' QApplication inside a googletest environment that is registered while
 * the program's globals are built. SetUp looks for an Xvfb binary, starts it on a free display,
 * and sets the environment variables that Qt reads before it creates the application. The display
 * name lives in one shared string, which OnXServer() and XDisplayName() read; it stays empty when
 * no server came up. TearDown ends the application first and the server after it.
 */
#include "tests/app/program/xvfb_application.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/rtl/format_settings.h"
#include "platform/ui/system_texts.h"
#include "tests/support/x_display_lock.h"
#include "tests/support/x_server_command.h"

// On a real X display the platform plugin loads the system's D-Bus library, which keeps one block
// to the end of the process: not the program's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so"; }

extern char** environ;

namespace {

// A static inside the function is built on first use, so global initialisers may call this
// whatever order they run in.
std::string& ServerDisplay() {
  static std::string display;
  return display;
}

std::string XvfbPath() {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    const std::string path = std::string(folder) + "Xvfb";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Whether a client can connect to the display yet.
bool Answers(const std::string& display) {
  // xcb_connect returns an object even when it fails, so a refused connection needs its
  // xcb_disconnect too.
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

class XvfbApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    StartServer();
    if (!ServerDisplay().empty()) {
      setenv("DISPLAY", ServerDisplay().c_str(), 1);
      setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    InstallPortugueseTranslations();
    FormatSettings().DecimalSeparator = ',';
    FormatSettings().ThousandSeparator = '.';
  }
  void TearDown() override {
    app_.reset();
    StopXServer({server_, ServerDisplay()});
  }

 private:
  void StartServer() {
    // The start number runs from 88 to 287 with the process id, so that parallel runs seldom try
    // the same one: process 4321 starts at 88 + 121 = 209.
    const TTestXServer server = StartXServer("1024x768", 88 + getpid() % 200);
    server_ = server.pid;
    ServerDisplay() = server.display;
  }

  // QApplication keeps references to argc and argv, so they are members, declared before app_ to
  // outlive it.
  int argc_ = 1;
  char name_[18] = "app_program_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  pid_t server_ = -1;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new XvfbApplication);

}  // namespace

TTestXServer StartXServer(const std::string& screen, int first) {
  const std::string xvfb = XvfbPath();
  if (xvfb.empty()) return {};
  for (int number = first; number < 1000; ++number) {
    if (test_support::DisplayTaken(number)) continue;
    const std::string display = ":" + std::to_string(number);
    std::vector<std::string> args = test_support::XServerCommand(xvfb, number, screen);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return {};
    // The server comes up, or ends (another took the number first): whichever happens first.
    for (;;) {
      // A server that ended is reaped here, and the outer loop goes on to the next number.
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      // An answer alone could come from another process's server on this number; the lock must
      // name our pid as well.
      if (Answers(display) && test_support::DisplayHeldBy(number, pid)) return {pid, display};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return {};
}

void StopXServer(const TTestXServer& server) {
  // kill() with -1 would signal every process this user may signal.
  if (server.pid <= 0) return;
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
}

bool OnXServer() { return !ServerDisplay().empty(); }

const std::string& XDisplayName() { return ServerDisplay(); }

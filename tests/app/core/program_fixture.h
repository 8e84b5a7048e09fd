// The real program under a virtual X server of the test's own: the processes, the X server's
// windows by title, clicks on the places of the program's windows and keys typed into them.
// Titles and window places are read from the X server; where a button lies inside a window is
// read from the same window laid out here, offscreen, in the program's style (the X server knows
// nothing of the widgets inside a window). The dialogs' texts come from the program's test-only
// switch PRADIMO_SCRIPTED_DIALOGS, which answers them and prints them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPoint>
#include <QRect>
#include <QTabBar>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/form000_main_window.h"
#include "app/maintenance/form016_restore.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_startup.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/style_manager.h"
#include "tests/support/x_display_lock.h"
#include "tests/support/x_server_command.h"

namespace program_testing {

namespace fs = std::filesystem;

// A process started with its own environment and its output (both streams) in a file; killed
// when let go.
class Process {
 public:
  Process(const std::vector<std::string>& command, const std::vector<std::string>& environment,
          const fs::path& output, const fs::path& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // What the program says on its error output (a sanitizer's report among it) goes to the same
    // file, so a failing test shows it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = command, env = environment;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !Done()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  bool Done() {
    if (exited_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  // Waits up to `seconds` for the end; the exit status, or -1 when it is still running.
  int Wait(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!Done() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Done() ? status_ : -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

inline std::string Shell(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

inline bool OnPath(const std::string& program) {
  return Shell("command -v " + program + " 2>/dev/null").find(program) != std::string::npos;
}

inline std::string Which(const std::string& program) {
  const std::string path = Shell("command -v " + program + " 2>/dev/null");
  return path.substr(0, path.find('\n'));
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The title of the program's main window on a folder with no library name.
inline constexpr const char* kMainTitle = "Pradimo 8.5.1 [] ";

class ProgramTest : public ::testing::Test {
 protected:
  // The virtual screen's size, "WIDTHxHEIGHT".
  explicit ProgramTest(std::string screen = "1280x1024") : screen_(std::move(screen)) {}

  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("xprop"))
      GTEST_SKIP() << "Xvfb, xdotool and xprop are installed by scripts/install-deps.sh";
    root_ = fs::path(::testing::TempDir()) / ("pradimo_program_" + std::to_string(getpid()));
    fs::remove_all(root_);
    for (const char* folder : {"home", "run", "data1", "data2"})
      fs::create_directories(root_ / folder);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    // Under the sanitizers, the one block the system's D-Bus library keeps to the end is not the
    // program's leak.
    std::ofstream(root_ / "lsan.supp") << "leak:libdbus-1.so\n";
    // A display of our own: the first free number whose lock comes to name our server (another
    // test taking the same number first ends ours, and we go on to the next).
    for (int number = 90 + getpid() % 300; number < 1000 && !server_; ++number) {
      if (test_support::DisplayTaken(number)) continue;
      auto server = std::make_unique<Process>(
          test_support::XServerCommand(Which("Xvfb"), number, screen_),
          std::vector<std::string>{"PATH=/usr/bin:/bin"}, root_ / "xvfb.txt");
      ASSERT_TRUE(server->Started());
      WaitFor([&] { return server->Done() || test_support::DisplayHeldBy(number, server->Pid()); },
              120);
      if (server->Done() || !test_support::DisplayHeldBy(number, server->Pid())) continue;
      display_ = ":" + std::to_string(number);
      server_ = std::move(server);
    }
    ASSERT_TRUE(server_) << "no free display number";
    ASSERT_TRUE(WaitFor([&] { return !X("xdotool getdisplaygeometry").empty(); }, 120))
        << "no X server on " << display_;
  }
  void TearDown() override {
    // A failed test tells what became of its X server: a display gone from under the program
    // shows only as clients that cannot connect.
    if (HasFailure() && server_) {
      const int status = server_->Wait(1);
      const std::string number = display_.substr(1);
      const std::string state =
          status < 0 ? "still running" : "ended, status " + std::to_string(status);
      std::fprintf(
          stderr,
          "X server %s (process %d): %s; its socket %s, its lock file names %s; its output:\n%s\n",
          display_.c_str(), static_cast<int>(server_->Pid()), state.c_str(),
          fs::exists("/tmp/.X11-unix/X" + number) ? "there" : "gone",
          ReadFile("/tmp/.X" + number + "-lock").c_str(), ReadFile(root_ / "xvfb.txt").c_str());
    }
    // Asked to end, the X server removes its lock and socket; killed, it would leave them, and
    // their number to no one until a server started on it finds the lock's process gone.
    if (server_ && !server_->Done()) {
      kill(server_->Pid(), SIGTERM);
      server_->Wait(10);
    }
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::string X(const std::string& command) const {
    return Shell("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }
  // The ids of the windows xdotool's search for `criteria` finds, a line each. The search gives
  // up at the first window that goes away while it walks the tree (a box or a menu closing: an X
  // error) and then names none at all; it is made again until it ends without one.
  std::string SearchWindows(const std::string& criteria) const {
    std::string found;
    for (int attempt = 1; attempt <= 50; ++attempt) {
      found = Shell("DISPLAY=" + display_ + " xdotool search " + criteria + " 2>&1");
      if (found.find("X Error") == std::string::npos) return found;
    }
    std::stringstream lines(found);
    std::string ids, line;
    while (std::getline(lines, line))
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
        ids += line + "\n";
    return ids;
  }
  // The X server's windows (only the mapped ones when `visible`): id and title.
  std::vector<std::pair<std::string, std::string>> Windows(bool visible) const {
    std::vector<std::pair<std::string, std::string>> windows;
    std::stringstream ids(SearchWindows(std::string(visible ? "--onlyvisible " : "") + "--name ."));
    std::string id;
    while (std::getline(ids, id)) {
      const std::string line = X("xprop -id " + id + " _NET_WM_NAME");
      const auto first = line.find('"'), last = line.rfind('"');
      if (first != std::string::npos && last > first)
        windows.emplace_back(id, line.substr(first + 1, last - first - 1));
    }
    return windows;
  }
  std::string WindowId(const std::string& title, bool visible) const {
    for (const auto& [id, t] : Windows(visible))
      if (t == title) return id;
    return {};
  }
  bool HasTitle(const std::string& title, bool visible) const {
    return !WindowId(title, visible).empty();
  }
  // Where a window lies on the screen (empty when there is none of that id).
  QRect Geometry(const std::string& id) const {
    const std::string text = X("xdotool getwindowgeometry " + id);
    int x = 0, y = 0, w = 0, h = 0;
    const auto position = text.find("Position: "), size = text.find("Geometry: ");
    if (position == std::string::npos || size == std::string::npos) return {};
    if (std::sscanf(text.c_str() + position, "Position: %d,%d", &x, &y) != 2) return {};
    if (std::sscanf(text.c_str() + size, "Geometry: %dx%d", &w, &h) != 2) return {};
    return QRect(x, y, w, h);
  }
  // A left click at `point` of the window titled `title` (from its top-left corner).
  void Click(const std::string& title, QPoint point) const {
    const std::string id = WindowId(title, true);
    ASSERT_FALSE(id.empty()) << "no window " << title;
    const QRect where = Geometry(id);
    ASSERT_FALSE(where.isEmpty()) << "no place for " << title;
    X("xdotool mousemove --sync " + std::to_string(where.x() + point.x()) + " " +
      std::to_string(where.y() + point.y()) + " click 1");
  }
  // Keys ("Return", "Tab", "ctrl+a") and text typed into the window titled `title`, which is
  // given the keyboard first (there is no window manager to give it).
  void Keys(const std::string& title, const std::string& keys) const {
    const std::string id = WindowId(title, true);
    ASSERT_FALSE(id.empty()) << "no window " << title;
    X(FocusOn(id) + "key --delay 30 " + keys);
  }
  void Type(const std::string& title, const std::string& text) const {
    const std::string id = WindowId(title, true);
    ASSERT_FALSE(id.empty()) << "no window " << title;
    X(FocusOn(id) + "type --delay 30 '" + text + "'");
  }
  // The start of an xdotool command that gives the window the keyboard unless it was the last
  // given it: giving it again would deactivate and activate the program's window, and a screen
  // takes an activation as its opening, with the focus back in its first field.
  std::string FocusOn(const std::string& id) const {
    if (keyboard_ == id) return "xdotool ";
    keyboard_ = id;
    return "xdotool windowfocus --sync " + id + " ";
  }

  // A picture of the whole screen, for a person to look at.
  void Screenshot(const std::string& name) const {
    const fs::path folder = Shots();
    if (folder.empty()) return;
    fs::create_directories(folder);
    X(std::string(SCREEN_GRAB_PATH) + " " + (folder / (name + ".png")).string());
  }
  // Where the pictures go: PRADIMO_SCREENSHOTS when set, else none are taken.
  static fs::path Shots() {
    const char* folder = std::getenv("PRADIMO_SCREENSHOTS");
    return folder != nullptr ? fs::path(folder) : fs::path();
  }
  // Whether `ready` comes true within `seconds`. Not waited for once the test has failed fatally
  // (in a helper, whose failure ends only the helper): the test goes on to its end, and each wait
  // would only add its bound, until the failure shows as a time-out of the whole test.
  template <typename F>
  static bool WaitFor(F ready, double seconds) {
    if (HasFatalFailure()) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ready();
  }
  // The program on `folder`, started in the test's root folder (so a relative folder names one
  // there).
  std::unique_ptr<Process> Program(const fs::path& folder, const fs::path& output) const {
    std::vector<std::string> environment{
        "HOME=" + (root_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
        "DISPLAY=" + display_,
        "QT_QPA_PLATFORM=xcb",
        "PRADIMO_SCRIPTED_DIALOGS=1",
        "PATH=/usr/bin:/bin",
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (root_ / "lsan.supp").string()};
    // The ribbon's pictures come from the same icon folders as in this process's layout.
    if (const char* data = std::getenv("XDG_DATA_DIRS"))
      environment.push_back(std::string("XDG_DATA_DIRS=") + data);
    for (const std::string& setting : switches_) {
      const std::string name = setting.substr(0, setting.find('=') + 1);
      std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      environment.push_back(setting);
    }
    return std::make_unique<Process>(
        std::vector<std::string>{PRADIMO_PROGRAM, "--folder", folder.string()}, environment, output,
        root_);
  }
  // Starts the program on a folder that asks no login and brings it to its main window: the
  // about box comes first and Escape closes it.
  std::unique_ptr<Process> StartToMainWindow(const fs::path& folder, const fs::path& output) {
    auto program = Program(folder, output);
    EXPECT_TRUE(program->Started());
    EXPECT_TRUE(WaitFor([&] { return HasTitle("Apresentação", true); }, 60)) << ReadFile(output);
    EXPECT_TRUE(WaitFor(
        [&] {
          const std::string about = WindowId("Apresentação", true);
          if (!about.empty()) X("xdotool windowfocus --sync " + about + " key Escape");
          return HasTitle(kMainTitle, true);
        },
        30))
        << ReadFile(output);
    return program;
  }
  // Waits for the line "dialog: <text>" in the program's output.
  static bool WaitForDialog(const fs::path& output, const std::string& text, double seconds = 60) {
    return WaitFor(
        [&] { return ReadFile(output).find("dialog: " + text + "\n") != std::string::npos; },
        seconds);
  }
  static int TableCount(const fs::path& folder) {
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string extension = entry.path().extension().string();
      for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (extension == ".DAT") ++tables;
    }
    return tables;
  }

  std::string screen_;
  // The program's test switches ("NAME=value") for the next starts, in place of the ones above of
  // the same name.
  std::vector<std::string> switches_;
  fs::path root_;
  std::string display_;
  std::unique_ptr<Process> server_;
  // The window the keys were last given to.
  mutable std::string keyboard_;
};

// Statements on a program folder while no program runs on it.
class TFolderData {
 public:
  explicit TFolderData(const fs::path& folder) { module_.ConectaBancoDados(folder.string() + "/"); }
  void Exec(const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetSessionName(module_.Database1->SessionName());
    query.SetDatabaseName(module_.Database1->DatabaseName());
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  std::vector<std::string> Column(const std::string& sql) {
    qdb::TQDBQuery query;
    query.SetSessionName(module_.Database1->SessionName());
    query.SetDatabaseName(module_.Database1->DatabaseName());
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> values;
    for (query.First(); !query.Eof(); query.Next()) values.push_back(query.Fields()[0]->AsString());
    return values;
  }
  bool Backup(const fs::path& file) {
    TStringList tables;
    for (const std::string& name : ArquivosRestaurados()) tables.Add(name);
    return module_.Database1->Backup(file.string(), "Backup do teste", 6, tables);
  }

 private:
  qdb::TQDBStartup startup_;
  TDM module_;
};

// The program's style while a window is laid out here as the program lays it out.
class TProgramStyle {
 public:
  TProgramStyle() : previous_(TStyleManager::ActiveStyle()) {
    TStyleManager::SetStyle("Cyan Night");
  }
  ~TProgramStyle() {
    if (!previous_.empty()) TStyleManager::SetStyle(previous_);
  }

 private:
  std::string previous_;
};

// Where a window made by `make` shows its child named `name` (its centre, or `at` from its
// top-left corner when given), from the window's top-left corner; `size` is the window's size
// there. The window is laid out offscreen with its show and activation handlers off.
template <typename Make>
QPoint PointIn(Make make, const std::string& name, QSize* size = nullptr,
               std::optional<QPoint> at = std::nullopt) {
  TProgramStyle style;
  auto window = make();
  window->OnShow = nullptr;
  window->OnActivate = nullptr;
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->show();
  QCoreApplication::processEvents();
  if (size != nullptr) *size = window->size();
  auto* child = window->template findChild<QWidget*>(QString::fromStdString(name));
  if (child == nullptr) return {-1, -1};
  return child->mapTo(window.get(), at ? *at : child->rect().center());
}

// Where the program's main window shows a ribbon button, or with an empty name the tab of the
// ribbon page, from the window's top-left corner.
inline QPoint RibbonPoint(const std::string& page, const std::string& button) {
  TProgramStyle style;
  TForm000 window;
  window.OnShow = nullptr;
  window.OnActivate = nullptr;
  window.setAttribute(Qt::WA_ShowWithoutActivating);
  window.resize(1006, 691);
  window.show();
  window.Ribbon1->SetActivePage(page);
  QCoreApplication::processEvents();
  if (button.empty()) {
    QTabBar* bar = window.Ribbon1->tabBar();
    return bar->mapTo(&window, bar->tabRect(bar->currentIndex()).center());
  }
  QToolButton* found = window.Ribbon1->FindButton(button);
  return found != nullptr ? found->mapTo(&window, found->rect().center()) : QPoint(-1, -1);
}

}  // namespace program_testing

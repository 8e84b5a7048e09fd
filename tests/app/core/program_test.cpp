// The real program under a virtual X server: started on an empty folder it makes its tables and
// shows its main window; a second copy says so and ends without touching its own folder. Titles
// are read from the X server; the dialogs' texts come from the program's test-only switch
// PRADIMO_SCRIPTED_DIALOGS, which answers them and prints them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A process started with its own environment and its output in a file; killed when let go.
class Process {
 public:
  Process(const std::vector<std::string>& command, const std::vector<std::string>& environment,
          const fs::path& output, const fs::path& folder = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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

std::string Shell(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

bool OnPath(const std::string& program) {
  return Shell("command -v " + program + " 2>/dev/null").find(program) != std::string::npos;
}

std::string Which(const std::string& program) {
  const std::string path = Shell("command -v " + program + " 2>/dev/null");
  return path.substr(0, path.find('\n'));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
 protected:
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
    // A display number of our own: the first whose lock is free.
    for (int number = 90 + getpid() % 300; number < 1000; ++number) {
      if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      display_ = ":" + std::to_string(number);
      break;
    }
    server_ = std::make_unique<Process>(
        std::vector<std::string>{Which("Xvfb"), display_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, root_ / "xvfb.txt");
    ASSERT_TRUE(server_->Started());
    ASSERT_TRUE(WaitFor([&] { return !X("xdotool getdisplaygeometry").empty(); }, 10))
        << "no X server on " << display_;
  }
  void TearDown() override {
    server_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::string X(const std::string& command) const {
    return Shell("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }
  // The X server's windows (only the mapped ones when `visible`): id and title.
  std::vector<std::pair<std::string, std::string>> Windows(bool visible) const {
    std::vector<std::pair<std::string, std::string>> windows;
    std::stringstream ids(X(std::string("xdotool search ") + (visible ? "--onlyvisible " : "") +
                            "--name ."));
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
  template <typename F>
  static bool WaitFor(F ready, double seconds) {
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
    return std::make_unique<Process>(
        std::vector<std::string>{PRADIMO_PROGRAM, "--folder", folder.string()},
        std::vector<std::string>{"HOME=" + (root_ / "home").string(),
                                 "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                 "DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb",
                                 "PRADIMO_SCRIPTED_DIALOGS=1", "PATH=/usr/bin:/bin",
                                 "LSAN_OPTIONS=suppressions=" + (root_ / "lsan.supp").string()},
        output, root_);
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

  fs::path root_;
  std::string display_;
  std::unique_ptr<Process> server_;
};

TEST_F(ProgramTest, FirstCopyMakesItsTablesAndShowsItsWindowASecondOneEndsAtOnce) {
  // The first copy names its folder relative to where it starts.
  auto first = Program("data1", root_ / "first.txt");
  ASSERT_TRUE(first->Started());
  // No login asked on a new folder: the about box comes first; Escape closes it (there is no
  // window manager: the focus is given straight).
  ASSERT_TRUE(WaitFor([&] { return HasTitle("Apresentação", true); }, 30))
      << ReadFile(root_ / "first.txt");
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string about = WindowId("Apresentação", true);
        if (!about.empty()) X("xdotool windowfocus --sync " + about + " key Escape");
        return HasTitle("Pradimo 8.5.1 [] ", true);
      },
      20))
      << ReadFile(root_ / "first.txt");
  EXPECT_FALSE(HasTitle("Apresentação", true));
  EXPECT_EQ(TableCount(root_ / "data1"), 16);
  EXPECT_EQ(ReadFile(root_ / "first.txt"), "");  // no dialog on a first start

  auto second = Program(root_ / "data2", root_ / "second.txt");
  EXPECT_EQ(second->Wait(20), 0);
  EXPECT_EQ(ReadFile(root_ / "second.txt"),
            "dialog: Este programa já está sendo executado no seu computador.\\rVeja na sua "
            "barra de tarefas.\n");
  EXPECT_TRUE(fs::is_empty(root_ / "data2"));
  EXPECT_FALSE(first->Done());
}

}  // namespace

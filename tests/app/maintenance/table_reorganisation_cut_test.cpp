// The reorganisation of a table cut by a kill at every step it makes (every write, flush, rename
// and deletion until its table is done: app_maintenance_helper with the engine's fault point
// armed). Afterwards the program starts on the folder (its schema upgrade deletes the tables'
// backup copies) and every table verifies with every row and the indexes of its schema, as
// before the reorganisation.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/fault_point.h"
#include "tests/app/maintenance/maintenance_fixture.h"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

constexpr int kAuthorsBox = 4;

struct THelperRun {
  int Exit = -1;
  std::vector<std::string> Lines;
};

THelperRun RunHelper(const std::string& arguments) {
  THelperRun run;
  FILE* output = popen((std::string(APP_MAINTENANCE_HELPER_PATH) + " " + arguments).c_str(), "r");
  if (output == nullptr) return run;
  char line[1024];
  while (fgets(line, sizeof line, output) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.Lines.push_back(text);
  }
  const int status = pclose(output);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string CopyOf(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
  return to + "/";
}

class ReorganisationCutTest : public MaintenanceTest {};

TEST_F(ReorganisationCutTest, AKillAtAnyStepLeavesEveryTableWithItsRowsAndItsSchemasIndexes) {
  for (const char* author : {"Jorge Amado", "Cecilia Meireles", "Graciliano Ramos"})
    Run(std::string("Insert Into T05_AUTO (T05_Autor) Values ('") + author + "')");
  // The folder as the program leaves it when it ends.
  dm_.reset();
  DM = nullptr;
  qdb::TScratchFolder scratch;
  const std::string library = CopyOf(Folder(), scratch.Path() + "library");

  const THelperRun expected = RunHelper("check " + CopyOf(library, scratch.Path() + "before"));
  ASSERT_EQ(expected.Exit, 0);
  ASSERT_FALSE(expected.Lines.empty());
  const THelperRun whole =
      RunHelper("reorganise " + CopyOf(library, scratch.Path() + "whole") + " " +
                std::to_string(kAuthorsBox) + " 0");
  ASSERT_EQ(whole.Exit, 0);
  ASSERT_GE(whole.Lines.size(), 2u);
  ASSERT_EQ(whole.Lines[whole.Lines.size() - 2].rfind("steps ", 0), 0u);
  const int steps = std::stoi(whole.Lines[whole.Lines.size() - 2].substr(6));
  ASSERT_GT(steps, 3);
  EXPECT_EQ(RunHelper("check " + scratch.Path() + "whole/").Lines, expected.Lines);

  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step) + " of " + std::to_string(steps));
    const std::string folder = CopyOf(library, scratch.Path() + "run");
    const THelperRun cut =
        RunHelper("reorganise " + folder + " " + std::to_string(kAuthorsBox) + " " +
                  std::to_string(step));
    ASSERT_EQ(cut.Exit, qdb::kFaultPointExitCode);
    EXPECT_EQ(RunHelper("check " + folder).Lines, expected.Lines);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace app_testing

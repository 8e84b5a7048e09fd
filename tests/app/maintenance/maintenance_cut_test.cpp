// The program's work that writes table files anew, cut by a kill at every step it makes (every
// write, flush, rename and deletion: app_maintenance_helper with the engine's fault point armed):
// the reorganisation of a table (until its table is done) and the schema upgrade's ALTERs of
// older tables. Afterwards the program starts on the folder (its schema upgrade finishes the
// upgrade and deletes the tables' backup copies) and every table verifies with every row and the
// indexes of its schema, as when the work was not cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/fault_point.h"
#include "tests/app/maintenance/maintenance_fixture.h"
#include "tests/support/command_run.h"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

constexpr int kAuthorsBox = 4;

using THelperRun = qdb::test_support::TCommandRun;

THelperRun RunHelper(const std::string& arguments) {
  return qdb::test_support::RunCommand(std::string(APP_MAINTENANCE_HELPER_PATH) + " " + arguments);
}

std::string CopyOf(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
  return to + "/";
}

class MaintenanceCutTest : public MaintenanceTest {
 protected:
  // The program folder as the program leaves it when it ends, copied for the cuts.
  void KeepLibrary() {
    dm_.reset();
    DM = nullptr;
    library_ = CopyOf(Folder(), scratch_.Path() + "library");
  }

  // The work (the helper's arguments before its folder and after) run whole, then killed at each
  // of its steps: the program's start-up then finds what it found after the whole work.
  // With again, the start-up after each cut runs the work (a reorganisation, Arguments its box)
  // whole once more.
  void CutEverywhere(const std::string& work, const std::string& arguments, bool again = false) {
    const THelperRun whole =
        RunHelper(work + " " + CopyOf(library_, scratch_.Path() + "whole") + " " + arguments + " 0");
    ASSERT_EQ(whole.Exit, 0);
    ASSERT_GE(whole.Lines.size(), 2u);
    ASSERT_EQ(whole.Lines[whole.Lines.size() - 2].rfind("steps ", 0), 0u);
    const int steps = std::stoi(whole.Lines[whole.Lines.size() - 2].substr(6));
    ASSERT_GT(steps, 3);
    const THelperRun expected = RunHelper("check " + scratch_.Path() + "whole/");
    ASSERT_EQ(expected.Exit, 0);
    ASSERT_FALSE(expected.Lines.empty());
    for (int step = 1; step <= steps; ++step) {
      SCOPED_TRACE(work + " killed at step " + std::to_string(step) + " of " +
                   std::to_string(steps));
      const std::string folder = CopyOf(library_, scratch_.Path() + "run");
      const THelperRun cut =
          RunHelper(work + " " + folder + " " + arguments + " " + std::to_string(step));
      ASSERT_EQ(cut.Exit, qdb::kFaultPointExitCode);
      EXPECT_EQ(RunHelper("check " + folder + (again ? " " + arguments : "")).Lines,
                expected.Lines);
      if (HasFailure()) return;
    }
  }

  qdb::TScratchFolder scratch_;
  std::string library_;
};

TEST_F(MaintenanceCutTest, AReorganisationKilledAtAnyStepLeavesEveryTableWithItsRowsAndIndexes) {
  for (const char* author : {"Jorge Amado", "Cecilia Meireles", "Graciliano Ramos"})
    Run(std::string("Insert Into T05_AUTO (T05_Autor) Values ('") + author + "')");
  KeepLibrary();
  const THelperRun before = RunHelper("check " + CopyOf(library_, scratch_.Path() + "before"));
  CutEverywhere("reorganise", std::to_string(kAuthorsBox));
  // Reorganised, the table is as it was.
  EXPECT_EQ(RunHelper("check " + scratch_.Path() + "whole/").Lines, before.Lines);
}

// A table whose indexes are not its schema's has them deleted and added one by one: a kill there
// may leave it short of indexes, and the reorganisation run again gives it the schema's.
TEST_F(MaintenanceCutTest, AReorganisationOfOtherIndexesKilledAtAnyStepIsMendedByTheNextOne) {
  for (const char* author : {"Jorge Amado", "Cecilia Meireles", "Graciliano Ramos"})
    Run(std::string("Insert Into T05_AUTO (T05_Autor) Values ('") + author + "')");
  Run("Drop Index T05_AUTO.I05_AUTOR");
  KeepLibrary();
  CutEverywhere("reorganise", std::to_string(kAuthorsBox), true);
}

// The publishers as they were before their location: the upgrade adds it by an ALTER that
// rewrites the table.
TEST_F(MaintenanceCutTest, ASchemaUpgradeKilledAtAnyStepIsFinishedByTheNextStart) {
  schema::TSchemaTable old = schema::ApplicationTable(schema::kPublishers);
  std::erase_if(old.Columns, [](const schema::TSchemaColumn& column) {
    return column.Name == "T06_Localizacao";
  });
  {
    qdb::TQDBTable table;
    table.SetSessionName(DM->Database1->SessionName());
    table.SetDatabaseName("Database1");
    table.SetTableName(old.Name);
    table.DeleteTable();
  }
  MakeTable(*DM->Database1, old);
  for (const char* publisher : {"Record", "Companhia das Letras"})
    Run(std::string("Insert Into T06_EDIT (T06_Editora) Values ('") + publisher + "')");
  KeepLibrary();
  CutEverywhere("upgrade", "");
}

}  // namespace
}  // namespace app_testing

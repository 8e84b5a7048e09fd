// Operations that write a table's files anew (a reorganisation, an ALTER, an index added, a
// restore, a table made anew over another, the upgrade of an older table), each cut by a kill
// and by a power cut at every write, flush, rename and deletion it makes (loan_crash_helper's
// replace, the fault point armed at every step), the power cut losing every write not flushed yet
// or keeping each at random. Afterwards
// every table opens and verifies, every loan acknowledged before is there, and the operation's
// result is wholly there or wholly absent, wholly there once the operation returned; no mark of a
// swap is left. Beside these, every file those operations and the rebuild of a table's indexes over
// its deleted index file make takes the mode of its table's data file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/fault_point.h"
#include "tests/engine/storage/loan_crash_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

// What the helper's shape and check found that an operation changes.
struct TShape {
  int Max = -1;
  int Linhas = -1;
  int Indexes = -1;
  int Extra = -1;
  int Rows = -1;
  int ExtraVerified = -1;
  int Velho = -1;
  int VelhoRows = -1;
  int VelhoVerified = -1;

  bool operator==(const TShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TShape& shape) {
  return out << "max " << shape.Max << " linhas " << shape.Linhas << " indexes " << shape.Indexes
             << " extra " << shape.Extra << " rows " << shape.Rows << " extraverified "
             << shape.ExtraVerified << " velho " << shape.Velho << " " << shape.VelhoRows
             << " " << shape.VelhoVerified;
}

TShape ShapeOf(const std::string& folder, const TFolderState& state) {
  TShape shape;
  shape.Max = state.Max;
  const TRun run = RunHelper("shape " + folder);
  EXPECT_EQ(run.Exit, 0) << folder;
  if (run.Lines.empty()) return shape;
  std::istringstream words(run.Lines.back());
  std::string word;
  words >> word >> shape.Linhas >> word >> shape.Indexes >> word >> shape.Extra >> word >>
      shape.Rows >> word >> shape.ExtraVerified >> word >> shape.Velho >> shape.VelhoRows >> shape.VelhoVerified;
  return shape;
}

// Marks of swaps left in a folder: none once a new process has opened it.
int MarksIn(const std::string& folder) {
  int marks = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".qdb-swap.", 0) == 0 || name == ".qdb-restore") ++marks;
  }
  return marks;
}

// The helper's tables' own files (data, index, BLOB).
bool IsTableFile(const std::filesystem::path& path) {
  const std::string table = path.stem().string();
  const std::string kind = path.extension().string();
  return (table == "Itens" || table == "Emprestimos" || table == "Linhas" || table == "Extra" ||
          table == "Velho") &&
         (kind == ".dat" || kind == ".idx" || kind == ".blb");
}

// Every file of a folder (the hidden marks and the lock file aside; with onlyTables, every file
// of the tables, the work files a kill left aside) has the given mode.
void ExpectModes(const std::string& folder, mode_t mode, const std::string& context,
                 bool onlyTables = false) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.' || name == "qdb.lck" || !entry.is_regular_file()) continue;
    if (onlyTables && !IsTableFile(entry.path())) continue;
    struct stat info {};
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, mode) << context << ": " << name;
  }
}

// The tables' files 0666, as on a folder shared by the workstations of several system users, and
// this user's umask 022: a file made with this user's own mode would show.
void ShareTables(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) chmod(entry.path().c_str(), 0666);
}

// How a cut ends the operation: a kill (every write made stays), or a power cut that loses every
// write not flushed to the disk yet, or one that keeps each such write at random.
enum class TCut { Kill, PowerLost, PowerAtRandom };

class TableReplacementCrashTest : public ::testing::Test {
 protected:
  // Loans 1 to 3, a backup of them, then loans 4 to 6, a fourth table and an older one.
  void SetUp() override {
    umask_ = umask(022);
    library_ = folder_.Path() + "library/";
    backup_ = folder_.Path() + "loans.bak";
    std::filesystem::create_directory(library_);
    ASSERT_EQ(RunHelper("create " + library_).Exit, 0);
    ASSERT_EQ(RunHelper("lend " + library_ + " 1 3").Exit, 0);
    ASSERT_EQ(RunHelper("backup " + library_ + " " + backup_).Exit, 0);
    ASSERT_EQ(RunHelper("lend " + library_ + " 4 3").Exit, 0);
    ASSERT_EQ(RunHelper("extra " + library_).Exit, 0);
    ASSERT_EQ(RunHelper("old " + library_).Exit, 0);
  }

  std::string Replace(const std::string& folder, const std::string& operation, int step,
                      const std::string& image, TRun& run) {
    run = RunHelper("replace " + folder + " " + operation + " " + std::to_string(step) + " " +
                    (image.empty() ? "-" : image) + " " + backup_);
    return folder;
  }

  // The operation run whole: its number of steps, and the shapes before and after.
  int Steps(const std::string& operation, TShape& before, TShape& after) {
    const std::string folder = CopyOf(library_, folder_.Path() + "whole");
    before = ShapeOf(folder, Check(folder));
    TRun run;
    Replace(folder, operation, 0, "", run);
    EXPECT_EQ(run.Exit, 0) << operation;
    after = ShapeOf(folder, Check(folder));
    for (const std::string& line : run.Lines)
      if (line.rfind("steps ", 0) == 0) return std::stoi(line.substr(6));
    return 0;
  }

  // The operation cut at every step by a kill, or by a power cut (and once more after it
  // returned, when what it answered must be on the disk).
  void CutEverywhere(const std::string& operation, TCut cut) {
    TShape before;
    TShape after;
    const int steps = Steps(operation, before, after);
    ASSERT_GT(steps, 3) << operation;
    // A reorganisation changes nothing the shape shows; every other operation does.
    if (operation != "optimize") {
      ASSERT_NE(before, after) << operation;
    }
    const bool powerCut = cut != TCut::Kill;
    // A power cut's image does not keep modes; a kill leaves them as they are.
    if (!powerCut) ShareTables(library_);
    const std::string image = folder_.Path() + "image/";
    for (int step = 1; step <= steps + (powerCut ? 1 : 0); ++step) {
      const std::string context = operation + (powerCut ? " power cut" : " kill") +
                                  " at step " + std::to_string(step) + " of " +
                                  std::to_string(steps);
      std::filesystem::remove_all(image);
      std::filesystem::create_directory(image);
      TRun run;
      std::string folder =
          Replace(CopyOf(library_, folder_.Path() + "run"), operation, step,
                  powerCut ? image : std::string(), run);
      const bool returned = step > steps;
      ASSERT_EQ(run.Exit, returned ? 0 : kFaultPointExitCode) << context;
      if (powerCut) {
        folder = folder_.Path() + "disk/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        // A fixed seed for each step, so that a failure comes back as it was.
        RebuildFolderImage(image, folder,
                           cut == TCut::PowerAtRandom ? static_cast<uint32_t>(step) : 0);
      }
      const TFolderState state = Check(folder);
      ExpectSound(state, context);
      const TShape shape = ShapeOf(folder, state);
      if (returned)
        EXPECT_EQ(shape, after) << context;
      else
        EXPECT_TRUE(shape == before || shape == after) << context << ": " << shape;
      EXPECT_EQ(MarksIn(folder), 0) << context;
      // Whatever the open finished or undid, every file of a table keeps the tables' mode.
      if (!powerCut) ExpectModes(folder, 0666, context, true);
      if (HasFailure()) return;
    }
  }

  void TearDown() override { umask(umask_); }

  mode_t umask_ = 0;
  TScratchFolder folder_;
  std::string library_;
  std::string backup_;
};

// The operations cut: each replaces a table's files whole, or changes one in place over a copy.
const char* const kReplacements[] = {"optimize", "alter",      "addindex",
                                     "restore",  "createover", "upgrade"};
// And with them the rebuild of a table's indexes after its index file was deleted (not cut: its
// indexes are deleted and added one by one).
const char* const kOperations[] = {"optimize", "alter",      "addindex", "rebuild",
                                   "restore",  "createover", "upgrade"};

// One operation a test, so that ctest runs them side by side.
class TableReplacementCutTest : public TableReplacementCrashTest,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(TableReplacementCutTest, AKillAtAnyStepLeavesEveryTableWholeAndTheResultAllOrNothing) {
  CutEverywhere(GetParam(), TCut::Kill);
}

TEST_P(TableReplacementCutTest, APowerCutAtAnyStepLeavesEveryTableWholeAndTheResultAllOrNothing) {
  CutEverywhere(GetParam(), TCut::PowerLost);
}

TEST_P(TableReplacementCutTest, APowerCutKeepingWritesAtRandomLeavesTheSame) {
  CutEverywhere(GetParam(), TCut::PowerAtRandom);
}

INSTANTIATE_TEST_SUITE_P(Operations, TableReplacementCutTest, ::testing::ValuesIn(kReplacements),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Each operation run whole under umask 022 over tables whose data files are 0666: every file of
// the tables it wrote is 0666 afterwards, so that other system users' workstations can still
// write them.
TEST_F(TableReplacementCrashTest, EveryFileAnOperationMakesTakesTheModeOfItsTablesDataFile) {
  ShareTables(library_);
  for (const char* operation : kOperations) {
    const std::string folder = CopyOf(library_, folder_.Path() + "modes");
    TRun run;
    Replace(folder, operation, 0, "", run);
    EXPECT_EQ(run.Exit, 0) << operation;
    ExpectModes(folder, 0666, operation);
  }
}

// Another system user's workstation (the helper run as "nobody") lends on after the tables were
// reorganised, altered and made anew by this user under umask 022; and once a file of a table is
// left with a mode that keeps it out, its loan is refused with that file named.
TEST_F(TableReplacementCrashTest, AnotherUsersWorkstationWritesOnAndARefusedFileIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another system user needs root";
  constexpr const char* kNobody = "65534";
  for (const std::string& folder : {folder_.Path(), library_})
    chmod(folder.c_str(), 0777);
  for (const auto& entry : std::filesystem::directory_iterator(library_))
    chmod(entry.path().c_str(), 0666);
  const mode_t umaskBefore = umask(022);
  for (const char* operation : {"rebuild", "alter", "createover"}) {
    TRun run;
    Replace(library_, operation, 0, "", run);
    EXPECT_EQ(run.Exit, 0) << operation;
  }
  umask(umaskBefore);
  const TRun lent = RunHelper(std::string("as ") + kNobody + " lend " + library_ + " 7 1");
  EXPECT_EQ(lent.Exit, 0);
  EXPECT_FALSE(lent.Lines.empty() || lent.Lines.back() != "ack 7");

  // This user's file of 0644, and a file nobody may write (0444), which opens read-only for its
  // mode as well as for its owner.
  const struct {
    const char* file;
    mode_t mode;
  } refusals[] = {{"Linhas.idx", 0644}, {"Linhas.dat", 0444}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.file);
    chmod((library_ + r.file).c_str(), r.mode);
    const TRun refused = RunHelper(std::string("as ") + kNobody + " lend " + library_ + " 8 1");
    chmod((library_ + r.file).c_str(), 0666);
    EXPECT_EQ(refused.Exit, 1);
    ASSERT_GE(refused.Lines.size(), 2u);
    EXPECT_EQ(refused.Lines[refused.Lines.size() - 2], "error 11013");
    EXPECT_NE(refused.Lines.back().find(std::string("'") + r.file + "'"), std::string::npos)
        << refused.Lines.back();
  }
}

}  // namespace
}  // namespace qdb

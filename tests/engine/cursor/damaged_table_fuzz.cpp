// Damaged table files through the cursor: the damaged-table fuzzer's seeds and a fixed number of
// their mutations (fixed seed, bounded in time), and the damages it found, each a table that
// once made the engine read outside a buffer (seen under the sanitizers) and must now give the
// engine's error or a result; and that a fuzzing or test program that dies leaves no scratch
// folder behind. Its own program, since it bounds every allocation the process makes
// (allocation_limit.h). QDB_FUZZ_ROUNDS asks for more rounds; the libFuzzer target, built
// with -DQDB_FUZZ=ON under clang (make fuzz), runs without bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "tests/engine/cursor/damaged_table_fuzz_core.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/fuzz_corpus.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using repair_fuzz::DefinitionByte;
using repair_fuzz::EncodeEdits;
using repair_fuzz::FuzzDamagedTable;
using repair_fuzz::TChange;
using repair_fuzz::TEdit;
using repair_fuzz::TDamagedFile;
using table_fuzz::Le16;

constexpr uint32_t kSeed = 20261214;
constexpr int kDefaultRounds = 400;

TEST(DamagedTableFuzz, SeedsAndRandomDamagesGiveTheEnginesErrorOrAResult) {
  int done = 0;
  EXPECT_EQ(table_fuzz::Replay(FuzzDamagedTable, repair_fuzz::DamagedTableSeeds(), kSeed, kDefaultRounds, 8, done), "");
  EXPECT_GT(done, 0);
  EXPECT_EQ(test_support::gRefusedAllocations, 0u);
}

// The damages the fuzzer found, each a table it once read past a buffer with or sized an
// allocation by (a count of records or BLOB blocks far past the end of its file, which a
// verification leaves as it is).
TEST(DamagedTableFuzz, FoundDamagesGiveTheEnginesErrorOrAResult) {
  const uint32_t params = repair_fuzz::TextParamsPageOffset();
  // NextEndingRecord of the data header, NextEndingBlock of the BLOB header; INT32_MAX.
  constexpr uint32_t kEndingCount = 29;
  const std::vector<uint8_t> kPastAnyFile = {0xFF, 0xFF, 0xFF, 0x7F};
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      // No stop words, and both character sets of length 0: the repair reads empty sets.
      {"empty character sets of the full-text parameters",
       EncodeEdits(0, {{TDamagedFile::Index, TChange::Overwrite, params + 13,
                        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}})},
      // The verification walks the records with a BLOB field far past the record.
      {"a BLOB field's offset past the record",
       EncodeEdits(0, {{TDamagedFile::Data, TChange::Overwrite, DefinitionByte(3, 172), Le16(937)}})},
      // The title grows by 16 bytes: the repair lengthens the records to match.
      {"a string field's length that lengthens the record",
       EncodeEdits(0, {{TDamagedFile::Data, TChange::Overwrite, DefinitionByte(2, 166), Le16(56)}})},
      {"a record count past the end of the data file",
       EncodeEdits(0, {{TDamagedFile::Data, TChange::Overwrite, kEndingCount, kPastAnyFile}})},
      {"a BLOB block count past the end of the BLOB file",
       EncodeEdits(0, {{TDamagedFile::Blob, TChange::Overwrite, kEndingCount, kPastAnyFile}})},
      // The repair keeps the type: the first field, an integer, is read as a 34-byte BCD.
      {"a type byte that widens a field",
       EncodeEdits(0, {{TDamagedFile::Data, TChange::Overwrite, DefinitionByte(1, 164),
                        {kTypeBcd}}})},
  };
  for (const auto& c : cases) EXPECT_EQ(FuzzDamagedTable(c.Bytes), "") << c.What;
  EXPECT_EQ(test_support::gRefusedAllocations, 0u);
}

// An input that crashes a fuzzer run by hand goes beside the program, not into the working
// folder (the top of the source tree, as often as not); a place named on the command line stays.
TEST(FuzzerStart, CrashInputsGoBesideTheProgramUnlessTheCommandLineNamesAPlace) {
  std::string program = "damaged_table_fuzzer";
  std::string corpus = "corpus";
  std::vector<char*> given = {program.data(), corpus.data(), nullptr};
  int count = 2;
  char** arguments = given.data();
  fuzz_support::KeepArtifactsBesideTheProgram(&count, &arguments);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(arguments[0], "damaged_table_fuzzer");
  EXPECT_STREQ(arguments[1], "corpus");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(std::string(arguments[2]), "-artifact_prefix=" + self + "-");
  EXPECT_EQ(arguments[3], nullptr);

  std::string named = "-artifact_prefix=/tmp/achados-";
  std::vector<char*> own = {program.data(), named.data(), corpus.data(), nullptr};
  count = 3;
  arguments = own.data();
  fuzz_support::KeepArtifactsBesideTheProgram(&count, &arguments);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(arguments, own.data());
}

// A test program that dies without running its destructors (a crash, a sanitizer's report, a
// kill by a time-out; here the kill no program can catch) leaves no scratch folder in /tmp.
TEST(ScratchFolder, AProgramKilledOutrightLeavesNoneBehind) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const auto* folder = new TScratchFolder;
    WriteFileBytes(folder->Path() + "Acervo.dat", {1, 2, 3});
    (void)!::write(report[1], folder->Path().data(), folder->Path().size());
    ::raise(SIGKILL);
  }
  ::close(report[1]);
  std::string path;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    path.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(path.rfind("/tmp/", 0), 0u) << path;
  EXPECT_TRUE(test_support::Eventually([&] { return !std::filesystem::exists(path); })) << path;
  std::filesystem::remove_all(path);
}

}  // namespace
}  // namespace qdb

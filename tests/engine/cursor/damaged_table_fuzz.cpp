// Damaged table files through the cursor: the damaged-table fuzzer's seeds and a fixed number of
// their mutations (fixed seed, bounded in time), and the damages it found, each a table that
// once made the engine read outside a buffer (seen under the sanitizers) and must now give the
// engine's error or a result. Its own program, since it bounds every allocation the process
// makes (allocation_limit.h). QDB_FUZZ_ROUNDS asks for more rounds; the libFuzzer target, built
// with -DQDB_FUZZ=ON under clang (make fuzz), runs without bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "tests/engine/cursor/damaged_table_fuzz_core.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/fuzz_corpus.h"

namespace qdb {
namespace {

using repair_fuzz::DefinitionByte;
using repair_fuzz::EncodeEdits;
using repair_fuzz::FuzzDamagedTable;
using repair_fuzz::TChange;
using repair_fuzz::TEdit;
using repair_fuzz::TDamagedFile;

constexpr uint32_t kSeed = 20261214;
constexpr int kDefaultRounds = 400;
constexpr auto kTimeBudget = std::chrono::seconds(60);

int Rounds() {
  const char* text = std::getenv("QDB_FUZZ_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : kDefaultRounds;
}

std::vector<uint8_t> Le16(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// One to four random edits, most of them in the headers and definitions, where one changed byte
// reaches furthest.
std::vector<uint8_t> RandomEdits(std::mt19937& random) {
  auto pick = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  std::vector<TEdit> edits;
  for (uint32_t n = pick(4) + 1; n > 0; --n) {
    TEdit edit;
    edit.File = static_cast<TDamagedFile>(pick(3));
    const uint32_t kind = pick(10);
    edit.Change = kind < 7 ? TChange::Overwrite : kind < 9 ? TChange::Cut : TChange::Append;
    edit.Where = kind < 4 ? pick(4096) : pick(1u << 16);
    if (kind % 2 == 0 && edit.Change == TChange::Overwrite) {
      static constexpr uint32_t kValues[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF,
                                             937, 88, 7};
      const uint32_t value = kValues[pick(9)];
      const uint32_t width = pick(2) == 0 ? 2 : 4;
      for (uint32_t i = 0; i < width; ++i) edit.Bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    } else {
      for (uint32_t b = pick(12) + 1; b > 0; --b) edit.Bytes.push_back(static_cast<uint8_t>(random()));
    }
    edits.push_back(std::move(edit));
  }
  return EncodeEdits(static_cast<uint8_t>(pick(8)), edits);
}

TEST(DamagedTableFuzz, SeedsAndRandomDamagesGiveTheEnginesErrorOrAResult) {
  for (const auto& seed : repair_fuzz::DamagedTableSeeds()) EXPECT_EQ(FuzzDamagedTable(seed), "");
  std::mt19937 random(kSeed);
  const auto start = std::chrono::steady_clock::now();
  const int rounds = Rounds();
  int done = 0;
  for (; done < rounds && std::chrono::steady_clock::now() - start < kTimeBudget; ++done) {
    const std::vector<uint8_t> bytes = RandomEdits(random);
    const std::string fault = FuzzDamagedTable(bytes);
    ASSERT_EQ(fault, "") << "round " << done;
  }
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

}  // namespace
}  // namespace qdb

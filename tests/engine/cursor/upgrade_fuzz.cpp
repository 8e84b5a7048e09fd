// The upgrade of damaged older tables: the upgrade fuzzer's seeds and a fixed number of their
// mutations (fixed seed, bounded in time), and the damages it found, each a table whose upgrade
// once read outside a record, overflowed a count or let a conversion error other than the
// engine's out, and must now give the engine's error or a sound table. Its own program, since it
// bounds every allocation the process makes (allocation_limit.h). QDB_FUZZ_ROUNDS asks for more
// rounds; the libFuzzer target, built with -DQDB_FUZZ=ON under clang (make fuzz), runs without
// bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/cursor/upgrade_fuzz_core.h"
#include "tests/support/allocation_limit.h"

namespace qdb {
namespace {

using upgrade_fuzz::EncodeEdits;
using upgrade_fuzz::FuzzUpgrade;
using upgrade_fuzz::OlderDefinitionByte;
using upgrade_fuzz::PickTable;
using upgrade_fuzz::TChange;
using upgrade_fuzz::TDamagedFile;

constexpr uint32_t kSeed = 20261215;
constexpr int kDefaultRounds = 300;

TEST(UpgradeFuzz, SeedsAndRandomDamagesGiveTheEnginesErrorOrASoundTable) {
  int done = 0;
  EXPECT_EQ(table_fuzz::Replay(FuzzUpgrade, upgrade_fuzz::UpgradeSeeds(), kSeed, kDefaultRounds, 16, done), "");
  EXPECT_GT(done, 0);
  EXPECT_EQ(test_support::gRefusedAllocations, 0u);
}

// The damages the fuzzer found, on the table of version 3 unless named.
TEST(UpgradeFuzz, FoundDamagesGiveTheEnginesErrorOrASoundTable) {
  const uint8_t plain = PickTable(3, false);
  // The fourth field, Valor, is a BCD value of 9 bytes at offset 40 of a 66-byte record.
  const uint32_t valorOffset = OlderDefinitionByte(3, 4, 90);
  const std::vector<uint8_t> int32Min = {0, 0, 0, 0x80};
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"a BCD field's slot at the record's end",
       EncodeEdits(plain, {{TDamagedFile::Data, TChange::Overwrite, valorOffset, {66, 0}}})},
      {"a BCD field's slot far past the record",
       EncodeEdits(plain, {{TDamagedFile::Data, TChange::Overwrite, valorOffset, {240, 0}}})},
      // Version 4: a 9-byte memo slot in a 70-byte record, its signature read 5 bytes in.
      {"a memo field's slot across the record's end, version 4",
       EncodeEdits(
           PickTable(4, false),
           {{TDamagedFile::Data, TChange::Overwrite, OlderDefinitionByte(4, 5, 90), {64, 0}}})},
      {"BCD decimals past what a BCD holds",
       EncodeEdits(
           plain,
           {{TDamagedFile::Data, TChange::Overwrite, OlderDefinitionByte(3, 4, 89), {200}}})},
      {"the least record count",
       EncodeEdits(plain, {{TDamagedFile::Data, TChange::Overwrite, 13, int32Min}})},
      {"the greatest BLOB block size",
       EncodeEdits(plain, {{TDamagedFile::Data, TChange::Overwrite, 4, {0xFF, 0xFF, 0xFF, 0x7F}}})},
      {"the least BLOB block count",
       EncodeEdits(plain, {{TDamagedFile::Blob, TChange::Overwrite, 13, int32Min}})},
      // Record 1's memo link, a byte offset into the BLOB file in version 3.
      {"the least BLOB link", EncodeEdits(plain, {{TDamagedFile::Data, TChange::Overwrite,
                                                   127 + 6 * 768 + 50, int32Min}})},
  };
  for (const auto& c : cases) EXPECT_EQ(FuzzUpgrade(c.Bytes), "") << c.What;
  EXPECT_EQ(test_support::gRefusedAllocations, 0u);
}

}  // namespace
}  // namespace qdb

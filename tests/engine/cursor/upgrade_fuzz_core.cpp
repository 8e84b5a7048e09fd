#include "tests/engine/cursor/upgrade_fuzz_core.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_definitions.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/engine/storage/storage_test_support.h"
#include "tests/support/older_table_writer.h"

namespace qdb::upgrade_fuzz {

namespace {

constexpr const char* kTable = "Velho";
constexpr uint8_t kVersions = 6;
constexpr uint8_t kScrambledBit = 8;

// The files of one table as the generator writes them, made once per process.
const table_fuzz::TTableFiles& Pristine(uint8_t version, bool scrambled) {
  static std::array<std::optional<table_fuzz::TTableFiles>, 2 * kVersions> tables;
  std::optional<table_fuzz::TTableFiles>& files = tables[version * 2u + (scrambled ? 1 : 0)];
  if (!files) {
    const TScratchFolder folder;
    upgrade_testing::WriteOldTable(folder.Path(), kTable,
                                   upgrade_testing::Books(version, scrambled));
    files = table_fuzz::ReadTableFiles(folder.Path(), kTable);
  }
  return *files;
}

// The upgraded table's fields pass the checks of a new table's: types and sizes the engine and
// its SQL hold.
void CheckFields(TDataCursor& cursor) {
  cursor.OpenCursor();
  std::vector<TFieldDefinition> fields;
  for (uint16_t field = 1; field <= cursor.FieldCount(); ++field)
    fields.push_back(cursor.GetFieldDefinition(field));
  cursor.CloseCursor(false);
  ValidateFieldDefinitions({.TableName = kTable}, {}, fields);
}

}  // namespace

uint8_t PickTable(uint8_t version, bool scrambled) {
  return static_cast<uint8_t>(version | (scrambled ? kScrambledBit : 0));
}

uint32_t OlderDefinitionByte(uint8_t version, uint16_t field, uint32_t at) {
  const uint32_t size = version <= 2 ? 265 : 768;
  return 127 + size * (field - 1u) + at;
}

std::string FuzzUpgrade(std::span<const uint8_t> bytes) {
  static const bool prepared = (storage_testing::PrepareEngine(), true);
  (void)prepared;
  static const TScratchFolder work;
  const uint8_t pick = bytes.empty() ? 0 : bytes[0];
  const uint8_t version = static_cast<uint8_t>((pick & 7) % kVersions);
  const bool scrambled = (pick & kScrambledBit) != 0;
  // The last run's upgraded files and the copies it set aside go first.
  for (const auto& entry : std::filesystem::directory_iterator(work.Path()))
    std::filesystem::remove_all(entry.path());
  table_fuzz::WriteEditedTable(Pristine(version, scrambled), bytes, work.Path(), kTable);

  TDataSession session(&GetDataEngine());
  storage_testing::PrepareSession(session);
  session.AddPassword(upgrade_testing::TOldTable{}.Password);
  TDataDirectory* directory = session.OpenDataDirectory("Velhos", work.Path(), false, false);
  // A table the upgrade leaves alone (one it takes for a newer version) says so in the log only.
  bool upgraded = false;
  const table_fuzz::TStep upgrade[] = {
      {"upgrading",
       [&](TDataCursor& cursor) {
         cursor.SetLogCallback(&upgraded, [](void* data, const std::string& line) {
           if (line.rfind("Upgrade of table ", 0) == 0 &&
               line.find(" completed at ") != std::string::npos)
             *static_cast<bool*>(data) = true;
           return true;
         });
         cursor.UpgradeTable(false, false);
       }},
  };
  if (std::string fault = table_fuzz::RunSteps(*directory, kTable, upgrade); !fault.empty())
    return fault;
  // A table not upgraded is not read. One upgraded has fields of the engine's own types and
  // sizes, as a new table would take them, and is as sound as a repair leaves a table.
  if (!upgraded) return {};
  const table_fuzz::TStep steps[] = {
      {.Name = "checking the upgraded fields", .Run = CheckFields, .MustSucceed = true},
      {.Name = "reading the upgraded table",
       .Run = [](TDataCursor& cursor) { table_fuzz::ReadThrough(cursor); },
       .MustSucceed = true},
      {.Name = "verifying the upgraded table", .Run = table_fuzz::VerifyClean, .MustSucceed = true},
      {.Name = "changing and deleting each record of the upgraded table",
       .Run = table_fuzz::ChangeAndDeleteEach,
       .MustSucceed = true},
      {.Name = "verifying the emptied table", .Run = table_fuzz::VerifyClean, .MustSucceed = true},
  };
  return table_fuzz::RunSteps(*directory, kTable, steps);
}

std::vector<std::vector<uint8_t>> UpgradeSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (uint8_t version = 0; version < kVersions; ++version)
    for (bool scrambled : {false, true})
      seeds.push_back(EncodeEdits(PickTable(version, scrambled), {}));
  const uint8_t plain = PickTable(3, false);
  // The data header's record count, a field definition's name, the index header's count, the
  // BLOB header's block count, and a data file cut inside its records.
  seeds.push_back(EncodeEdits(plain, {{TDamagedFile::Data, TChange::Overwrite, 13, {5, 0, 0, 0}}}));
  seeds.push_back(EncodeEdits(plain, {{TDamagedFile::Data,
                                       TChange::Overwrite,
                                       OlderDefinitionByte(3, 2, 2),
                                       {4, 'N', 'o', 'm', 'e'}}}));
  seeds.push_back(EncodeEdits(plain, {{TDamagedFile::Index, TChange::Overwrite, 13, {2}}}));
  seeds.push_back(EncodeEdits(plain, {{TDamagedFile::Blob, TChange::Overwrite, 13, {0, 2, 0, 0}}}));
  seeds.push_back(EncodeEdits(plain, {{TDamagedFile::Data, TChange::Cut, 4800, {}}}));
  return seeds;
}

}  // namespace qdb::upgrade_fuzz

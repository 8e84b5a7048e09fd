// The upgrade of tables of format versions 0 to 5, written by the tests' own generator from the
// older layouts, plain and scrambled: the converted records, BLOBs and definitions, the log, a
// clean verification afterwards, and the old files kept aside, or left in place when the upgrade
// fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/base/bcd_money.h"
#include "engine/base/data_locales.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_settings.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/support/older_table_writer.h"

namespace qdb {
namespace {

using upgrade_testing::Int32Bytes;
using upgrade_testing::Int64Bytes;
using upgrade_testing::TextBytes;
using upgrade_testing::TOldField;
using upgrade_testing::TOldRecord;
using upgrade_testing::TOldTable;

constexpr uint16_t kNumero = 1;
constexpr uint16_t kNome = 2;
constexpr uint16_t kEntrada = 3;
constexpr uint16_t kValor = 4;
constexpr uint16_t kObs = 5;
constexpr uint16_t kHash = 6;

const std::string kLongText(100, 'y');

struct TRun {
  std::vector<std::string> Lines;
  bool CallbacksLeft = false;
};

bool CollectLine(void* data, const std::string& line) {
  static_cast<TRun*>(data)->Lines.push_back(line);
  return true;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TableUpgradeTest : public btree_testing::BTreeTest {
 protected:
  // Four slots: three live records (the first with a 100-byte memo in blocks 1 to 3, the second
  // with a memo from block 4) and a deleted one on the free chain.
  TOldTable Books(uint8_t version, bool scrambled) {
    TOldTable t;
    t.Version = version;
    t.Scrambled = scrambled;
    t.LastRecordID = 4;
    t.NextFreeRecord = 2;
    t.Fields = {{.Name = "Numero", .Type = kTypeInteger, .SubType = kSubTypeAutoInc},
                {.Name = "Nome", .Type = kTypeString, .Length = 20},
                {.Name = "Entrada", .Type = kTypeDate,
                 .Default = version <= 4 ? "DATE" : "CURRENT_DATE"},
                {.Name = "Valor", .Type = kTypeBcd, .Decimals = 2},
                {.Name = "Obs", .Type = kTypeBlob, .SubType = kSubTypeMemo},
                {.Name = "recordhash", .Type = kTypeString, .Length = 10}};
    auto valor = [&](int64_t cents) {
      if (version <= 4) return Int64Bytes(cents * 10 + 2);
      TBcd bcd{};
      CurrencyToBCD(2, bcd, Currency::FromImage(cents * 100));
      return std::string(reinterpret_cast<const char*>(&bcd), sizeof(bcd));
    };
    t.Records = {
        {.ID = 1, .Values = {Int32Bytes(1), TextBytes("Ana"), Int32Bytes(737000), valor(1234),
                             kLongText, TextBytes("h1")}},
        {.Deleted = true, .NextFree = 0, .ID = 2,
         .Values = {Int32Bytes(2), TextBytes("Apagado"), {}, {}, {}, {}}},
        {.ID = 3, .Values = {Int32Bytes(3), TextBytes("Bia"), {}, valor(50), std::string("curta"),
                             {}}},
        {.ID = 4, .Values = {Int32Bytes(4), TextBytes("Caio"), {}, {}, {}, {}}},
    };
    t.Secondary = {{.Name = "PorNome", .Fields = {kNome}}};
    if (version == 5) {
      t.TextFields = {kNome, kObs};
      for (int i = 0; i < 600; ++i) t.StopWords.push_back("palavra" + std::to_string(1000 + i));
      // Out of order and with a gap, as pages come from a free chain.
      t.ParamPages = {2, 4, 3};
    }
    return t;
  }

  TRun Upgrade(const std::string& table = "Velho") {
    TRun run;
    TDataCursor& cursor = NewCursor(table);
    cursor.SetExclusive(true);
    cursor.SetLogCallback(&run, CollectLine);
    cursor.UpgradeTable(false, false);
    run.CallbacksLeft = cursor.HasCallbacks();
    directory_->FreeDataCursor(&cursor);
    return run;
  }
  TDataCursor& Open(const std::string& table = "Velho") {
    TDataCursor& cursor = NewCursor(table);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    cursor.SetIndexPos(kPhysicalOrderPos);
    return cursor;
  }
  std::vector<uint8_t> Stored(TDataCursor& cursor, int32_t number) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    std::copy_n(cursor.GetRecord(number, kDirectionNone, true)->Buffer(),
                cursor.PhysicalRecordSize(), record.data());
    return record;
  }
  std::string Memo(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field) {
    const int32_t size = cursor.OpenBlob(field, record.data(), bmRead);
    std::string text(static_cast<size_t>(size), '\0');
    cursor.GetBlob(field, record.data(), 0, text.data(), size);
    cursor.FreeBlob(field, record.data());
    return text;
  }
  // A verification of the table: its result, and its lines besides the start and end.
  std::pair<bool, std::vector<std::string>> Verify(const std::string& table = "Velho") {
    TRun run;
    TDataCursor& cursor = NewCursor(table);
    cursor.SetExclusive(true);
    cursor.SetLogCallback(&run, CollectLine);
    const bool result = cursor.RepairTable({.VerifyOnly = true});
    directory_->FreeDataCursor(&cursor);
    if (run.Lines.size() < 2) return {result, run.Lines};
    return {result, {run.Lines.begin() + 1, run.Lines.end() - 1}};
  }
  std::set<std::string> FolderFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }
  static std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
    std::vector<std::string> cut;
    for (std::string line : lines) {
      const size_t at = line.find(" at ");
      if (line.rfind("Upgrade of table ", 0) == 0 || line.rfind("Repair of table ", 0) == 0)
        line = line.substr(0, at + 3);
      cut.push_back(line);
    }
    return cut;
  }
};

struct TVersionCase {
  uint8_t Version;
  bool Scrambled;
};

class TableUpgradeVersions : public TableUpgradeTest,
                             public ::testing::WithParamInterface<TVersionCase> {};

TEST_P(TableUpgradeVersions, UpgradesAndVerifiesClean) {
  const TVersionCase c = GetParam();
  const TOldTable old = Books(c.Version, c.Scrambled);
  upgrade_testing::WriteOldTable(folder_.Path(), "Velho", old);
  if (c.Scrambled) session_->AddPassword(old.Password);
  // Read without opening the table, which its format forbids: the caller decides on it.
  const char* const olderTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00"};
  EXPECT_EQ(NewCursor("Velho").VersionNum(), olderTexts[c.Version]);

  const TRun run = Upgrade();
  const std::vector<std::string> expected = {
      "Upgrade of table Velho to version 4.00 started at",
      "Field name 'recordhash' is a reserved field name and has been changed to '_recordhash'",
      "Field definitions of Velho upgraded to latest table version 4.00",
      "4 records of Velho upgraded to latest table version 4.00",
      "Index definitions of Velho upgraded to latest table version 4.00",
      "BLOB header of Velho upgraded to latest table version 4.00",
      "4 BLOB blocks of Velho upgraded to latest table version 4.00",
      "Repair of table Velho started at",
      "Indexes do not match record data and are invalid, starting to fix indexes",
      "Invalid indexes fixed",
      "Invalid total record count of 0, error fixed",
      "Repair of table Velho completed at",
      "Upgrade of table Velho to version 4.00 completed at"};
  EXPECT_EQ(WithoutTimes(run.Lines), expected);
  EXPECT_FALSE(run.CallbacksLeft);

  const auto [sound, findings] = Verify();
  EXPECT_TRUE(sound);
  EXPECT_EQ(findings, std::vector<std::string>{});

  TDataCursor& cursor = Open();
  EXPECT_EQ(cursor.VersionNum(), "4.00");
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
  EXPECT_EQ(cursor.Encrypted(), c.Scrambled);
  EXPECT_EQ(cursor.Description(), "Acervo antigo");
  EXPECT_EQ(cursor.GetFieldDefinition(kHash).FieldName, "_recordhash");
  EXPECT_EQ(cursor.GetFieldDefinition(kEntrada).Default, "CURRENT_DATE");
  EXPECT_EQ(cursor.LastAutoIncID(), 4);
  EXPECT_EQ(cursor.LastRecordID(), 4);
  std::vector<uint8_t> first = Stored(cursor, 1);
  int32_t numero = 0;
  EXPECT_FALSE(cursor.GetField(kNumero, first.data(), &numero));
  EXPECT_EQ(numero, 1);
  char nome[21] = {};
  cursor.GetField(kNome, first.data(), nome);
  EXPECT_STREQ(nome, "Ana");
  int32_t entrada = 0;
  cursor.GetField(kEntrada, first.data(), &entrada);
  EXPECT_EQ(entrada, 737000);
  TBcd bcd{};
  EXPECT_FALSE(cursor.GetField(kValor, first.data(), &bcd));
  EXPECT_EQ(BCDToCurrency(bcd), Currency::FromImage(123400));
  EXPECT_EQ(Memo(cursor, first, kObs), kLongText);
  std::vector<uint8_t> third = Stored(cursor, 3);
  int32_t block = 0;
  cursor.GetField(kObs, third.data(), &block);
  EXPECT_EQ(block, 4);
  EXPECT_EQ(Memo(cursor, third, kObs), "curta");
  EXPECT_EQ(cursor.GetRecord(2, kDirectionNone, false)->Status(), kRecordDeleted);
  ExpectIndexesHoldLiveRecords(cursor);
  if (c.Version == 5) {
    cursor.GetTextIndexParams();
    EXPECT_EQ(cursor.TextStopWords(), old.StopWords);
  }
  // The next append takes the deleted slot.
  std::vector<uint8_t> record(cursor.RecordSize(), 0);
  cursor.AppendRecord(record.data(), {.SetRecordHash = true});
  EXPECT_EQ(GetRecordNo(record.data()), 2);
  directory_->FreeDataCursor(&cursor);

  EXPECT_EQ(FolderFiles(),
            (std::set<std::string>{"Velho.dat", "Velho.idx", "Velho.blb", "Velho.dup", "Velho.iup",
                                   "Velho.bup", "qdb.lck"}));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, TableUpgradeVersions,
    ::testing::Values(TVersionCase{0, false}, TVersionCase{0, true}, TVersionCase{2, false},
                      TVersionCase{2, true}, TVersionCase{3, false}, TVersionCase{3, true},
                      TVersionCase{4, false}, TVersionCase{4, true}, TVersionCase{5, false},
                      TVersionCase{5, true}),
    [](const auto& info) {
      return "Version" + std::to_string(info.param.Version) +
             (info.param.Scrambled ? "Scrambled" : "Plain");
    });

TEST_F(TableUpgradeTest, CurrentAndNewerTablesAreLeftAlone) {
  CreateTable("Novo");
  const std::vector<uint8_t> before = FileBytes(folder_.Path() + "Novo.dat");
  EXPECT_EQ(Upgrade("Novo").Lines,
            std::vector<std::string>{
                "Novo is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_EQ(FileBytes(folder_.Path() + "Novo.dat"), before);

  std::vector<uint8_t> newer = before;
  newer[8] = 9;
  upgrade_testing::WriteFile(folder_.Path() + "Novo.dat", newer);
  EXPECT_EQ(Upgrade("Novo").Lines,
            std::vector<std::string>{"Novo is already at a higher table version then the "
                                     "current engine version, upgrade aborted"});
  EXPECT_EQ(FileBytes(folder_.Path() + "Novo.dat"), newer);
}

TEST_F(TableUpgradeTest, DateDefaultsOfTheTableLocaleBecomeCanonical) {
  TLocaleSettings brazil;
  TDataLocales::GetDefaultLocaleSettings(1046, brazil);
  const TDateTime christmas = EncodeDate(2020, 12, 25);
  TOldTable t;
  t.Version = 2;
  t.Fields = {{.Name = "Hoje", .Type = kTypeDate, .Default = "date"},
              {.Name = "Natal", .Type = kTypeDate, .Default = DateToStr(christmas, brazil)},
              {.Name = "Preco", .Type = kTypeFloat, .Default = "1,5"}};
  upgrade_testing::WriteOldTable(folder_.Path(), "Datas", t);
  // The locale stands in the header: language 0x0416.
  std::vector<uint8_t> data = FileBytes(folder_.Path() + "Datas.dat");
  data[103] = 0x16;
  data[104] = 0x04;
  upgrade_testing::WriteFile(folder_.Path() + "Datas.dat", data);
  Upgrade("Datas");
  TDataCursor& cursor = Open("Datas");
  EXPECT_EQ(cursor.GetFieldDefinition(1).Default, "CURRENT_DATE");
  EXPECT_EQ(cursor.GetFieldDefinition(2).Default, "2020-12-25");
  EXPECT_EQ(cursor.GetFieldDefinition(3).Default, "1.5");
  directory_->FreeDataCursor(&cursor);
}

TEST_F(TableUpgradeTest, BlobsOfOldestVersionsAreNumberedByRecordAndField) {
  TOldTable t;
  t.Version = 3;
  t.Fields = {{.Name = "Codigo", .Type = kTypeInteger},
              {.Name = "Capa", .Type = kTypeBlob},
              {.Name = "Texto", .Type = kTypeBlob, .SubType = kSubTypeMemo}};
  for (int i = 1; i <= 5; ++i)
    t.Records.push_back({.ID = i,
                         .Values = {Int32Bytes(i), std::string("capa ") + std::to_string(i),
                                    std::string("texto ") + std::to_string(i)}});
  t.LastRecordID = 5;
  upgrade_testing::WriteOldTable(folder_.Path(), "Fotos", t);
  Upgrade("Fotos");
  TDataCursor& cursor = Open("Fotos");
  std::vector<uint8_t> fifth = Stored(cursor, 5);
  EXPECT_EQ(GetBlobSignatureValue(*cursor.GetPhysicalFieldDefinition(2), fifth.data()), 9);
  EXPECT_EQ(GetBlobSignatureValue(*cursor.GetPhysicalFieldDefinition(3), fifth.data()), 10);
  EXPECT_EQ(cursor.LastBlobSignature(), 2 * 5);
  EXPECT_EQ(Memo(cursor, fifth, 3), "texto 5");
  directory_->FreeDataCursor(&cursor);
  EXPECT_TRUE(Verify("Fotos").first);
}

// A file shorter than its header says fails the upgrade with the read error before the swap,
// whether the file was cut or the header's count or record length was damaged: nothing is made
// for records or blocks the files do not hold.
TEST_F(TableUpgradeTest, FailureBeforeTheSwapLeavesTheOldFilesAndNoWorkFiles) {
  const auto patch = [](size_t offset, std::vector<uint8_t> bytes) {
    return [offset, bytes](std::vector<uint8_t>& file) {
      std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    };
  };
  const struct {
    const char* What;
    const char* Extension;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } cases[] = {
      {"a BLOB file that ends inside its last block", ".blb",
       [](std::vector<uint8_t>& file) { file.resize(file.size() - 10); }},
      {"a record count past the end of the data file", ".dat", patch(13, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"a record length of 0", ".dat", patch(21, {0, 0})},
      {"a BLOB block count past the end of the BLOB file", ".blb",
       patch(13, {0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    upgrade_testing::WriteOldTable(folder_.Path(), "Velho", Books(4, false));
    const std::string damaged = folder_.Path() + "Velho" + c.Extension;
    std::vector<uint8_t> bytes = FileBytes(damaged);
    c.Damage(bytes);
    upgrade_testing::WriteFile(damaged, bytes);
    const std::set<std::string> files = FolderFiles();
    const std::vector<uint8_t> data = FileBytes(folder_.Path() + "Velho.dat");
    try {
      Upgrade();
      ADD_FAILURE() << "a damaged table upgraded";
    } catch (const EQDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), QDB_READERR);
    }
    EXPECT_EQ(FolderFiles(), files);
    EXPECT_EQ(FileBytes(folder_.Path() + "Velho.dat"), data);
  }
}

TEST_F(TableUpgradeTest, FailureAfterTheDataFileWasSetAsidePutsItBack) {
  upgrade_testing::WriteOldTable(folder_.Path(), "Velho", Books(4, false));
  // The index file cannot be set aside: a folder stands on its upgrade name.
  std::filesystem::create_directories(folder_.Path() + "Velho.iup/dentro");
  const std::vector<uint8_t> data = FileBytes(folder_.Path() + "Velho.dat");
  const std::vector<uint8_t> index = FileBytes(folder_.Path() + "Velho.idx");
  EXPECT_THROW(Upgrade(), std::exception);
  EXPECT_EQ(FolderFiles(), (std::set<std::string>{"Velho.dat", "Velho.idx", "Velho.blb",
                                                   "Velho.iup", "qdb.lck"}));
  EXPECT_EQ(FileBytes(folder_.Path() + "Velho.dat"), data);
  EXPECT_EQ(FileBytes(folder_.Path() + "Velho.idx"), index);
}

TEST_F(TableUpgradeTest, EncryptedTableNeedsItsPassword) {
  upgrade_testing::WriteOldTable(folder_.Path(), "Velho", Books(3, true));
  const std::set<std::string> files = FolderFiles();
  try {
    Upgrade();
    ADD_FAILURE() << "upgraded without the password";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_NOTSUFFTABLERIGHTS);
  }
  EXPECT_EQ(FolderFiles(), files);
}

}  // namespace
}  // namespace qdb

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
#include "tests/engine/cursor/table_fuzz_support.h"
#include "tests/support/older_table_writer.h"

namespace qdb {
namespace {

using upgrade_testing::Books;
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

const std::string& kLongText = upgrade_testing::kBooksMemo;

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

// Bytes of a file overwritten with a value, little-endian, at the width of what they hold.
struct TDamage {
  const char* Extension;
  size_t Offset;
  int Width;
  int64_t Value;
};

// The record length of the table the tests' Books(3) writes, and where things lie in its files.
constexpr int64_t kBooksRecordLength = 66;
constexpr size_t kFieldsStart = 127;
constexpr size_t kFieldSize = 768;
constexpr size_t kRecordsStart = kFieldsStart + 6 * kFieldSize;
constexpr size_t kValorSlot = 40;
constexpr size_t kObsSlot = 49;

size_t DefinitionByte(uint16_t field, size_t at) {
  return kFieldsStart + (field - 1u) * kFieldSize + at;
}
size_t RecordByte(int32_t record, size_t at) {
  return kRecordsStart + static_cast<size_t>(record - 1) * kBooksRecordLength + at;
}

class TableUpgradeDamage : public TableUpgradeTest {
 protected:
  struct TOutcome {
    // 0 when the upgrade completed.
    uint16_t Code = 0;
    std::string FieldName{};
    std::string Message{};
  };

  // Books(3) written with the damages and upgraded. A failed upgrade must end in the engine's
  // error, the table named, and leave the folder and the old data file as they were; a completed
  // one must leave a table that verifies and whose records read.
  TOutcome UpgradeDamaged(const std::vector<TDamage>& damages) {
    upgrade_testing::WriteOldTable(folder_.Path(), "Velho", Books(3, false));
    EXPECT_EQ(GetUInt16LE(FileBytes(folder_.Path() + "Velho.dat").data() + 21), kBooksRecordLength);
    for (const TDamage& d : damages) {
      const std::string path = folder_.Path() + "Velho" + d.Extension;
      std::vector<uint8_t> bytes = FileBytes(path);
      for (int i = 0; i < d.Width; ++i)
        bytes.at(d.Offset + static_cast<size_t>(i)) = static_cast<uint8_t>(d.Value >> (8 * i));
      upgrade_testing::WriteFile(path, bytes);
    }
    const std::set<std::string> files = FolderFiles();
    const std::vector<uint8_t> data = FileBytes(folder_.Path() + "Velho.dat");
    TOutcome outcome;
    try {
      Upgrade();
    } catch (const EQDBEngineError& error) {
      outcome = {error.ErrorCode(), error.ErrorFieldName(), error.ErrorMessage()};
      EXPECT_EQ(error.ErrorTableName(), "Velho") << error.what();
      EXPECT_EQ(FolderFiles(), files);
      EXPECT_EQ(FileBytes(folder_.Path() + "Velho.dat"), data);
      return outcome;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "not the engine's error: " << error.what();
      return {.Code = 1};
    }
    // The repair the upgrade ends with may leave findings in BLOB chains read from damaged
    // links; a verification reports them.
    Verify();
    TDataCursor& cursor = Open();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    std::vector<uint8_t> value(1 << 16);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0)
      for (uint16_t f = 1; f <= cursor.FieldCount(); ++f)
        if (cursor.GetFieldDefinition(f).DataType != kTypeBlob)
          cursor.GetField(f, record.data(), value.data());
    directory_->FreeDataCursor(&cursor);
    return outcome;
  }
};

// Every field's slot moved so that it ends past the record: the field definitions are refused
// with the read error before a record is read; a slot moved inside the record upgrades.
TEST_F(TableUpgradeDamage, FieldSlotsThatDoNotFitInTheRecordAreRefused) {
  // The slots of Numero to recordhash in the older record: offset and width.
  const std::pair<int64_t, int64_t> slots[] = {{9, 4},  {13, 22}, {35, 5},
                                               {40, 9}, {49, 5},  {54, 12}};
  for (uint16_t field = 1; field <= 6; ++field) {
    const int64_t width = slots[field - 1].second;
    for (int64_t offset : {kBooksRecordLength - width + 1, kBooksRecordLength - 1,
                           kBooksRecordLength, int64_t{240}, int64_t{0xFFFF}}) {
      SCOPED_TRACE("field " + std::to_string(field) + " at " + std::to_string(offset));
      EXPECT_EQ(UpgradeDamaged({{".dat", DefinitionByte(field, 90), 2, offset}}).Code, QDB_READERR);
    }
    SCOPED_TRACE("field " + std::to_string(field) + " at the record's last slot");
    const TOutcome inside =
        UpgradeDamaged({{".dat", DefinitionByte(field, 90), 2, kBooksRecordLength - width}});
    EXPECT_NE(inside.Code, QDB_READERR);
  }
}

// A BCD value or its decimals that cannot be converted end the upgrade with the engine's error,
// which names the table, the field and the record.
TEST_F(TableUpgradeDamage, ABcdValueThatCannotBeConvertedNamesTheRecordAndTheField) {
  const struct {
    const char* What;
    TDamage Damage;
    int32_t Record;
  } cases[] = {
      // Last digit 0: no decimals, and the digits before it are past the money range.
      {"a value past the money range",
       {".dat", RecordByte(3, kValorSlot + 1), 8, 9'000'000'000'000'000'000},
       3},
      {"decimals past what a BCD holds", {".dat", DefinitionByte(4, 89), 1, 200}, 1},
      {"decimals that leave no room for the value's digits",
       {".dat", DefinitionByte(4, 89), 1, 31}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TOutcome outcome = UpgradeDamaged({c.Damage});
    EXPECT_EQ(outcome.Code, QDB_FILECORRUPT);
    EXPECT_EQ(outcome.FieldName, "Valor");
    const std::string named = "record " + std::to_string(c.Record) + ", field Valor: ";
    EXPECT_EQ(outcome.Message.rfind(named, 0), 0u) << outcome.Message;
  }
}

// A BLOB block of the older table with a damaged header (a length past its data area, a link
// before the file): the repair the upgrade ends with mends record 1's memo, so the upgraded
// table verifies clean and its every record reads, changes and deletes.
TEST_F(TableUpgradeDamage, ADamagedBlobBlockHeaderIsCutByTheUpgradesRepair) {
  // Record 1's memo: blocks 1 to 3 of 64 bytes after the 512-byte header.
  const size_t second = 512 + 64;
  for (const TDamage& damage : {TDamage{".blb", second + 8, 2, 0xFFFF},
                                TDamage{".blb", second + 4, 4, -1}}) {
    SCOPED_TRACE(damage.Offset);
    EXPECT_EQ(UpgradeDamaged({damage}).Code, 0);
    const auto [sound, findings] = Verify();
    EXPECT_TRUE(sound);
    EXPECT_EQ(findings, std::vector<std::string>{});
    for (const auto& step : {table_fuzz::ReadThrough, table_fuzz::ChangeAndDeleteEach})
      EXPECT_EQ(ErrorCodeOf([&] { table_fuzz::OnCursor(*directory_, "Velho", step); }), 0);
  }
}

// A type byte that names no field type, or more BCD decimals than a BCD's 32 digits: the
// upgrade is refused before a record is copied, naming the table (checked by UpgradeDamaged) and
// the field, and the old files stay.
TEST_F(TableUpgradeDamage, FieldTypesAndScalesTheEngineCannotHoldAreRefusedByName) {
  const struct {
    const char* What;
    TDamage Damage;
    const char* Field;
  } cases[] = {
      {"type 13", {".dat", DefinitionByte(2, 84), 1, 13}, "Nome"},
      {"type 14", {".dat", DefinitionByte(2, 84), 1, 14}, "Nome"},
      {"type 16", {".dat", DefinitionByte(2, 84), 1, 16}, "Nome"},
      {"type 17", {".dat", DefinitionByte(2, 84), 1, 17}, "Nome"},
      {"type 19", {".dat", DefinitionByte(2, 84), 1, 19}, "Nome"},
      {"type 255", {".dat", DefinitionByte(2, 84), 1, 255}, "Nome"},
      {"BCD decimals 33", {".dat", DefinitionByte(4, 87), 1, 33}, "Valor"},
      {"BCD decimals 200", {".dat", DefinitionByte(4, 87), 1, 200}, "Valor"},
      {"BCD decimals 255", {".dat", DefinitionByte(4, 87), 1, 255}, "Valor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TOutcome outcome = UpgradeDamaged({c.Damage});
    EXPECT_EQ(outcome.Code, QDB_INVALIDFLDTYPE) << outcome.Message;
    EXPECT_EQ(outcome.FieldName, c.Field);
  }
}

// Every value of the headers and field definitions the upgrade reads, set to the edge values:
// the engine's error with the old files left as they were (a header that disagrees with the
// definitions, a number that is none, a field that no longer fits), or an upgraded table that
// reads. Under the sanitizers no count or link overflows and nothing is read outside a buffer.
TEST_F(TableUpgradeDamage, EdgeValuesInEveryHeaderAndDefinitionGiveTheEnginesErrorOrATable) {
  struct TPlace {
    std::string What;
    const char* Extension;
    size_t Offset;
    int Width;
  };
  std::vector<TPlace> places = {
      {"update stamp", ".dat", 0, 4},         {"BLOB block size", ".dat", 4, 4},
      {"next free record", ".dat", 9, 4},     {"next ending record", ".dat", 13, 4},
      {"last record ID", ".dat", 17, 4},      {"record length", ".dat", 21, 2},
      {"field count", ".dat", 23, 2},         {"BLOB field count", ".dat", 25, 2},
      {"description length", ".dat", 35, 1}, {"encrypted flag", ".dat", 86, 1},
      {"locale language", ".dat", 103, 2},    {"locale sort", ".dat", 105, 2},
      {"user major version", ".dat", 107, 2}, {"user minor version", ".dat", 109, 2},
      {"last BLOB signature", ".dat", 112, 4}, {"index count", ".idx", 13, 1},
      {"key size of index 1", ".idx", 14 + 120 + 31, 2},
      {"key field count of index 1", ".idx", 14 + 120 + 37, 1},
      {"first key field of index 1", ".idx", 14 + 120 + 54, 2},
      {"record-ID primary flag", ".idx", 3978, 1},
      {"next free BLOB block", ".blb", 9, 4}, {"next ending BLOB block", ".blb", 13, 4},
      {"BLOB link of record 1", ".dat", RecordByte(1, kObsSlot + 1), 4},
      {"BLOB link of record 3", ".dat", RecordByte(3, kObsSlot + 1), 4},
      {"Valor of record 1", ".dat", RecordByte(1, kValorSlot + 1), 8},
  };
  const struct {
    const char* What;
    size_t At;
    int Width;
  } definition[] = {{"number", 0, 2},          {"name length", 2, 1},
                    {"type", 84, 1},           {"subtype", 85, 1},
                    {"length", 86, 1},         {"decimals", 87, 1},
                    {"BCD decimals", 89, 1},   {"offset", 90, 2},
                    {"required", 92, 1},       {"minimum length", 94, 1},
                    {"maximum length", 145, 1}, {"default length", 196, 1}};
  for (uint16_t field = 1; field <= 6; ++field)
    for (const auto& d : definition)
      places.push_back({"field " + std::to_string(field) + " " + d.What, ".dat",
                        DefinitionByte(field, d.At), d.Width});
  const int64_t edges[] = {0, kBooksRecordLength, kBooksRecordLength - 1, 0xFFFF, INT32_MAX, -1,
                           INT32_MIN};
  for (const TPlace& place : places) {
    for (int64_t value : edges) {
      SCOPED_TRACE(place.What + " " + std::to_string(value));
      UpgradeDamaged({{place.Extension, place.Offset, place.Width, value}});
    }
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

/*
 * Checks table definitions held in memory, without creating a table. The tests start from a valid
 * definition, change a detail and compare the error code raised, with 0 standing for acceptance.
 * Validation also writes into the definitions it is given, trimming names and filling in offsets
 * and key sizes, so a fresh set is built for each check. Index slots have fixed roles: 0 is the
 * primary, 1 to 30 are secondaries and 31 is the full-text index. The last tests cover the bond
 * between key size and index page size.
 */
#include "engine/cursor/table_definitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/index_definition.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb {
namespace {

using cursor_testing::Field;
using cursor_testing::Numbered;

// Goes into the error text: a refused type must name this table as well as the field.
const TDefinitionNames kNames{.DatabaseName = "/tmp/dados", .TableName = "Livros"};

// A table that passes as it stands, so the code a case gets comes from its own change. Numbered
// gives the fields the numbers 1 to 3, which key fields refer to: 1 integer, 2 string, 3 memo.
struct TDefinitions {
  TTableSettings Settings{
      .LocaleID = 0, .Encrypted = false, .Password = {}, .IndexPageSize = 4096, .BlobBlockSize = 512};
  std::vector<TFieldDefinition> Fields =
      Numbered({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20),
                Field("Obs", kTypeBlob, kSubTypeMemo)});
  uint8_t IndexCount = 0;
  TIndexDefinitionSlots Indexes{};

  // Returns 0 when nothing is raised. The members themselves are passed, so the changes made by
  // the validation can be read from them afterwards.
  uint16_t Check() {
    return ErrorCodeOf(
        [&] { ValidateTableDefinitions(kNames, Settings, Fields, IndexCount, Indexes); });
  }
};

struct TCase {
  const char* Name;
  std::function<void(TDefinitions&)> Change;
  uint16_t Code;
};

TEST(TableDefinitionsTest, LimitsAndNamesRaiseTheirOwnCodes) {
  auto manyFields = [](int count) {
    std::vector<TFieldDefinition> fields;
    for (int i = 0; i < count; ++i) fields.push_back(Field("F" + std::to_string(i), kTypeInteger));
    return Numbered(fields);
  };
  // Fills slots 1 to count with valid secondaries on field 1. A count of 31 reaches into the
  // full-text slot, which is still inside the array, so the case fails for the number of indexes
  // and not for a bad index.
  auto secondaries = [](TDefinitions& d, int count) {
    d.IndexCount = static_cast<uint8_t>(count);
    for (int i = 1; i <= count; ++i) {
      d.Indexes[i].IndexName = "Idx" + std::to_string(i);
      d.Indexes[i].KeyFields[0] = 1;
    }
  };
  // Limits are mostly tested in pairs, the last value accepted and the next refused: 1024 and 1025
  // fields, 30 and 31 indexes, string lengths 512 and 513. Page sizes move in steps of 8, so 16392
  // is the first one past 16384.
  const std::vector<TCase> cases = {
      {"plain", [](TDefinitions&) {}, 0},
      {"password of 129", [](TDefinitions& d) { d.Settings.Encrypted = true;
         d.Settings.Password = std::string(129, 'x'); }, QDB_INVALIDPASSWORD},
      {"password of blanks", [](TDefinitions& d) { d.Settings.Encrypted = true;
         d.Settings.Password = "   "; }, QDB_INVALIDPASSWORD},
      {"password unlooked without encryption", [](TDefinitions& d) {
         // Encrypted stays false here, so even 200 characters, well past the 128 limit, raise
         // nothing.
         d.Settings.Password = std::string(200, 'x'); }, 0},
      {"unknown locale", [](TDefinitions& d) { d.Settings.LocaleID = 0x7FFF1234; },
       QDB_CANNOTLOADLDDRV},
      {"1024 fields", [&](TDefinitions& d) { d.Fields = manyFields(1024); }, 0},
      {"no fields", [&](TDefinitions& d) { d.Fields.clear(); }, QDB_FLDLIMIT},
      {"1025 fields", [&](TDefinitions& d) { d.Fields = manyFields(1025); }, QDB_FLDLIMIT},
      {"page 1016", [](TDefinitions& d) { d.Settings.IndexPageSize = 1016; }, QDB_INDEXLIMIT},
      {"page 16384", [](TDefinitions& d) { d.Settings.IndexPageSize = 16384; }, 0},
      {"page 16392", [](TDefinitions& d) { d.Settings.IndexPageSize = 16392; }, QDB_INDEXLIMIT},
      {"block 56", [](TDefinitions& d) { d.Settings.BlobBlockSize = 56; }, QDB_BLOBLIMIT},
      {"block 65536", [](TDefinitions& d) { d.Settings.BlobBlockSize = 65536; }, 0},
      {"30 indexes", [&](TDefinitions& d) { secondaries(d, 30); }, 0},
      {"31 indexes", [&](TDefinitions& d) { secondaries(d, 31); }, QDB_INDEXLIMIT},
      {"RecordID in blanks", [](TDefinitions& d) { d.Fields[0].FieldName = "  recordid "; },
       QDB_INVALIDFIELDNAME},
      {"RecordHash", [](TDefinitions& d) { d.Fields[0].FieldName = "RECORDHASH"; },
       QDB_INVALIDFIELDNAME},
      {"underscore", [](TDefinitions& d) { d.Fields[0].FieldName = "_x"; }, 0},
      {"byte 200", [](TDefinitions& d) { d.Fields[0].FieldName = "\xC8x"; }, 0},
      {"digit", [](TDefinitions& d) { d.Fields[0].FieldName = "1x"; }, QDB_INVALIDFIELDNAME},
      {"empty name", [](TDefinitions& d) { d.Fields[0].FieldName = " "; }, QDB_INVALIDFIELDNAME},
      {"names differing in case", [](TDefinitions& d) { d.Fields[1].FieldName = "CODIGO"; },
       QDB_INVALIDFIELDNAME},
      {"repeated number", [](TDefinitions& d) { d.Fields[1].FieldNum = 1; }, QDB_INVALIDFLDTYPE},
      {"type 0", [](TDefinitions& d) { d.Fields[1].DataType = 0; }, QDB_INVALIDFLDTYPE},
      {"string 512", [](TDefinitions& d) { d.Fields[1].Length = 512; }, 0},
      {"string 513", [](TDefinitions& d) { d.Fields[1].Length = 513; }, QDB_INVALIDFLDTYPE},
      {"string 0", [](TDefinitions& d) { d.Fields[1].Length = 0; }, QDB_INVALIDFLDTYPE},
      {"wide 256", [](TDefinitions& d) { d.Fields[1].SubType = kSubTypeWideChar;
         // A wide string may hold half as many characters as a plain one: 256 against 512.
         d.Fields[1].Length = 256; }, 0},
      {"wide 257", [](TDefinitions& d) { d.Fields[1].SubType = kSubTypeWideChar;
         d.Fields[1].Length = 257; }, QDB_INVALIDFLDTYPE},
      {"bad default", [](TDefinitions& d) { d.Fields[0].Default = "abc"; }, QDB_INVALIDVCHKSTRUCT},
      {"bad maximum", [](TDefinitions& d) { d.Fields[0].Maximum = "1.5"; }, QDB_INVALIDVCHKSTRUCT},
      {"memo compression 9", [](TDefinitions& d) { d.Fields[2].Compression = 9; }, 0},
      {"memo compression 10", [](TDefinitions& d) { d.Fields[2].Compression = 10; },
       QDB_INVALIDFLDTYPE},
      {"integer compression", [](TDefinitions& d) { d.Fields[0].Compression = 1; },
       QDB_INVALIDFLDTYPE},
      {"expression field", [](TDefinitions& d) { d.Fields[0].ExpressionField = true; },
       QDB_INVALIDFLDTYPE},
      {"key gap", [](TDefinitions& d) { d.Indexes[0].KeyFields[0] = 1;
         // Key fields end at the first 0. Entry 1 is left at 0 while entry 2 is set, so the list
         // has a hole and is refused.
         d.Indexes[0].KeyFields[2] = 2; }, QDB_INVALIDIDXDESC},
      {"key on no field", [](TDefinitions& d) { d.Indexes[0].KeyFields[0] = 9; },
       QDB_INVALIDIDXDESC},
      {"key on a BLOB", [](TDefinitions& d) { d.Indexes[0].KeyFields[0] = 3; },
       QDB_SEARCHCOLREQD},
      {"secondary without a name", [](TDefinitions& d) { d.IndexCount = 1;
         d.Indexes[1].KeyFields[0] = 1; }, QDB_INVALIDINDEXNAME},
      {"secondary names differing in case", [](TDefinitions& d) { d.IndexCount = 2;
         d.Indexes[1].IndexName = "Nome"; d.Indexes[1].KeyFields[0] = 2;
         // The leading blank is trimmed and case is ignored, so this name equals the one in slot
         // 1.
         d.Indexes[2].IndexName = " NOME"; d.Indexes[2].KeyFields[0] = 2; }, QDB_INDEXEXISTS},
      {"secondary without key fields", [](TDefinitions& d) { d.IndexCount = 1;
         d.Indexes[1].IndexName = "Vazio"; }, QDB_INVALIDKEY},
      {"full text on an integer", [](TDefinitions& d) { d.Indexes[31].KeyFields[0] = 1; },
       QDB_SEARCHCOLREQD},
      {"full text on a memo and a string", [](TDefinitions& d) {
         // Field 3 is the memo refused above as an ordinary key; the full-text slot accepts it,
         // together with a string.
         d.Indexes[31].KeyFields[0] = 3; d.Indexes[31].KeyFields[1] = 2; }, 0},
  };
  for (const TCase& c : cases) {
    // Built anew for every case, since both the change and the validation alter it.
    TDefinitions definitions;
    c.Change(definitions);
    EXPECT_EQ(definitions.Check(), c.Code) << c.Name;
  }
}

// Every type byte: the types the engine holds pass, every other number is refused naming the
// field and the table; a BCD takes no more decimals than its 32 digits.
TEST(TableDefinitionsTest, OnlyTheEnginesTypesAndBcdScalesPass) {
  const std::set<int> types = {kTypeString, kTypeDate,  kTypeBlob,  kTypeBoolean,   kTypeSmallInt,
                               kTypeInteger, kTypeFloat, kTypeBcd,   kTypeBytes,     kTypeTime,
                               kTypeTimeStamp, kTypeWord, kTypeVarBytes, kTypeLargeInt};
  for (int type = 0; type <= 255; ++type) {
    TDefinitions definitions;
    TFieldDefinition& field = definitions.Fields[0];
    field.DataType = static_cast<uint8_t>(type);
    // A string needs a length from 1 to 512, so 10 lets it pass. Types that have no use for a
    // length are not refused for carrying one.
    field.Length = 10;
    // Stays empty unless an error is caught, which is how the two branches below tell acceptance
    // from refusal. A wrongly accepted type fails there because an empty text contains neither
    // name.
    std::string message;
    try {
      ValidateTableDefinitions(kNames, definitions.Settings, definitions.Fields, 0,
                               definitions.Indexes);
    } catch (const EQDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), QDB_INVALIDFLDTYPE) << type;
      message = error.what();
    }
    if (types.count(type) != 0) {
      EXPECT_EQ(message, "") << type;
    } else {
      EXPECT_NE(message.find("'Codigo'"), std::string::npos) << type << ": " << message;
      EXPECT_NE(message.find("Livros"), std::string::npos) << type << ": " << message;
    }
  }
  // 32 is the last scale accepted and 33 the first refused; 255 is the most the byte can hold.
  for (const auto& [decimals, code] :
       std::vector<std::pair<int, uint16_t>>{{0, 0}, {4, 0}, {32, 0}, {33, QDB_INVALIDFLDTYPE},
                                             {255, QDB_INVALIDFLDTYPE}}) {
    TDefinitions definitions;
    definitions.Fields[0].DataType = kTypeBcd;
    definitions.Fields[0].Decimals = static_cast<uint8_t>(decimals);
    EXPECT_EQ(definitions.Check(), code) << decimals;
  }
}

TEST(TableDefinitionsTest, ChecksNormaliseInPlace) {
  TDefinitions d;
  // Gives the integer field blanks around its name and a length and decimals it cannot use.
  // Validation removes them instead of raising an error.
  d.Fields[0].FieldName = "  Codigo  ";
  d.Fields[0].Length = 10;
  d.Fields[0].Decimals = 3;
  d.Fields.push_back(Field(std::string(70, 'L'), kTypeString, 0, 5));
  // The number is set by hand because Numbered has already run on the first three fields, and a
  // repeated number would be refused.
  d.Fields.back().FieldNum = 4;
  d.IndexCount = 1;
  d.Indexes[0].IndexName = "ignored";
  d.Indexes[1].IndexName = "  PorCodigo ";
  d.Indexes[1].KeyFields[0] = 1;
  // Everything below reads values written by the validation, so the test stops here if it fails.
  ASSERT_EQ(d.Check(), 0);
  EXPECT_EQ(d.Fields[0].FieldName, "Codigo");
  EXPECT_EQ(d.Fields[0].Length, 0);
  EXPECT_EQ(d.Fields[0].Decimals, 0);
  EXPECT_EQ(d.Fields[3].FieldName.size(), 60u);
  // 25, then value plus null byte: integer 4, string 20 + 1, memo 8.
  EXPECT_EQ(d.Fields[0].Offset, 25);
  EXPECT_EQ(d.Fields[1].Offset, 30);
  EXPECT_EQ(d.Fields[2].Offset, 52);
  EXPECT_EQ(d.Fields[3].Offset, 61);
  const TIndexDefinition& primary = d.Indexes[0];
  EXPECT_TRUE(primary.IndexName.empty());
  EXPECT_TRUE(primary.KeyUnique);
  // Slot 0 was given no key field, so the record ID, numbered 65535, becomes the key. Its 4 bytes
  // and a presence byte make 5, and its given name is dropped.
  EXPECT_EQ(primary.KeyFields[0], 65535);
  EXPECT_EQ(primary.KeySize, 5);
  EXPECT_EQ(primary.KeyFieldCount, 1);
  EXPECT_EQ(d.Indexes[1].IndexName, "PorCodigo");
  EXPECT_EQ(d.Indexes[1].KeySize, 4 + 1 + 4);  // non-unique: the record number added
  // The full-text slot is filled in as well, though no key field was set there and IndexCount
  // covers only slot 1.
  EXPECT_EQ(d.Indexes[31].IndexName, "Sys Text");
  EXPECT_EQ(d.Indexes[31].KeySize, 68);
  EXPECT_EQ(d.Indexes[31].KeyCompressionType, kKeyCompressionBoth);
  EXPECT_TRUE(d.Indexes[31].NoKeyStatistics);
}

TEST(TableDefinitionsTest, AKeyMustLeaveRoomForThreeInAPage) {
  // (1024 - 13) div 3 = 337: a string of length 335 keys as 336 + 1 presence byte.
  for (const auto& [length, code] : {std::pair<int, uint16_t>{335, 0}, std::pair<int, uint16_t>{336, QDB_INVALIDKEY}}) {
    TDefinitions d;
    d.Settings.IndexPageSize = 1024;
    d.Fields[1].Length = static_cast<uint16_t>(length);
    d.Indexes[0].KeyFields[0] = 2;
    // Length 336 keys as 337 + 1 = 338 bytes, one more than a third of the usable page.
    EXPECT_EQ(d.Check(), code) << length;
  }
}

TEST(TableDefinitionsTest, MaxPageSizeFollowsTheLargestKey) {
  // A string of length 254 keys as 255 + 1 = 256 bytes, 255 as 257.
  for (const auto& [length, size] :
       {std::pair{254, 4096}, std::pair{255, 8192}, std::pair{510, 8192}, std::pair{511, 16384}}) {
    auto fields = Numbered({Field("Nome", kTypeString, 0, static_cast<uint16_t>(length))});
    TIndexDefinitionSlots indexes{};
    indexes[0].KeyFields[0] = 1;
    // Page size steps up when the key passes 256 and then 512 bytes: length 510 keys as 512 and
    // stays at 8192, while 511 keys as 513 and needs 16384.
    EXPECT_EQ(GetMaxPageSize(fields, 0, indexes), size) << length;
  }
  // A non-unique secondary key carries 4 bytes more.
  auto fields = Numbered({Field("Nome", kTypeString, 0, 250)});
  TIndexDefinitionSlots indexes{};
  indexes[1].KeyFields[0] = 1;
  // Length 250 keys as 251 + 1 + 4 = 256 bytes and still fits 4096. Length 251 below makes 257 and
  // moves to 8192.
  EXPECT_EQ(GetMaxPageSize(fields, 1, indexes), 4096);
  indexes[1].KeyFields[0] = 1;
  fields[0].Length = 251;
  EXPECT_EQ(GetMaxPageSize(fields, 1, indexes), 8192);
}

}  // namespace
}  // namespace qdb

// The bridges between engine codes and component enumerations.
#include "components/engine_conversions.h"

#include <gtest/gtest.h>

#include "engine/base/field_definition.h"
#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

// Codes and enumerators are paired by hand because the codes have gaps, such as 6 to 14. The cases
// also step past the last known code: 22 gives stRestore, while 23 and 255 must give stUnknown.
TEST(ConvertStatementType, FollowsTheEngineCodesNotTheEnumerationOrder) {
  const struct {
    uint8_t code;
    TSQLStatementType kind;
  } cases[] = {{0, stUnknown},        {1, stSelect},          {5, stCreateTable},
               {6, stAlterTable},     {14, stDropTable},      {15, stRenameTable},
               {16, stCreateIndex},   {17, stDropIndex},      {18, stStartTransaction},
               {19, stRollbackTransaction}, {22, stRestore},  {23, stUnknown},
               {255, stUnknown}};
  // The cast to int matters for the failure text: a uint8_t streams as a character, so code 5
  // would print as a control character.
  for (const auto& c : cases) EXPECT_EQ(ConvertStatementType(c.code), c.kind) << int(c.code);
}

// The cases sit on both sides of each limit: strings take 1 to 512, BCD 0 to 32. A type of fixed
// width takes 0 alone, so ftInteger refuses 4.
TEST(CheckFieldSize, AcceptsOnlyTheSizesOfEachType) {
  const struct {
    TFieldType type;
    uint16_t size;
    bool ok;
  } cases[] = {{ftString, 0, false}, {ftString, 1, true},   {ftString, 512, true},
               {ftString, 513, false}, {ftBytes, 512, true}, {ftGuid, 0, false},
               {ftBCD, 0, true},      {ftBCD, 32, true},    {ftBCD, 33, false},
               {ftDate, 0, true},     {ftDate, 4, false},   {ftInteger, 4, false}};
  for (const auto& c : cases) {
    if (c.ok) {
      EXPECT_NO_THROW(CheckFieldSize(c.type, c.size)) << int(c.type) << " " << c.size;
    } else {
      // ADD_FAILURE is reached only when a bad size was accepted. An exception of another type is
      // not caught here and fails the test through gtest.
      try {
        CheckFieldSize(c.type, c.size);
        ADD_FAILURE() << int(c.type) << " " << c.size;
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Invalid field size");
      }
    }
  }
}

// Size comes from Length for text and bytes, such as 12 for the fixed char, but from Decimals for
// BCD, which gives 4 with a Length of 0. BLOB subtypes without a field type of their own, such as
// 25, fall back to ftBlob.
TEST(ConvertFieldDefinition, RefinesTypesBySubtype) {
  const struct {
    uint8_t dataType, subType;
    uint16_t length;
    uint8_t decimals;
    TFieldType type;
    uint16_t size;
  } cases[] = {
      {kTypeString, kSubTypeFixedChar, 12, 0, ftFixedChar, 12},
      {kTypeString, kSubTypeWideChar, 7, 0, ftString, 7},
      {kTypeString, kSubTypeGuid, 38, 0, ftGuid, 38},
      {kTypeBlob, kSubTypeMemo, 0, 0, ftMemo, 0},
      {kTypeBlob, 33, 0, 0, ftMemo, 0},
      {kTypeBlob, kSubTypeGraphic, 0, 0, ftGraphic, 0},
      {kTypeBlob, 25, 0, 0, ftBlob, 0},
      {kTypeInteger, kSubTypeAutoInc, 0, 0, ftAutoInc, 0},
      {kTypeFloat, kSubTypeMoney, 0, 0, ftCurrency, 0},
      {kTypeBcd, 0, 0, 4, ftBCD, 4},
      {13, 0, 0, 0, ftInteger, 0},
      {14, 0, 0, 0, ftUnknown, 0},
      {kTypeVarBytes, 0, 9, 0, ftVarBytes, 9},
      {19, 0, 0, 0, ftLargeint, 0},
      {23, 0, 0, 0, ftDataSet, 0},
      {24, 0, 0, 0, ftUnknown, 0},
  };
  for (const auto& c : cases) {
    TFieldDefinition definition;
    definition.FieldNum = 3;
    // The engine's name has one byte for each accented letter, while the name expected below is
    // UTF-8. The escape ends before the o because o is not a hex digit.
    definition.FieldName = "Ra\xE7\xE3o";
    definition.DataType = c.dataType;
    definition.SubType = c.subType;
    definition.Length = c.length;
    definition.Decimals = c.decimals;
    const TComponentFieldDef def = ConvertFieldDefinition(definition);
    EXPECT_EQ(def.DataType, c.type) << int(c.dataType) << "/" << int(c.subType);
    EXPECT_EQ(def.Size, c.size) << int(c.dataType) << "/" << int(c.subType);
    EXPECT_EQ(def.FieldNo, 3);
    EXPECT_EQ(def.Name, "Ração");
  }
}

// 0x7FF sets bits 0 to 10, one for each right from drRead to drRestore, and must survive the round
// trip unchanged.
TEST(Rights, MapBitNToElementN) {
  const TDatabaseRights all = RightsToDatabaseRights(0x7FF);
  for (int right = drRead; right <= drRestore; ++right)
    EXPECT_TRUE(all.Contains(static_cast<TDatabaseRight>(right)));
  EXPECT_EQ(DatabaseRightsToRights(all), 0x7FFu);
  EXPECT_EQ(DatabaseRightsToRights({}), 0u);
  // drInsert is bit 1 and drBackup bit 9, so the mask is 2 + 512 = 514.
  EXPECT_EQ(DatabaseRightsToRights({drInsert, drBackup}), (1u << 1) | (1u << 9));
  EXPECT_TRUE(RightsToProcedureRights(1).Contains(prExecute));
  EXPECT_EQ(ProcedureRightsToRights({}), 0u);
}

}  // namespace
}  // namespace qdb

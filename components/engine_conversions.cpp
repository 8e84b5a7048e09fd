/*
 * Translates between the engine's numeric codes and the component layer's types, for statement
 * kinds, field definitions, field types and rights. Codes coming from the engine go through tables
 * or switches that fall back to an unknown or general type, while a component type with no engine
 * counterpart is reported by a false result. A field definition is converted in two steps, first
 * by its data type and then by its subtype. The functions keep no state between calls, so they can
 * be called in any order.
 */
#include "components/engine_conversions.h"

#include <array>

#include "components/engine_text.h"
#include "engine/base/field_definition.h"
#include "platform/data/db_errors.h"

namespace qdb {

TSQLStatementType ConvertStatementType(uint8_t engineCode) {
  // The position in the table is the engine's code, so the order must not change: code 1 gives
  // stSelect and code 22, the last, gives stRestore. A new code belongs at the end, with the array
  // size raised.
  static constexpr std::array<TSQLStatementType, 23> kByEngineCode = {
      stUnknown,       stSelect,          stInsert,          stUpdate,
      stDelete,        stCreateTable,     stAlterTable,      stEmptyTable,
      stOptimizeTable, stExportTable,     stImportTable,     stVerifyTable,
      stRepairTable,   stUpgradeTable,    stDropTable,       stRenameTable,
      stCreateIndex,   stDropIndex,       stStartTransaction, stRollbackTransaction,
      stCommitTransaction, stBackup,      stRestore,
  };
  // The bounds check comes before the access, so code 23 or higher yields stUnknown instead of
  // reading past the table.
  return engineCode < kByEngineCode.size() ? kByEngineCode[engineCode] : stUnknown;
}

void CheckFieldSize(TFieldType type, uint16_t size) {
  // Both bounds start at zero, so a type without its own case accepts only size 0; an ftInteger
  // with size 4 is refused.
  uint16_t minimum = 0;
  uint16_t maximum = 0;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      minimum = 1;
      maximum = 512;
      break;
    case ftBCD:
      // The minimum stays 0 here, so a BCD field may have any size from 0 to 32. For this type the
      // size holds the decimals, as in ConvertFieldDefinition.
      maximum = 32;
      break;
    default:
      break;
  }
  if (size < minimum || size > maximum) DatabaseError(dbmsg::kInvalidFieldSize);
}

namespace {

TFieldType FieldTypeOfDataType(uint8_t dataType) {
  // Indexed by the engine's data type code, with ftUnknown filling the codes that have no
  // component type. Several codes may share a type: 6 and 13 both give ftInteger, 18 and 19 both
  // give ftLargeint.
  static constexpr std::array<TFieldType, 24> kByDataType = {
      ftUnknown,  ftString,   ftDate,     ftBlob,    ftBoolean, ftSmallint,  ftInteger,
      ftFloat,    ftBCD,      ftBytes,    ftTime,    ftDateTime, ftWord,     ftInteger,
      ftUnknown,  ftVarBytes, ftUnknown,  ftUnknown, ftLargeint, ftLargeint, ftADT,
      ftArray,    ftReference, ftDataSet,
  };
  return dataType < kByDataType.size() ? kByDataType[dataType] : ftUnknown;
}

// Subtypes not listed become a plain ftBlob, so an unfamiliar blob is still usable as raw data.
TFieldType BlobTypeOfSubType(uint8_t subType) {
  switch (subType) {
    case 22:
    case 24:
    case 33:
      return ftMemo;
    case 26:
      return ftGraphic;
    default:
      return ftBlob;
  }
}

}  // namespace

TComponentFieldDef ConvertFieldDefinition(const TFieldDefinition& definition) {
  TComponentFieldDef result;
  result.FieldNo = definition.FieldNum;
  result.Name = FromEngineText(definition.FieldName);
  result.Required = definition.Required;
  result.DefaultValue = FromEngineText(definition.Default);
  result.MinimumValue = FromEngineText(definition.Minimum);
  result.MaximumValue = FromEngineText(definition.Maximum);
  result.Description = FromEngineText(definition.Description);
  result.CharCase = definition.CharCase;
  result.Compression = definition.Compression;
  // Sets the general type first; the switch below only refines it. A float without the money
  // subtype therefore stays ftFloat.
  result.DataType = FieldTypeOfDataType(definition.DataType);
  switch (definition.DataType) {
    case kTypeString:
    case kTypeBytes:
    case kTypeVarBytes:
      result.Size = definition.Length;
      if (definition.SubType == kSubTypeFixedChar) result.DataType = ftFixedChar;
      if (definition.SubType == kSubTypeGuid) result.DataType = ftGuid;
      break;
    case kTypeInteger:
      if (definition.SubType == kSubTypeAutoInc) result.DataType = ftAutoInc;
      break;
    case kTypeFloat:
      if (definition.SubType == kSubTypeMoney) result.DataType = ftCurrency;
      break;
    case kTypeBcd:
      // For BCD the size is the number of decimals, not the length in the definition.
      result.Size = definition.Decimals;
      break;
    case kTypeBlob:
      result.DataType = BlobTypeOfSubType(definition.SubType);
      break;
    default:
      break;
  }
  return result;
}

namespace {
// Keeps the low eleven bits, 0 to 10. For example, 0xFFF becomes 0x7FF.
constexpr uint32_t kDatabaseRightsMask = 0x7FF;
}  // namespace

TDatabaseRights RightsToDatabaseRights(uint32_t mask) {
  // The bits are carried over without remapping, so the order of the members in TDatabaseRights
  // must match the engine's bit positions.
  return TDatabaseRights::FromBits(mask & kDatabaseRightsMask);
}

uint32_t DatabaseRightsToRights(TDatabaseRights rights) {
  return static_cast<uint32_t>(rights.Bits() & kDatabaseRightsMask);
}

TProcedureRights RightsToProcedureRights(uint32_t mask) {
  // Only bit 0 counts: a mask of 3 gives the same rights as 1, and 2 gives none.
  return TProcedureRights::FromBits(mask & 1);
}

uint32_t ProcedureRightsToRights(TProcedureRights rights) {
  return static_cast<uint32_t>(rights.Bits() & 1);
}

// Goes from component type to engine type and subtype, and loses detail on the way: ftWideString
// and ftString both give kTypeString, which converts back as ftString. Length and decimals are not
// part of the result, so the caller has to supply them separately.
bool EngineTypeOf(TFieldType type, TEngineTypeCode& result) {
  switch (type) {
    case ftString:
    case ftWideString:
      result = {kTypeString, 0};
      return true;
    case ftFixedChar:
      result = {kTypeString, kSubTypeFixedChar};
      return true;
    case ftGuid:
      result = {kTypeString, kSubTypeGuid};
      return true;
    case ftSmallint:
      result = {kTypeSmallInt, 0};
      return true;
    case ftWord:
      result = {kTypeWord, 0};
      return true;
    case ftBoolean:
      result = {kTypeBoolean, 0};
      return true;
    case ftInteger:
      result = {kTypeInteger, 0};
      return true;
    case ftAutoInc:
      result = {kTypeInteger, kSubTypeAutoInc};
      return true;
    case ftLargeint:
      result = {kTypeLargeInt, 0};
      return true;
    case ftFloat:
      result = {kTypeFloat, 0};
      return true;
    case ftCurrency:
      result = {kTypeFloat, kSubTypeMoney};
      return true;
    case ftBCD:
      result = {kTypeBcd, 0};
      return true;
    case ftDate:
      result = {kTypeDate, 0};
      return true;
    case ftTime:
      result = {kTypeTime, 0};
      return true;
    case ftDateTime:
      result = {kTypeTimeStamp, 0};
      return true;
    case ftBytes:
      result = {kTypeBytes, 0};
      return true;
    case ftVarBytes:
      result = {kTypeVarBytes, 0};
      return true;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      result = {kTypeBlob, 0};
      return true;
    case ftMemo:
    case ftFmtMemo:
      result = {kTypeBlob, kSubTypeMemo};
      return true;
    case ftGraphic:
      result = {kTypeBlob, kSubTypeGraphic};
      return true;
    default:
      // The result is left untouched here, so callers must test the return value before using it.
      // Types such as ftADT and ftDataSet end up here, although FieldTypeOfDataType can produce
      // them.
      return false;
  }
}

}  // namespace qdb

/*
 * Turns engine codes into text through four independent functions that keep no state. The type
 * function switches on the type code and consults the sub-type only where one code covers several
 * SQL types; size and decimals enter just the texts that print them. Optimisation levels and joins
 * are mapped by switches, merges by a table indexed with the enum value.
 */
#include "engine/base/sql_type_text.h"

#include "engine/base/field_definition.h"

namespace qdb {

std::string DataTypeToSQLStr(uint16_t dataType, uint16_t subType, uint16_t dataSize,
                             uint16_t dataDecimals) {
  const std::string size = std::to_string(dataSize);
  switch (dataType) {
    case kTypeString: {
      // The field size is one larger than the length shown, so a size of 21 gives VARCHAR(20).
      const std::string length = std::to_string(static_cast<int>(dataSize) - 1);
      if (subType == kSubTypeFixedChar) return "CHAR(" + length + ")";
      if (subType == kSubTypeWideChar) return "WIDECHAR(" + length + ")";
      if (subType == kSubTypeGuid) return "GUID";
      return "VARCHAR(" + length + ")";
    }
    case kTypeDate:
      return "DATE";
    case kTypeBlob:
      if (subType == kSubTypeMemo) return "MEMO";
      if (subType == kSubTypeGraphic) return "GRAPHIC";
      return "BLOB";
    case kTypeBoolean:
      return "BOOLEAN";
    case kTypeSmallInt:
      return "SMALLINT";
    case kTypeInteger:
      return subType == kSubTypeAutoInc ? "AUTOINC" : "INTEGER";
    case kTypeFloat:
      return subType == kSubTypeMoney ? "MONEY" : "FLOAT";
    case kTypeBcd:
      return "DECIMAL(0," + std::to_string(dataDecimals) + ")";
    case kTypeBytes:
      return "BYTES(" + size + ")";
    case kTypeTime:
      return "TIME";
    case kTypeTimeStamp:
      return "TIMESTAMP";
    case kTypeWord:
      return "WORD";
    case kTypeVarBytes:
      return "VARBYTES(" + size + ")";
    case kTypeLargeInt:
      return "LARGEINT";
    default:
      return {};
  }
}

std::string OptimizeLevelToStr(TOptimizeLevel level) {
  switch (level) {
    case olNone:
      return "UN-OPTIMIZED";
    case olPartial:
      return "PARTIALLY-OPTIMIZED";
    case olFull:
      return "OPTIMIZED";
  }
  return {};
}

std::string JoinTypeToStr(TJoinType joinType) {
  switch (joinType) {
    case jtNone:
      return "CARTESIAN JOIN";
    case jtInner:
      return "INNER JOIN";
    case jtLeftOuter:
      return "LEFT OUTER JOIN";
    default:
      return {};
  }
}

std::string MergeTypeToStr(TMergeType mergeType) {
  static const char* const kTexts[] = {
      "", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
  // The ordinal is the index, so kTexts must keep the order of TMergeType, with mtExceptAll as its
  // last value; a larger ordinal gives the empty text instead of reading past the table.
  return mergeType <= mtExceptAll ? kTexts[mergeType] : "";
}

}  // namespace qdb

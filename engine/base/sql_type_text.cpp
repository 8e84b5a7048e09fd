#include "engine/base/sql_type_text.h"

namespace qdb {

std::string DataTypeToSQLStr(uint16_t dataType, uint16_t subType, uint16_t dataSize,
                             uint16_t dataDecimals) {
  const std::string size = std::to_string(dataSize);
  switch (dataType) {
    case 1: {
      const std::string length = std::to_string(static_cast<int>(dataSize) - 1);
      if (subType == 31) return "CHAR(" + length + ")";
      if (subType == 32) return "WIDECHAR(" + length + ")";
      if (subType == 50) return "GUID";
      return "VARCHAR(" + length + ")";
    }
    case 2:
      return "DATE";
    case 3:
      if (subType == 22) return "MEMO";
      if (subType == 26) return "GRAPHIC";
      return "BLOB";
    case 4:
      return "BOOLEAN";
    case 5:
      return "SMALLINT";
    case 6:
      return subType == 29 ? "AUTOINC" : "INTEGER";
    case 7:
      return subType == 21 ? "MONEY" : "FLOAT";
    case 8:
      return "DECIMAL(0," + std::to_string(dataDecimals) + ")";
    case 9:
      return "BYTES(" + size + ")";
    case 10:
      return "TIME";
    case 11:
      return "TIMESTAMP";
    case 12:
      return "WORD";
    case 15:
      return "VARBYTES(" + size + ")";
    case 18:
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
  static const char* const kTexts[] = {"",          "UNION",         "UNION ALL", "INTERSECT",
                                       "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
  return mergeType <= mtExceptAll ? kTexts[mergeType] : "";
}

}  // namespace qdb

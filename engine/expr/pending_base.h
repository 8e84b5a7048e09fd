// TEMPORARY stand-ins for engine/base routines that other branches are building; removed when
// they are merged.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

enum : uint8_t {
  kTypeString = 1, kTypeDate = 2, kTypeBlob = 3, kTypeBoolean = 4, kTypeSmallInt = 5,
  kTypeInteger = 6, kTypeFloat = 7, kTypeBcd = 8, kTypeBytes = 9, kTypeTime = 10,
  kTypeTimeStamp = 11, kTypeWord = 12, kTypeVarBytes = 15, kTypeLargeInt = 18,
};
enum : uint8_t {
  kSubTypeMoney = 21, kSubTypeMemo = 22, kSubTypeGraphic = 26, kSubTypeAutoInc = 29,
  kSubTypeFixedChar = 31, kSubTypeWideChar = 32, kSubTypeGuid = 50,
};

inline bool IsIdentStartChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
inline bool IsIdentChar(unsigned char c) { return IsIdentStartChar(c) || (c >= '0' && c <= '9'); }
inline bool IsIdentSymbolChar(unsigned char c) { return c == '!' || c == '$' || c == '@'; }
std::string ExtractBaseName(const std::string& path, const std::string& ext);
std::string DataExtension();
bool IsValidIntegerStr(const std::string& text);
bool IsValidLargeIntStr(const std::string& text);
bool IsValidAnsiFloatStr(const std::string& text);
double AnsiStrToFloat(const std::string& text);
int32_t GetDefaultDataSize(uint8_t dataType, uint8_t subType);

std::string DataTypeToSQLStr(uint16_t dataType, uint16_t subType, uint16_t dataSize,
                             uint16_t dataDecimals);

}  // namespace qdb

namespace qdb {
bool TextToDateTimeValue(void* buffer, uint8_t dataType);
}

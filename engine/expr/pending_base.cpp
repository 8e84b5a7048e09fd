#include "engine/expr/pending_base.h"

#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qdb {

std::string ExtractBaseName(const std::string& path, const std::string& ext) {
  std::string name = path.substr(path.find_last_of("/\\:") == std::string::npos ? 0 : path.find_last_of("/\\:") + 1);
  if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
    name.resize(name.size() - ext.size());
  return name;
}
std::string DataExtension() { return ".dat"; }
bool IsValidIntegerStr(const std::string& text) {
  errno = 0; char* end; long long v = strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
}
bool IsValidLargeIntStr(const std::string& text) {
  errno = 0; char* end; strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && errno == 0;
}
bool IsValidAnsiFloatStr(const std::string& text) {
  char* end; strtod(text.c_str(), &end);
  return !text.empty() && *end == 0;
}
double AnsiStrToFloat(const std::string& text) { return strtod(text.c_str(), nullptr); }
int32_t GetDefaultDataSize(uint8_t t, uint8_t s) {
  switch (t) { case 1: return s == 32 ? 256 : s == 50 ? 39 : 513; case 3: case 9: case 15: return 513;
  case 2: case 6: case 10: return 4; case 4: case 5: case 12: return 2; case 7: case 11: case 18: return 8; case 8: return 34; }
  return 0;
}


std::string DataTypeToSQLStr(uint16_t dataType, uint16_t, uint16_t, uint16_t) {
  return dataType == 6 ? "INTEGER" : "?";
}

}  // namespace qdb

namespace qdb {
bool TextToDateTimeValue(void* buffer, uint8_t dataType) {
  // Crude: yyyy-mm-dd only, day count from 0001-01-01 approximated.
  int y, m, d;
  char* text = static_cast<char*>(buffer);
  if (dataType == 2 && sscanf(text, "%d-%d-%d", &y, &m, &d) == 3 && m >= 1 && m <= 12 && d >= 1 && d <= 31) {
    int32_t v = y * 372 + m * 31 + d;
    memcpy(buffer, &v, 4);
    return true;
  }
  int h, mi;
  if (dataType == 10 && sscanf(text, "%d:%d", &h, &mi) == 2 && h < 24 && mi < 60) {
    int32_t v = (h * 60 + mi) * 60000;
    memcpy(buffer, &v, 4);
    return true;
  }
  if (dataType == 11 && sscanf(text, "%d-%d-%d", &y, &m, &d) == 3 && m >= 1 && m <= 12) {
    double v = y * 372.0 + m * 31 + d;
    memcpy(buffer, &v, 8);
    return true;
  }
  return false;
}
}

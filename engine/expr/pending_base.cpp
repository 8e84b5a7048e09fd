/*
 * Parses a zero-terminated text and overwrites it in the same buffer with its binary value, 4
 * bytes for types 2 and 10 and 8 bytes for type 11; on false the buffer is unchanged.
 */
#include "engine/expr/pending_base.h"

#include <cstdio>
#include <cstring>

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
    // Milliseconds since midnight: 01:30 is 90 minutes, so 5,400,000.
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

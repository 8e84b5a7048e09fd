// The status of a row in a record block that the block operations rewrite: byte 0 the status,
// bytes 1-4 a code that goes with it.
#pragma once

#include <cstdint>
#include <exception>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

inline constexpr uint8_t kRowRead = 0;    // read or written
inline constexpr uint8_t kRowGone = 1;    // deleted, or its bookmark finds no record
inline constexpr uint8_t kRowFailed = 2;  // the code is the failure's

inline void SetRowStatus(uint8_t* Row, uint8_t Status, uint16_t Code) {
  Row[0] = Status;
  PutInt32LE(Row + 1, Code);
}

// The failure being handled (call inside a catch) as the row's: its engine code, 11047 for a
// failure that carries none.
inline void SetRowFailure(uint8_t* Row) {
  uint16_t code = QDB_OSUNKNOWN;
  try {
    throw;
  } catch (const std::exception& e) {
    code = ConvertExceptionToCode(e);
  } catch (...) {
    // A failure of no known class stays the row's 11047, set above.
  }
  SetRowStatus(Row, kRowFailed, code != 0 ? code : QDB_OSUNKNOWN);
}

}  // namespace qdb

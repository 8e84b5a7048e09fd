// Parameter values for the tests that run one prepared statement again and again: a value's
// type and bytes as the statement's parameter takes them, or NULL, with a name for the
// failure's message.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"

namespace qdb::sql_testing {

struct TValue {
  uint8_t Type = kTypeInteger;
  std::vector<uint8_t> Bytes{};
  bool Null = false;
  std::string Name{};
};

template <typename T>
TValue ValueOf(uint8_t type, T value, const std::string& name = "") {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return {type, bytes, false, name};
}

inline TValue Integer(int32_t value) {
  return ValueOf(kTypeInteger, value, std::to_string(value));
}
inline TValue Null() {
  return {kTypeInteger, std::vector<uint8_t>(sizeof(int32_t)), true, "NULL"};
}

}  // namespace qdb::sql_testing

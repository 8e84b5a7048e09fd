// Loads and stores of typed values at any byte address. Record, key and value buffers hold their
// values packed with no alignment guarantee, so every typed access goes through memcpy.
#pragma once

#include <cstring>

namespace qdb {

template <typename T>
T LoadValue(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

template <typename T>
void StoreValue(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof(T));
}

}  // namespace qdb

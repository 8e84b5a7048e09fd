// Reading and writing the fields of stored layouts (table-file headers, definitions, records,
// pages, blocks) at explicit byte offsets.
//
// Every number in a stored layout is little-endian whatever the host; a layout is never written
// by copying a structure. A stored text is length-prefixed: one length byte, then the characters,
// in an area of a fixed size (the length byte and at most area size - 1 characters).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qdb {

inline uint16_t GetUInt16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t GetUInt32LE(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t GetUInt64LE(const uint8_t* p) {
  return uint64_t{GetUInt32LE(p)} | uint64_t{GetUInt32LE(p + 4)} << 32;
}
inline int16_t GetInt16LE(const uint8_t* p) {
  return static_cast<int16_t>(GetUInt16LE(p));
}
inline int32_t GetInt32LE(const uint8_t* p) {
  return static_cast<int32_t>(GetUInt32LE(p));
}
inline int64_t GetInt64LE(const uint8_t* p) {
  return static_cast<int64_t>(GetUInt64LE(p));
}
inline double GetDoubleLE(const uint8_t* p) {
  return std::bit_cast<double>(GetUInt64LE(p));
}

inline void PutUInt16LE(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutUInt32LE(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutUInt64LE(uint8_t* p, uint64_t value) {
  PutUInt32LE(p, static_cast<uint32_t>(value));
  PutUInt32LE(p + 4, static_cast<uint32_t>(value >> 32));
}
inline void PutInt16LE(uint8_t* p, int16_t value) {
  PutUInt16LE(p, static_cast<uint16_t>(value));
}
inline void PutInt32LE(uint8_t* p, int32_t value) {
  PutUInt32LE(p, static_cast<uint32_t>(value));
}
inline void PutInt64LE(uint8_t* p, int64_t value) {
  PutUInt64LE(p, static_cast<uint64_t>(value));
}
inline void PutDoubleLE(uint8_t* p, double value) {
  PutUInt64LE(p, std::bit_cast<uint64_t>(value));
}

// The text whose length byte is at `area`, `available` being the bytes of the image from `area`
// to its end. A length byte above the area's capacity is taken as it stands, as far as the image
// goes, so that a damaged name shows as too long instead of being cut silently.
inline std::string GetStoredText(const uint8_t* area, size_t available) {
  if (available == 0) return {};
  const size_t length = std::min<size_t>(area[0], available - 1);
  return std::string(reinterpret_cast<const char*>(area + 1), length);
}

// Writes the length byte and the text, cut to areaSize - 1 characters, into a zeroed area.
inline void PutStoredText(uint8_t* area, size_t areaSize, std::string_view text) {
  std::memset(area, 0, areaSize);
  const size_t length = std::min(text.size(), areaSize - 1);
  area[0] = static_cast<uint8_t>(length);
  std::memcpy(area + 1, text.data(), length);
}

}  // namespace qdb

// Typed maxima and minima of two values, used by the SQL aggregates and buffer arithmetic.
// When the two values are equal, the floating and currency versions answer the first argument
// (the integer versions cannot be told apart).
#pragma once

#include <cstdint>

#include "platform/rtl/currency.h"

namespace qdb {

constexpr int32_t MaxInteger(int32_t a, int32_t b) {
  return a < b ? b : a;
}
constexpr int32_t MinInteger(int32_t a, int32_t b) {
  return b < a ? b : a;
}
constexpr int64_t MaxLargeInt(int64_t a, int64_t b) {
  return a < b ? b : a;
}
constexpr int64_t MinLargeInt(int64_t a, int64_t b) {
  return b < a ? b : a;
}
constexpr uint16_t MaxWord(uint16_t a, uint16_t b) {
  return a < b ? b : a;
}
constexpr uint16_t MinWord(uint16_t a, uint16_t b) {
  return b < a ? b : a;
}
constexpr int16_t MaxSmallInt(int16_t a, int16_t b) {
  return a < b ? b : a;
}
constexpr int16_t MinSmallInt(int16_t a, int16_t b) {
  return b < a ? b : a;
}
constexpr uint8_t MaxByte(uint8_t a, uint8_t b) {
  return a < b ? b : a;
}
constexpr uint8_t MinByte(uint8_t a, uint8_t b) {
  return b < a ? b : a;
}
// Compared as floating values.
constexpr Currency MaxCurrency(Currency a, Currency b) {
  return a.ToDouble() < b.ToDouble() ? b : a;
}
constexpr Currency MinCurrency(Currency a, Currency b) {
  return b.ToDouble() < a.ToDouble() ? b : a;
}
constexpr long double MaxExtended(long double a, long double b) {
  return a < b ? b : a;
}
constexpr long double MinExtended(long double a, long double b) {
  return b < a ? b : a;
}

}  // namespace qdb

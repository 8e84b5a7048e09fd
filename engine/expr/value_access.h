// Reading and writing typed values in the byte buffers of expression tokens and conversions.
//
// A value buffer holds its value in the stored form of its field type (field_definition.h) at
// offset 0, with no alignment guarantee, so every access goes through memcpy. These helpers are
// shared by the conversions, the operators, the evaluator and the functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/base/unaligned.h"
#include "engine/expr/exp_token.h"
#include "platform/rtl/bcd.h"
#include "platform/rtl/currency.h"

namespace qdb {

// SMALLINT, INTEGER, WORD and LARGEINT.
inline bool IsIntegerType(uint8_t type) {
  return type == kTypeSmallInt || type == kTypeInteger || type == kTypeWord ||
         type == kTypeLargeInt;
}

// The integer family, FLOAT and BCD.
inline bool IsNumericType(uint8_t type) {
  return IsIntegerType(type) || type == kTypeFloat || type == kTypeBcd;
}

// A string, or a memo BLOB: the values that compare and join as text.
inline bool IsTextValue(const TExpToken& token) {
  return token.DataType == kTypeString ||
         (token.DataType == kTypeBlob && token.SubType == kSubTypeMemo);
}

// The value of an integer-family buffer, sign- or zero-extended to 64 bits; 0 for other types.
inline int64_t LoadInteger(uint8_t type, const uint8_t* buffer) {
  switch (type) {
    case kTypeSmallInt:
      return LoadValue<int16_t>(buffer);
    case kTypeWord:
      return LoadValue<uint16_t>(buffer);
    case kTypeInteger:
      return LoadValue<int32_t>(buffer);
    case kTypeLargeInt:
      return LoadValue<int64_t>(buffer);
    default:
      return 0;
  }
}

// A BCD buffer as money; the BCD's own decimals beyond the fourth are cut off.
Currency LoadCurrency(const uint8_t* buffer);
// Writes money as a BCD with `decimals` places (CurrencyToBCD).
void StoreCurrency(uint8_t* buffer, uint8_t decimals, Currency value);

// The text of a token: up to its first zero byte, and never past DataSize (a value that fills its
// DataSize without a terminator is read whole).
std::string_view TokenText(const TExpToken& token);
// The same text cut to its first `maxLength` characters, read no further.
std::string_view TokenText(const TExpToken& token, size_t maxLength);

// Whether two tokens' texts, each read as TokenText reads it and cut to `maxLength` characters,
// are the same bytes. Texts mostly differ in their first bytes, where this stops.
inline bool SameTokenTexts(const TExpToken& left, const TExpToken& right, size_t maxLength) {
  const auto limit = [maxLength](const TExpToken& token) -> size_t {
    const int32_t size = std::min(token.DataSize(), token.ValueBufferSize());
    return size > 0 ? std::min<size_t>(size, maxLength) : 0;
  };
  const uint8_t* a = left.Value();
  const uint8_t* b = right.Value();
  const size_t aLimit = limit(left), bLimit = limit(right);
  const size_t common = std::min(aLimit, bLimit);
  for (size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  // Equal so far: both texts must end here.
  return (common == aLimit || a[common] == 0) && (common == bLimit || b[common] == 0);
}

// A token's text as a zero-terminated string, copied only when its buffer lacks the terminator.
class TTokenCText {
 public:
  explicit TTokenCText(const TExpToken& token);
  const char* c_str() const { return text_; }

 private:
  std::string copy_;
  const char* text_;
};

// Makes sure the token's text has a terminating zero inside its value buffer, growing DataSize by
// one when the text fills it, so that zero-terminated routines may work on it in place.
void TerminateText(TExpToken& token);

// Writes a text as the token's value: DataSize becomes its length + 1.
void SetTokenText(TExpToken& token, std::string_view text);

// Zeroed scratch bytes for a conversion: on the stack for values of the usual sizes, so that
// evaluating fixed-size values allocates nothing.
class TScratchBuffer {
 public:
  explicit TScratchBuffer(size_t size);
  uint8_t* data() { return heap_.empty() ? local_ : heap_.data(); }
  const uint8_t* data() const { return heap_.empty() ? local_ : heap_.data(); }

 private:
  uint8_t local_[544];
  std::vector<uint8_t> heap_;
};

// Sets the token to NULL with its value zeroed (a text only as far as the usual buffer size: it
// is read up to its first zero).
void SetTokenNull(TExpToken& token);

}  // namespace qdb

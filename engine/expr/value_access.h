// Reading and writing typed values in the byte buffers of expression tokens and conversions.
//
// A value buffer holds its value in the stored form of its field type (field_definition.h) at
// offset 0, with no alignment guarantee, so every access goes through memcpy. These helpers are
// shared by the conversions, the operators, the evaluator and the functions.
#pragma once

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

// The value of an integer-family buffer, sign- or zero-extended to 64 bits.
int64_t LoadInteger(uint8_t type, const uint8_t* buffer);

// A BCD buffer as money; the BCD's own decimals beyond the fourth are cut off.
Currency LoadCurrency(const uint8_t* buffer);
// Writes money as a BCD with `decimals` places (CurrencyToBCD).
void StoreCurrency(uint8_t* buffer, uint8_t decimals, Currency value);

// The text of a token: up to its first zero byte, and never past DataSize (a value that fills its
// DataSize without a terminator is read whole).
std::string_view TokenText(const TExpToken& token);
// The same text cut to its first `maxLength` characters, read no further.
std::string_view TokenText(const TExpToken& token, size_t maxLength);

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

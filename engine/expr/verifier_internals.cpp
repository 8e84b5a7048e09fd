/*
 * Reads and sets the type, size and value held in expression nodes for the verifier's rules.
 * Values are read from a node's buffer in the width its type code names, and a text constant is
 * turned into a date or time value in place.
 */
#include "engine/expr/verifier_internals.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/unaligned.h"
#include "engine/base/value_text_conversion.h"

namespace qdb::verifier_values {

bool IsNullConstant(const TExpToken& token) {
  return token.TokenType == etCONST && token.IsNull;
}

int64_t IntegerValue(const TExpToken& token) {
  // Shorter buffers count as 0 whatever the type, so even the 8-byte load below stays inside the
  // value.
  if (token.ValueBufferSize() < 8) return 0;
  switch (token.DataType) {
    case kTypeBoolean:
    case kTypeSmallInt:
      return LoadValue<int16_t>(token.Value());
    case kTypeWord:
      return LoadValue<uint16_t>(token.Value());
    case kTypeInteger:
      return LoadValue<int32_t>(token.Value());
    case kTypeLargeInt:
      return LoadValue<int64_t>(token.Value());
    default:
      return 0;
  }
}

int32_t SizeOfType(uint8_t type) {
  switch (type) {
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
      return 2;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      return 4;
    case kTypeBlob:
    case kTypeFloat:
    case kTypeTimeStamp:
    case kTypeLargeInt:
      return 8;
    case kTypeBcd:
      return 34;
    default:
      return 0;
  }
}

void SetResult(TExpToken& token, uint8_t type, int32_t size) {
  token.DataType = type;
  token.SubType = 0;
  token.SetDataSize(size);
  token.DataDecimals = 0;
}

void SetResultAs(TExpToken& token, const TExpToken* argument, bool memoForBlob) {
  // With no argument the token keeps the type it had.
  if (argument == nullptr) return;
  token.DataType = argument->DataType;
  token.SubType = argument->SubType;
  token.SetDataSize(argument->DataSize());
  token.DataDecimals = argument->DataDecimals;
  if (memoForBlob && token.DataType == kTypeBlob) token.SubType = kSubTypeMemo;
}

bool ConvertTextConstant(TExpToken& token, uint8_t dataType) {
  // The conversion works on this zero-filled copy, at least 17 bytes long, so the text is
  // terminated, the result has room, and a failed conversion leaves the token untouched.
  std::vector<char> buffer(std::max<size_t>(token.DataSize(), 16) + 1, 0);
  std::memcpy(buffer.data(), token.Value(), token.DataSize());
  if (!TextToDateTimeValue(buffer.data(), buffer.size(), dataType)) return false;
  const int32_t size = SizeOfType(dataType);
  token.DataType = dataType;
  token.SetDataSize(size);
  std::memcpy(token.Value(), buffer.data(), size);
  return true;
}

}  // namespace qdb::verifier_values

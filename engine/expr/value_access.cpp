/*
 * Reads and writes money and text in the byte buffers of tokens. The two-argument TokenText alone
 * decides where a text ends, and the C-string wrapper, the terminator and the writer build on it.
 * Setting a size may move the buffer, so pointers and views taken from a token before such a call
 * must not be used after it.
 */
#include "engine/expr/value_access.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/base/bcd_money.h"

namespace qdb {

Currency LoadCurrency(const uint8_t* buffer) {
  return BCDToCurrency(LoadValue<TBcd>(buffer));
}

void StoreCurrency(uint8_t* buffer, uint8_t decimals, Currency value) {
  TBcd bcd;
  CurrencyToBCD(decimals, bcd, value);
  StoreValue(buffer, bcd);
}

std::string_view TokenText(const TExpToken& token) {
  return TokenText(token, SIZE_MAX);
}

std::string_view TokenText(const TExpToken& token, size_t maxLength) {
  const char* text = reinterpret_cast<const char*>(token.Value());
  // The smaller of the declared and the allocated size bounds the scan; a size of 0 or less gives
  // an empty text without reading a byte.
  const int32_t size = std::min(token.DataSize(), token.ValueBufferSize());
  return std::string_view(text, size > 0 ? strnlen(text, std::min<size_t>(size, maxLength)) : 0);
}

TTokenCText::TTokenCText(const TExpToken& token) {
  const std::string_view text = TokenText(token);
  // The byte after the text may be read only if it lies inside the buffer. When it is zero the
  // token's own bytes are used, so the pointer lasts no longer than that buffer.
  if (static_cast<int32_t>(text.size()) < token.ValueBufferSize() &&
      text.data()[text.size()] == 0) {
    text_ = text.data();
  } else {
    copy_ = text;
    text_ = copy_.c_str();
  }
}

void TerminateText(TExpToken& token) {
  const size_t length = TokenText(token).size();
  // A text of 5 characters in a DataSize of 5 grows it to 6.
  if (static_cast<int32_t>(length) >= token.DataSize()) token.SetDataSize(length + 1);
  token.Value()[length] = 0;
}

void SetTokenText(TExpToken& token, std::string_view text) {
  // Resizing may move the buffer, so a text taken from the token itself is copied first.
  const uint8_t* begin = token.Value();
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  if (data >= begin && data < begin + token.ValueBufferSize()) {
    const std::string copy(text);
    SetTokenText(token, copy);
    return;
  }
  token.SetDataSize(static_cast<int32_t>(text.size()) + 1);
  if (!text.empty()) std::memcpy(token.Value(), text.data(), text.size());
  token.Value()[text.size()] = 0;
}

TScratchBuffer::TScratchBuffer(size_t size) {
  // heap_ stays empty up to 544 bytes, and data() chooses the block by that.
  if (size > sizeof(local_))
    heap_.assign(size, 0);
  else
    std::memset(local_, 0, size);
}

void SetTokenNull(TExpToken& token) {
  token.IsNull = true;
  int32_t size = std::min(token.DataSize(), token.ValueBufferSize());
  // A text is read up to its first zero: a long declared one is not filled for nothing.
  if (token.DataType == kTypeString) size = std::min(size, TExpToken::kMinValueBufferSize);
  if (size > 0) std::memset(token.Value(), 0, size);
}

}  // namespace qdb

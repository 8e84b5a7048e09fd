/*
 * Reads and writes the items that need more than one plain codec call, each read moving the codec
 * on, so handlers must read in the order the request was packed.
 */
#include "server/request_items.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"

namespace qdb {

std::string TRequestItems::String() {
  std::string text;
  codec_.UnpackString(text);
  return text;
}

uint8_t TRequestItems::Byte() {
  uint8_t value = 0;
  codec_.Unpack(&value, 1);
  return value;
}

std::vector<std::string> TRequestItems::Strings() {
  // With 40 bytes left after the count, 10 strings may follow and 11 are refused.
  const int32_t count = codec_.UnpackInteger();
  // Every string is at least its 4-byte length.
  if (count < 0 || count > codec_.RemainingSize() / 4) RaiseError(QDB_UNCOMPRESS);
  std::vector<std::string> list;
  list.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) list.push_back(String());
  return list;
}

void TRequestItems::PutStrings(const std::vector<std::string>& list) {
  codec_.PackInteger(static_cast<int32_t>(list.size()));
  for (const auto& text : list) codec_.PackString(text);
}

}  // namespace qdb

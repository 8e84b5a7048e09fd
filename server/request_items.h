// TRequestItems: reading a request's items and writing its reply's, for the main port's
// handlers. Every length and count comes from the peer: the codec refuses an item that runs past
// the request or is longer than its destination (15002), and a count of names larger than the
// bytes left could hold is refused before anything is reserved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/remote/message_codec.h"
#include "platform/rtl/date_time.h"

namespace qdb {

class TRequestItems {
 public:
  explicit TRequestItems(TMessageCodec& codec) : codec_(codec) {}

  std::string String();
  uint8_t Byte();
  bool Boolean() { return Byte() != 0; }
  uint16_t Word() { return codec_.UnpackWord(); }
  int32_t Integer() { return codec_.UnpackInteger(); }
  // A count and that many strings.
  std::vector<std::string> Strings();

  void Put(const std::string& text) { codec_.PackString(text); }
  void PutByte(uint8_t value) { codec_.Pack(&value, 1); }
  void PutBoolean(bool value) { PutByte(value ? 1 : 0); }
  void PutInteger(int32_t value) { codec_.PackInteger(value); }
  void PutDateTime(TDateTime value) { codec_.Pack(&value, sizeof value); }
  void PutStrings(const std::vector<std::string>& list);

 private:
  TMessageCodec& codec_;
};

}  // namespace qdb

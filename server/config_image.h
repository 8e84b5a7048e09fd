// Sequential writing and reading of the configuration file's body image.
//
// Integers are little-endian; a string is a 32-bit length and its bytes; a short string (files
// older than 4.00) is one length byte and its bytes; a list is a 32-bit count and its entries.
// The reader trusts nothing: a read past the end of the image, a negative count or length, or a
// count of entries that cannot fit in the bytes left (every entry takes at least minEntryBytes)
// raises EConfigImageDamaged, and the whole file is then taken as damaged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace qdb {

class EConfigImageDamaged : public Exception {
 public:
  using Exception::Exception;
};

class TConfigImageWriter {
 public:
  void WriteByte(uint8_t value) { bytes_.push_back(value); }
  void WriteBool(bool value) { WriteByte(value ? 1 : 0); }
  void WriteWord(uint16_t value);
  void WriteInteger(int32_t value);
  void WriteUInt32(uint32_t value);
  void WriteDouble(double value);
  void WriteString(std::string_view text);
  void WriteCount(size_t count);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class TConfigImageReader {
 public:
  explicit TConfigImageReader(std::span<const uint8_t> image) : image_(image) {}

  uint8_t ReadByte();
  bool ReadBool() { return ReadByte() != 0; }
  uint16_t ReadWord();
  uint32_t ReadUInt32();
  double ReadDouble();
  std::string ReadString();
  // One length byte, then the bytes.
  std::string ReadShortString();
  // A count whose entries, each at least minEntryBytes long, fit in what is left.
  int32_t ReadCount(size_t minEntryBytes);
  void Skip(size_t bytes);
  size_t Left() const { return image_.size() - pos_; }

 private:
  const uint8_t* Take(size_t bytes);

  std::span<const uint8_t> image_;
  size_t pos_ = 0;
};

}  // namespace qdb

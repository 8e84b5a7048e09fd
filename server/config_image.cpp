/*
 * Turns values into a flat run of bytes and back. The writer only appends to one vector; the
 * reader moves a position through a span it does not own, so the image must outlive it. Items
 * carry no type, so they have to be read in the order and with the types they were written.
 */
#include "server/config_image.h"

#include <limits>

#include "engine/storage/stored_layout.h"

namespace qdb {

void TConfigImageWriter::WriteWord(uint16_t value) {
  uint8_t bytes[2];
  PutUInt16LE(bytes, value);
  bytes_.insert(bytes_.end(), bytes, bytes + 2);
}

void TConfigImageWriter::WriteInteger(int32_t value) {
  WriteUInt32(static_cast<uint32_t>(value));
}

void TConfigImageWriter::WriteUInt32(uint32_t value) {
  uint8_t bytes[4];
  PutUInt32LE(bytes, value);
  bytes_.insert(bytes_.end(), bytes, bytes + 4);
}

void TConfigImageWriter::WriteDouble(double value) {
  uint8_t bytes[8];
  PutDoubleLE(bytes, value);
  bytes_.insert(bytes_.end(), bytes, bytes + 8);
}

void TConfigImageWriter::WriteString(std::string_view text) {
  WriteCount(text.size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void TConfigImageWriter::WriteCount(size_t count) {
  // Tested before the cast: 2147483648 would become a negative count, which ReadCount refuses.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Exception("Configuration item too large");
  }
  WriteInteger(static_cast<int32_t>(count));
}

const uint8_t* TConfigImageReader::Take(size_t bytes) {
  // Compares with what is left instead of adding to pos_, so a huge size cannot wrap round. A
  // refused read leaves the position alone.
  if (bytes > Left()) throw EConfigImageDamaged("Configuration image ends inside an item");
  const uint8_t* at = image_.data() + pos_;
  pos_ += bytes;
  return at;
}

uint8_t TConfigImageReader::ReadByte() {
  return *Take(1);
}

uint16_t TConfigImageReader::ReadWord() {
  return GetUInt16LE(Take(2));
}

uint32_t TConfigImageReader::ReadUInt32() {
  return GetUInt32LE(Take(4));
}

double TConfigImageReader::ReadDouble() {
  return GetDoubleLE(Take(8));
}

std::string TConfigImageReader::ReadString() {
  const int32_t length = ReadCount(1);
  const uint8_t* bytes = Take(static_cast<size_t>(length));
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

std::string TConfigImageReader::ReadShortString() {
  const size_t length = ReadByte();
  const uint8_t* bytes = Take(length);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

int32_t TConfigImageReader::ReadCount(size_t minEntryBytes) {
  const int32_t count = static_cast<int32_t>(ReadUInt32());
  // Multiplied in 64 bits: 1,000,000 entries of at least 8 bytes need 8,000,000 bytes left.
  if (count < 0 || static_cast<uint64_t>(count) * minEntryBytes > Left()) {
    throw EConfigImageDamaged("Configuration count beyond the image");
  }
  return count;
}

void TConfigImageReader::Skip(size_t bytes) {
  Take(bytes);
}

}  // namespace qdb

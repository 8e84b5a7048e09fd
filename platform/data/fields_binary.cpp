/*
 * Moves fixed-length byte values between a field's native form and byte arrays, strings or
 * variants; the text accessors go through the virtual AsBytes and SetAsBytes, so a subclass
 * overriding those two changes its text form too.
 */
#include "platform/data/fields_binary.h"

Variant TBinaryField::AsVariant() const {
  std::vector<uint8_t> bytes(DataSize());
  return GetData(bytes.data()) ? Variant(bytes) : Variant::Null();
}

void TBinaryField::SetAsVariant(const Variant& value) {
  if (value.IsClear())
    Clear();
  else
    SetAsBytes(value.AsBytes());
}

std::string TBinaryField::AsString() const {
  const std::vector<uint8_t> bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsString(const std::string& value) {
  SetAsBytes(std::vector<uint8_t>(value.begin(), value.end()));
}

std::vector<uint8_t> TBinaryField::AsBytes() const {
  std::vector<uint8_t> bytes(DataSize());
  if (!GetData(bytes.data())) return {};
  return bytes;
}

void TBinaryField::SetAsBytes(const std::vector<uint8_t>& value) {
  std::vector<uint8_t> bytes(value);
  // SetData gets exactly DataSize() bytes: with a size of 4, {1, 2} becomes {1, 2, 0, 0}, and six
  // bytes lose their last two.
  bytes.resize(DataSize(), 0);
  SetData(bytes.data());
}

/*
 * Moves one record between its cache buffer and a transfer buffer and reads or sets the header
 * fields at their fixed offsets. Read copies first and deciphers in place; Write copies out and
 * enciphers only the copy, so the cached record stays readable. Both clear the dirty flag, which
 * the setters raise again, except SetOriginalNumber.
 */
#include "engine/storage/record_buffer.h"

#include <cstring>

#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

TRecord::TRecord(TDataFile* dataFile) : TBuffer(dataFile) {}

TRecord::TRecord(TDataFile* dataFile, TRoom room) : TBuffer(dataFile, room) {}

TDataFile* TRecord::DataFile() const { return static_cast<TDataFile*>(BufferedFile()); }

void TRecord::Read(const uint8_t* readBuffer) {
  if (!AcceptRead()) return;
  const int32_t length = DataFile()->BufferSize();
  // The buffer only grows here: one made larger than a record keeps its size, and the copy touches
  // just the first BufferSize bytes.
  if (Size() < length) SetSize(length);
  std::memcpy(Buffer(), readBuffer, static_cast<size_t>(length));
  if (DataFile()->Encrypted()) DataFile()->Owner()->Decrypt(Buffer(), length);
  SetIsDirty(false);
}

void TRecord::Write(uint8_t* writeBuffer) {
  const int32_t length = DataFile()->BufferSize();
  if (Size() < length) SetSize(length);
  std::memcpy(writeBuffer, Buffer(), static_cast<size_t>(length));
  if (DataFile()->Encrypted()) DataFile()->Owner()->Encrypt(writeBuffer, length);
  SetWriteFlag(false);
  SetIsDirty(false);
}

void TRecord::SetStatus(uint8_t value) {
  Buffer()[kRecordStatusOffset] = value;
  SetIsDirty(true);
}

int32_t TRecord::NextFreeNumber() const {
  // The same four bytes serve OriginalNumber, so they count as a link to the next free record only
  // while the status says deleted.
  return Status() == kRecordDeleted ? GetInt32LE(Buffer() + kRecordLinkOffset) : 0;
}

void TRecord::SetNextFreeNumber(int32_t value) {
  PutInt32LE(Buffer() + kRecordLinkOffset, value);
  SetIsDirty(true);
}

int32_t TRecord::OriginalNumber() const {
  return GetInt32LE(Buffer() + kRecordLinkOffset);
}

void TRecord::SetOriginalNumber(int32_t value) {
  PutInt32LE(Buffer() + kRecordLinkOffset, value);
}

int32_t TRecord::ID() const {
  return GetInt32LE(Buffer() + kRecordIDOffset);
}

void TRecord::SetID(int32_t value) {
  PutInt32LE(Buffer() + kRecordIDOffset, value);
  SetIsDirty(true);
}

TMD5Digest TRecord::Hash() const {
  return MD5DigestFromBytes(Buffer() + kRecordHashOffset);
}

void TRecord::SetHash(const TMD5Digest& value) {
  const auto bytes = MD5DigestToBytes(value);
  std::memcpy(Buffer() + kRecordHashOffset, bytes.data(), bytes.size());
  SetIsDirty(true);
}

}  // namespace qdb

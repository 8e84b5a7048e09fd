// TRecord: the cache buffer that holds one record of a data file (layout in data_record.h).
//
// The buffer is RecordLength bytes, or more when a cursor sizes it for its expression fields. A
// record of an encrypted table is enciphered on its own on disk: reading deciphers it, writing
// enciphers the copy in the transfer buffer.
#pragma once

#include <cstdint>

#include "engine/base/md5.h"
#include "engine/storage/buffer.h"

namespace qdb {

class TDataFile;

class TRecord : public TBuffer {
 public:
  explicit TRecord(TDataFile* dataFile);
  TRecord(TDataFile* dataFile, TRoom room);

  void Read(const uint8_t* readBuffer) override;
  void Write(uint8_t* writeBuffer) override;

  // Byte 0: 0 active, 1 deleted, 3 written by cached updates. Setting flags the buffer dirty.
  uint8_t Status() const { return Buffer()[0]; }
  void SetStatus(uint8_t value);
  // Bytes 1-4 of a deleted record, else 0. Setting flags the buffer dirty.
  int32_t NextFreeNumber() const;
  void SetNextFreeNumber(int32_t value);
  // Bytes 1-4 whatever the status; setting does not flag the buffer dirty.
  int32_t OriginalNumber() const;
  void SetOriginalNumber(int32_t value);
  // Bytes 5-8 and 9-24. Setting flags the buffer dirty.
  int32_t ID() const;
  void SetID(int32_t value);
  TMD5Digest Hash() const;
  void SetHash(const TMD5Digest& value);

 private:
  // The owner: a record adds no field of its own, so that its bytes follow the buffer's fields.
  TDataFile* DataFile() const;
};

}  // namespace qdb

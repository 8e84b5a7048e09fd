// TQDBBlobStream: the stream an engine dataset hands out for a BLOB field (CreateBlobStream).
//
// It works on the cursor's BLOB buffer of the field in the dataset's record buffer of the moment:
// the cursor counts the uses of that buffer, so several streams on one field share it, and a
// BLOB written through a stream stays open with its changes until the record is posted (the
// cursor writes it) or cancelled. A memo's value is text: the engine keeps it in Windows-1252,
// the stream shows it as UTF-8, and a character the engine cannot hold is refused before the
// BLOB changes. Other BLOBs are their bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/db_types.h"
#include "platform/rtl/streams.h"

class TBlobField;

namespace qdb {

class TQDBBaseDataSet;

class TQDBBlobStream : public TStream {
 public:
  // bmWrite empties the value. Raises "Field '%s' cannot be modified" for a read-only field and,
  // on a cursor-bound dataset outside dsEdit, dsInsert and dsSetKey, "Dataset is not in edit or
  // insert mode"; a record dataset outside those states gives a read stream instead.
  TQDBBlobStream(TBlobField* field, TBlobStreamMode mode);
  ~TQDBBlobStream() override;
  TQDBBlobStream(const TQDBBlobStream&) = delete;
  TQDBBlobStream& operator=(const TQDBBlobStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  // Cuts the value at the position.
  void Truncate();

 private:
  // The memo's UTF-8 text written into the engine's BLOB, up to its last whole character.
  void StoreText();
  int64_t BlobSize();

  TBlobField* field_;
  TQDBBaseDataSet* dataset_ = nullptr;
  uint8_t* buffer_ = nullptr;
  uint16_t field_no_ = 0;
  bool opened_ = false;
  bool modified_ = false;
  int64_t position_ = 0;
  bool memo_ = false;
  std::string text_;  // a memo's value as UTF-8 while the stream is open
  // A memo opened with bmWrite is emptied in the engine with its first change, or when the stream
  // ends without a refused write: a value refused for its characters keeps the stored one.
  bool empty_pending_ = false;
  bool refused_ = false;
};

}  // namespace qdb

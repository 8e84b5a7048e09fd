/*
 * Gives stream access to a BLOB field through the dataset's cursor. Binary values go straight to
 * the cursor at the current position, while a memo is loaded whole into text_, edited there as
 * UTF-8 and written back whole by StoreText. The constructor opens the BLOB unless the field is
 * already modified, and the destructor frees it only if the field is still unmodified, so changed
 * data stays open in the record buffer. Sizes and positions of a memo count UTF-8 bytes, not the
 * engine's bytes.
 */
#include "components/qdb_blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "components/engine_text.h"
#include "components/qdb_base_dataset.h"
#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields_blob.h"
#include "platform/rtl/application_exception.h"

namespace qdb {

namespace {

bool IsEditState(TDataSetState state) {
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

bool IsReadOnlyState(TDataSetState state) {
  return state == dsFilter || state == dsOldValue;
}

// The cursor takes 32-bit offsets and counts: a negative value becomes 0 and 3,000,000,000 becomes
// 2,147,483,647.
int32_t ClampedBytes(int64_t count) {
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, std::numeric_limits<int32_t>::max()));
}

// The length of the text's longest prefix that ends on a whole UTF-8 character.
size_t WholeCharacters(const std::string& text) {
  const size_t end = text.size();
  // Steps back over continuation bytes to the last lead byte and compares the length it announces
  // with the bytes present. For 61 C3 the lead C3 needs 2 bytes but has 1, so the result is 1; for
  // 61 C3 A9 it is 3.
  for (size_t back = 1; back <= std::min<size_t>(4, end); ++back) {
    const auto byte = static_cast<uint8_t>(text[end - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needed > back ? end - back : end;
  }
  return end;
}

}  // namespace

TQDBBlobStream::TQDBBlobStream(TBlobField* field, TBlobStreamMode mode) : field_(field) {
  dataset_ = dynamic_cast<TQDBBaseDataSet*>(field->DataSet());
  field_no_ = static_cast<uint16_t>(field->FieldNo());
  memo_ = field->DataType() == ftMemo || field->DataType() == ftFmtMemo;
  // Without a record buffer the stream stays unopened: reads and writes return 0 and the size is
  // 0.
  if (!dataset_ || !dataset_->GetActiveRecordBuffer(buffer_)) return;
  TDataCursor* cursor = dataset_->Handle();
  const TDataSetState state = dataset_->State();
  // A modified field's BLOB is still open from an earlier stream, so it is not opened again. In
  // the read-only states it is opened regardless of that flag.
  if (IsReadOnlyState(state) || !field->Modified()) {
    TBlobOpenMode open_mode = qdb::bmRead;
    if (mode != ::bmRead) {
      if (field->ReadOnly())
        DatabaseError(FormatText(dbmsg::kFieldReadOnly, field->DisplayName().c_str()), dataset_);
      if (dynamic_cast<TQDBDataSet*>(dataset_) != nullptr) {
        if (!IsEditState(state)) DatabaseError(dbmsg::kNotEditing, dataset_);
        open_mode = bmReadWrite;
      } else if (IsEditState(state)) {
        open_mode = bmReadWrite;
      } else {
        // Also keeps the emptying for bmWrite further down from running.
        mode = ::bmRead;
      }
    }
    TEngineCall::Run([&] { cursor->OpenBlob(field_no_, buffer_, open_mode); });
  }
  // Set before the value is loaded because Truncate does nothing on an unopened stream.
  opened_ = true;
  try {
    if (memo_) {
      const int32_t size = TEngineCall::Run([&] { return cursor->GetBlobSize(field_no_, buffer_); });
      std::string ansi(static_cast<size_t>(size), '\0');
      TEngineCall::Run([&] { cursor->GetBlob(field_no_, buffer_, 0, ansi.data(), size); });
      text_ = FromEngineText(ansi);
    }
    if (mode == ::bmWrite && memo_) {
      text_.clear();
      empty_pending_ = true;
    } else if (mode == ::bmWrite) {
      // The position is still 0 here, so this removes the whole value.
      Truncate();
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the open made above is released
    // here, under the same condition.
    if (IsReadOnlyState(state) || !field->Modified()) cursor->FreeBlob(field_no_, buffer_);
    opened_ = false;
    throw;
  }
}

TQDBBlobStream::~TQDBBlobStream() {
  // Reached when a memo was opened with bmWrite and nothing has been stored since: the empty text
  // is written now.
  if (empty_pending_ && !refused_) {
    try {
      StoreText();
      modified_ = true;
    } catch (const std::exception& error) {
      // An exception must not leave a destructor, so it goes to the application's handler instead.
      HandleApplicationException(error);
    }
  }
  if (opened_) {
    // Must come before the test below: marking the field modified is what keeps a written BLOB
    // from being freed.
    if (modified_) field_->SetModified(true);
    if (IsReadOnlyState(dataset_->State()) || !field_->Modified()) {
      try {
        dataset_->Handle()->FreeBlob(field_no_, buffer_);
      } catch (const std::exception& error) {
        HandleApplicationException(error);
      }
    }
  }
  if (!modified_) return;
  try {
    // Sent last, once the field's modified flag is set, so that handlers see the final state.
    dataset_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
}

int64_t TQDBBlobStream::BlobSize() {
  if (!opened_) return 0;
  if (memo_) return static_cast<int64_t>(text_.size());
  return TEngineCall::Run([&] { return dataset_->Handle()->GetBlobSize(field_no_, buffer_); });
}

int64_t TQDBBlobStream::Read(void* buffer, int64_t count) {
  if (!opened_ || count <= 0) return 0;
  if (memo_) {
    if (position_ >= static_cast<int64_t>(text_.size())) return 0;
    const int64_t copied = std::min<int64_t>(count, static_cast<int64_t>(text_.size()) - position_);
    std::memcpy(buffer, text_.data() + position_, static_cast<size_t>(copied));
    position_ += copied;
    return copied;
  }
  const int32_t copied = TEngineCall::Run([&] {
    return dataset_->Handle()->GetBlob(field_no_, buffer_, ClampedBytes(position_), buffer,
                                       ClampedBytes(count));
  });
  position_ += copied;
  return copied;
}

int64_t TQDBBlobStream::Write(const void* buffer, int64_t count) {
  if (!opened_) return 0;
  if (count <= 0) return 0;
  if (memo_) {
    // The edit is made on a copy, so a failed allocation leaves text_ untouched.
    std::string text = text_;
    // A write past the end fills the gap with zeros: 3 bytes of text, position 5 and count 2 give
    // 7 bytes, of which bytes 3 and 4 are zero.
    if (static_cast<int64_t>(text.size()) < position_ + count)
      text.resize(static_cast<size_t>(position_ + count), '\0');
    std::memcpy(text.data() + position_, buffer, static_cast<size_t>(count));
    std::swap(text, text_);
    try {
      // Stores the whole memo on each write. A character split between two writes is held back
      // from the engine by the first and stored complete by the second.
      StoreText();
    } catch (...) {
      std::swap(text, text_);
      // Stops the destructor from emptying the stored memo after this failure.
      refused_ = true;
      throw;
    }
  } else {
    TEngineCall::Run([&] {
      dataset_->Handle()->PutBlob(field_no_, buffer_, ClampedBytes(position_), buffer,
                                  ClampedBytes(count));
    });
  }
  position_ += count;
  modified_ = true;
  return count;
}

void TQDBBlobStream::StoreText() {
  // Converted first: a character the engine cannot hold leaves the BLOB as it was.
  const std::string ansi =
      ToEngineText(std::string_view(text_).substr(0, WholeCharacters(text_)));
  TDataCursor* cursor = dataset_->Handle();
  TEngineCall::Run([&] {
    // Emptied first, so that a shorter text leaves no tail of the old one behind.
    cursor->TruncateBlob(field_no_, buffer_, 0);
    if (!ansi.empty())
      cursor->PutBlob(field_no_, buffer_, 0, ansi.data(), static_cast<int32_t>(ansi.size()));
  });
  // Reached only when the store succeeded; after a failure the emptying is still pending.
  empty_pending_ = false;
}

// The position is not limited to the size; past the end, a memo read returns 0.
int64_t TQDBBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      position_ = offset;
      break;
    case TSeekOrigin::soCurrent:
      position_ += offset;
      break;
    case TSeekOrigin::soEnd:
      position_ = offset + BlobSize();
      break;
  }
  return position_;
}

int64_t TQDBBlobStream::Size() {
  return BlobSize();
}

void TQDBBlobStream::SetSize(int64_t size) {
  if (!opened_) return;
  const int64_t current = BlobSize();
  if (size == current) return;
  if (memo_) {
    // Kept so that a refused store puts the stream's text back in step with the BLOB.
    const std::string previous = text_;
    text_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)), '\0');
    try {
      StoreText();
    } catch (...) {
      text_ = previous;
      throw;
    }
  } else if (size > current) {
    // Growth is requested by a put of no bytes at offset `size`.
    TEngineCall::Run(
        [&] { dataset_->Handle()->PutBlob(field_no_, buffer_, ClampedBytes(size), nullptr, 0); });
  } else {
    TEngineCall::Run(
        [&] { dataset_->Handle()->TruncateBlob(field_no_, buffer_, ClampedBytes(size)); });
  }
  modified_ = true;
}

void TQDBBlobStream::Truncate() {
  if (!opened_) return;
  if (memo_) {
    const std::string previous = text_;
    // With 10 bytes of text, position 4 keeps 4 bytes and position 20 keeps all 10. A cut inside a
    // character leaves its first bytes in text_, but StoreText does not pass them on.
    text_.resize(static_cast<size_t>(std::clamp<int64_t>(position_, 0, text_.size())));
    try {
      StoreText();
    } catch (...) {
      text_ = previous;
      throw;
    }
  } else {
    TEngineCall::Run(
        [&] { dataset_->Handle()->TruncateBlob(field_no_, buffer_, ClampedBytes(position_)); });
  }
  modified_ = true;
}

}  // namespace qdb

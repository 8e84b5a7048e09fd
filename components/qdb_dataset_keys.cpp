// TQDBDataSet: the key buffers behind the tables' searches and ranges, switching the cursor's
// index, and the current index's key fields.
#include <cstring>

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_dataset.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields_numeric.h"

namespace qdb {

namespace {

// A key block is a `TKeyBuffer` header followed by one record, so a 100-byte record needs 100
// bytes plus the header.
int KeyBlockSize(uint16_t record_size) {
  return record_size + static_cast<int>(sizeof(TQDBDataSet::TKeyBuffer));
}

}  // namespace

TQDBDataSet::TKeyBuffer* TQDBDataSet::KeyBufferAt(int index) const {
  return reinterpret_cast<TKeyBuffer*>(key_buffers_[index].get());
}

// Zeroing covers the whole block, padding included, because `ApplyKeyRange` compares blocks byte
// by byte. `ClearRecord` then gives the record part the engine's own blank form. Needs an open
// cursor and a current `record_size_`.
TQDBDataSet::TKeyBuffer* TQDBDataSet::ClearKeyBuffer(TKeyBuffer* buffer) {
  std::memset(buffer, 0, KeyBlockSize(record_size_));
  Handle()->ClearRecord(buffer->Data());
  return buffer;
}

// Either all buffers exist afterwards or none do, which is why other methods test just
// `key_buffers_[0]`. The blocks are sized from `record_size_`, so that must be set first.
void TQDBDataSet::ReserveKeyBuffers() {
  const int size = KeyBlockSize(record_size_);
  try {
    for (int i = 0; i < kKeyBufferCount; ++i) {
      key_buffers_[i] = std::make_unique<uint8_t[]>(size);
      ClearKeyBuffer(KeyBufferAt(i));
      save_key_buffers_[i] = std::make_unique<uint8_t[]>(size);
      ClearKeyBuffer(reinterpret_cast<TKeyBuffer*>(save_key_buffers_[i].get()));
    }
  } catch (...) {
    ReleaseKeyBuffers();
    throw;
  }
}

void TQDBDataSet::ReleaseKeyBuffers() {
  for (auto& buffer : key_buffers_) buffer.reset();
  for (auto& buffer : save_key_buffers_) buffer.reset();
  // It points into one of the blocks just freed.
  key_buffer_ = nullptr;
}

// The live buffers end up all zero, wanted and current range alike, so `ApplyKeyRange` sees no
// difference until a new range is filled in. The cursor's own range is not touched here.
void TQDBDataSet::StashKeyBuffers() {
  if (!key_buffers_[0]) return;
  const int size = KeyBlockSize(record_size_);
  for (int i = 0; i < kKeyBufferCount; ++i) {
    std::memcpy(save_key_buffers_[i].get(), key_buffers_[i].get(), size);
    std::memset(key_buffers_[i].get(), 0, size);
  }
}

void TQDBDataSet::UnstashKeyBuffers() {
  if (!key_buffers_[0]) return;
  const int size = KeyBlockSize(record_size_);
  for (int i = 0; i < kKeyBufferCount; ++i)
    std::memcpy(key_buffers_[i].get(), save_key_buffers_[i].get(), size);
  // The range in effect is forgotten, so that the next ApplyKeyRange hands it to the cursor.
  std::memset(key_buffers_[kiCurRangeStart].get(), 0, size);
  std::memset(key_buffers_[kiCurRangeEnd].get(), 0, size);
}

void TQDBDataSet::RequireKeyEditState() const {
  if (State() != dsSetKey) DatabaseError(dbmsg::kNotEditing, this);
}

// Starts editing one key in place. With `clear` false the user continues from the key already in
// the buffer.
void TQDBDataSet::BeginKeyEdit(int index, bool clear) {
  CheckBrowseMode();
  key_buffer_ = KeyBufferAt(index);
  // Copied before any clearing, so that `EndKeyEdit` can bring the old key back on cancel.
  std::memcpy(KeyBufferAt(kiSave), key_buffer_, KeyBlockSize(record_size_));
  if (clear) ClearKeyBuffer(key_buffer_);
  SetState(dsSetKey);
  SetModified(key_buffer_->Modified);
  DataEvent(deDataSetChange);
}

void TQDBDataSet::EndKeyEdit(bool commit) {
  // Sent while the dataset is still in `dsSetKey`, before the key is committed or rolled back, so
  // that listeners react to the key and not to a record.
  DataEvent(deCheckBrowseMode);
  if (commit)
    key_buffer_->Modified = Modified();
  else
    std::memcpy(key_buffer_, KeyBufferAt(kiSave), KeyBlockSize(record_size_));
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

int TQDBDataSet::KeyFieldCount() {
  RequireKeyEditState();
  return key_buffer_->FieldCount;
}

void TQDBDataSet::SetKeyFieldCount(int value) {
  RequireKeyEditState();
  key_buffer_->FieldCount = value;
}

// Puts `values[0]` to `values[last_index]` into the leading index fields; `values` must hold that
// many. Two values with `last_index` 1 give a field count of 2, and -1 gives an empty key with
// count 0. An index beyond the index's fields makes `GetIndexField` raise.
void TQDBDataSet::FillKeyFromValues(int index, const std::vector<Variant>& values,
                                    int last_index) {
  if (index_field_count_ == 0) DatabaseError(msg::kNoIndexFields, this);
  const TDataSetState previous = SetTempState(dsSetKey);
  try {
    // `key_buffer_` must point at the target before the first assignment, since field writes in
    // `dsSetKey` go through it.
    key_buffer_ = ClearKeyBuffer(KeyBufferAt(index));
    for (int i = 0; i <= last_index; ++i) {
      TField* field = GetIndexField(i);
      const Variant& value = values[i];
      auto* large = dynamic_cast<TLargeintField*>(field);
      if (large && !value.IsClear())
        large->SetAsLargeInt(value.AsInt64());
      else
        field->SetValue(value);
    }
    key_buffer_->FieldCount = last_index + 1;
    key_buffer_->Modified = Modified();
  } catch (...) {
    RestoreState(previous);
    throw;
  }
  RestoreState(previous);
}

// Limits a detail table to the rows matching its master: master field i fills index field i, and
// the finished start key is copied to the end. A master value of 7 gives the range 7 to 7. The
// cursor sees it only when `ApplyKeyRange` runs.
void TQDBDataSet::LinkRangeToMaster(const std::vector<TField*>& master_fields) {
  const TDataSetState previous = SetTempState(dsSetKey);
  try {
    key_buffer_ = ClearKeyBuffer(KeyBufferAt(kiRangeStart));
    // Set by hand, because `ApplyKeyRange` ignores the values of a key that is not marked
    // modified.
    key_buffer_->Modified = true;
    for (size_t i = 0; i < master_fields.size(); ++i)
      GetIndexField(static_cast<int>(i))->Assign(master_fields[i]);
    key_buffer_->FieldCount = static_cast<int32_t>(master_fields.size());
  } catch (...) {
    RestoreState(previous);
    throw;
  }
  RestoreState(previous);
  std::memcpy(KeyBufferAt(kiRangeEnd), KeyBufferAt(kiRangeStart), KeyBlockSize(record_size_));
}

// Hands the wanted range to the cursor and returns true only if it did so. It does nothing when
// both ends, with their field counts and flags, equal the range last applied.
bool TQDBDataSet::ApplyKeyRange() {
  TDataCursor* cursor = Handle();
  if (!cursor || !key_buffers_[0]) return false;
  const int size = KeyBlockSize(record_size_);
  TKeyBuffer* start = KeyBufferAt(kiRangeStart);
  TKeyBuffer* end = KeyBufferAt(kiRangeEnd);
  if (std::memcmp(start, KeyBufferAt(kiCurRangeStart), size) == 0 &&
      std::memcmp(end, KeyBufferAt(kiCurRangeEnd), size) == 0)
    return false;
  // An end the user left alone is the highest key, not the engine's all-zero (lowest) key.
  qdb::TKeyBuffer start_key{};
  qdb::TKeyBuffer end_key{};
  if (start->Modified)
    cursor->GetKeyValues(start->Data(), start_key.data());
  else
    cursor->BuildLowestKey(start_key.data());
  if (end->Modified)
    cursor->GetKeyValues(end->Data(), end_key.data());
  else
    cursor->BuildHighestKey(end_key.data());
  // With a start key of one field and an untouched end, the counts are 1 and 0, and the end is the
  // highest key.
  cursor->SetRange({.KeysProvided = true,
                    .BeginBuffer = start_key.data(),
                    .BeginFieldCount = start->Modified ? start->FieldCount : 0,
                    .EndBuffer = end_key.data(),
                    .EndFieldCount = end->Modified ? end->FieldCount : 0});
  // Recorded only after `SetRange` succeeds, so a failed attempt is tried again at the next call.
  std::memcpy(KeyBufferAt(kiCurRangeStart), start, size);
  std::memcpy(KeyBufferAt(kiCurRangeEnd), end, size);
  return true;
}

bool TQDBDataSet::ClearKeyRange() {
  TDataCursor* cursor = Handle();
  if (!cursor || !cursor->RangeInEffect()) return false;
  cursor->ResetRange();
  // The loop relies on the order of the index constants: wanted and current range must lie between
  // these two. Clearing them alike leaves `ApplyKeyRange` nothing to apply.
  for (int i = kiRangeStart; i <= kiCurRangeEnd; ++i) ClearKeyBuffer(KeyBufferAt(i));
  return true;
}

void TQDBDataSet::SwitchCursorIndex(const std::string& name) {
  TDataCursor* cursor = Handle();
  TEngineCall::Run([&] {
    // The range goes first, since its keys belong to the old index, and the cursor is then put on
    // the dataset's record before the index changes.
    ClearKeyRange();
    UpdateCursorPos();
    cursor->SetIndexName(ToEngineText(name));
  });
  key_size_ = 0;
  case_ins_index_ = false;
  index_field_count_ = 0;
  // The record buffers are released before the layout is computed anew, then allocated again to
  // the new size.
  SetBufListSize(0);
  LayOutRecordBuffers();
  try {
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // Without record buffers the dataset cannot stay open, so it is closed before the error goes
    // on.
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  GetIndexInfo();
}

// Maps a position in the index to a field number and then to the dataset's field. The index may
// use a column for which the dataset has no field object; the rest of the method only finds a name
// for that error.
TField* TQDBDataSet::GetIndexField(int index) {
  if (index < 0 || index >= index_field_count_) DatabaseError(msg::kIndexFieldRange, this);
  const uint16_t number = index_field_map_[index];
  if (TField* field = FieldByNumber(number)) return field;
  std::string name;
  if (number == kRecordIDField)
    name = "RecordID";
  else if (number == kRecordHashField)
    name = "RecordHash";
  else if (number >= 1 && number <= FieldDefs().Count())
    name = FieldDefs().Items(number - 1)->Name();
  DatabaseError(FormatText(msg::kNoIndexFieldAccess, name.c_str()), this);
}

void TQDBDataSet::SetIndexField(int index, TField* value) {
  GetIndexField(index)->Assign(value);
}

}  // namespace qdb

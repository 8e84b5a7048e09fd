// TQDBDataSet: opening and closing, the record buffers, fetching, bookmarks, field values and
// record edits. Filters, find and locate are in qdb_dataset_filters.cpp, key buffers, ranges and
// index fields in qdb_dataset_keys.cpp.
#include "components/qdb_dataset.h"

#include <algorithm>
#include <cstring>

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_blob_stream.h"
#include "components/qdb_engine.h"
#include "components/qdb_engine_instance.h"
#include "components/qdb_record_dataset.h"
#include "components/qdb_update_object.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_record.h"
#include "platform/data/db_errors.h"
#include "platform/data/field_defs.h"
#include "platform/data/fields_blob.h"
#include "platform/data/fields_string.h"

namespace qdb {

namespace {

// A field value's bytes; the common widths as single moves rather than a library call.
inline void CopyValueBytes(void* target, const uint8_t* value, size_t size) {
  // The cases differ only in speed: a constant size lets the compiler emit a plain move. memcpy
  // also copes with values that are unaligned within the record.
  switch (size) {
    case 2:
      std::memcpy(target, value, 2);
      break;
    case 4:
      std::memcpy(target, value, 4);
      break;
    case 8:
      std::memcpy(target, value, 8);
      break;
    default:
      std::memcpy(target, value, size);
      break;
  }
}

// The bookmark flag sits after the record number in the record information.
constexpr int kBookmarkFlagOffset = 4;

bool FilterRecordCountsOn() {
  // Without an engine instance there are no settings to read, and filtered counts are taken as on.
  TQDBEngineInstance* holder = GetEngineInstance();
  return holder == nullptr || holder->Settings().FilterRecordCounts;
}

}  // namespace

TQDBDataSet::TQDBDataSet(TComponent* owner) : TQDBBaseDataSet(owner) {}

TQDBDataSet::~TQDBDataSet() {
  try {
    // Closing happens here and not in a base destructor, because by then virtual calls would no
    // longer reach this class's CloseCursor.
    Close();
  } catch (...) {
    // A dataset being destroyed gives its cursor up whatever closing it raised.
  }
  SetUpdateObject(nullptr);
}

// ---- Opening and closing ----

void TQDBDataSet::OpenCursor(bool info_query) {
  // A handle that is already set is used as it is; otherwise CreateHandle must supply one, and a
  // null result raises before the base class opens anything.
  if (!Handle()) {
    SetHandle(CreateHandle());
    if (!Handle()) DatabaseError(msg::kNoTableHandle, this);
  }
  TEngineCall::Run([&] { TQDBBaseDataSet::OpenCursor(info_query); });
}

void TQDBDataSet::CloseCursor() {
  // The cache goes with the real cursor, unapplied; the filters set aside go with it.
  if (caching_updates_) {
    EndCaching();
    saved_filters_.reset();
  }
  try {
    TQDBBaseDataSet::CloseCursor();
  } catch (...) {
    // Repeats the clean-up of the normal path before passing the error on, so a failed close does
    // not leave the dataset holding a cursor.
    cache_error_record_.reset();
    if (Handle()) {
      DestroyHandle();
      SetHandle(nullptr);
    }
    throw;
  }
  cache_error_record_.reset();
  if (Handle()) {
    DestroyHandle();
    SetHandle(nullptr);
  }
}

void TQDBDataSet::DestroyHandle() {
  TDataCursor* cursor = Handle();
  // A cursor that holds a result set is neither closed nor freed here; the caller just drops its
  // pointer.
  if (!cursor || cursor->ResultSet()) return;
  try {
    cursor->CloseCursor(true);
  } catch (...) {
    // The cursor is freed even when closing it failed, and the closing error is still the one
    // reported.
    cursor->DataDirectory().FreeDataCursor(cursor);
    throw;
  }
  cursor->DataDirectory().FreeDataCursor(cursor);
}

bool TQDBDataSet::IsCursorOpen() const {
  return Handle() != nullptr;
}

void TQDBDataSet::ClearFieldDefinitions() {
  FieldDefs().Clear();
}

void TQDBDataSet::InternalInitFieldDefs() {
  ClearFieldDefinitions();
  TDataCursor* cursor = Handle();
  if (!cursor) return;
  for (uint16_t number = 1; number <= cursor->FieldCount(); ++number) {
    const TFieldDefinition& definition = cursor->GetFieldDefinition(number);
    // Hidden fields get no definition, so field numbers can have gaps: with three fields and the
    // second hidden, the definitions carry numbers 1 and 3. Numbering starts at 1.
    if (definition.Hidden) continue;
    AddFieldDefinition(ConvertFieldDefinition(definition));
  }
}

void TQDBDataSet::InternalOpen() {
  TDataCursor* cursor = Handle();
  if (!cursor) return;
  // Read before anything else because the buffer layout further down is computed from it.
  record_size_ = cursor->RecordSize();
  can_modify_ = !cursor->ReadOnly();
  try {
    // Marking the definitions stale makes Update build them again from this cursor instead of
    // keeping those of an earlier opening.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    GetIndexInfo();
    if (Fields().Count() == 0) CreateFields();
    BindFields(true);
    SetDisplayLabels();
    SetFieldOrigins();
    // Has to follow the creation and binding of the fields, since the space for calculated fields
    // depends on them. The old-record buffer below in turn needs the rec_buf_size_ set here.
    LayOutRecordBuffers();
    old_record_buffer_ = std::make_unique<uint8_t[]>(rec_buf_size_);
    ReserveKeyBuffers();
    cursor->SetReadAheadRecords(local_read_size_);
    cursor->SetRecordsToRead(remote_read_size_);
    SetIndexOnOpen();
    if (Filtered()) ActivateFilters();
    // Positioning comes last because the index and the filters decide which record is first.
    cursor->SetToBegin();
  } catch (...) {
    // Opening may have failed at any step, so InternalClose must cope with a half-prepared
    // dataset; resetting buffers that were not yet made does nothing.
    InternalClose();
    throw;
  }
}

void TQDBDataSet::InternalClose() {
  // These numbers refer to filters of the cursor being given up. Zeroing them only forgets them;
  // nothing is dropped in the cursor here.
  expr_filter_ = 0;
  func_filter_ = 0;
  ReleaseKeyBuffers();
  old_record_buffer_.reset();
  work_buffer_.reset();
  BindFields(false);
  // Fields made automatically at opening are destroyed, while fields the application set up
  // persist and are merely unbound.
  if (DefaultFields()) DestroyFields();
  index_field_count_ = 0;
  key_size_ = 0;
  can_modify_ = false;
  case_ins_index_ = false;
}

void TQDBDataSet::LayOutRecordBuffers() {
  // A buffer holds the engine record, the calculated fields, the record information and the
  // bookmark, in that order. With a record of 100 bytes and 20 bytes of calculated fields, the
  // record number starts at 120, the bookmark flag is at 124, and the bookmark starts at 120 plus
  // kRecordInfoSize.
  rec_info_ofs_ = record_size_ + CalcFieldsSize();
  bookmark_ofs_ = rec_info_ofs_ + kRecordInfoSize;
  const int bookmark_size = Handle() ? Handle()->BookmarkSize() : 0;
  SetBookmarkSize(bookmark_size);
  rec_buf_size_ = bookmark_ofs_ + bookmark_size;
  work_buffer_ = std::make_unique<uint8_t[]>(rec_buf_size_);
}

void TQDBDataSet::SetDisplayLabels() {
  if (!auto_display_labels_ || !Handle()) return;
  for (TField* field : Fields()) {
    const TFieldKind kind = field->FieldKind();
    if (kind != fkData && kind != fkInternalCalc && kind != fkAggregate) continue;
    // The field may have no counterpart in the cursor, so its existence is tested before the
    // look-up by name. An empty description leaves the present label alone.
    if (!Handle()->FieldExists(ToEngineText(field->FieldName()))) continue;
    const TFieldDefinition& definition =
        Handle()->GetFieldDefinitionByName(ToEngineText(field->FieldName()));
    if (!definition.Description.empty())
      field->SetDisplayLabel(FromEngineText(definition.Description));
  }
}

void TQDBDataSet::SetFieldOrigins() {
  if (!Handle()) return;
  for (TField* field : Fields()) {
    const TFieldKind kind = field->FieldKind();
    if (kind != fkData && kind != fkInternalCalc && kind != fkAggregate) continue;
    if (!Handle()->FieldExists(ToEngineText(field->FieldName()))) continue;
    const TFieldDefinition& definition =
        Handle()->GetFieldDefinitionByName(ToEngineText(field->FieldName()));
    // Unlike the labels, the origin is assigned even when it is empty, which clears an earlier
    // one.
    field->SetOrigin(FromEngineText(definition.FieldOrigin));
  }
}

void TQDBDataSet::SetAutoDisplayLabels(bool value) {
  if (value == auto_display_labels_) return;
  auto_display_labels_ = value;
  // Switching the option on relabels an open dataset at once; switching it off leaves the labels
  // already assigned.
  if (Active()) SetDisplayLabels();
}

void TQDBDataSet::SetRemoteReadSize(int value) {
  // Zero and negative sizes are ignored without an error. A size set while closed is stored, and
  // InternalOpen hands it to the cursor.
  if (value <= 0 || value == remote_read_size_) return;
  remote_read_size_ = value;
  if (Active() && Handle()) Handle()->SetRecordsToRead(value);
}

namespace {

// Raises a cursor's remote read-ahead to a block's worth for the length of one block read.
class TBlockReadAhead {
 public:
  TBlockReadAhead(TDataCursor* cursor, int blockSize) : cursor_(cursor) {
    if (cursor_ == nullptr) return;
    saved_ = cursor_->RecordsToRead();
    // Taking the larger value means a block read does not lower a setting the user chose: 1 with a
    // block of 20 becomes 20, while 50 stays 50.
    cursor_->SetRecordsToRead(std::max(saved_, blockSize));
  }
  // Restores the saved size even when the block read raises, so the larger read-ahead does not
  // leak into later single reads.
  ~TBlockReadAhead() {
    if (cursor_ != nullptr) cursor_->SetRecordsToRead(saved_);
  }
  TBlockReadAhead(const TBlockReadAhead&) = delete;
  TBlockReadAhead& operator=(const TBlockReadAhead&) = delete;

 private:
  TDataCursor* cursor_;
  int32_t saved_ = 1;
};

}  // namespace

int TQDBDataSet::GetNextRecords() {
  // Must be a named local: it has to live until the base class has filled its buffers, and a
  // temporary would restore the size immediately.
  TBlockReadAhead readAhead(Handle(), BufferCount());
  return TQDBBaseDataSet::GetNextRecords();
}

int TQDBDataSet::GetPriorRecords() {
  TBlockReadAhead readAhead(Handle(), BufferCount());
  return TQDBBaseDataSet::GetPriorRecords();
}

void TQDBDataSet::SetLocalReadSize(int value) {
  if (value <= 0 || value == local_read_size_) return;
  local_read_size_ = value;
  if (Active() && Handle()) Handle()->SetReadAheadRecords(value);
}

void TQDBDataSet::SetBlockReadSize(int value) {
  TQDBBaseDataSet::SetBlockReadSize(value);
  // Block size and remote read size move together for positive values. A block size of 0 is
  // ignored by SetRemoteReadSize, so after 50 and then 0 the remote size is still 50.
  SetRemoteReadSize(value);
}

void TQDBDataSet::GetIndexInfo() {
  TDataCursor* cursor = Handle();
  // Everything is reset first, so a result set or a cursor without an index definition ends with
  // no index fields. SetFieldData then accepts any field with a non-negative number while a key is
  // being set.
  case_ins_index_ = false;
  index_field_count_ = 0;
  index_field_map_.fill(0);
  key_size_ = 0;
  if (!cursor || cursor->ResultSet()) return;
  const TIndexDefinition* index = cursor->GetIndexDefinition(cursor->IndexPos());
  if (!index) return;
  case_ins_index_ = index->KeyCaseInsensitive;
  index_field_count_ = index->KeyFieldCount;
  index_field_map_ = index->KeyFields;
  key_size_ = index->KeySize;
}

// ---- Record buffers ----

TRecordBuffer TQDBDataSet::AllocRecordBuffer() {
  // The trailing parentheses zero the buffer, so calculated fields start out null and the record
  // number starts at 0.
  return new uint8_t[rec_buf_size_]();
}

void TQDBDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

int32_t TQDBDataSet::BufferRecordNumber(TRecordBuffer buffer) const {
  // The offset follows a record of arbitrary length and need not be aligned for an integer, hence
  // the load helper instead of a pointer cast.
  return LoadValue<int32_t>(buffer + rec_info_ofs_);
}

void TQDBDataSet::SetBufferRecordNumber(TRecordBuffer buffer, int32_t number) const {
  StoreValue<int32_t>(buffer + rec_info_ofs_, number);
}

void TQDBDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + bookmark_ofs_, BookmarkSize());
}

void TQDBDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + bookmark_ofs_, data, BookmarkSize());
}

TBookmarkFlag TQDBDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[rec_info_ofs_ + kBookmarkFlagOffset]);
}

void TQDBDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[rec_info_ofs_ + kBookmarkFlagOffset] = flag;
}

void TQDBDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Handle()->InitRecord(buffer);
}

void TQDBDataSet::InitRecord(TRecordBuffer buffer) {
  TQDBBaseDataSet::InitRecord(buffer);
  // Number 0 and the inserted flag mark a buffer that has no stored record behind it;
  // GetCurrentRecord declines such a buffer.
  SetBufferRecordNumber(buffer, 0);
  SetBookmarkFlag(buffer, bfInserted);
}

void TQDBDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // A calculated field begins with a byte telling whether it has a value, so zeroing the area
  // makes all of them null.
  std::memset(buffer + record_size_, 0, CalcFieldsSize());
}

// Chooses the buffer that field reads and writes work on from the dataset's state. A false result
// means there is no record, which readers treat as a null value and SetFieldData as an error.
bool TQDBDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  buffer = nullptr;
  switch (State()) {
    case dsInactive:
    case dsBrowse:
    case dsBlockRead:
      // An empty dataset still has an active buffer, but its contents are no record, so none is
      // offered.
      if (!IsEmpty()) buffer = ActiveBuffer();
      break;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      buffer = ActiveBuffer();
      break;
    case dsSetKey:
      if (key_buffer_) buffer = key_buffer_->Data();
      break;
    case dsCalcFields:
      buffer = CalcBuffer();
      break;
    case dsFilter:
      buffer = FilterBuffer();
      break;
    case dsOldValue:
      // This copy is filled when an edit, a delete or a new record begins, and it covers the
      // engine record without the calculated fields.
      buffer = old_record_buffer_.get();
      break;
    default:
      break;
  }
  return buffer != nullptr;
}

// ---- Fetching and positioning ----

TGetResult TQDBDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  TDataCursor* cursor = Handle();
  if (!cursor) return grError;
  uint16_t code = 0;
  std::string message;
  try {
    switch (mode) {
      case gmCurrent:
        code = cursor->GetCurrentRecord(buffer, false);
        break;
      case gmNext:
        code = cursor->GetNextRecord(buffer);
        break;
      case gmPrior:
        code = cursor->GetPriorRecord(buffer);
        break;
    }
  } catch (const std::exception& error) {
    // An exception is reduced to a code so that it takes the same path as codes the cursor
    // returns. Whether it is raised again depends on do_check.
    code = ConvertExceptionToCode(error);
    message = error.what();
  }
  switch (code) {
    case 0:
      // The buffer must be complete before grOK: the flag and number describe it, the calculated
      // fields are computed from the bytes just read, and the bookmark lets InternalSetToRecord
      // return to this record.
      SetBookmarkFlag(buffer, bfCurrent);
      SetBufferRecordNumber(buffer, cursor->RecordNumber());
      GetCalcFields(buffer);
      cursor->GetBookmark(buffer + bookmark_ofs_);
      return grOK;
    case QDB_BOF:
      SetBufferRecordNumber(buffer, cursor->RecordNumber());
      return grBOF;
    case QDB_EOF:
      SetBufferRecordNumber(buffer, cursor->RecordNumber());
      return grEOF;
    default:
      if (code == QDB_NOCURRREC) SetBufferRecordNumber(buffer, cursor->RecordNumber());
      // With do_check false the failure is reported solely through grError, and the message is
      // dropped.
      if (do_check) TEngineCall::Run([&] { cursor->CheckError(code, message); });
      return grError;
  }
}

bool TQDBDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  TDataCursor* cursor = Handle();
  if (!cursor || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // The cursor may stand on another record after filling further buffers, so it is moved back to
  // the active one before reading.
  UpdateCursorPos();
  return cursor->GetCurrentRecord(buffer, false) == 0;
}

void TQDBDataSet::InternalFirst() {
  Handle()->SetToBegin();
}

void TQDBDataSet::InternalLast() {
  Handle()->SetToEnd();
}

void TQDBDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  Handle()->SetToBookmark(bookmark, false, false);
}

void TQDBDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(buffer + bookmark_ofs_);
}

bool TQDBDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Handle() || bookmark.empty()) return false;
  // Testing a bookmark moves the cursor, so the base class must be told that its idea of the
  // position no longer holds.
  CursorPosChanged();
  return Handle()->SetToBookmark(bookmark.data(), false, false);
}

int TQDBDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Two empty bookmarks are equal, and an empty one sorts after one with contents. Engine results
  // are reduced to -1, 0 or 1, so -7 becomes -1.
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return 0;
    return a.empty() ? 1 : -1;
  }
  if (!Handle()) return 0;
  const int result = Handle()->CompareBookmarks(a.data(), b.data());
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void TQDBDataSet::FlushBuffers() {
  CheckActive();
  TDataCursor* cursor = Handle();
  TEngineCall::Run([&] {
    // The engine's own buffers are written out only for an exclusive cursor outside a transaction;
    // the operating system flush follows in either case.
    if (cursor->Exclusive() && !cursor->DataDirectory().InTransaction())
      cursor->FlushBuffers(true, {});
    cursor->FlushOSBuffers();
  });
}

// ---- Counts and record numbers ----

int TQDBDataSet::GetRecordCount() {
  CheckActive();
  TDataCursor* cursor = Handle();
  if (!cursor) return 0;
  if (FilterRecordCountsOn()) return cursor->RecordCount();
  // With filtered counts off, a filter, or a result set that has a source table, calls for the
  // total count. IsSequenced tests the same conditions when the setting is on.
  if (cursor->FiltersInEffect() || (cursor->ResultSet() && cursor->SourceTable()))
    return cursor->TotalRecordCount();
  return cursor->RecordCount();
}

bool TQDBDataSet::IsSequenced() {
  TDataCursor* cursor = Handle();
  if (!cursor) return false;
  if (!FilterRecordCountsOn()) return true;
  return !cursor->FiltersInEffect() && !(cursor->ResultSet() && cursor->SourceTable());
}

int TQDBDataSet::FilterRecordCount() {
  return Handle() ? Handle()->RecordCount() : 0;
}

TRecordBuffer TQDBDataSet::InfoBuffer() {
  // While calculated fields are being computed, the record in question sits in the calculation
  // buffer and not in the active one.
  return State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
}

int TQDBDataSet::GetRecNo() {
  TRecordBuffer buffer = InfoBuffer();
  // Reports the number stored when the buffer was filled, not the cursor's present position. A
  // newly inserted record therefore shows 0.
  return buffer ? BufferRecordNumber(buffer) : 0;
}

void TQDBDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  // Moving to the present record returns before the scroll events, so handlers do not see a scroll
  // that did not happen.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  TEngineCall::Run([&] { Handle()->SetToRecordNumber(value); });
  // The cursor alone has moved so far; the record buffers are filled again around it before the
  // after-scroll event lets handlers read fields.
  Resync({rmCenter});
  DoAfterScroll();
}

int32_t TQDBDataSet::RecordID() {
  CheckActive();
  TRecordBuffer buffer = InfoBuffer();
  return buffer ? LoadValue<int32_t>(buffer + kRecordIDOffset) : 0;
}

void TQDBDataSet::SetRecordID(int32_t value) {
  CheckActive();
  // Changes the bytes in the record buffer only; nothing is written to the table here.
  if (TRecordBuffer buffer = InfoBuffer()) StoreValue<int32_t>(buffer + kRecordIDOffset, value);
}

std::string TQDBDataSet::RecordHash() {
  CheckActive();
  TMD5Digest digest;
  if (TRecordBuffer buffer = InfoBuffer())
    std::memcpy(&digest, buffer + kRecordHashOffset, sizeof(digest));
  return RecordHashText(digest);
}

// ---- Field values ----

inline const TFieldDefinition* TQDBDataSet::NotedFieldDefinition(int field_no) const {
  const TDataCursor* cursor = Handle();
  // A negative number turns into a huge unsigned one and fails the size test. Within range, the
  // slot can still be null when that field has not been looked up yet.
  const size_t slot = static_cast<size_t>(field_no);
  if (cursor == definitions_cursor_ && cursor->FieldListStamp() == definitions_stamp_ &&
      slot < definitions_.size())
    return definitions_[slot];
  return nullptr;
}

inline const TFieldDefinition& TQDBDataSet::CursorFieldDefinition(int field_no) {
  // A noted definition avoids the guarded engine call; a miss goes through it, which normally
  // notes the definition for next time.
  if (const TFieldDefinition* definition = NotedFieldDefinition(field_no)) return *definition;
  return LookUpFieldDefinition(field_no);
}

const TFieldDefinition& TQDBDataSet::LookUpFieldDefinition(int field_no) {
  // Only the look-up can meet an engine error (a number the cursor does not have).
  return TEngineCall::Run(
      [&]() -> const TFieldDefinition& { return NoteFieldDefinition(field_no); });
}

const TFieldDefinition& TQDBDataSet::NoteFieldDefinition(int field_no) {
  TDataCursor& cursor = *Handle();
  const size_t slot = static_cast<size_t>(field_no);
  // Raises for a number the cursor does not have, and keeps nothing then.
  const TFieldDefinition& definition = cursor.GetFieldDefinition(static_cast<uint16_t>(field_no));
  // While the structure is altered the definitions come from elsewhere: none is kept.
  if (cursor.AlteringStructure()) return definition;
  if (&cursor != definitions_cursor_ || cursor.FieldListStamp() != definitions_stamp_) {
    // The kept pointers belong to one cursor and one state of its field list. When either differs,
    // they are dropped together, since some could point at definitions that no longer exist.
    definitions_.clear();
    definitions_cursor_ = &cursor;
    definitions_stamp_ = cursor.FieldListStamp();
  }
  // Slots are indexed by field number: if field 5 is asked for first, the vector grows to 6
  // entries, with 0 to 4 null and 5 filled in next.
  if (slot >= definitions_.size()) definitions_.resize(slot + 1, nullptr);
  definitions_[slot] = &definition;
  return definition;
}

bool TQDBDataSet::GetFieldData(TField* field, void* buffer) {
  // Browsing, a value of fixed width (a number, date, time or Boolean) that is not null and
  // whose definition is noted: its bytes straight from the active record. Everything else
  // takes ReadFieldData.
  const int field_no = field->FieldNo();
  if (field_no > 0 && buffer != nullptr && State() == dsBrowse && !IsEmpty()) {
    // Only definitions already noted are used here. The first read of a field misses, and
    // ReadFieldData looks it up and notes it, so later reads can take this short path.
    const TFieldDefinition* definition = NotedFieldDefinition(field_no);
    const TRecordBuffer record = ActiveBuffer();
    if (definition != nullptr && record != nullptr && definition->DataType != kTypeString &&
        definition->DataType != kTypeBlob) {
      if (const uint8_t* value = FieldValueInRecord(*definition, record)) {
        // The caller's buffer must have room for DataSize bytes; no length is passed in to check
        // against.
        CopyValueBytes(buffer, value, definition->DataSize);
        return true;
      }
    }
  }
  return ReadFieldData(field, buffer);
}

bool TQDBDataSet::ReadFieldData(TField* field, void* buffer) {
  if (field->FieldNo() > 0) {
    TRecordBuffer record = nullptr;
    if (!FieldRecordBuffer(record)) return false;
    const TFieldDefinition& definition = CursorFieldDefinition(field->FieldNo());
    // A value of fixed width (a number, date, time or Boolean) that is not null: its bytes
    // straight from the record; text, BLOB references and nulls take the general read.
    if (buffer != nullptr && definition.DataType != kTypeString &&
        definition.DataType != kTypeBlob) {
      if (const uint8_t* value = FieldValueInRecord(definition, record)) {
        CopyValueBytes(buffer, value, definition.DataSize);
        return true;
      }
    }
    return ReadFieldValue(definition, *field, record, buffer);
  }
  const TDataSetState state = State();
  // In other states a field that is not in the cursor reads as null.
  if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields &&
      state != dsBlockRead)
    return false;
  TRecordBuffer record = nullptr;
  if (!FieldRecordBuffer(record)) return false;
  // Calculated values follow the engine record, with one presence byte ahead of the value. For a
  // record of 100 bytes and an offset of 9, the presence byte is at 109 and the value starts at
  // 110. A null target asks only whether there is a value.
  const uint8_t* slot = record + record_size_ + field->Offset();
  if (slot[0] == 0) return false;
  if (buffer) std::memcpy(buffer, slot + 1, field->DataSize());
  return true;
}

bool TQDBDataSet::GetFieldText(TField* field, std::string& value) {
  if (field->FieldNo() <= 0) return TQDBBaseDataSet::GetFieldText(field, value);
  TRecordBuffer record = nullptr;
  if (!FieldRecordBuffer(record)) {
    // Cleared so that a caller ignoring the result does not go on showing the previous record's
    // text.
    value.clear();
    return false;
  }
  return ReadFieldText(CursorFieldDefinition(field->FieldNo()), *field, record, value);
}

void TQDBDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc)
    DatabaseError(dbmsg::kNotEditing, this);
  // A search key may be set only in fields of the current index. When no index fields are known,
  // the test is limited to refusing negative field numbers.
  if (state == dsSetKey &&
      (field->FieldNo() < 0 || (index_field_count_ > 0 && !GetIsIndexField(field))))
    DatabaseError(FormatText(msg::kFieldNotInIndex, field->DisplayName().c_str()), this);
  TRecordBuffer record = nullptr;
  if (!GetActiveRecordBuffer(record)) DatabaseError(dbmsg::kNotEditing, this);
  if (field->FieldNo() < 1) {
    uint8_t* slot = record + record_size_ + field->Offset();
    // A null source stores a null: the presence byte is cleared and the value is zeroed so no
    // stale bytes remain.
    slot[0] = buffer ? 1 : 0;
    if (buffer)
      std::memcpy(slot + 1, buffer, field->DataSize());
    else
      std::memset(slot + 1, 0, field->DataSize());
  } else {
    if (state == dsCalcFields) DatabaseError(dbmsg::kNotEditing, this);
    // Read-only fields may still be filled in key and filter buffers, whose values serve
    // comparison and are not an edit of the record.
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseError(FormatText(dbmsg::kFieldReadOnly, field->DisplayName().c_str()), this);
    // Validation runs before the write, so a value it rejects leaves the record as it was.
    field->Validate(buffer);
    if (field->FieldKind() != fkInternalCalc)
      TEngineCall::Run([&] {
        WriteFieldValue(CursorFieldDefinition(field->FieldNo()), *field, false, record, buffer);
      });
  }
  // These states work on a side buffer or run inside a calculation, so no field-change event is
  // sent for them.
  if (state == dsCalcFields || state == dsFilter || state == dsNewValue) return;
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  if (field->FieldKind() == fkData && Handle()->HasExpressionFields()) NotifyExpressionFields();
}

void TQDBDataSet::NotifyExpressionFields() {
  TDataCursor* cursor = Handle();
  for (TField* other : Fields()) {
    const TFieldKind kind = other->FieldKind();
    if (kind != fkData && kind != fkInternalCalc && kind != fkAggregate) continue;
    const std::string name = ToEngineText(other->FieldName());
    if (!cursor->FieldExists(name)) continue;
    // Which expressions use the changed field is not worked out here, so every expression field
    // among the dataset's fields is announced as changed.
    if (cursor->GetFieldDefinitionByName(name).ExpressionField)
      DataEvent(deFieldChange, reinterpret_cast<intptr_t>(other));
  }
}

void TQDBDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  if (state == dsOldValue)
    DatabaseError(FormatText(dbmsg::kFieldReadOnly, field->DisplayName().c_str()), this);
  TQDBBaseDataSet::SetStateFieldValue(state, field, value);
}

bool TQDBDataSet::GetIsIndexField(TField* field) {
  const int number = field->FieldNo();
  if (number <= 0) return false;
  // Only the first index_field_count_ entries are searched. With a count of 2 and entries 3 and 1,
  // fields 3 and 1 match, and the rest of the map is not looked at.
  return std::find(index_field_map_.begin(), index_field_map_.begin() + index_field_count_,
                   static_cast<uint16_t>(number)) != index_field_map_.begin() + index_field_count_;
}

// ---- BLOBs ----

int TQDBDataSet::GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) {
  TRecordBuffer record = nullptr;
  if (!GetActiveRecordBuffer(record)) return 0;
  TDataCursor* cursor = Handle();
  return TEngineCall::Run([&] {
    const int32_t size = cursor->OpenBlob(static_cast<uint16_t>(field_no), record, bmRead);
    try {
      // The buffer grows but does not shrink, so the returned count, not buffer.size(), tells how
      // many bytes are valid.
      if (buffer.size() < static_cast<size_t>(size)) buffer.resize(size);
      cursor->GetBlob(static_cast<uint16_t>(field_no), record, 0, buffer.data(), size);
    } catch (...) {
      // The BLOB opened above has to be released on failure as well as on success, or it would
      // stay open for this record.
      cursor->FreeBlob(static_cast<uint16_t>(field_no), record);
      throw;
    }
    cursor->FreeBlob(static_cast<uint16_t>(field_no), record);
    TField* field = FieldByNumber(field_no);
    if (field == nullptr || field->DataType() != ftMemo) return static_cast<int>(size);
    const std::string text =
        FromEngineText(std::string_view(reinterpret_cast<const char*>(buffer.data()), size));
    // Conversion can change the length of memo text, so room is checked again. The result is then
    // the converted length, not the stored size.
    if (buffer.size() < text.size()) buffer.resize(text.size());
    std::memcpy(buffer.data(), text.data(), text.size());
    return static_cast<int>(text.size());
  });
}

std::unique_ptr<TStream> TQDBDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TQDBBlobStream>(dynamic_cast<TBlobField*>(field), mode);
}

void TQDBDataSet::CloseBlob(TField* field) {
  TRecordBuffer record = nullptr;
  // With no cursor or no record there is no BLOB to release, and the call does nothing.
  if (!Handle() || !GetActiveRecordBuffer(record)) return;
  Handle()->FreeBlob(static_cast<uint16_t>(field->FieldNo()), record);
}

// ---- Editing ----

void TQDBDataSet::InternalEdit() {
  TDataCursor* cursor = Handle();
  TRecordBuffer buffer = ActiveBuffer();
  TEngineCall::Run([&] {
    // The record is read again so that editing starts from what the cursor holds now, not from
    // bytes buffered earlier. The code is checked after the copy, and an error raised there keeps
    // the edit from starting.
    const uint16_t code = cursor->GetCurrentRecord(buffer, true);
    std::memcpy(old_record_buffer_.get(), buffer, record_size_);
    cursor->CheckError(code, {});
  });
}

void TQDBDataSet::InternalPost() {
  // The base class goes first because it checks required fields and must be able to raise before
  // the engine changes anything.
  TQDBBaseDataSet::InternalPost();
  TDataCursor* cursor = Handle();
  TRecordBuffer buffer = ActiveBuffer();
  TEngineCall::Run([&] {
    if (State() == dsEdit) {
      cursor->ModifyRecord(buffer, {.UnlockIt = true, .RefreshFilter = true});
    } else if (State() == dsInsert) {
      cursor->AppendRecord(buffer, {.RefreshFilter = true, .SetRecordHash = true});
    }
  });
}

void TQDBDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  (void)append;
  TEngineCall::Run([&] {
    // The append flag has no effect: adding and inserting both hand the record to AppendRecord, as
    // posting an insert does.
    Handle()->AppendRecord(buffer, {.RefreshFilter = true, .SetRecordHash = true});
  });
}

void TQDBDataSet::CancelRecordEdit() {
  TDataCursor* cursor = Handle();
  if (!cursor) return;
  try {
    // The cursor has a pending record change only in the edit state, while BLOBs may have been
    // opened during an insert too, so they are cancelled in either state.
    if (State() == dsEdit) cursor->CancelRecord();
    if (TRecordBuffer buffer = ActiveBuffer()) cursor->CancelAllBlobs(buffer);
  } catch (...) {
    // During destruction the error is swallowed so that tearing down can finish; at other times it
    // reaches the caller.
    if (!Destroying()) throw;
  }
}

void TQDBDataSet::InternalCancel() {
  TEngineCall::Run([&] { CancelRecordEdit(); });
}

void TQDBDataSet::InternalDelete() {
  TDataCursor* cursor = Handle();
  TRecordBuffer buffer = ActiveBuffer();
  TEngineCall::Run([&] {
    // Pending changes and open BLOBs are given up before the delete, so none of them outlives the
    // record it belongs to.
    CancelRecordEdit();
    FreeFieldBuffers();
    cursor->DeleteRecord(buffer, true);
  });
}

void TQDBDataSet::InternalRefresh() {
  TEngineCall::Run([&] {
    if (!caching_updates_) {
      Handle()->Refresh();
      return;
    }
    // The cache is filled again from the table as it now is; its changes are dropped.
    cached_handle_->Refresh();
    cached_handle_->PopulateCachedUpdates();
  });
}

void TQDBDataSet::DoBeforeClose() {
  TQDBBaseDataSet::DoBeforeClose();
  // The state is read after the base call, because a BeforeClose handler may itself have posted or
  // cancelled. What is still pending is then discarded, not posted.
  const TDataSetState state = State();
  if (state == dsEdit || state == dsInsert || state == dsSetKey) Cancel();
}

void TQDBDataSet::DoBeforeDelete() {
  // The copy is taken before the event fires, so a handler can read the old values of the record
  // about to go.
  if (TRecordBuffer buffer = ActiveBuffer())
    std::memcpy(old_record_buffer_.get(), buffer, record_size_);
  TQDBBaseDataSet::DoBeforeDelete();
}

void TQDBDataSet::DoOnNewRecord() {
  TRecordBuffer buffer = nullptr;
  if (copy_on_append_ && GetActiveRecordBuffer(buffer)) {
    // The clone is taken from the cursor's current record, so the cursor must first stand on the
    // dataset's active one.
    UpdateCursorPos();
    TEngineCall::Run([&] { Handle()->CloneCurrentRecord(buffer); });
    std::memcpy(old_record_buffer_.get(), buffer, record_size_);
  } else if (Handle() && old_record_buffer_) {
    // Without copying, the old values are cleared, so they do not show what an earlier edit left
    // behind.
    Handle()->ClearRecord(old_record_buffer_.get());
  }
  TQDBBaseDataSet::DoOnNewRecord();
}

void TQDBDataSet::Post() {
  TQDBBaseDataSet::Post();
  // A key edit is still in dsSetKey after the base call and is finished here: true ends it as
  // posted, while Cancel passes false.
  if (State() == dsSetKey) EndKeyEdit(true);
}

void TQDBDataSet::Cancel() {
  TQDBBaseDataSet::Cancel();
  if (State() == dsSetKey) EndKeyEdit(false);
}

}  // namespace qdb

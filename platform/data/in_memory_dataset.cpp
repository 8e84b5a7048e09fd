// TInMemoryDataSet: rows, record buffers, navigation, editing and BLOBs. Local indexes live in
// in_memory_indexes.cpp.
#include "platform/data/in_memory_dataset.h"

#include <algorithm>

#include "platform/data/db_errors.h"
#include "platform/data/field_classes.h"
#include "platform/data/fields_string.h"
#include "platform/rtl/application_exception.h"

// A handle is the value's index. Adding always appends, so a changed BLOB gets a new handle and
// older record images that hold the previous handle still find the previous bytes.
int32_t TBlobPool::Add(std::vector<uint8_t> bytes) {
  values_.push_back(std::move(bytes));
  return static_cast<int32_t>(values_.size() - 1);
}

const std::vector<uint8_t>& TBlobPool::Get(int32_t handle) const {
  // Static so that the returned reference stays valid; a handle outside the pool reads as an empty
  // value.
  static const std::vector<uint8_t> kNone;
  if (handle < 0 || static_cast<size_t>(handle) >= values_.size()) return kNone;
  return values_[handle];
}

TInMemoryDataSet::TInMemoryDataSet(TComponent* owner)
    : TDataSet(owner),
      index_defs_(std::make_unique<TIndexDefs>(this, this)),
      blob_pool_(std::make_shared<TBlobPool>()) {}

TInMemoryDataSet::~TInMemoryDataSet() {
  // Closing must happen here, while virtual calls still reach this class's overrides; in the base
  // destructor they no longer would.
  Close();
}

void TInMemoryDataSet::InternalInitFieldDefs() {
  // Existing definitions win. Only when there are none are they derived from the persistent data
  // fields; calculated and lookup kinds have no stored column.
  if (FieldDefs().Count() > 0) return;
  for (TField* field : Fields()) {
    if (field->FieldKind() != fkData) continue;
    FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
  }
}

// Gives each field definition a slot of one flag byte followed by its value, packed without
// alignment, which is why values are moved with memcpy. A text field of Size 20 needs 3 * 20 + 1 =
// 61 bytes, so its slot takes 62 and the next column starts 62 bytes further on.
void TInMemoryDataSet::LayOutColumns() {
  columns_.clear();
  record_size_ = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef* def = FieldDefs().Items(i);
    TField* (*field_class)(TComponent*) = DefaultFieldClass(def->DataType());
    if (field_class == nullptr)
      DatabaseError(FormatText(dbmsg::kFieldUnknownType, def->Name().c_str()), this);
    // A temporary field without an owner answers what depends on the field class: the data size
    // and whether the column is a BLOB or text.
    std::unique_ptr<TField> probe(field_class(nullptr));
    probe->SetSize(def->Size());
    Column column;
    column.offset = record_size_;
    column.type = def->DataType();
    column.blob = probe->IsBlob();
    column.text = dynamic_cast<TStringField*>(probe.get()) != nullptr;
    // A BLOB column stores only its 4-byte pool handle; the bytes live in the pool.
    column.size = column.blob ? 4 : probe->DataSize();
    // Summed in 64 bits so that a huge field size cannot overflow before it is compared with the
    // limit.
    const int64_t record_size = int64_t{record_size_} + 1 + column.size;
    if (column.size < 0 || record_size > kMaxRecordSize)
      DatabaseError(dbmsg::kInvalidFieldSize, this);
    columns_.push_back(column);
    record_size_ = static_cast<int>(record_size);
  }
}

void TInMemoryDataSet::InternalOpen() {
  open_ = true;
  try {
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (FieldCount() == 0) CreateFields();
    BindFields(true);
    LayOutColumns();
  } catch (...) {
    // The framework does not call InternalClose for an open that failed.
    if (DefaultFields()) DestroyFields();
    open_ = false;
    throw;
  }
  SetBookmarkSize(4);
  // Five bytes follow the fields: the 4-byte row id, which is also the bookmark, and the bookmark
  // flag. The layout must be complete before this, since the buffers allocated next use the size.
  buffer_size_ = InfoOffset() + 5;
  old_buffer_ = AllocRecordBuffer();
  work_buffer_ = AllocRecordBuffer();
  cursor_ = -1;
  try {
    LoadRows();
    RebuildView(0);
  } catch (...) {
    // From here on buffers and perhaps rows exist, so the full close is needed to release them.
    InternalClose();
    throw;
  }
}

void TInMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FreeRecordBuffer(old_buffer_);
  FreeRecordBuffer(work_buffer_);
  ClearRows();
  // A fresh pool replaces the old one instead of emptying it, so any other holder of the shared
  // pointer keeps its values.
  blob_pool_ = std::make_shared<TBlobPool>();
  if (log_ != nullptr) log_->Clear();
  open_ = false;
  edit_state_ = dsInactive;
}

TRecordBuffer TInMemoryDataSet::AllocRecordBuffer() {
  // The parentheses zero the memory, so a new buffer starts with every field flagged as having no
  // value.
  return new uint8_t[buffer_size_]();
}

void TInMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// ---- Rows ----

int32_t TInMemoryDataSet::AppendRow(std::vector<uint8_t> image, int32_t id) {
  // Fits the image to the layout: missing bytes become zero, which reads as null, and surplus
  // bytes are dropped.
  image.resize(record_size_);
  // Id 0 asks for the next free number; it doubles as "no row" in CursorRowId and RebuildView.
  if (id == 0) id = next_id_++;
  auto row = std::make_unique<Row>(Row{id, std::move(image)});
  by_id_[row->id] = row.get();
  rows_.push_back(std::move(row));
  return rows_.back()->id;
}

TInMemoryDataSet::Row* TInMemoryDataSet::FindRow(int32_t id) const {
  auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

// The row is freed last, because by_id_ and view_ hold plain pointers into rows_ and the search in
// view_ still reads each row's id.
void TInMemoryDataSet::EraseRow(int32_t id) {
  by_id_.erase(id);
  view_.erase(std::remove_if(view_.begin(), view_.end(), [id](Row* r) { return r->id == id; }),
              view_.end());
  IndexView();
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                             [id](const std::unique_ptr<Row>& r) { return r->id == id; }),
              rows_.end());
}

void TInMemoryDataSet::ClearRows() {
  rows_.clear();
  by_id_.clear();
  view_.clear();
  view_positions_.clear();
  cursor_ = -1;
}

int TInMemoryDataSet::ViewPosition(int32_t id) const {
  auto found = view_positions_.find(id);
  return found == view_positions_.end() ? -1 : found->second;
}

// Must run after every change to view_, since bookmarks and record numbers find their rows through
// this map.
void TInMemoryDataSet::IndexView() {
  view_positions_.clear();
  for (size_t i = 0; i < view_.size(); ++i) view_positions_[view_[i]->id] = static_cast<int>(i);
}

int32_t TInMemoryDataSet::CursorRowId() const {
  if (cursor_ < 0 || cursor_ >= static_cast<int>(view_.size())) return 0;
  return view_[cursor_]->id;
}

// Rebuilds the visible order from the rows not marked deleted, sorted when an index is named. The
// cursor goes to the row with id keep, or before the first row when keep is 0 or that row is not
// in the view.
void TInMemoryDataSet::RebuildView(int32_t keep) {
  view_.clear();
  for (const auto& row : rows_)
    if (!row->deleted) view_.push_back(row.get());
  try {
    if (!index_name_.empty()) SortView(*index_defs_->FindDef(index_name_));
  } catch (...) {
    IndexView();  // the fetched order, but a consistent one
    cursor_ = -1;
    throw;
  }
  IndexView();
  const int position = keep != 0 ? ViewPosition(keep) : -1;
  cursor_ = position;
}

void TInMemoryDataSet::EmptyDataSet() {
  CheckActive();
  // Ends a pending edit while its row still exists.
  Cancel();
  ClearRows();
  if (log_ != nullptr) log_->Clear();
  blob_pool_ = std::make_shared<TBlobPool>();
  Resync({});
}

// Compares one column of two record images. Only the has-value bit of the flag byte counts, so a
// field that was assigned its old value still compares equal.
bool TInMemoryDataSet::SameValue(int column, const uint8_t* a, const uint8_t* b) const {
  const Column& c = columns_[column];
  const bool a_set = (a[c.offset] & kHasValue) != 0, b_set = (b[c.offset] & kHasValue) != 0;
  if (a_set != b_set) return false;
  if (!a_set) return true;
  const uint8_t* x = a + c.offset + 1;
  const uint8_t* y = b + c.offset + 1;
  if (c.blob) {
    int32_t hx, hy;
    std::memcpy(&hx, x, 4);
    std::memcpy(&hy, y, 4);
    // Different handles may hold equal bytes, since every write adds a new pool entry, so the
    // contents decide.
    return hx == hy || blob_pool_->Get(hx) == blob_pool_->Get(hy);
  }
  // Text is compared up to its terminator; leftover bytes behind it must not make equal texts
  // differ.
  if (c.text)
    return std::strncmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y),
                        c.size) == 0;
  return std::memcmp(x, y, c.size) == 0;
}

// Builds a byte string that is equal for two rows exactly when the chosen columns are. Nulls get a
// marker of their own, BLOBs a length prefix and texts a terminator, so the pairs "ab", "c" and
// "a", "bc" cannot run together into the same key.
std::string TInMemoryDataSet::ValueKey(const std::vector<uint8_t>& image,
                                       const std::vector<int>& columns) const {
  std::string key;
  for (int column : columns) {
    const Column& c = columns_[column];
    const uint8_t* slot = image.data() + c.offset;
    if ((slot[0] & kHasValue) == 0) {
      key += '\0';
      continue;
    }
    key += '\1';
    if (c.blob) {
      int32_t handle;
      std::memcpy(&handle, slot + 1, 4);
      const std::vector<uint8_t>& bytes = blob_pool_->Get(handle);
      key += std::to_string(bytes.size()) + ':';
      key.append(bytes.begin(), bytes.end());
    } else if (c.text) {
      const char* text = reinterpret_cast<const char*>(slot + 1);
      key.append(text, strnlen(text, c.size));
      key += '\0';
    } else {
      key.append(reinterpret_cast<const char*>(slot + 1), c.size);
    }
  }
  return key;
}

// ---- Buffers and navigation ----

void TInMemoryDataSet::LoadRow(const Row& row, TRecordBuffer buffer) {
  // Fills only the stored columns; the calculated part behind them is left to GetCalcFields.
  std::memcpy(buffer, row.image.data(), record_size_);
  SetRowId(buffer, row.id);
  SetBookmarkFlag(buffer, bfCurrent);
}

// Loads a view row into the buffer, calculates its fields and then applies the filter, in that
// order because the filter may refer to calculated fields. The buffer is overwritten even when the
// row is refused.
bool TInMemoryDataSet::Accepts(int position, TRecordBuffer buffer) {
  LoadRow(*view_[position], buffer);
  GetCalcFields(buffer);
  return RecordFilterAccepts(buffer);
}

// Moves cursor_ through the view, skipping rows the filter refuses. The cursor ranges from -1,
// before the first row, to the row count, behind the last, so a step back from the end reaches the
// last row and a step forward from the start reaches the first.
TGetResult TInMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  const int count = static_cast<int>(view_.size());
  switch (mode) {
    case gmNext: {
      int i = std::max(cursor_ + 1, 0);
      while (i < count && !Accepts(i, buffer)) ++i;
      cursor_ = std::min(i, count);
      return i >= count ? grEOF : grOK;
    }
    case gmPrior: {
      int i = std::min(cursor_, count) - 1;
      while (i >= 0 && !Accepts(i, buffer)) --i;
      cursor_ = std::max(i, -1);
      return i < 0 ? grBOF : grOK;
    }
    case gmCurrent:
      if (cursor_ < 0) return grBOF;
      if (cursor_ >= count) return grEOF;
      if (!Accepts(cursor_, buffer)) {
        if (do_check) DatabaseError(dbmsg::kRecordNotFound, this);
        return grError;
      }
      return grOK;
  }
  return grError;
}

void TInMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const int position = ViewPosition(RowIdOf(buffer));
  // A row no longer in the view leaves the cursor where it was.
  if (position >= 0) cursor_ = position;
}

void TInMemoryDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  int32_t id;
  std::memcpy(&id, bookmark, 4);
  const int position = ViewPosition(id);
  if (position < 0) DatabaseError(dbmsg::kRecordNotFound, this);
  cursor_ = position;
}

void TInMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + InfoOffset(), 4);
}

void TInMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + InfoOffset(), data, 4);
}

TBookmarkFlag TInMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[InfoOffset() + 4]);
}

void TInMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[InfoOffset() + 4] = flag;
}

bool TInMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || bookmark.size() != 4) return false;
  int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  const int position = ViewPosition(id);
  // A row hidden by the filter makes the bookmark invalid too. The test overwrites work_buffer_.
  return position >= 0 && Accepts(position, work_buffer_);
}

int TInMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts behind any other, and two empty ones are equal. Bookmarks of rows
  // missing from the view get position -1 and so sort before all present rows.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  int32_t x, y;
  std::memcpy(&x, a.data(), 4);
  std::memcpy(&y, b.data(), 4);
  const int i = ViewPosition(x), j = ViewPosition(y);
  return i < j ? -1 : (i > j ? 1 : 0);
}

int TInMemoryDataSet::GetRecordCount() {
  CheckActive();
  // Without a filter the view's size is the answer; with one, every row has to be loaded and
  // tested.
  if (!Filtered()) return static_cast<int>(view_.size());
  int count = 0;
  for (size_t i = 0; i < view_.size(); ++i)
    if (Accepts(static_cast<int>(i), work_buffer_)) ++count;
  return count;
}

int TInMemoryDataSet::GetRecNo() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // A record not yet posted has no place in the view, so its number is 0.
  if (buffer == nullptr || IsEmpty() || GetBookmarkFlag(buffer) != bfCurrent) return 0;
  const int position = ViewPosition(RowIdOf(buffer));
  if (!Filtered()) return position + 1;
  int number = 0;
  // Under a filter the number counts accepted rows only: if the view positions 1 and 3 pass, the
  // row at position 3 is record 2.
  for (int i = 0; i <= position; ++i)
    if (Accepts(i, work_buffer_)) ++number;
  return number;
}

void TInMemoryDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  int number = 0;
  // Starts behind the last row, where the cursor stays if no accepted row has that number. The
  // count rises only for accepted rows, because && skips the increment otherwise.
  cursor_ = static_cast<int>(view_.size());
  for (size_t i = 0; i < view_.size(); ++i)
    if (Accepts(static_cast<int>(i), work_buffer_) && ++number == value) {
      cursor_ = static_cast<int>(i);
      break;
    }
  Resync({rmCenter});
  DoAfterScroll();
}

// ---- Editing ----

void TInMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Zeroed flag bytes make all stored fields null and unassigned.
  std::memset(buffer, 0, record_size_);
}

void TInMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Calculated fields sit directly behind the stored columns, where Slot looks for them.
  std::memset(buffer + record_size_, 0, CalcFieldsSize());
}

void TInMemoryDataSet::DoOnNewRecord() {
  // Set before the inherited call, so code run from it that asks for an old value already finds an
  // insert in progress. It is kept apart from State(), which reads dsOldValue during such a
  // request.
  edit_state_ = dsInsert;
  TDataSet::DoOnNewRecord();
}

void TInMemoryDataSet::InternalEdit() {
  if (FindRow(RowIdOf(ActiveBuffer())) == nullptr) DatabaseError(dbmsg::kRecordNotFound, this);
  edit_state_ = dsEdit;
}

// Rebuilding puts the row where the index order wants it and moves the cursor along with it.
void TInMemoryDataSet::NoteStoredRow(int32_t id) {
  RebuildView(id);
  edit_state_ = dsInactive;
}

void TInMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  std::vector<uint8_t> image(buffer, buffer + record_size_);
  auto row = std::make_unique<Row>(Row{next_id_++, std::move(image)});
  // The plain pointer stays valid after the move, since rows_ shifts only the owning pointers and
  // not the rows themselves.
  Row* added = row.get();
  // A new row goes before the current one in the fetched order, or last when appended.
  auto where = rows_.end();
  if (!append) {
    // With no current row the id is 0, the search finds nothing and the new row goes to the end.
    const int32_t current = CursorRowId();
    where = std::find_if(rows_.begin(), rows_.end(),
                         [current](const std::unique_ptr<Row>& r) { return r->id == current; });
  }
  rows_.insert(where, std::move(row));
  by_id_[added->id] = added;
  if (log_ != nullptr) log_->NoteInsert(added->id);
  NoteStoredRow(added->id);
}

void TInMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  if (State() != dsEdit) {
    InternalAddRecord(buffer, GetBookmarkFlag(buffer) == bfEOF);
    return;
  }
  Row* row = FindRow(RowIdOf(buffer));
  if (row == nullptr) DatabaseError(dbmsg::kRecordNotFound, this);
  std::vector<uint8_t> image(buffer, buffer + record_size_);
  if (log_ != nullptr) {
    // The log must receive the old image before it is replaced below.
    log_->NoteModify(row->id, row->image);
    const TChange* change = log_->Find(row->id);
    if (change->kind == ukModify) {
      bool unchanged = true;
      // A posted record that matches the change's original column by column is no longer a change
      // and leaves the log. Comparing raw images would not do, as flag bits, BLOB handles and
      // bytes behind a text's end may differ for equal values.
      for (size_t i = 0; i < columns_.size() && unchanged; ++i)
        unchanged = SameValue(static_cast<int>(i), change->original.data(), image.data());
      if (unchanged) log_->Remove(row->id);
    }
  }
  row->image = std::move(image);
  NoteStoredRow(row->id);
}

void TInMemoryDataSet::InternalDelete() {
  if (cursor_ < 0 || cursor_ >= static_cast<int>(view_.size())) return;
  Row* row = view_[cursor_];
  // The log decides whether the row must be kept. A kept row stays in rows_ and can be found by id
  // but leaves the view; otherwise it is freed.
  const bool keep = log_ != nullptr && log_->NoteDelete(row->id, row->image);
  if (keep) {
    row->deleted = true;
    view_.erase(view_.begin() + cursor_);
    IndexView();
  } else {
    EraseRow(row->id);
  }
}

// ---- Field values ----

TRecordBuffer TInMemoryDataSet::GetActiveRecordBuffer() {
  // Old and current values are served from separate buffers, so the active record is not touched.
  // Both are reused, so a returned pointer holds its contents only until the next use of that
  // buffer. A null result means there is no such value, and GetFieldData reports it as null.
  switch (State()) {
    case dsOldValue: {
      if (edit_state_ == dsInsert || IsEmpty()) return nullptr;
      const int32_t id = RowIdOf(ActiveBuffer());
      const TChange* change = log_ != nullptr ? log_->Find(id) : nullptr;
      if (change != nullptr && change->kind == ukInsert) return nullptr;
      const Row* row = FindRow(id);
      if (change == nullptr && row == nullptr) return nullptr;
      // The logged original comes first; without a logged change the stored row is itself the old
      // value, since edits stay in the active buffer until posted.
      const std::vector<uint8_t>& image = change != nullptr ? change->original : row->image;
      std::memcpy(old_buffer_, image.data(), record_size_);
      return old_buffer_;
    }
    case dsCurValue: {
      const Row* row = IsEmpty() ? nullptr : FindRow(RowIdOf(ActiveBuffer()));
      if (row == nullptr) return nullptr;
      LoadRow(*row, work_buffer_);
      return work_buffer_;
    }
    default:
      return TDataSet::GetActiveRecordBuffer();
  }
}

// Finds a field's flag byte and value size. Positive field numbers count stored columns from 1;
// other fields lie at their own offset behind the stored part.
uint8_t* TInMemoryDataSet::Slot(TRecordBuffer record, TField* field, int* size) {
  if (field->FieldNo() > 0) {
    const Column& column = columns_.at(field->FieldNo() - 1);
    *size = column.size;
    return record + column.offset;
  }
  *size = field->DataSize();
  return record + record_size_ + field->Offset();
}

bool TInMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  int size;
  const uint8_t* slot = Slot(record, field, &size);
  if ((slot[0] & kHasValue) == 0) return false;
  // A null buffer asks only whether there is a value; otherwise the caller must provide room for
  // the full column size.
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, size);
  return true;
}

void TInMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  CheckFieldWrite(field);
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) DatabaseError(dbmsg::kNotEditing, this);
  // Validation comes before the slot is touched, so a refused value leaves the record unchanged.
  if (field->FieldNo() > 0) field->Validate(buffer);
  int size;
  uint8_t* slot = Slot(record, field, &size);
  // Writing null still sets the assigned bit, which tells a field set to null from one never
  // written.
  slot[0] = (buffer != nullptr ? kHasValue : 0) | kAssigned;
  if (buffer != nullptr)
    std::memcpy(slot + 1, buffer, size);
  else
    std::memset(slot + 1, 0, size);
  const TDataSetState state = State();
  // Writes made while calculating, filtering or setting new values raise no change event.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// A write stream collects the new value and stores it in the record when it is destroyed.
class TInMemoryBlobStream : public TMemoryStream {
 public:
  TInMemoryBlobStream(TInMemoryDataSet& dataset, TField* field, uint8_t* slot,
                      std::vector<uint8_t> bytes)
      : TMemoryStream(std::move(bytes)), dataset_(dataset), field_(field), slot_(slot) {}
  ~TInMemoryBlobStream() override {
    // Added even when empty, so the slot always gets a handle of its own; the flag below then
    // makes an empty BLOB read as null.
    const int32_t handle = dataset_.BlobPool().Add(Bytes());
    slot_[0] = (Bytes().empty() ? 0 : TInMemoryDataSet::kHasValue) | TInMemoryDataSet::kAssigned;
    std::memcpy(slot_ + 1, &handle, 4);
    try {
      dataset_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (...) {
      HandleCurrentException();  // nothing may leave a destructor
    }
  }

 private:
  TInMemoryDataSet& dataset_;
  TField* field_;
  // Points into the record buffer, so the stream must be destroyed while that buffer still holds
  // the record being edited.
  uint8_t* slot_;
};

std::unique_ptr<TStream> TInMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TRecordBuffer record = GetActiveRecordBuffer();
  std::vector<uint8_t> bytes;
  int size;
  uint8_t* slot = record != nullptr && field->FieldNo() > 0 ? Slot(record, field, &size) : nullptr;
  // Write mode starts empty and replaces the value; the other modes start from a copy of the
  // stored bytes, so reading or changing the stream does not alter the pool.
  if (slot != nullptr && (slot[0] & kHasValue) != 0 && mode != bmWrite) {
    int32_t handle;
    std::memcpy(&handle, slot + 1, 4);
    bytes = blob_pool_->Get(handle);
  }
  if (mode == bmRead) return std::make_unique<TMemoryStream>(std::move(bytes));
  // Checked only after the read case has returned, so reading works without edit mode. A field
  // without a stored column has no slot and cannot be written.
  CheckFieldWrite(field);
  if (slot == nullptr) DatabaseError(dbmsg::kNotEditing, this);
  return std::make_unique<TInMemoryBlobStream>(*this, field, slot, std::move(bytes));
}

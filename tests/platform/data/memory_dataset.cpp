/*
 * Implements the framework's dataset hooks over rows kept in memory. Navigation moves cursor_, a
 * row index, and GetRecord steps it past rows that Accepts refuses; Accepts loads the candidate
 * row into the caller's buffer and tests it against the master range and the filter. Indexes shift
 * when rows are inserted or deleted, perhaps through another dataset on the same table, so edits,
 * bookmarks and record numbers find their row again by its ID. Field reads and writes go through
 * GetActiveRecordBuffer, which picks the buffer that suits the dataset's state.
 */
#include "tests/platform/data/memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/field_classes.h"
#include "platform/rtl/application_exception.h"

// Lays the columns out one after another, each as a flag byte plus its value. Two BLOB columns,
// for example, get offsets 0 and 5 and a record size of 10, since each takes 1 + 4 bytes.
MemoryTable::MemoryTable(std::vector<MemoryColumn> columns) : columns_(std::move(columns)) {
  for (MemoryColumn& column : columns_) {
    if (column.size == 0) column.size = TFieldDef::DefaultSize(column.type);
    // A throwaway field without an owner is made just to learn the native size of the type; the
    // declared size has to be set before DataSize() is asked.
    std::unique_ptr<TField> field(DefaultFieldClass(column.type)(nullptr));
    field->SetSize(column.size);
    const int size = IsBlobType(column.type) ? 4 : field->DataSize();
    offsets_.push_back(record_size_);
    sizes_.push_back(size);
    record_size_ += 1 + size;
  }
}

// Linear search; -1 means the row has been deleted, which callers must handle before indexing
// Rows().
int MemoryTable::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

TMemoryDataSet::TMemoryDataSet(TComponent* owner, std::shared_ptr<MemoryTable> table)
    : TDataSet(owner), table_(std::move(table)), master_link_(this) {
  master_link_.OnMasterChange = [this] { MasterChanged(); };
  // When the master link is disabled the range is dropped, so rows of every master become visible
  // again.
  master_link_.OnMasterDisable = [this] {
    ranged_ = false;
    range_.clear();
    if (Active()) First();
  };
}

// Closing has to happen here: once this destructor has finished, virtual calls from the base no
// longer reach InternalClose and the two buffers would leak.
TMemoryDataSet::~TMemoryDataSet() {
  Close();
}

void TMemoryDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const MemoryColumn& column : table_->Columns())
    FieldDefs().Add(column.name, column.type, column.size, column.required);
}

void TMemoryDataSet::InternalOpen() {
  // Set before the fields are created and bound, so IsCursorOpen() already answers true during
  // those steps; the handler below takes it back on failure.
  open_ = true;
  try {
    // Clearing the mark makes Update() rebuild the definitions from the table's columns instead of
    // keeping earlier ones.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (FieldCount() == 0) CreateFields();
    BindFields(true);
  } catch (...) {
    // The framework does not call InternalClose for an open that failed.
    if (DefaultFields()) DestroyFields();
    open_ = false;
    throw;
  }
  SetBookmarkSize(4);
  // Must follow BindFields, because InfoOffset() includes the calculated area. With a 10-byte
  // image and no calculated fields, the ID sits at 10 to 13, the flag at 14, and the buffer is 15
  // bytes long.
  buffer_size_ = InfoOffset() + 5;
  // AllocRecordBuffer uses buffer_size_, so both buffers are allocated after it is set.
  old_buffer_ = AllocRecordBuffer();
  work_buffer_ = AllocRecordBuffer();
  cursor_ = -1;
}

void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FreeRecordBuffer(old_buffer_);
  FreeRecordBuffer(work_buffer_);
  open_ = false;
  edit_kind_ = dsInactive;
}

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  // The parentheses zero the buffer, so a fresh record reads as null in each column.
  return new uint8_t[buffer_size_]();
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// Fills the image, ID and flag but not the calculated area, which Accepts computes afterwards. The
// index must be valid; it is not checked here.
void TMemoryDataSet::LoadRow(int index, TRecordBuffer buffer) {
  const MemoryTable::Row& row = table_->Rows()[index];
  std::memcpy(buffer, row.image.data(), table_->RecordSize());
  SetRowId(buffer, row.id);
  SetBookmarkFlag(buffer, bfCurrent);
}

// The order matters: the row is loaded, then matched to the range, and calculated fields are
// computed just before the filter, which may refer to them. On refusal the buffer still holds the
// refused row.
bool TMemoryDataSet::Accepts(int index, TRecordBuffer buffer) {
  LoadRow(index, buffer);
  if (ranged_) {
    const std::vector<TField*> fields = DetailFields();
    // While this object lives, the fields read from the candidate buffer instead of the active
    // record.
    TempState testing(*this, dsFilter, buffer);
    for (size_t i = 0; i < fields.size() && i < range_.size(); ++i) {
      const Variant value = fields[i]->Value();
      // A clear value on either side counts as no match, so a master row with an empty key shows
      // no details.
      if (value.IsClear() || range_[i].IsClear() || VarCompareValues(value, range_[i]) != 0)
        return false;
    }
  }
  GetCalcFields(buffer);
  return RecordFilterAccepts(buffer);
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  const int count = static_cast<int>(table_->Rows().size());
  switch (mode) {
    case gmNext: {
      // With three rows and cursor_ at 2, i starts at 3, so cursor_ becomes 3 and the result is
      // grEOF; a following gmPrior starts again from row 2.
      int i = std::max(cursor_ + 1, 0);
      while (i < count && !Accepts(i, buffer)) ++i;
      cursor_ = std::min(i, count);
      if (i >= count) return grEOF;
      return grOK;
    }
    case gmPrior: {
      // The cap covers a table that has shrunk since cursor_ was set, for instance by deletes
      // through another dataset.
      int i = std::min(cursor_, count) - 1;
      while (i >= 0 && !Accepts(i, buffer)) --i;
      cursor_ = std::max(i, -1);
      if (i < 0) return grBOF;
      return grOK;
    }
    case gmCurrent:
      if (cursor_ < 0) return grBOF;
      if (cursor_ >= count) return grEOF;
      // The row under the cursor may have stopped qualifying, for example after an edit of a
      // filtered field; do_check decides between an exception and grError.
      if (!Accepts(cursor_, buffer)) {
        if (do_check) DatabaseError(dbmsg::kRecordNotFound, this);
        return grError;
      }
      return grOK;
  }
  return grError;
}

// A row that has vanished leaves the cursor where it is, whereas InternalGotoBookmark raises an
// error for it.
void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const int index = table_->IndexOfId(RowId(buffer));
  if (index >= 0) cursor_ = index;
}

void TMemoryDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  int32_t id;
  std::memcpy(&id, bookmark, 4);
  const int index = table_->IndexOfId(id);
  if (index < 0) DatabaseError(dbmsg::kRecordNotFound, this);
  cursor_ = index;
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + InfoOffset(), 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + InfoOffset(), data, 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[InfoOffset() + 4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[InfoOffset() + 4] = flag;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Zero flag bytes mean null. Just the image is cleared; the calculated area and the row ID after
  // it stay as they are.
  std::memset(buffer, 0, table_->RecordSize());
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + table_->RecordSize(), 0, CalcFieldsSize());
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  auto& rows = table_->Rows();
  const int count = static_cast<int>(rows.size());
  // The clamp turns -1, before the first row, into 0 and keeps a cursor beyond the end at the end.
  const int position = append ? count : std::clamp(cursor_, 0, count);
  rows.insert(rows.begin() + position,
              {table_->NextId(), std::vector<uint8_t>(buffer, buffer + table_->RecordSize())});
  cursor_ = position;
}

void TMemoryDataSet::InternalDelete() {
  auto& rows = table_->Rows();
  // cursor_ keeps its value, so it now points at the row that followed the deleted one, or past
  // the end.
  if (cursor_ >= 0 && cursor_ < static_cast<int>(rows.size())) rows.erase(rows.begin() + cursor_);
}

void TMemoryDataSet::InternalEdit() {
  if (table_->IndexOfId(RowId(ActiveBuffer())) < 0) DatabaseError(dbmsg::kRecordNotFound, this);
  // The snapshot is what OldValue reads during the edit. It is taken after the check, so an edit
  // of a deleted row fails without replacing it.
  std::memcpy(old_buffer_, ActiveBuffer(), buffer_size_);
  edit_kind_ = dsEdit;
}

void TMemoryDataSet::InternalPost() {
  // The base runs first, so if it raises, nothing has been written to the table.
  TDataSet::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  std::vector<uint8_t> image(buffer, buffer + table_->RecordSize());
  auto& rows = table_->Rows();
  if (State() == dsEdit) {
    const int index = table_->IndexOfId(RowId(buffer));
    if (index < 0) DatabaseError(dbmsg::kRecordNotFound, this);
    // Replacing just the image keeps the row's ID, so existing bookmarks still find it.
    rows[index].image = std::move(image);
    cursor_ = index;
  } else {
    const int count = static_cast<int>(rows.size());
    const int position = std::clamp(cursor_, 0, count);
    rows.insert(rows.begin() + position, {table_->NextId(), std::move(image)});
    cursor_ = position;
  }
  edit_kind_ = dsInactive;
}

// Counts the rows shown, not those in the table, by testing each one in work_buffer_; the cursor
// does not move.
int TMemoryDataSet::GetRecordCount() {
  CheckActive();
  int count = 0;
  for (size_t i = 0; i < table_->Rows().size(); ++i)
    if (Accepts(static_cast<int>(i), work_buffer_)) ++count;
  return count;
}

int TMemoryDataSet::GetRecNo() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty() || GetBookmarkFlag(buffer) != bfCurrent) return 0;
  const int index = table_->IndexOfId(RowId(buffer));
  // Record numbers start at 1 and count accepted rows only: if row 1 of rows 0 to 2 is filtered
  // out, row 2 has number 2. A row no longer in the table gives index -1 and so number 0.
  int number = 0;
  for (int i = 0; i <= index; ++i)
    if (Accepts(i, work_buffer_)) ++number;
  return number;
}

void TMemoryDataSet::SetRecNoValue(int value) {
  CheckBrowseMode();
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  int number = 0;
  // Starting past the end means that a number no shown row has, such as 0 or one above the count,
  // leaves the cursor after the last row.
  cursor_ = static_cast<int>(table_->Rows().size());
  for (size_t i = 0; i < table_->Rows().size(); ++i)
    if (Accepts(static_cast<int>(i), work_buffer_) && ++number == value) {
      cursor_ = static_cast<int>(i);
      break;
    }
  Resync({rmCenter});
  DoAfterScroll();
}

TRecordBuffer TMemoryDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case dsOldValue:
      // An edit reads its snapshot and an insert has no old values, so its fields read as null.
      // Outside an edit the record itself serves as the old value.
      if (edit_kind_ == dsEdit) return old_buffer_;
      if (edit_kind_ == dsInsert) return nullptr;
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsCurValue: {
      const int index = IsEmpty() ? -1 : table_->IndexOfId(RowId(ActiveBuffer()));
      if (index < 0) return nullptr;
      // Loaded afresh from the table, so changes posted by another dataset show up. The result
      // lasts until work_buffer_ is next used, for example by Accepts.
      LoadRow(index, work_buffer_);
      return work_buffer_;
    }
    default:
      return TDataSet::GetActiveRecordBuffer();
  }
}

// Returns false for null or when there is no record; a null buffer asks only whether there is a
// value. Field numbers above 0 map to table columns, others to the calculated area. For a BLOB
// column the bytes copied are its handle.
bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  const uint8_t* slot;
  int size;
  if (field->FieldNo() > 0) {
    slot = record + table_->ColumnOffset(field->FieldNo() - 1);
    size = table_->ColumnSize(field->FieldNo() - 1);
  } else {
    slot = record + table_->RecordSize() + field->Offset();
    size = field->DataSize();
  }
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, size);
  return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  CheckFieldWrite(field);
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) DatabaseError(dbmsg::kNotEditing, this);
  uint8_t* slot;
  int size;
  if (field->FieldNo() > 0) {
    // Validation comes before the slot is touched, so a rejected value leaves the record
    // unchanged.
    field->Validate(buffer);
    slot = record + table_->ColumnOffset(field->FieldNo() - 1);
    size = table_->ColumnSize(field->FieldNo() - 1);
  } else {
    slot = record + table_->RecordSize() + field->Offset();
    size = field->DataSize();
  }
  slot[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr)
    std::memcpy(slot + 1, buffer, size);
  else
    std::memset(slot + 1, 0, size);
  const TDataSetState state = State();
  // Writes in these three states do not announce a field change.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || bookmark.size() != 4) return false;
  int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  const int index = table_->IndexOfId(id);
  // A row that exists but is hidden by the range or filter makes the bookmark invalid too. The
  // test overwrites work_buffer_.
  return index >= 0 && Accepts(index, work_buffer_);
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after a filled one, and two empty ones are equal.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  int32_t x, y;
  std::memcpy(&x, a.data(), 4);
  std::memcpy(&y, b.data(), 4);
  // Compares positions, not IDs: a row with ID 5 inserted ahead of ID 2 comes first. A deleted row
  // has position -1 and sorts before existing ones.
  const int i = table_->IndexOfId(x), j = table_->IndexOfId(y);
  return i < j ? -1 : (i > j ? 1 : 0);
}

TDataSource* TMemoryDataSet::MasterSource() const {
  return master_link_.DataSource();
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  // Checked before linking, so a refused source leaves the present link in place.
  if (source != nullptr && source->IsLinkedTo(this)) DatabaseError(dbmsg::kCircularDataLink, this);
  master_link_.SetDataSource(source);
}

std::vector<TField*> TMemoryDataSet::DetailFields() const {
  std::vector<TField*> fields;
  GetFieldList(fields, detail_fields_.empty() ? master_link_.FieldNames() : detail_fields_);
  return fields;
}

void TMemoryDataSet::MasterChanged() {
  // A pending edit is settled while the old range still applies, before the master values are
  // replaced.
  if (Active()) CheckBrowseMode();
  range_.clear();
  for (TField* field : master_link_.Fields()) range_.push_back(field->Value());
  ranged_ = true;
  if (Active()) First();
}

// Marks the record as an insert and copies the master values into the detail fields, so the new
// row falls inside the range. The base call comes last and finds those values already set.
void TMemoryDataSet::DoOnNewRecord() {
  edit_kind_ = dsInsert;
  if (ranged_) {
    const std::vector<TField*> fields = DetailFields();
    for (size_t i = 0; i < fields.size() && i < range_.size(); ++i) fields[i]->SetValue(range_[i]);
  }
  TDataSet::DoOnNewRecord();
}

// A write stream collects the new value and stores it in the record when it is destroyed.
class MemoryBlobStream : public TMemoryStream {
 public:
  // Keeps a raw pointer into the record buffer, so the stream must be destroyed while the dataset
  // and that buffer still exist.
  MemoryBlobStream(TMemoryDataSet& dataset, TField* field, uint8_t* slot,
                   std::vector<uint8_t> bytes)
      : TMemoryStream(std::move(bytes)), dataset_(dataset), field_(field), slot_(slot) {}
  ~MemoryBlobStream() override {
    auto& pool = dataset_.Table().BlobPool();
    pool.push_back(Bytes());
    // The new entry is last in the pool: if three were there, its handle is 3. Empty content still
    // adds an entry, but the flag marks the field null.
    const int32_t handle = static_cast<int32_t>(pool.size() - 1);
    slot_[0] = Bytes().empty() ? 0 : 1;
    std::memcpy(slot_ + 1, &handle, 4);
    try {
      dataset_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (...) {
      HandleCurrentException();  // nothing may leave a destructor
    }
  }

 private:
  TMemoryDataSet& dataset_;
  TField* field_;
  uint8_t* slot_;
};

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TRecordBuffer record = GetActiveRecordBuffer();
  std::vector<uint8_t> bytes;
  uint8_t* slot = record ? record + table_->ColumnOffset(field->FieldNo() - 1) : nullptr;
  // bmWrite starts from nothing, while the other modes start from a copy of the stored bytes.
  // Reading a null field, or with no record, gives an empty stream rather than an error.
  if (slot != nullptr && slot[0] != 0 && mode != bmWrite) {
    int32_t handle;
    std::memcpy(&handle, slot + 1, 4);
    bytes = table_->BlobPool()[handle];
  }
  if (mode == bmRead) return std::make_unique<TMemoryStream>(std::move(bytes));
  CheckFieldWrite(field);
  if (slot == nullptr) DatabaseError(dbmsg::kNotEditing, this);
  return std::make_unique<MemoryBlobStream>(*this, field, slot, std::move(bytes));
}

// TDataSet: editing — Edit, Insert, Append, Post, Cancel, Delete, Refresh and whole-record adds.
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"

// Takes the dataset from browsing into editing or inserting and back. Checks and before-events run
// first, so a refusal there comes before the record operation itself. The cursor is then aligned
// with the record concerned and the Internal method does the work. Post, Cancel and Delete free
// the field buffers and return to browse state before Resync rereads the window, and the
// after-events come last.
void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(dbmsg::kDataSetReadOnly, this);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Asks for pending input first, since that can change modified_, which decides between
      // posting and cancelling.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(dbmsg::kNotEditing, this);
  DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no record to edit, editing starts a new one.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  UpdateCursorPos();
  InternalEdit();
  GetCalcFields(ActiveBuffer());
  // The state changes only after InternalEdit succeeds, so a failure there leaves the dataset
  // browsing.
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // Needed before the new-record event, because CheckFieldWrite refuses field values in browse
  // state.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The new record is dropped again; the window goes back to what the cursor holds.
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Values set by the new-record event do not count as changes, so CheckBrowseMode cancels a
  // record left untouched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The new record takes the active record's place; the record it displaces follows it. The
  // new buffer carries that record's bookmark so the cursor can find its place again.
  TBookmark displaced;
  if (record_count_ > 0) {
    UpdateCursorPos();
    displaced.resize(bookmark_size_);
    if (bookmark_size_ > 0) GetBookmarkData(ActiveBuffer(), displaced.data());
  }
  // The spare slides in at the active index: A B C S with active 1 becomes A S B C. In a full
  // window the last record falls into the spare's place.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (bookmark_size_ > 0) {
    SetBookmarkData(buffer, displaced.data());
  }
  if (record_count_ < buffer_count_) ++record_count_;
  bof_ = eof_ = false;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // Forgets the cursor position too, so the next fetch must act on the bfEOF flag and go to the
  // end before reading backwards.
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  active_record_ = 0;
  bof_ = false;
  // The records before the new one fill the rest of the window.
  active_record_ += GetPriorRecords();
  eof_ = true;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InternalPost() {
  CheckRequiredFields();
}

// Stops at the first empty required field and gives it the focus before raising the error.
// Read-only fields are passed over.
void TDataSet::CheckRequiredFields() {
  for (TField* field : fields_) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      field->FocusControl();
      DatabaseError(FormatText(dbmsg::kFieldRequired, field->DisplayName().c_str()), this);
    }
  }
}

void TDataSet::Post() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  // For a new record this finds its place: the record it was inserted before, or the end.
  UpdateCursorPos();
  // If this raises, the state and the field buffers are untouched and the record is still being
  // edited.
  InternalPost();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  // Rereads the record under the cursor, so an abandoned new record disappears from the window and
  // edited values are replaced by the stored ones.
  Resync({});
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // A record still being inserted is not stored yet, so deleting it means cancelling it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(dbmsg::kDataSetEmpty, this);
  CheckCanModify();
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  InternalDelete();
  FreeFieldBuffers();
  SetState(dsBrowse);
  // Tries the cursor's place, then the next record, then the prior one; if all three fail, the
  // window becomes empty.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

// Adds a whole record in one call, with values matched to fields by position. Empty values are
// skipped and surplus ones ignored.
void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  BeginInsertAppend();
  if (!append) UpdateCursorPos();
  DisableControls();
  try {
    MoveBuffer(record_count_, active_record_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    // Assigned directly, without SetState, because the insert state lasts only for this call.
    state_ = dsInsert;
    try {
      DoOnNewRecord();
      DoAfterInsert();
      for (size_t i = 0; i < values.size() && i < static_cast<size_t>(fields_.Count()); ++i)
        if (!values[i].IsEmpty()) fields_[static_cast<int>(i)]->SetValue(values[i]);
      DoBeforePost();
      InternalAddRecord(buffer, append);
    } catch (...) {
      FreeFieldBuffers();
      state_ = dsBrowse;
      modified_ = false;
      // Exact reverse of the move above: record_count_ was not raised, so A S B C becomes A B C S
      // again and the window is as before.
      MoveBuffer(active_record_, record_count_);
      throw;
    }
    FreeFieldBuffers();
    state_ = dsBrowse;
    modified_ = false;
    Resync({});
    DoAfterPost();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Only the default flag: Append, and Insert into an empty window, overwrite it after this call.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::FreeFieldBuffers() {
  for (TField* field : fields_) field->FreeBuffers();
}

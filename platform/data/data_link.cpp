/*
 * Ties one follower to a dataset through a data source and keeps a window of rows over the
 * dataset's buffered records. Events from the source enter through DataEvent, which updates the
 * cached flags or the window before it calls the virtual operations. The dataset counts from its
 * first buffer, the link from first_record_.
 */
#include "platform/data/data_link.h"

#include <algorithm>

#include "platform/data/data_source.h"
#include "platform/data/dataset.h"

TDataLink::~TDataLink() {
  // Virtual calls made from a base destructor stop at this class, so a derived link hears nothing
  // of this detachment.
  SetDataSource(nullptr);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) source_->RemoveDataLink(this);
  source_ = source;
  if (source_ != nullptr) source_->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return source_ ? source_->DataSet() : nullptr;
}

int TDataLink::ActiveRecord() const {
  return active_ ? DataSet()->active_record_ - first_record_ : 0;
}

void TDataLink::SetActiveRecord(int value) {
  // Writes the dataset's own index without an event or cursor move, so a caller borrowing another
  // row must put the old value back. With first_record_ 3, value 2 selects buffer 5.
  if (active_) DataSet()->active_record_ = value + first_record_;
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (value == buffer_count_) return;
  buffer_count_ = value;
  if (active_) {
    DataSet()->UpdateBufferCount();
    UpdateRange(0);
  }
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  return std::clamp(DataSet()->record_count_ - first_record_, 0, buffer_count_);
}

bool TDataLink::Edit() {
  if (!read_only_ && source_ != nullptr) source_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  if (updating_) return;
  // Blocks re-entry and makes DataEvent drop the field and record changes that UpdateData itself
  // sets off.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the active_ test, because this event is what makes an inactive link active.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
      UpdateRange(0);
      DataSetChanged();
      break;
    case deDataSetScroll:
      UpdateRange(static_cast<int>(info));
      DataSetScrolled(static_cast<int>(info));
      break;
    case deLayoutChange:
      UpdateRange(0);
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField**>(info));
      break;
    default:
      break;
  }
}

void TDataLink::UpdateState() {
  const bool active = source_ != nullptr && source_->State() != dsInactive;
  if (active != active_) {
    active_ = active;
    first_record_ = 0;
    if (active_) UpdateRange(0);
    ActiveChanged();
  }
  // Read again, since ActiveChanged may have altered the source or its state.
  const TDataSetState state = source_ ? source_->State() : dsInactive;
  const bool editing = active_ && (state == dsEdit || state == dsInsert || state == dsSetKey);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::UpdateRange(int scrolled) {
  const TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  // The dataset's window moved by `scrolled`; keep the active record inside this link's window
  // and the window as full as the buffered records allow.
  first_record_ -= scrolled;
  const int active = dataset->active_record_;
  if (active < first_record_) first_record_ = active;
  // With 5 rows, first_record_ 0 and active 7, the window moves to start at 3, making the active
  // record its last row.
  if (active >= first_record_ + buffer_count_) first_record_ = active - buffer_count_ + 1;
  first_record_ = std::clamp(first_record_, 0, std::max(0, dataset->record_count_ - buffer_count_));
  if (first_record_ > active) first_record_ = active;
}

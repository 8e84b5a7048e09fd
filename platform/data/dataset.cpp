// TDataSet: opening and closing, states, data events and the links to data sources.
#include "platform/data/dataset.h"

#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/field_classes.h"
#include "platform/data/filter_expression.h"
#include "platform/rtl/application_exception.h"

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), fields_(this), field_defs_(std::make_unique<TFieldDefs>(this, this)) {
  field_defs_->OnUpdate = [this](TDefCollection*) { FieldDefsChanged(); };
}

TDataSet::~TDataSet() {
  SetComponentState(csDestroying, true);
  // The hooks are gone by now (a concrete dataset closes itself in its own destructor); what is
  // left is to let go of the sources and fields that outlive this dataset.
  while (!data_sources_.empty()) data_sources_.back()->SetDataSet(nullptr);
  for (TField* field : fields_) field->dataset_ = nullptr;
  fields_.Clear();
}

void TDataSet::CheckActive() const {
  if (!active_) DatabaseError(dbmsg::kDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (active_) DatabaseError(dbmsg::kDataSetOpen, this);
}

// The BeforeOpen step runs while the dataset still counts as closed, so an exception there leaves
// the state as it was. If OpenCursor fails, state_ returns to dsInactive, CloseCursor releases
// what was set up and the first error is rethrown. Setting the present value again fires no
// events.
void TDataSet::SetActive(bool value) {
  if (value == active_) return;
  if (value) {
    DoBeforeOpen();
    state_ = dsOpening;
    try {
      OpenCursor(false);
    } catch (...) {
      state_ = dsInactive;
      try {
        CloseCursor();
      } catch (...) {
        // The open's own error is the one to report.
      }
      throw;
    }
    // Must precede SetState: a data source answering deUpdateState reads Active() and would
    // otherwise stay dsInactive.
    active_ = true;
    state_ = dsInactive;
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!Destroying()) DoBeforeClose();
    // Links hear of the closing while the buffers and the cursor still exist.
    SetState(dsInactive);
    active_ = false;
    CloseCursor();
    if (!Destroying()) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool info_query) {
  if (!info_query) DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  InternalOpen();
  // Set at once, so that a failure in the buffer work below still gets InternalClose from
  // CloseCursor.
  internal_open_complete_ = true;
  buffer_count_ = 0;
  UpdateBufferCount();
  if (buffer_count_ == 0) SetBufferCount(1);
  ClearBuffers();
  GetNextRecord();
  GetNextRecords();
  bof_ = true;
  // An empty dataset ends with bof_ and eof_ both true.
  eof_ = record_count_ == 0;
}

void TDataSet::CloseCursor() {
  block_read_size_ = 0;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  buffer_count_ = 0;
  calc_buffer_ = filter_buffer_ = nullptr;
  filter_expression_.reset();
  if (internal_open_complete_) {
    // Cleared first, so another CloseCursor after a throwing InternalClose does not call it again.
    internal_open_complete_ = false;
    InternalClose();
  }
}

void TDataSet::SetState(TDataSetState state) {
  if (state == state_) return;
  state_ = state;
  // A real state change resets Modified; SetTempState leaves the flag alone and sends no event.
  modified_ = false;
  DataEvent(deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState old = state_;
  state_ = state;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
}

TDataSet::TempState::TempState(TDataSet& dataset, TDataSetState state, TRecordBuffer buffer)
    : dataset_(dataset),
      saved_state_(dataset.SetTempState(state)),
      saved_calc_(dataset.calc_buffer_),
      saved_filter_(dataset.filter_buffer_) {
  // Both pointers were saved whatever the state, so nested temporary states unwind to the outer
  // one's buffers.
  if (state == dsCalcFields) dataset.calc_buffer_ = buffer;
  if (state == dsFilter) dataset.filter_buffer_ = buffer;
}

TDataSet::TempState::~TempState() {
  dataset_.calc_buffer_ = saved_calc_;
  dataset_.filter_buffer_ = saved_filter_;
  dataset_.RestoreState(saved_state_);
}

void TDataSet::InternalHandleException(const std::exception& error) {
  HandleApplicationException(error);
}

void TDataSet::DisableControls() {
  if (disable_count_++ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
    events_pending_ = false;
  }
}

void TDataSet::EnableControls() {
  // Calls nest: after two DisableControls the first EnableControls lowers the count to 1 and
  // returns. A call without a matching DisableControls is ignored.
  if (disable_count_ == 0 || --disable_count_ > 0) return;
  // The count is already 0 here, or DataEvent would hold these events back again. The state goes
  // first because a source that is still dsInactive drops other events. A browsing dataset closed
  // and reopened meanwhile compares equal and sends no deUpdateState.
  if (state_ != disable_state_) DataEvent(deUpdateState);
  if (events_pending_ && state_ != dsInactive) DataEvent(enable_event_);
  events_pending_ = false;
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  HandleDataEvent(event, info);
  // The events named here are not held back as pending. Three of them reach the sources even while
  // controls are disabled; deUpdateState is dropped below, since EnableControls compares the
  // states itself.
  if (disable_count_ > 0 && event != deUpdateState && event != deCheckBrowseMode &&
      event != deUpdateRecord && event != deFocusControl) {
    // Controls hear of the changes as one data-set change when they are enabled again.
    events_pending_ = true;
    // A layout change outranks a data-set change, whichever order they come in.
    if (event == deLayoutChange) enable_event_ = deLayoutChange;
    return;
  }
  if (disable_count_ > 0 && event == deUpdateState) return;
  if (!data_sources_.empty()) NotifyDataSources(event, info);
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A copy: a source may unlink itself (or another) while it handles the event.
  const std::vector<TDataSource*> sources = data_sources_;
  for (TDataSource* source : sources) source->DataEvent(event, info);
}

void TDataSet::HandleDataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      // Fields of other kinds neither mark the record modified nor trigger a recalculation.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
        modified_ = true;
        if (auto_calc_fields_ && (state_ == dsEdit || state_ == dsInsert) && calc_fields_size_ > 0)
          GetCalcFields(ActiveBuffer());
      }
      // Comes after any recalculation, so Change can read the new calculated values.
      field->Change();
      break;
    }
    case dePropertyChange:
      field_defs_->SetUpdated(false);
      break;
    default:
      break;
  }
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(data_sources_, source);
  UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  const TDataSet* current = this;
  // The limit ends the walk if the masters form a loop. For a detail that follows A, which itself
  // follows B, the sources leading to A and to B both give true.
  for (int depth = 0; current != nullptr && depth < 1000; ++depth) {
    const TDataSource* master = current->DataSource();
    if (master == nullptr) return false;
    if (master == source) return true;
    current = master->DataSet();
  }
  return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& master_fields,
                                   std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const {
  return DefaultFieldClass(type);
}

void TDataSet::SetBlockReadSize(int value) {
  if (value < 0) value = 0;
  if (value == block_read_size_) return;
  if (value > 0) {
    CheckActive();
    // Settles a pending edit before the switch to dsBlockRead, which sends no event.
    CheckBrowseMode();
    block_read_size_ = value;
    SetTempState(dsBlockRead);
  } else {
    block_read_size_ = 0;
    if (state_ == dsBlockRead) RestoreState(dsBrowse);
    // Rebuilds the window around the cursor, which block reads may have moved.
    Resync({});
  }
}

#include "platform/data/data_source.h"

#include <algorithm>

#include "platform/data/data_link.h"
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/application_exception.h"

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // A link that leaves reacts (a detail dataset lets go of its master and may post a pending
  // record); its failure is reported, and the remaining links still leave.
  while (!links_.empty()) {
    try {
      links_.back()->SetDataSource(nullptr);
    } catch (...) {
      HandleCurrentException();  // nothing may leave a destructor
    }
  }
  try {
    SetDataSet(nullptr);
  } catch (...) {
    HandleCurrentException();
  }
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  if (dataset != nullptr && IsLinkedToMaster(dataset))
    DatabaseError(dbmsg::kCircularDataLink, this);
  if (dataset_ != nullptr) {
    dataset_->RemoveDataSource(this);
    RemoveFreeNotification(dataset_);
  }
  dataset_ = dataset;
  if (dataset_ != nullptr) {
    dataset_->AddDataSource(this);
    FreeNotification(dataset_);
  }
  UpdateState();
}

bool TDataSource::IsLinkedToMaster(const TDataSet* dataset) const {
  // Circular when this source is `dataset`'s master, or its master's master, and so on.
  return dataset->IsLinkedTo(this);
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (auto_edit_ && state_ == dsBrowse) dataset_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataset) const {
  const TDataSet* current = dataset_;
  // A chain longer than this would already be a loop.
  for (int depth = 0; current != nullptr && depth < 1000; ++depth) {
    if (current == dataset) return true;
    const TDataSource* master = current->DataSource();
    current = master ? master->DataSet() : nullptr;
  }
  return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataset_) SetDataSet(nullptr);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // A link may leave or join while it reacts; walk a copy and skip links that left.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
}

void TDataSource::UpdateState() {
  const TDataSetState state =
      enabled_ && dataset_ != nullptr && dataset_->Active() ? dataset_->State() : dsInactive;
  if (state == state_) return;
  const bool was_active = state_ != dsInactive;
  state_ = state;
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange) OnStateChange(this);
  // Becoming active shows the records.
  if (!was_active && state_ != dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::AddDataLink(TDataLink* link) {
  links_.push_back(link);
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  std::erase(links_, link);
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

// TDataSource: the junction between one dataset and the data links that follow it (controls,
// grids, detail datasets). The dataset hands every data event to its data sources; a source
// passes it to its links while it is Enabled, and itself raises OnStateChange, OnDataChange and
// OnUpdateData.
//
// A source may not be attached to a dataset whose master chain already leads back to it
// ("Circular data links are not allowed").
#pragma once

#include <functional>
#include <vector>

#include "platform/data/db_types.h"
#include "platform/rtl/component.h"

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Whether controls put the dataset into edit mode when the user starts typing.
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }
  // The dataset's state, or dsInactive without an enabled, open dataset.
  TDataSetState State() const { return state_; }
  // Puts the dataset into edit mode when AutoEdit allows it and it is browsing.
  void Edit();
  // Whether `dataset` is reached by following this source's dataset and its masters.
  bool IsLinkedTo(const TDataSet* dataset) const;

  int DataLinkCount() const { return static_cast<int>(links_.size()); }
  TDataLink* DataLinks(int index) const { return links_.at(index); }

  std::function<void(TDataSource*)> OnStateChange;
  // field: the field that changed, nullptr when the record or the records changed.
  std::function<void(TDataSource*, TField* field)> OnDataChange;
  std::function<void(TDataSource*)> OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  bool IsLinkedToMaster(const TDataSet* dataset) const;
  void NotifyLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

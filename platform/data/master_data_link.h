// TMasterDataLink: the link by which a detail dataset follows its master. FieldNames lists the
// master fields the detail depends on (";" separated); whenever the master moves to another
// record or one of those fields changes, OnMasterChange runs, and when the master closes (or the
// source is disabled) OnMasterDisable runs. When the master leaves an edit state the detail is
// brought back to browse mode first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/data_link.h"

class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* DetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& names);
  // The master fields of FieldNames while the link is active.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

/*
 * Resolves the master field names into field pointers again whenever the names, layout or active
 * state change, and uses them to filter which field changes reach the detail.
 */
#include "platform/data/master_data_link.h"

#include "platform/data/dataset.h"

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == field_names_) return;
  field_names_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, field_names_);
    } catch (...) {
      // A name that fails to resolve must not leave a partly filled list behind.
      fields_.clear();
      throw;
    }
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (!OnMasterChange || DataSet()->State() == dsSetKey) return;
  // A null field means the whole record changed, so fields_ is not consulted.
  if (field == nullptr) {
    OnMasterChange();
    return;
  }
  for (TField* master : fields_)
    if (master == field) {
      OnMasterChange();
      return;
    }
}

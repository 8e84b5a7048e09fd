// TDataControl: the part every data-aware control shares: a field data link (DataSource and
// DataField), the step that puts the dataset into edit mode before the user changes the value,
// and the write of the control's value into its field, whose failure keeps the focus in the
// control. A control without a data source is a plain control of its kind.
#pragma once

#include <exception>
#include <string>

#include "platform/data/field_data_link.h"

class TDataSource;
class TField;

class TDataControl {
 public:
  TDataControl() = default;
  virtual ~TDataControl();
  TDataControl(const TDataControl&) = delete;
  TDataControl& operator=(const TDataControl&) = delete;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool value) { link_.SetReadOnly(value); }

 protected:
  bool Bound() const { return link_.DataSource() != nullptr; }
  // Before a change by the user: true for a plain control; for a bound one, whether the field
  // can be modified and the dataset is (now) in edit mode.
  bool BeginChange();
  // The user changed the value.
  void Changed() {
    if (Bound()) link_.Modified();
  }
  // Writes a changed value into the field now; false, with the error kept, when the field
  // refused it.
  bool Commit();
  // Shows the error Commit kept.
  void ReportCommitError();

  TFieldDataLink link_;

 private:
  std::exception_ptr error_;
};

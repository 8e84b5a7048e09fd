/*
 * Keeps a bound control and its field in step: BeginChange runs before an edit, Commit writes the
 * value and holds any exception, and ReportCommitError shows it later.
 */
#include "platform/ui/data_control.h"

#include <utility>

#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/rtl/application_exception.h"

TDataControl::~TDataControl() {
  // The control's own part is gone: the link must not call back into it while it detaches.
  link_.OnDataChange = nullptr;
  link_.OnEditingChange = nullptr;
  link_.OnUpdateData = nullptr;
  link_.OnActiveChange = nullptr;
  link_.OnFocusControl = nullptr;
  link_.SetDataSource(nullptr);
}

bool TDataControl::BeginChange() {
  if (!Bound()) return true;
  // Checked first, so that a field that cannot be modified never puts the dataset into edit mode.
  if (!link_.CanModify()) return false;
  return link_.Edit();
}

bool TDataControl::Commit() {
  if (!Bound()) return true;
  try {
    link_.UpdateRecord();
    return true;
  } catch (...) {
    error_ = std::current_exception();
    return false;
  }
}

void TDataControl::ReportCommitError() {
  if (!error_) return;
  // Emptied before the rethrow, so one failure is reported once.
  std::exception_ptr error = std::exchange(error_, nullptr);
  try {
    std::rethrow_exception(error);
  } catch (...) {
    HandleCurrentException();
  }
}

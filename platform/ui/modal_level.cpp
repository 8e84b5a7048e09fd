/*
 * Counts the live modal scopes, fires the application events at the outermost one and hands
 * activation back afterwards.
 */
#include "platform/ui/modal_level.h"

#include "platform/ui/form.h"
#include "platform/ui/ui_errors.h"

namespace {

int level = 0;

}  // namespace

TModalEvents& ApplicationModalEvents() {
  static TModalEvents events;
  return events;
}

int ModalLevel() {
  return level;
}

TModalScope::TModalScope() : previous_active_(TForm::ActiveForm()) {
  if (++level == 1) FireEvent(ApplicationModalEvents().OnModalBegin);
  TForm::DeactivateAll();
}

TModalScope::~TModalScope() {
  // The end event fires before the form is activated, so OnActivate handlers run after OnModalEnd
  // and see the lowered level.
  if (--level == 0) FireEvent(ApplicationModalEvents().OnModalEnd);
  // The form may have been freed while the window was open.
  if (previous_active_ != nullptr && TForm::IsLive(previous_active_)) previous_active_->Activate();
}

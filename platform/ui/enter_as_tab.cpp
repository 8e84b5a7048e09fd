/*
 * Keeps a form pointed at this object while it lives; a newer one takes over.
 */
#include "platform/ui/enter_as_tab.h"

#include "platform/ui/form.h"

TEnterAsTab::TEnterAsTab(TForm& form) : form_(form) {
  form_.enter_as_tab_ = this;
}

TEnterAsTab::~TEnterAsTab() {
  if (TForm::IsLive(&form_) && form_.enter_as_tab_ == this) form_.enter_as_tab_ = nullptr;
}

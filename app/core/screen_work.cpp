#include "app/core/screen_work.h"

#include <QAbstractButton>
#include <QEvent>

#include "platform/ui/form.h"

TScreenWork::TScreenWork(TForm& screen) : screen_(&screen) {
  focused_ = screen.focusWidget();
  // A screen shown inside this one has work of its own, and buttons of its own.
  for (QAbstractButton* button : screen.findChildren<QAbstractButton*>())
    if (button->isEnabled() && TForm::FormOf(button) == &screen) buttons_.emplace_back(button);
  // A disabled control would hand the keyboard on to the next one, a field whose exit check
  // would then run as the keyboard came back; the screen itself holds it meanwhile, and no key
  // reaches the screen while its work runs.
  for (const QPointer<QAbstractButton>& button : buttons_)
    if (button.data() == focused_.data()) screen.setFocus(Qt::OtherFocusReason);
  for (const QPointer<QAbstractButton>& button : buttons_) button->setEnabled(false);
  screen.installEventFilter(this);
}

TScreenWork::~TScreenWork() {
  if (!screen_) return;
  screen_->removeEventFilter(this);
  for (const QPointer<QAbstractButton>& button : buttons_)
    if (button) button->setEnabled(true);
  // The control that had the keyboard takes it back: Enter on OK presses it again once the work
  // is over.
  if (focused_ && screen_->isVisible() && focused_->isEnabled() &&
      screen_->focusWidget() != focused_)
    focused_->setFocus(Qt::OtherFocusReason);
}

bool TScreenWork::eventFilter(QObject* watched, QEvent* event) {
  if (watched == screen_.data() && event->type() == QEvent::Close) {
    event->ignore();
    return true;
  }
  return false;
}

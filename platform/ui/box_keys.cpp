#include "platform/ui/box_keys.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include "platform/ui/key_bursts.h"
#include "platform/ui/x_server_time.h"

TTypedAheadDrop::TTypedAheadDrop() {
  QCoreApplication::instance()->installEventFilter(this);
}

TTypedAheadDrop::~TTypedAheadDrop() {
  QCoreApplication::instance()->removeEventFilter(this);
}

bool TTypedAheadDrop::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      if (Passes(static_cast<QKeyEvent&>(*event))) return false;
      // Taken by no shortcut either.
      event->accept();
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return !Passes(static_cast<QKeyEvent&>(*event));
    // A shortcut's event carries no time: it comes only of a key let through.
    case QEvent::Shortcut: return !open_;
    default: return false;
  }
}

TBoxKeys::TBoxKeys(QWidget& box)
    : box_(&box), by_server_time_(QGuiApplication::platformName() == "xcb") {}

void TBoxKeys::Shown() {
  if (!by_server_time_) open_ = true;
}

bool TBoxKeys::Passes(const QKeyEvent& key) {
  if (!open_) return false;
  if (!by_server_time_ || key.timestamp() == 0) return true;
  const auto time = static_cast<uint32_t>(key.timestamp());
  const uint32_t code = key.nativeScanCode();
  // A key is seen here once for each object it is sent to (the box's window, then the widget
  // with the focus, then that widget's parents while they leave it): a release is not the end
  // of its press's way. Every press is let through once one was, so a key stays let through.
  if (key.type() == QEvent::KeyRelease) return pressed_.contains(code);
  if (shown_at_ && StampedBefore(time, *shown_at_)) return false;
  // A key the program made itself belongs to no burst. A key pressed hard on the box's coming
  // up was not pressed for it, whatever came before: nobody sees a box and answers it that
  // fast (a scanner's read begun just as a screen's opening brought the box up, say).
  if (!answering_)
    answering_ = ProgramKeyBursts().AfterPause(time, code).value_or(true) &&
                 !(shown_at_ && StampedBefore(time, *shown_at_ + kBurstGapMs));
  if (answering_ && key.type() == QEvent::KeyPress) pressed_.insert(code);
  return answering_;
}

bool TBoxKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && by_server_time_ && !open_ &&
      box_ != nullptr && watched == static_cast<QObject*>(box_->windowHandle()) &&
      box_->windowHandle()->isExposed()) {
    shown_at_ = XServerTime();
    open_ = true;
  }
  return TTypedAheadDrop::eventFilter(watched, event);
}

void ProcessEventsDroppingKeys() {
  TTypedAheadDrop drop;
  QApplication::processEvents();
}

#include "platform/ui/box_keys.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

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

void TBoxKeys::Shown(bool openNow) {
  shown_at_ = XServerTime();
  open_ = openNow;
}

bool TBoxKeys::Passes(const QKeyEvent& key) {
  const uint32_t code = key.nativeScanCode();
  // A key of the X server carries its keycode; one the program made itself carries none, and its
  // timestamp, if any, is of another clock.
  if (!shown_at_ || code == 0) return open_;
  // A key is seen here once for each object it is sent to (the box's window, then the widget
  // with the focus, then that widget's parents while they leave it): a release is not the end
  // of its press's way. Every press is let through once one was, so a key stays let through.
  if (key.type() == QEvent::KeyRelease) return pressed_.contains(code);
  const auto time = static_cast<uint32_t>(key.timestamp());
  // A key without its time is judged by the keys before it.
  if (!answering_ && time != 0)
    answering_ = !StampedBefore(time, *shown_at_ + kBurstGapMs) &&
                 ProgramKeyBursts().AfterPause(time, code).value_or(true);
  if (answering_ && key.type() == QEvent::KeyPress) pressed_.insert(code);
  return answering_;
}

void ProcessEventsDroppingKeys() {
  TTypedAheadDrop drop;
  QApplication::processEvents();
}

/*
 * Turns mouse events caught by an application-wide event filter into timed balloon hints. Entering
 * a control leads to Follow, which keeps its hint owner in hinted_ and starts the pause timer;
 * when that runs out, ShowHint hands text and look to the balloon window and starts the hide
 * timer. Each live balloon keeps its filter installed, but one that is not the newest lets events
 * pass, so two balloons never answer the same event.
 */
#include "app/widgets/hint_balloon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPalette>
#include <QToolTip>

namespace {

// A plain tooltip's rectangle starts this far below the pointer's hot spot.
constexpr int kPointerHeight = 20;

// The control whose hint shows for `widget`: the first of it and its ancestors in its window
// with a hint.
QWidget* HintOwner(QWidget* widget) {
  // Stops at the window, so a dialog's controls do not take the hint of the dialog's parent.
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (!w->toolTip().isEmpty()) return w;
    if (w->isWindow()) break;
  }
  return nullptr;
}

}  // namespace

HintTimings& ApplicationHintTimings() {
  static HintTimings timings;
  return timings;
}

TVqHintBalloon::TVqHintBalloon(QObject* owner) : QObject(owner) {
  look_.color = QToolTip::palette().color(QPalette::ToolTipBase);
  look_.font.font = QApplication::font();
  look_.font.color = QApplication::palette().color(QPalette::WindowText);
  ApplicationHintTimings().pause = hint_time_;
  pause_timer_.setSingleShot(true);
  hide_timer_.setSingleShot(true);
  connect(&pause_timer_, &QTimer::timeout, this, [this] { ShowHint(); });
  connect(&hide_timer_, &QTimer::timeout, this, [this] { HideHint(); });
  qApp->installEventFilter(this);
}

TVqHintBalloon::~TVqHintBalloon() {
  qApp->removeEventFilter(this);
}

TVqHintBalloon* TVqHintBalloon::Current() {
  return LatestInstance<TVqHintBalloon>::Newest();
}

void TVqHintBalloon::SetHintPause(uint16_t value) {
  hint_pause_ = value;
  ApplicationHintTimings().hide_pause = value;
}

void TVqHintBalloon::SetHintTime(uint16_t value) {
  hint_time_ = value;
  ApplicationHintTimings().pause = value;
}

bool TVqHintBalloon::eventFilter(QObject* watched, QEvent* event) {
  if (!order_.IsNewest() || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget == &window_) return false;
  switch (event->type()) {
    case QEvent::ToolTip:
      return true;  // the balloon shows instead
    case QEvent::Enter:
      if (window_.Showing() && IsLookupDropDown(widget)) return false;
      // Moving between children that share one hint owner does not start the wait again.
      if (QWidget* owner = HintOwner(widget); owner != hinted_) Follow(owner);
      return false;
    case QEvent::Leave:
      // Into a lookup combo's own drop-down list the balloon goes along.
      if (widget == hinted_ && !IsLookupDropDown(QApplication::widgetAt(QCursor::pos())))
        Follow(nullptr);
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
      // hinted_ is kept, so after a click, entering another child of the same control brings no
      // new balloon.
      pause_timer_.stop();
      HideHint();
      return false;
    default:
      return false;
  }
}

void TVqHintBalloon::Follow(QWidget* control) {
  HideHint();
  hinted_ = control;
  if (control != nullptr)
    pause_timer_.start(ApplicationHintTimings().pause);
  else
    pause_timer_.stop();
}

void TVqHintBalloon::ShowHint() {
  // hinted_ is a QPointer and reads null if the control was destroyed during the wait.
  if (hinted_ == nullptr || !hinted_->isVisible()) return;
  const QPoint pointer = QCursor::pos();
  // With the pointer at y = 300 the anchor's top is 320; PlaceBalloon takes 18 off, so the balloon
  // ends at 302, next to the pointer.
  const QRect anchor(pointer + QPoint(0, kPointerHeight), QSize(1, 1));
  window_.ActivateHint(anchor, hinted_->toolTip(), QApplication::widgetAt(pointer), look_);
  hide_timer_.start(ApplicationHintTimings().hide_pause);
}

void TVqHintBalloon::HideHint() {
  hide_timer_.stop();
  window_.hide();
}

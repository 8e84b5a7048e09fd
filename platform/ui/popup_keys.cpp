#include "platform/ui/popup_keys.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>

namespace {

// The program's window of the X window `id`, while it has one.
QWindow* WindowOf(xcb_window_t id) {
  for (QWindow* window : QGuiApplication::allWindows())
    if (window->handle() != nullptr && window->winId() == id) return window;
  return nullptr;
}

// The window that takes the keys once `popup` (null: one whose window is gone) has closed: the
// active window, which hands them to a popup of its own that is up, to a modal window over it,
// or to its focus widget, as it does with its own keys; with none active (the main window before
// its first activation), the window the popup was opened from, or the one with the focus.
QWindow* KeyboardWindowAfter(const QWindow* popup) {
  QWindow* window = nullptr;
  if (const QWidget* active = QApplication::activeWindow()) window = active->windowHandle();
  if (window == nullptr && popup != nullptr) window = popup->transientParent();
  if (window == nullptr) window = QGuiApplication::focusWindow();
  if (window == nullptr || window == popup || window->type() == Qt::Popup || !window->isVisible() ||
      window->handle() == nullptr)
    return nullptr;
  return window;
}

// A key comes to a closed popup two ways: read off the X connection while the popup was up, it is
// handed to the popup's window after the popup closed; read once the popup's window is gone, it
// has no window of the program to go to. Both are passed on to the window that takes the keys
// now, each as it comes, so in the order they were typed.
class TClosedPopupKeys : public QObject, public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const uint8_t kind = static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    // A press and a release share their layout.
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    // The keys of any other window gone (a box's, typed to answer it) stay with it.
    if (WindowOf(key->event) != nullptr ||
        std::find(popups_.begin(), popups_.end(), key->event) == popups_.end())
      return false;
    if (const QWindow* target = KeyboardWindowAfter(nullptr); target != nullptr)
      key->event = static_cast<xcb_window_t>(target->winId());
    return false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key reaches the popup's window before any widget of it.
    auto* popup = qobject_cast<QWindow*>(watched);
    if (popup == nullptr || popup->type() != Qt::Popup) return false;
    switch (event->type()) {
      case QEvent::Show:
        if (popup->handle() != nullptr) Remember(static_cast<xcb_window_t>(popup->winId()));
        return false;
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        break;
      default:
        return false;
    }
    if (popup->isVisible()) return false;
    QWindow* target = KeyboardWindowAfter(popup);
    if (target == nullptr) return false;
    // The same event, so that its time and key code still tell whether it came on a burst; a
    // shortcut override accepted there is seen as accepted by whoever sent it.
    QCoreApplication::sendEvent(target, event);
    return true;
  }

 private:
  // The X windows of the popups shown last: a popup's keys come right after it closed.
  void Remember(xcb_window_t id) {
    if (std::find(popups_.begin(), popups_.end(), id) != popups_.end()) return;
    popups_[next_++ % popups_.size()] = id;
  }
  std::array<xcb_window_t, 16> popups_{};
  size_t next_ = 0;
};

}  // namespace

void PassOnKeysOfClosedPopups() {
  // Lives as long as the process, reachable: each application made installs it anew.
  static TClosedPopupKeys* const filter = new TClosedPopupKeys;
  QCoreApplication::instance()->installNativeEventFilter(filter);
  QCoreApplication::instance()->installEventFilter(filter);
}

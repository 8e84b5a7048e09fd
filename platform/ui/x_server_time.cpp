#include "platform/ui/x_server_time.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A connection with a window of its own that is never shown: a property appended to it comes back
// as an event stamped with the server's time.
class TServerClock {
 public:
  TServerClock() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (screen == nullptr) return;
    window_ = xcb_generate_id(connection_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    static const char kName[] = "_QDB_CLOCK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(kName), kName), nullptr);
    if (atom == nullptr) return;
    atom_ = atom->atom;
    std::free(atom);
    ready_ = true;
  }
  ~TServerClock() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  TServerClock(const TServerClock&) = delete;
  TServerClock& operator=(const TServerClock&) = delete;

  std::optional<uint32_t> Now() {
    if (!ready_ || xcb_connection_has_error(connection_)) return std::nullopt;
    const xcb_void_cookie_t change = xcb_change_property_checked(
        connection_, XCB_PROP_MODE_APPEND, window_, atom_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    // The server answers the check once it has carried the change out, and sends the change's
    // event before that answer: the event is in by then, or none is coming. Nothing waits for an
    // event that a refused change never sends.
    if (xcb_generic_error_t* error = xcb_request_check(connection_, change)) {
      std::free(error);
      return std::nullopt;
    }
    std::optional<uint32_t> time;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
        time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      std::free(event);
    }
    return time;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t atom_ = 0;
  bool ready_ = false;
};

}  // namespace

std::optional<uint32_t> XServerTime() {
  if (QGuiApplication::platformName() != "xcb") return std::nullopt;
  // The program's own requests reach the server first: a round trip on its connection. Not
  // QGuiApplication::sync, which handles the events waiting first, and with them whatever a
  // caller's state was not yet ready for.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
  static TServerClock clock;
  return clock.Now();
}

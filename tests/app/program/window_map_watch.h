// The moment a window comes up on a test's X server, learnt as the server maps it rather than by
// looking now and then: what a test types "as the window shows" reaches the server a few
// milliseconds after it showed, not whenever a look found it.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace program_testing {

class TWindowMapWatch {
 public:
  // Watches from now on.
  explicit TWindowMapWatch(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root, XCB_CW_EVENT_MASK,
                                                          &mask));
    ready_ = error == nullptr;
    std::free(error);
  }
  ~TWindowMapWatch() { xcb_disconnect(connection_); }
  TWindowMapWatch(const TWindowMapWatch&) = delete;
  TWindowMapWatch& operator=(const TWindowMapWatch&) = delete;

  bool Ready() const { return ready_; }

  // Waits up to `seconds` for a top-level window other than a menu or a list (one the window
  // system places, not one placed by the program itself) to be mapped; whether one was.
  bool WaitForWindow(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (ready_) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
        std::free(event);
        if (mapped) return true;
      }
      if (xcb_connection_has_error(connection_)) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&watched, 1, static_cast<int>(left.count()));
    }
    return false;
  }

 private:
  xcb_connection_t* connection_;
  bool ready_ = false;
};

}  // namespace program_testing

// The moment a window comes up on a test's X server, learnt as the server maps it rather than by
// looking now and then: what a test types "as the window shows" reaches the server a few
// milliseconds after it showed, not whenever a look found it. While it waits, the watch reads the
// server's clock every few milliseconds, in order with the server's news of the map, so that it
// knows a server time at which the window was not yet mapped: a key stamped less than a while
// after that time was typed less than that while after the window came up, however late the
// test itself woke up to type it.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace program_testing {

class TWindowMapWatch {
 public:
  // Watches from now on.
  explicit TWindowMapWatch(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, screen->root,
                                                          XCB_CW_EVENT_MASK, &mask));
    const bool watching = error == nullptr;
    std::free(error);
    // A window of its own, never shown: a property appended to it comes back stamped.
    clock_ = xcb_generate_id(connection_);
    const uint32_t property_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, clock_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &property_mask);
    static const char kName[] = "_QDB_TEST_CLOCK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(kName), kName), nullptr);
    if (atom == nullptr) return;
    atom_ = atom->atom;
    std::free(atom);
    ready_ = watching;
  }
  ~TWindowMapWatch() { xcb_disconnect(connection_); }
  TWindowMapWatch(const TWindowMapWatch&) = delete;
  TWindowMapWatch& operator=(const TWindowMapWatch&) = delete;

  bool Ready() const { return ready_; }

  // Waits up to `seconds` for a top-level window other than a menu or a list (one the window
  // system places, not one placed by the program itself) to be mapped; whether one was.
  bool WaitForWindow(double seconds) {
    using std::chrono::steady_clock;
    const steady_clock::time_point end =
        steady_clock::now() + std::chrono::duration_cast<steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
    auto next_look = steady_clock::now();
    while (ready_) {
      const auto now = steady_clock::now();
      if (asked_ == 0 && now >= next_look) {
        AskTheTime();
        next_look = now + std::chrono::milliseconds(kLookMs);
      }
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const uint8_t type = event->response_type & 0x7f;
        const bool mapped = Note(event);
        if (type == XCB_PROPERTY_NOTIFY) {
          unmapped_at_ = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
          --asked_;
        }
        std::free(event);
        if (mapped) return true;
      }
      if (xcb_connection_has_error(connection_)) return false;
      const auto until = asked_ == 0 ? std::min(end, next_look) : end;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - steady_clock::now());
      if (steady_clock::now() >= end) return false;
      pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    }
    return false;
  }
  // The latest server time read before the window WaitForWindow saw was mapped.
  std::optional<uint32_t> UnmappedAt() const { return unmapped_at_; }
  // How many such windows were mapped since the watch began, up to now.
  int Mapped() {
    if (ready_) Now();
    return mapped_;
  }
  // The server's time now.
  std::optional<uint32_t> Now() {
    if (!ready_) return std::nullopt;
    AskTheTime();
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
      Note(event);
      const bool clock = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
      const uint32_t time =
          clock ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
      std::free(event);
      // The answers to earlier looks come first.
      if (clock && --asked_ == 0) return time;
    }
    return std::nullopt;
  }

 private:
  static constexpr long kLookMs = 5;

  // Whether `event` maps a window the window system places; counted.
  bool Note(const xcb_generic_event_t* event) {
    const bool mapped =
        (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
        !reinterpret_cast<const xcb_map_notify_event_t*>(event)->override_redirect;
    if (mapped) ++mapped_;
    return mapped;
  }

  void AskTheTime() {
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, clock_, atom_, XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    xcb_flush(connection_);
    ++asked_;
  }

  xcb_connection_t* connection_;
  xcb_window_t clock_ = 0;
  xcb_atom_t atom_ = 0;
  bool ready_ = false;
  std::optional<uint32_t> unmapped_at_;
  // The looks at the clock not answered yet.
  int asked_ = 0;
  int mapped_ = 0;
};

}  // namespace program_testing

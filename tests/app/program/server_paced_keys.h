// Keys typed on a test's X server through its test extension, each press handed over with the
// pause to keep before it: the server waits the pauses out itself and stamps each key with its
// own clock as it types it, so the keys reach the program as far apart as asked however busy the
// machine is (no process of the test has to wake up between two keys, and all of them are sent
// at once).
#pragma once

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace program_testing {

// Key symbols as the X server names them.
inline constexpr uint32_t kXKeyReturn = 0xff0d;
inline constexpr uint32_t kXKeyEscape = 0xff1b;
inline constexpr uint32_t kXKeyTab = 0xff09;
inline constexpr uint32_t kXKeyDown = 0xff54;
inline constexpr uint32_t kXKeyEnd = 0xff57;
inline constexpr uint32_t kXKeyBackSpace = 0xff08;

class TServerPacedKeys {
 public:
  explicit TServerPacedKeys(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(connection_, &Extension());
    if (test == nullptr || !test->present) return;
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr);
    if (mapping == nullptr) return;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int per_code = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
      if (per_code > 0) codes_.emplace_back(symbols[code * per_code], first + code);
    std::free(mapping);
    ready_ = !codes_.empty();
  }
  ~TServerPacedKeys() { xcb_disconnect(connection_); }
  TServerPacedKeys(const TServerPacedKeys&) = delete;
  TServerPacedKeys& operator=(const TServerPacedKeys&) = delete;

  bool Ready() const { return ready_; }

  // Presses and releases each key (a key symbol: '1', 'n', kXKeyReturn) in turn, the first
  // `first_pause_ms` after the last request of this keyboard was done with and each other one
  // `pause_ms` after the key before it, the last held down for `last_held_ms`; returns once the
  // server has typed them all. False when a key has no key code.
  bool Type(const std::vector<uint32_t>& keys, uint32_t pause_ms, uint32_t first_pause_ms = 0,
            uint32_t last_held_ms = 0) {
    std::vector<std::pair<uint32_t, uint32_t>> paced;
    for (size_t i = 0; i < keys.size(); ++i) paced.emplace_back(keys[i], i == 0 ? first_pause_ms : pause_ms);
    return TypeEach(paced, last_held_ms);
  }
  // The same with a pause of its own before each key: keys of different paces typed in one go,
  // none waiting for the test to come back between them.
  bool TypeEach(const std::vector<std::pair<uint32_t, uint32_t>>& keys, uint32_t last_held_ms = 0) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint8_t code = CodeOf(keys[i].first);
      if (code == 0) return false;
      Fake(XCB_KEY_PRESS, code, keys[i].second);
      Fake(XCB_KEY_RELEASE, code, i + 1 == keys.size() ? last_held_ms : 0);
    }
    // The server answers once it has carried out every request before this one.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return !xcb_connection_has_error(connection_);
  }

 private:
  static xcb_extension_t& Extension() {
    static xcb_extension_t test{"XTEST", 0};
    return test;
  }
  uint8_t CodeOf(uint32_t key) const {
    for (const auto& [symbol, code] : codes_)
      if (symbol == key) return code;
    return 0;
  }
  // The extension's request to type: a key's press or release, `delay_ms` after the request
  // before it was done with.
  void Fake(uint8_t type, uint8_t code, uint32_t delay_ms) {
    struct {
      uint8_t major_opcode = 0;
      uint8_t minor_opcode = 2;
      uint16_t length = 0;
      uint8_t type;
      uint8_t detail;
      uint8_t pad0[2] = {};
      uint32_t time;
      xcb_window_t root;
      uint8_t pad1[8] = {};
      int16_t root_x = 0;
      int16_t root_y = 0;
      uint8_t pad2[7] = {};
      uint8_t device = 0;
    } request;
    static_assert(sizeof(request) == 36);
    request.type = type;
    request.detail = code;
    request.time = delay_ms;
    request.root = root_;
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t kind{2, &Extension(), 2, 1};
    xcb_send_request(connection_, 0, parts + 2, &kind);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  std::vector<std::pair<uint32_t, uint8_t>> codes_;
  bool ready_ = false;
};

}  // namespace program_testing

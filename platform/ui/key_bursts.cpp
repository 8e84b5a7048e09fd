#include "platform/ui/key_bursts.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <algorithm>

#include "platform/ui/popup_keys.h"
#include "platform/ui/x_server_time.h"

void TKeyBursts::Press(uint32_t time, uint32_t code) {
  // The clock wraps: a gap is the difference in its 32 bits.
  const auto since_last = [&](uint32_t limit) { return last_press_ && time - *last_press_ < limit; };
  // Only the key pressed last repeats, and its repeats follow it closely: a key still noted as
  // down whose release went to another program's window is pressed anew.
  const bool held = code < down_.size() && down_[code] && last_code_ == code &&
                    since_last(kRepeatWithinMs);
  const bool repeat = held || release_ == std::pair{code, time};
  const bool after_pause = !repeat && !since_last(kBurstGapMs);
  TPress& slot = presses_[count_ % presses_.size()];
  if (count_ >= presses_.size()) forgotten_ = slot.time;
  slot = {time, code, after_pause};
  ++count_;
  last_press_ = time;
  last_code_ = code;
  release_.reset();
  if (code < down_.size()) down_[code] = true;
}

void TKeyBursts::Release(uint32_t time, uint32_t code) {
  release_ = std::pair{code, time};
  if (code < down_.size()) down_[code] = false;
}

std::optional<bool> TKeyBursts::AfterPause(uint32_t time, uint32_t code) const {
  const size_t kept = std::min(count_, presses_.size());
  for (size_t i = 1; i <= kept; ++i) {
    const TPress& press = presses_[(count_ - i) % presses_.size()];
    if (press.time == time && press.code == code) return press.after_pause;
  }
  // Read after more presses than are kept, in a stream of keys that went on without the program.
  if (forgotten_ && static_cast<int32_t>(time - *forgotten_) <= 0) return false;
  return std::nullopt;
}

namespace {

// Notes the key events of the program's X connection as they come off it, before Qt delivers
// them (and before any filter of the program can take one away).
class TKeyWatch : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_KEY_PRESS: {
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        bursts_.Press(key->time, key->detail);
        break;
      }
      case XCB_KEY_RELEASE: {
        const auto* key = static_cast<const xcb_key_release_event_t*>(message);
        bursts_.Release(key->time, key->detail);
        break;
      }
      default: break;
    }
    return false;
  }
  const TKeyBursts& Bursts() const { return bursts_; }

 private:
  TKeyBursts bursts_;
};

// Lives as long as the process, reachable: each application made installs it anew.
TKeyWatch& Watch() {
  static TKeyWatch* const watch = new TKeyWatch;
  return *watch;
}

void InstallKeyWatch() {
  QCoreApplication::instance()->installNativeEventFilter(&Watch());
  PassOnKeysOfClosedPopups();
}

}  // namespace

// Every application from its start, so that the key that leads to the first box is noted too, and
// the keys of the first menu reach what it opened.
Q_COREAPP_STARTUP_FUNCTION(InstallKeyWatch)

const TKeyBursts& ProgramKeyBursts() {
  return Watch().Bursts();
}

bool KeysAtRest() {
  const std::optional<uint32_t> now = XServerTime();
  if (!now) return true;
  // Every key the server sent before `now` is in the program's queue: handed on, it is noted.
  QCoreApplication::processEvents();
  const std::optional<uint32_t> last = ProgramKeyBursts().LastPress();
  return !last || !StampedBefore(*now, *last + kBurstGapMs);
}

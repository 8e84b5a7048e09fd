// Bursts of keys: the keys a scanner or a typist presses one close after the other, told apart
// from a key a person presses after a pause, as one does to answer something new on the screen.
// On an X server every key press the program's windows get is noted as the server hands it over,
// before any window or filter of the program sees it, with the server's timestamp; a press goes
// on the burst of the press before it when it came less than kBurstGapMs after it, or when it is
// a held key's auto-repeat. A box that asks something lets a burst begun before it showed, or
// less than a burst's gap after, go by, and takes the first key pressed after a pause
// (box_keys.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The shortest pause that ends a burst, in milliseconds. A scanner sends a key every 5-15 ms and
// a fast typist one every 50-120 ms, further apart by a few tens of milliseconds when the
// machine is busy; a person needs well over 200 ms to see a box that has just come up and press
// a key for it, and the box itself comes some time after the key that led to it.
inline constexpr uint32_t kBurstGapMs = 300;

// The longest a held key's repeat comes after the press before it: servers begin repeating a key
// well within this, and go on much faster.
inline constexpr uint32_t kRepeatWithinMs = 2000;

// The key presses and releases of one keyboard in the order the server sent them, each press
// kept with whether it came after a pause, for as long as a program can take to read it.
class TKeyBursts {
 public:
  void Press(uint32_t time, uint32_t code);
  void Release(uint32_t time, uint32_t code);
  // Whether the press of key `code` stamped `time` came after a pause; none when it was not
  // noted (a key the program made itself). A press read after more presses than are kept, one of
  // a stream of keys the program took in all at once, is taken for one of a burst.
  std::optional<bool> AfterPause(uint32_t time, uint32_t code) const;
  // The time of the latest press; none before the first.
  std::optional<uint32_t> LastPress() const { return last_press_; }

 private:
  struct TPress {
    uint32_t time = 0;
    uint32_t code = 0;
    bool after_pause = false;
  };
  std::array<TPress, 64> presses_{};
  size_t count_ = 0;
  std::optional<uint32_t> last_press_;
  uint32_t last_code_ = 0;
  // The time of the latest press no longer kept.
  std::optional<uint32_t> forgotten_;
  // A held key's repeats come as presses with no release between them, or, to a program that
  // did not ask for that, as a release and a press with one timestamp: the keys down, and the
  // last event when it was a release (its key and time).
  std::array<bool, 256> down_{};
  std::optional<std::pair<uint32_t, uint32_t>> release_;
};

// The program's own bursts, as its X connection hands the keys over (none are noted off X).
const TKeyBursts& ProgramKeyBursts();
// Whether no key has been pressed in the program's windows for a burst's gap by the server's
// clock: the keys on their way have been taken in. The events the server sent until now are let
// through first, so a key still queued is noted, and reaches its window. Always so off an X server.
bool KeysAtRest();

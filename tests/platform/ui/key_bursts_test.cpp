// Bursts of keys: which presses come after a pause, from the server's stamps of a keyboard's
// presses and releases.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/key_bursts.h"

namespace {

struct TKeyEvent {
  bool press;
  uint32_t time;
  uint32_t code;
  // For a press: whether it came after a pause.
  bool after_pause = false;
};

struct TBurstCase {
  const char* what;
  std::vector<TKeyEvent> events;
};

constexpr uint32_t kA = 38, kB = 56;
constexpr uint32_t kLate = 0xffffff00u;  // shortly before the server's clock wraps

TEST(KeyBursts, PressesCloserThanTheGapGoOnTheBurstAndAHeldKeyNeverEndsIt) {
  const uint32_t gap = kBurstGapMs;
  const TBurstCase cases[] = {
      {"the first press, and one a gap after the last",
       {{true, 1000, kA, true}, {false, 1010, kA}, {true, 1000 + gap, kB, true}}},
      {"a press just short of the gap",
       {{true, 1000, kA, true}, {false, 1005, kA}, {true, 1000 + gap - 1, kB, false}}},
      {"each press moves the burst on, however long it goes",
       {{true, 1000, kA, true},
        {false, 1005, kA},
        {true, 1200, kB, false},
        {false, 1205, kB},
        {true, 1400, kA, false},
        {false, 1405, kA},
        {true, 1600, kB, false},
        {false, 1605, kB},
        {true, 1600 + gap, kA, true}}},
      {"the gap runs from the last press, not from its release",
       {{true, 1000, kA, true}, {false, 1000 + gap - 10, kA}, {true, 1000 + gap, kB, true}}},
      {"a held key's repeats, as releases and presses of one time",
       {{true, 1000, kA, true},
        {false, 1660, kA},
        {true, 1660, kA, false},
        {false, 1700, kA},
        {true, 1700, kA, false},
        {false, 1720, kA},
        {true, 1720 + gap, kA, true}}},
      {"a held key's repeats, as presses with no release",
       {{true, 1000, kA, true}, {true, 1660, kA, false}, {true, 1700, kA, false}}},
      {"a release of another key at the press's time is no repeat",
       {{true, 1000, kA, true}, {false, 1010, kA}, {false, 1660, kB}, {true, 1660, kA, true}}},
      {"across the wrap of the server's clock",
       {{true, kLate, kA, true},
        {false, kLate + 5, kA},
        {true, kLate + 2 * gap, kB, true},
        {false, kLate + 2 * gap + 3, kB},
        {true, kLate + 3 * gap - 1, kA, false}}},
  };
  for (const TBurstCase& c : cases) {
    SCOPED_TRACE(c.what);
    TKeyBursts bursts;
    for (const TKeyEvent& e : c.events) {
      if (e.press)
        bursts.Press(e.time, e.code);
      else
        bursts.Release(e.time, e.code);
    }
    for (const TKeyEvent& e : c.events)
      if (e.press) {
        EXPECT_EQ(bursts.AfterPause(e.time, e.code), e.after_pause) << e.time;
      }
  }
}

TEST(KeyBursts, APressNotNotedOrLongGoneIsNotKnown) {
  TKeyBursts bursts;
  EXPECT_EQ(bursts.AfterPause(1000, kA), std::nullopt);
  bursts.Press(1000, kA);
  EXPECT_EQ(bursts.AfterPause(1000, kB), std::nullopt);
  EXPECT_EQ(bursts.AfterPause(1001, kA), std::nullopt);
  // A program reads its keys long before a thousand more are pressed.
  for (uint32_t i = 1; i <= 1000; ++i) bursts.Press(1000 + 10 * i, kB);
  EXPECT_EQ(bursts.AfterPause(1000, kA), std::nullopt);
  EXPECT_EQ(bursts.AfterPause(1000 + 10 * 1000, kB), false);
}

}  // namespace

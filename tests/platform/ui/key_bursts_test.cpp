// Bursts of keys: which presses come after a pause, from the server's stamps of a keyboard's
// presses and releases.
#include <gtest/gtest.h>

#include <string>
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

// The events noted in turn: each press known, with whether it came after a pause.
void ExpectBursts(const TBurstCase& c) {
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
  for (const TBurstCase& c : cases) ExpectBursts(c);
}

TEST(KeyBursts, APressNotNotedIsNotKnown) {
  TKeyBursts bursts;
  EXPECT_EQ(bursts.AfterPause(1000, kA), std::nullopt);
  bursts.Press(1000, kA);
  EXPECT_EQ(bursts.AfterPause(1000, kB), std::nullopt);
  EXPECT_EQ(bursts.AfterPause(1001, kA), std::nullopt);
}

// A program held up (busy, or stopped) finds the keys typed meanwhile all at once: each is noted
// as it is taken off the connection, and read only after all of them were. A press read after
// more presses than are kept is of a stream of keys that went on without the program: never
// taken for one after a pause, whichever came after a pause, so that a box up at the time is not
// answered by it.
TEST(KeyBursts, APressReadLongAfterItWasNotedIsNeverAfterAPause) {
  for (const uint32_t start : {1000u, kLate}) {
    for (const uint32_t later : {64u, 65u, 200u, 1000u}) {
      SCOPED_TRACE(std::to_string(later) + " presses after one at " + std::to_string(start));
      TKeyBursts bursts;
      bursts.Press(start, kA);
      bursts.Press(start + 5, kB);
      // The first one after a pause; the others of the burst that the second began.
      for (uint32_t i = 1; i <= later; ++i) bursts.Press(start + 5 + 10 * i, i == 1 ? kA : kB);
      for (const uint32_t time : {start, start + 5, start + 15})
        EXPECT_EQ(bursts.AfterPause(time, time == start + 5 ? kB : kA), false) << time;
      EXPECT_EQ(bursts.AfterPause(start + 5 + 10 * later, later == 1 ? kA : kB), false);
      // Nor is a press later than every one noted known.
      EXPECT_EQ(bursts.AfterPause(start + 5 + 10 * later + 1, kA), std::nullopt);
    }
  }
}

// The keyboard taken elsewhere as a key is held (another program's window given the focus, or a
// grab) sends the key's release there: the key's next press here is pressed anew, not a repeat,
// unless it follows the press before it as closely as a repeat does.
TEST(KeyBursts, AKeyWhoseReleaseWentElsewhereIsPressedAnew) {
  const TBurstCase cases[] = {
      {"the same key pressed again after a pause",
       {{true, 1000, kA, true}, {true, 1000 + 5000, kA, true}}},
      {"the same key pressed again after a long pause, across the clock's wrap",
       {{true, kLate, kA, true}, {true, kLate + 60000, kA, true}}},
      {"another key pressed and released between",
       {{true, 1000, kA, true},
        {true, 1000 + kBurstGapMs, kB, true},
        {false, 1000 + kBurstGapMs + 10, kB},
        {true, 1000 + 2 * kBurstGapMs, kA, true}}},
      {"a held key's repeats still go on the burst",
       {{true, 1000, kA, true}, {true, 1660, kA, false}, {true, 1700, kA, false}}},
  };
  for (const TBurstCase& c : cases) ExpectBursts(c);
}

}  // namespace

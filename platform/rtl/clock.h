// The one clock that Now and Today read (date_time.h), so that tests and the program's date
// service can set "today" for every layer at once: the system's local time unless a
// TClockOverride is in force.
//
// Overrides nest and end in the reverse order of their start (they are scoped objects). The clock
// may be read from any thread; an override is made while no other thread depends on the change.
#pragma once

#include "platform/rtl/date_time.h"

enum class TClockZone { Local, UTC };

// The system's date and time in the zone, whatever clock is in force.
TDateTime SystemDateTime(TClockZone zone);

class TClock {
 public:
  virtual ~TClock() = default;
  // The local date and time.
  virtual TDateTime Now() const = 0;
};

// A clock standing still at one moment.
class TFixedClock : public TClock {
 public:
  explicit TFixedClock(TDateTime moment) : moment_(moment) {}
  TDateTime Now() const override { return moment_; }

 private:
  TDateTime moment_;
};

// Makes `clock` the one read until this object ends, then gives back the one before. The clock
// must outlive the override.
class TClockOverride {
 public:
  explicit TClockOverride(const TClock& clock);
  ~TClockOverride();
  TClockOverride(const TClockOverride&) = delete;
  TClockOverride& operator=(const TClockOverride&) = delete;

 private:
  const TClock* previous_;
};

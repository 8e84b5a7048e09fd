// TAbortWatch: how the long loops of a statement's run hear the abort-progress callback between
// the percentages they report. A percentage step can be hours of work apart (the rows of a nest
// of joins under one row of the driver), so each loop also counts its units of work (a row read,
// written or compared): every kUnitsPerClockRead units the processor time of the running thread
// is read, and once it has grown by kAskIntervalNanoseconds since the callback was last asked (or
// the run started), the callback is asked again with the last percentage reported. Processor
// time, not the clock on the wall: a run that a loaded machine holds back asks no more often
// than one that runs free, and a short run asks only at its percentages. An abort the callback
// asks for holds for the rest of the run: every loop the run is in stops at its next count.
// The thread's clock is a system call that can take over a microsecond (on a virtual machine):
// it is read after enough units that a join whose target's filter is built cheaply for every
// outer row does not pay one per row.
//
// One watch belongs to each TQueryStatement and serves its nested and merged queries too.
#pragma once

#include <cstdint>

namespace qdb {

class TQueryStatement;

class TAbortWatch {
 public:
  static constexpr int32_t kUnitsPerClockRead = 16384;
  static constexpr int64_t kAskIntervalNanoseconds = 5000000;

  explicit TAbortWatch(TQueryStatement& statement) : statement_(statement) {}

  // A run starts: no abort, the clock counted from now, nothing reported yet.
  void Start();
  // A loop reports `percent`: the callback is asked. Whether the run is to stop.
  bool Report(uint16_t percent);
  // `units` of work done; whether the run is to stop. Cheap: a count, and now and then a read of
  // the clock.
  bool Due(int32_t units = 1) {
    countdown_ -= units;
    return countdown_ <= 0 && Check();
  }
  bool Aborted() const { return aborted_; }

 private:
  bool Check();

  TQueryStatement& statement_;
  int32_t countdown_ = kUnitsPerClockRead;
  uint16_t percent_ = 0;
  bool aborted_ = false;
  int64_t asked_ = 0;  // the thread's processor time, in nanoseconds
};

}  // namespace qdb

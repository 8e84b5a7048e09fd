// The reporting rule of long operations' progress: a percentage is reported once it has reached
// the last one reported plus the session's step (a step of 0 reports every change), and the
// operation ends with 100. Copies, index builds and the other long table operations share it.
#pragma once

#include <cstdint>

namespace qdb {

class TProgressSteps {
 public:
  explicit TProgressSteps(int64_t step) : FStep(step) {}

  bool Due(int64_t percent) const { return percent >= FLast + FStep; }
  void Reported(int64_t percent) { FLast = percent; }
  int64_t Last() const { return FLast; }

 private:
  int64_t FStep;
  int64_t FLast = 0;
};

}  // namespace qdb

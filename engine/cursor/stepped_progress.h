// One series of a long table operation's stepped progress: the step text with trunc(done / total
// x 100), reported by the session's progress step and with 100 at the series' end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/base/progress_steps.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_session.h"

namespace qdb {

class TSteppedProgress {
 public:
  TSteppedProgress(TDataCursor& Cursor, std::string Step)
      : FCursor(Cursor), FStep(std::move(Step)), FSteps(Cursor.ProgressPercent()) {}
  void Report(int64_t Done, int64_t Total) {
    const int64_t percent = Total > 0 ? Done * 100 / Total : 100;
    if (FSteps.Due(percent)) Send(percent);
  }
  // 100 unless it was the last value reported.
  void Finish() {
    if (FSteps.Last() != 100) Send(100);
  }
  // Whatever the step rule says.
  void Send(int64_t Percent) {
    FSteps.Reported(Percent);
    FCursor.DoSteppedProgress(FStep, static_cast<uint16_t>(Percent));
  }

 private:
  TDataCursor& FCursor;
  std::string FStep;
  TProgressSteps FSteps;
};

}  // namespace qdb

// The log of failures the program survives: a recorder sees the lines, and the sink it replaced
// comes back when it goes.
#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/ui/error_log.h"

TEST(ErrorLogTest, ARecorderSeesTheLinesAndPutsThePreviousSinkBack) {
  std::vector<std::string> outer;
  const TLogSink before = SetLogSink([&outer](const std::string& line) { outer.push_back(line); });
  {
    TLogRecorder recorder;
    LogError("Lista", EDatabaseError("tabela travada"));
    LogLine("outra linha");
    EXPECT_EQ(recorder.Lines(),
              (std::vector<std::string>{"Lista: tabela travada", "outra linha"}));
  }
  LogLine("depois");
  EXPECT_EQ(outer, std::vector<std::string>{"depois"});
  SetLogSink(before);
}

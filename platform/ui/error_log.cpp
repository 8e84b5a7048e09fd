/*
 * One process-wide sink takes the log lines, or Qt's warning channel when it is empty.
 */
#include "platform/ui/error_log.h"

#include <QtGlobal>
#include <utility>

namespace {

TLogSink& Sink() {
  static TLogSink sink;
  return sink;
}

}  // namespace

void LogLine(const std::string& line) {
  if (Sink())
    Sink()(line);
  else
    qWarning("%s", line.c_str());
}

void LogError(const std::string& where, const std::exception& error) {
  LogLine(where + ": " + error.what());
}

TLogSink SetLogSink(TLogSink sink) {
  std::swap(sink, Sink());
  return sink;
}

TLogRecorder::TLogRecorder()
    : previous_(SetLogSink([this](const std::string& line) { lines_.push_back(line); })) {}

// Nested recorders must end in reverse order, or an ended one's sink is put back.
TLogRecorder::~TLogRecorder() {
  SetLogSink(std::move(previous_));
}

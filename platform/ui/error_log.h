// The program's log of failures it survives without telling the user: a list that would not
// refresh, a dataset that would not close, a row that would not cancel. A line goes to Qt's
// warning channel (the terminal, or the system log of a desktop session) unless a sink is set;
// tests set one to see what was logged.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

using TLogSink = std::function<void(const std::string& line)>;

// Writes one line to the log.
void LogLine(const std::string& line);
// Logs "<where>: <the error's message>".
void LogError(const std::string& where, const std::exception& error);
// Puts `sink` in place (an empty one restores the warning channel) and hands back the one it
// replaces.
TLogSink SetLogSink(TLogSink sink);

// Records the lines logged while it lives, then puts the previous sink back.
class TLogRecorder {
 public:
  TLogRecorder();
  ~TLogRecorder();
  TLogRecorder(const TLogRecorder&) = delete;
  TLogRecorder& operator=(const TLogRecorder&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  TLogSink previous_;
};

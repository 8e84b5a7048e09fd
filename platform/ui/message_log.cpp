/*
 * Passes each line to one process-wide handler, or to standard error with a newline while the
 * handler is empty.
 */
#include "platform/ui/message_log.h"

#include <iostream>
#include <utility>

namespace {

TMessageLog& Current() {
  static TMessageLog log;
  return log;
}

}  // namespace

void LogMessage(const std::string& text) {
  if (const TMessageLog& log = Current())
    log(text);
  else
    std::cerr << text << '\n';
}

TMessageLog SetMessageLog(TMessageLog log) { return std::exchange(Current(), std::move(log)); }

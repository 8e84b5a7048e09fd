// The program's log beside its message service: failures nobody is shown in a dialog (a
// rollback that failed while another error was being reported, a write the user need not hear
// of). Lines go to the standard error stream until a log is set; tests set one to read them.
#pragma once

#include <functional>
#include <string>

using TMessageLog = std::function<void(const std::string& text)>;

// Writes one line to the current log.
void LogMessage(const std::string& text);
// Puts `log` in place (an empty one is the standard error stream) and hands back the one it
// replaces.
TMessageLog SetMessageLog(TMessageLog log);

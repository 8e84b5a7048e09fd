// A helper program run to its end through the shell: its exit code and the lines it printed, for
// the tests that cut a helper's work and then look at what it left.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace qdb::test_support {

struct TCommandRun {
  int Exit = -1;
  std::vector<std::string> Lines;
};

inline TCommandRun RunCommand(const std::string& commandLine) {
  TCommandRun run;
  FILE* output = popen(commandLine.c_str(), "r");
  if (output == nullptr) return run;
  char line[1024];
  while (fgets(line, sizeof line, output) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    run.Lines.push_back(text);
  }
  const int status = pclose(output);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace qdb::test_support

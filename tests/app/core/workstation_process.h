// Another workstation in a test: the core tests' helper program (app_core_helper.cpp), a second
// process with a data module of its own on the program folder, driven one command line at a
// time. It says "ready" once its data module is connected.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/child_process.h"

namespace app_testing {

class TWorkstationProcess : public qdb::test_support::TChildProcess {
 public:
  TWorkstationProcess(const std::string& helper, const std::string& folder)
      : TChildProcess(helper, {folder}) {}
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  // One line of the helper's output.
  std::string Answer() {
    std::string line;
    return ReadLine(line, std::chrono::seconds(20)) == TLineEnd::Newline ? line : "no answer";
  }
};

}  // namespace app_testing

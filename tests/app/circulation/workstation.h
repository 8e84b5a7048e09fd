// Another workstation for the circulation tests: the helper process (circulation_helper.cpp) on
// the same program folder, with a data module of its own, answering one line per command.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/child_process.h"

namespace circulation_testing {

class TWorkstation : public qdb::test_support::TChildProcess {
 public:
  explicit TWorkstation(const std::string& folder)
      : TChildProcess(APP_CIRCULATION_HELPER_PATH, {folder}) {}
  std::string Answer() {
    std::string line;
    return ReadLine(line, std::chrono::seconds(60)) == TLineEnd::Newline ? line : "no answer";
  }
};

}  // namespace circulation_testing

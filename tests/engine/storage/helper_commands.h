// What the tests' second processes share: a session with the tests' short lock waits on the
// folder they are given, and the loop that answers one command a line.
//
// Each command read from stdin is answered with one line on stdout: the command's own answer,
// "error <engine code>" for an engine error, or "exception <text>" for any other failure. End of
// input ends the loop.
#pragma once

#include <exception>
#include <functional>
#include <iostream>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb::storage_testing {

// The process's engine and a session of its own, with the same waits as the tests' process.
inline TDataDirectory* OpenHelperDirectory(const std::string& folder) {
  TDataEngine& engine = GetDataEngine();
  engine.ReadLockRetries = engine.WriteLockRetries = engine.TransLockRetries = 20;
  engine.ReadLockWaitTime = engine.WriteLockWaitTime = engine.TransLockWaitTime = 3;
  engine.Initialize("qdb.lck");
  TDataSession* session = engine.StartDataSession();
  session->SetLockRetries(3);
  session->SetLockWait(5);
  return session->OpenDataDirectory("Helper", folder, false, false);
}

inline int AnswerCommands(const std::function<std::string(const std::string&)>& run) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string answer;
    try {
      answer = run(line);
    } catch (const EQDBEngineError& e) {
      answer = "error " + std::to_string(e.ErrorCode());
    } catch (const std::exception& e) {
      answer = std::string("exception ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  return 0;
}

}  // namespace qdb::storage_testing

// TQDBStartup: the start-up and shut-down of the engine's components, as one object the program
// (and each test) creates and frees; nothing happens at static initialisation.
//
// Creating it makes the engine component, which makes the engine holder, and the session
// "Default"; the engine stays inactive until a session starts. Freeing it frees the engine
// component, which stops the engine and frees the holder's sessions.
#pragma once

#include <memory>

namespace qdb {

class TQDBEngine;

class TQDBStartup {
 public:
  TQDBStartup();
  ~TQDBStartup();
  TQDBStartup(const TQDBStartup&) = delete;
  TQDBStartup& operator=(const TQDBStartup&) = delete;

 private:
  std::unique_ptr<TQDBEngine> engine_;
};

// The engine component made at start-up; null outside a TQDBStartup's life.
TQDBEngine* GetEngineComponent();

}  // namespace qdb

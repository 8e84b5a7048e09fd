// The program's single copy per user: an exclusive flock on the lock file
// "PelmoraQuorvef8.OnlyOne" in the user's runtime folder ($XDG_RUNTIME_DIR), or in the temporary
// folder when there is none. The lock belongs to the open file, which the process keeps to its
// end and which no child inherits, so the system releases it when the process dies however it
// dies: a copy that crashed never keeps the next one from starting.
#pragma once

#include <string>

inline constexpr const char* kSingleInstanceName = "PelmoraQuorvef8.OnlyOne";

class TSingleInstance {
 public:
  TSingleInstance() = default;
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this process holds the lock (taken now or before); false when another process
  // holds it. A lock file that cannot be opened at all lets the program run.
  bool Acquire();
  bool Held() const { return fd_ >= 0; }
  // Gives the lock back (the end of the process does it too).
  void Release();

  static std::string LockPath();

 private:
  int fd_ = -1;
};

// The program's one lock, held from the main window's creation to the end of the process.
TSingleInstance& ProgramInstance();

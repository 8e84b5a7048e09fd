// TMemoryLedger: the bytes each user's server sessions together hold through cursors, statements
// and open BLOBs, as the sessions report their changes, and through the in-memory folders of
// the user (each counted once, however many sessions share it), for the per-user memory
// budget. Users and folders are told apart without regard to letter case.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qdb {

class TMemoryLedger {
 public:
  // Adds `delta` (of either sign) to the user's bytes; the user's new total.
  int64_t Change(const std::string& user, int64_t delta);
  int64_t Held(const std::string& user);
  // The bytes of a user's in-memory folder as measured now; 0 forgets the folder.
  void SetFolder(const std::string& folder, const std::string& user, int64_t bytes);
  // Every in-memory file has gone.
  void ForgetFolders();

 private:
  int64_t ChangeLocked(const std::string& key, int64_t delta);

  std::mutex lock_;
  std::unordered_map<std::string, int64_t> held_;
  struct TFolder {
    std::string User;  // lower case
    int64_t Bytes = 0;
  };
  std::unordered_map<std::string, TFolder> folders_;
};

}  // namespace qdb

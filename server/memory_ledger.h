// TMemoryLedger: the bytes each user's server sessions together hold through cursors, statements
// and open BLOBs, as the sessions report their changes, for the per-user memory budget. Users
// are told apart without regard to letter case.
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

 private:
  std::mutex lock_;
  std::unordered_map<std::string, int64_t> held_;
};

}  // namespace qdb

/*
 * Keeps a running byte total per lower-cased user name, fed by direct changes and by folder
 * measurements. Each folder entry stores its owner and last size, so a new measurement replaces
 * the old one. ChangeLocked needs lock_ already held, since a std::mutex cannot be locked twice by
 * one thread.
 */
#include "server/memory_ledger.h"

#include "platform/rtl/string_utils.h"

namespace qdb {

// A user holding nothing leaves no entry, so that names tried once do not pile up.
int64_t TMemoryLedger::ChangeLocked(const std::string& key, int64_t delta) {
  const auto found = held_.find(key);
  const int64_t total = (found != held_.end() ? found->second : 0) + delta;
  if (total == 0) {
    if (found != held_.end()) held_.erase(found);
  } else {
    held_[key] = total;
  }
  return total;
}

int64_t TMemoryLedger::Change(const std::string& user, int64_t delta) {
  const std::string key = LowerCase(user);
  std::lock_guard<std::mutex> guard(lock_);
  return ChangeLocked(key, delta);
}

// A delta of 0 reads the total and adds no entry for an unknown user.
int64_t TMemoryLedger::Held(const std::string& user) {
  return Change(user, 0);
}

void TMemoryLedger::SetFolder(const std::string& folder, const std::string& user, int64_t bytes) {
  const std::string key = LowerCase(folder);
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = folders_.find(key);
  if (found != folders_.end()) {
    // The old size comes off the stored owner first: 300 remeasured as 500 adds 200.
    ChangeLocked(found->second.User, -found->second.Bytes);
    folders_.erase(found);
  }
  if (bytes == 0) return;
  const std::string owner = LowerCase(user);
  ChangeLocked(owner, bytes);
  folders_[key] = {owner, bytes};
}

void TMemoryLedger::ForgetFolders() {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [folder, held] : folders_) ChangeLocked(held.User, -held.Bytes);
  folders_.clear();
}

}  // namespace qdb

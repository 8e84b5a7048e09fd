#include "server/memory_ledger.h"

#include "platform/rtl/string_utils.h"

namespace qdb {

int64_t TMemoryLedger::Change(const std::string& user, int64_t delta) {
  const std::string key = LowerCase(user);
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = held_.find(key);
  const int64_t total = (found != held_.end() ? found->second : 0) + delta;
  // A user holding nothing leaves no entry, so that names tried once do not pile up.
  if (total == 0) {
    if (found != held_.end()) held_.erase(found);
  } else {
    held_[key] = total;
  }
  return total;
}

int64_t TMemoryLedger::Held(const std::string& user) { return Change(user, 0); }

}  // namespace qdb

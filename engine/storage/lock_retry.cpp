/*
 * Holds, for each thread, a pointer to the check of its current lock-wait scope, which RetryLock
 * asks after every sleep to give up early.
 */
#include "engine/storage/lock_retry.h"

#include <utility>

namespace qdb {

namespace {

thread_local const std::function<bool()>* tAbandoned = nullptr;

}  // namespace

TLockWaitScope::TLockWaitScope(std::function<bool()> abandoned)
    : abandoned_(std::move(abandoned)) {
  tAbandoned = &abandoned_;
}

TLockWaitScope::~TLockWaitScope() { tAbandoned = nullptr; }

bool LockWaitAbandoned() { return tAbandoned != nullptr && (*tAbandoned)(); }

}  // namespace qdb

#include "engine/storage/lock_retry.h"

namespace qdb {

namespace {

thread_local TLockWaitCheck tCheck = nullptr;
thread_local void* tCheckData = nullptr;

}  // namespace

TLockWaitScope::TLockWaitScope(TLockWaitCheck check, void* data) {
  tCheck = check;
  tCheckData = data;
}

TLockWaitScope::~TLockWaitScope() {
  tCheck = nullptr;
  tCheckData = nullptr;
}

bool LockWaitAbandoned() { return tCheck != nullptr && tCheck(tCheckData); }

}  // namespace qdb

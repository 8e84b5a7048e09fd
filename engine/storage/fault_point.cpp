#include "engine/storage/fault_point.h"

#include <unistd.h>

#include <atomic>

#include "engine/base/disk_file.h"

namespace qdb {

namespace {

std::atomic<bool> gArmed{false};
std::atomic<int32_t> gStopAt{0};
std::atomic<bool> gTorn{false};
std::atomic<int32_t> gWrites{0};

}  // namespace

void ArmFaultPoint(int32_t WriteNumber, bool Torn) {
  gWrites = 0;
  gStopAt = WriteNumber;
  gTorn = Torn;
  gArmed = WriteNumber > 0;
}

void DisarmFaultPoint() {
  gArmed = false;
}

int32_t FaultPointWrites() {
  return gWrites;
}

int32_t WriteDiskFileAtFaultPoint(int handle, int64_t offset, const void* buffer, int32_t count) {
  if (!gArmed.load(std::memory_order_relaxed))
    return WriteDiskFileAt(handle, offset, buffer, count);
  const int32_t number = ++gWrites;
  if (number != gStopAt) return WriteDiskFileAt(handle, offset, buffer, count);
  const int32_t part = gTorn ? count / 2 : count;
  if (part > 0) WriteDiskFileAt(handle, offset, buffer, part);
  // As a kill would: no destructor, no buffered output, no descriptor closed in order.
  _exit(kFaultPointExitCode);
}

}  // namespace qdb

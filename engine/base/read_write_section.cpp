#include "engine/base/read_write_section.h"

#include "engine/base/spin_lock.h"

namespace qdb {

namespace {

constexpr uint32_t kEndlessTries = 0xFFFFFFFF;

}  // namespace

// 2^32 - 1 tries is the closest to endless the counter allows; keep trying past it.
void TReadWriteSection::BeginRead(uint32_t waitTime) {
  while (!SpinBeginRead(value_, kEndlessTries, waitTime)) {
  }
}

void TReadWriteSection::EndRead() {
  SpinEndRead(value_);
}

void TReadWriteSection::BeginWrite(uint32_t waitTime) {
  while (!SpinBeginWrite(value_, kEndlessTries, waitTime)) {
  }
}

void TReadWriteSection::EndWrite() {
  SpinEndWrite(value_);
}

}  // namespace qdb

/*
 * Keeps one process-wide table from 32-bit handles to byte buffers, guarded by a mutex that each
 * table operation holds while it looks up or changes an entry. The table stores the bare pointer
 * and neither reads nor frees the bytes, so the buffer must outlive the use of its handle. The
 * descriptor routines only pack and unpack the two numbers and do not consult the table.
 */
#include "engine/expr/param_data_handles.h"

#include <mutex>
#include <unordered_map>

namespace qdb {

namespace {

struct THandleTable {
  std::mutex lock;
  std::unordered_map<uint32_t, const uint8_t*> buffers;
  uint32_t last = 0;
};

THandleTable& Table() {
  static THandleTable table;
  return table;
}

}  // namespace

namespace ParamDataHandles {

uint32_t Acquire(const uint8_t* data) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // Handles count up and wrap; a handle still in use is skipped so that no two buffers share one.
  do {
    // The increment comes before the test, so the first handle is 1; after 0xFFFFFFFF the counter
    // wraps to 0, which is refused, and goes on to 1.
    ++table.last;
  } while (table.last == 0 || table.buffers.count(table.last) != 0);
  table.buffers[table.last] = data;
  return table.last;
}

void Update(uint32_t handle, const uint8_t* data) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.buffers.find(handle);
  // An unknown handle is left alone: indexing with [] would add an entry that nobody acquired.
  if (it != table.buffers.end()) it->second = data;
}

void Release(uint32_t handle) {
  if (handle == 0) return;
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.buffers.erase(handle);
}

const uint8_t* Resolve(uint32_t handle) {
  THandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.buffers.find(handle);
  return it == table.buffers.end() ? nullptr : it->second;
}

}  // namespace ParamDataHandles

void WriteParamDescriptor(uint8_t* dest, uint32_t length, uint32_t handle) {
  for (int i = 0; i < 4; ++i) {
    dest[i] = static_cast<uint8_t>(length >> (8 * i));
    dest[4 + i] = static_cast<uint8_t>(handle >> (8 * i));
  }
}

void ReadParamDescriptor(const uint8_t* source, uint32_t& length, uint32_t& handle) {
  length = 0;
  handle = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<uint32_t>(source[i]) << (8 * i);
    handle |= static_cast<uint32_t>(source[4 + i]) << (8 * i);
  }
}

}  // namespace qdb

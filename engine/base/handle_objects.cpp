#include "engine/base/handle_objects.h"

#include <algorithm>

#include "engine/base/buffer_routines.h"
#include "engine/base/spin_lock.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

THandleObjects::THandleObjects(int32_t maximumSize, bool objectsAreLockable)
    : lockable_(objectsAreLockable), expandCount_(std::max(1, maximumSize / 16)) {
  handles_.SetBitCount(maximumSize);
  if (lockable_) objectLocks_.assign(static_cast<size_t>(maximumSize) + 1, 0);
}

THandleObjects::~THandleObjects() {
  FreeObjects();
}

THandleObject* THandleObjects::Slot(int32_t handle) const {
  return handle >= 0 && static_cast<size_t>(handle) < objects_.size() ? objects_[handle] : nullptr;
}

void THandleObjects::Cover(int32_t handle) {
  const auto capacity = static_cast<size_t>(RoundUpToMultiple(handle + 1, expandCount_));
  if (capacity > objects_.size()) objects_.resize(capacity, nullptr);
  numObjects_ = std::max(numObjects_, handle + 1);
}

void THandleObjects::ClearSlot(int32_t handle) {
  handles_.ClearBit(handle);
  if (static_cast<size_t>(handle) < objects_.size()) objects_[handle] = nullptr;
}

void THandleObjects::AddObject(THandleObject* value, bool acquireLock) {
  int32_t handle = 0;
  if (!handles_.NextBitClear(handle))
    throw Exception(FormatText("Handle objects container capacity (%d) exceeded", MaximumSize()));
  Cover(handle);
  // The slot of a free handle is normally empty; an object left there goes before the handle is
  // marked, so a destructor that removes itself cannot take the new object's handle with it.
  if (THandleObject* left = objects_[handle]; left != nullptr && left != value) {
    objects_[handle] = nullptr;
    delete left;
  }
  handles_.SetBit(handle);
  objects_[handle] = value;
  value->SetHandle(handle);
  if (acquireLock && lockable_ && !LockObject(value, 1, 0))
    throw Exception(FormatText("Cannot lock new handle object (%d)", handle));
}

void THandleObjects::SetObject(THandleObject* value) {
  const int32_t handle = value->Handle();
  if (!InRange(handle)) return;
  handles_.SetBit(handle);
  Cover(handle);
  objects_[handle] = value;
}

void THandleObjects::ClearObject(THandleObject* value) {
  if (InRange(value->Handle())) ClearSlot(value->Handle());
}

bool THandleObjects::RemoveObject(THandleObject* value, bool releaseLock) {
  const int32_t handle = value->Handle();
  const bool wasUsed = ObjectExists(handle);
  if (wasUsed) {
    ClearSlot(handle);
    if (releaseLock && lockable_ && !freeing_) UnlockObject(value);
  }
  value->SetHandle(0);
  return wasUsed;
}

bool THandleObjects::ObjectExists(int32_t handle) const {
  return InRange(handle) && handles_.BitSet(handle);
}

THandleObject* THandleObjects::FindObject(int32_t handle) const {
  return ObjectExists(handle) ? Slot(handle) : nullptr;
}

bool THandleObjects::NextObject(int32_t& handle, THandleObject*& object) const {
  const bool found = handles_.NextBitSet(handle);
  object = found ? Slot(handle) : nullptr;
  return found;
}

bool THandleObjects::LockObject(THandleObject* value, uint32_t waitCount, uint32_t waitTime) {
  const int32_t handle = value->Handle();
  if (!lockable_ || !InRange(handle)) return false;
  return SpinBeginWrite(objectLocks_[handle], waitCount, waitTime);
}

bool THandleObjects::UnlockObject(THandleObject* value) {
  const int32_t handle = value->Handle();
  if (!lockable_ || !InRange(handle)) return false;
  return SpinEndWrite(objectLocks_[handle]);
}

void THandleObjects::ClearObjects() {
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (NextObject(handle, object)) ClearSlot(handle);
}

void THandleObjects::FreeObjects() {
  struct Freeing {
    bool& flag;
    explicit Freeing(bool& f) : flag(f) { flag = true; }
    ~Freeing() { flag = false; }
  } freeing(freeing_);
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (NextObject(handle, object)) {
    ClearSlot(handle);
    delete object;
  }
}

}  // namespace qdb

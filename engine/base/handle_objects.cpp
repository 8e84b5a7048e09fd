/*
 * Hands out integer handles for objects and finds the objects again by handle. A bitmap records
 * which handles are in use, a slot array holds each object's pointer, and an optional array holds
 * one lock per handle. A slot either owns its object or merely borrows it, depending on which
 * AddObject stored it. Adding picks a free handle, fills the slot, tells the object its handle and
 * only then locks it, since locking goes by the object's own handle.
 */
#include "engine/base/handle_objects.h"

#include <algorithm>

#include "engine/base/buffer_routines.h"
#include "engine/base/spin_lock.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

// The growth step is at least 1: a maximum of 1000 gives 62, while 10 would give 0 and leave Cover
// no multiple to round to.
THandleObjects::THandleObjects(int32_t maximumSize, bool objectsAreLockable)
    : lockable_(objectsAreLockable), expandCount_(std::max(1, maximumSize / 16)) {
  handles_.SetBitCount(maximumSize);
  // One entry more than the maximum, so that the handle equal to maximumSize is a valid index too.
  if (lockable_) objectLocks_.assign(static_cast<size_t>(maximumSize) + 1, 0);
}

THandleObjects::~THandleObjects() {
  ClearObjects();
}

THandleObject* THandleObjects::Slot(int32_t handle) const {
  return handle >= 0 && static_cast<size_t>(handle) < objects_.size() ? objects_[handle].object
                                                                      : nullptr;
}

int32_t THandleObjects::FreeHandle() const {
  int32_t handle = 0;
  if (!handles_.NextBitClear(handle))
    throw Exception(FormatText("Handle objects container capacity (%d) exceeded", MaximumSize()));
  return handle;
}

void THandleObjects::Cover(int32_t handle) {
  // With a step of 62, handle 61 needs 62 slots and handle 62 grows the array to 124.
  const auto capacity = static_cast<size_t>(RoundUpToMultiple(handle + 1, expandCount_));
  if (capacity > objects_.size()) objects_.resize(capacity);
  // This is the highest handle stored so far plus one, not the number of live objects.
  numObjects_ = std::max(numObjects_, handle + 1);
}

void THandleObjects::Store(int32_t handle, THandleObject* object,
                           std::unique_ptr<THandleObject> owned) {
  // Must come before the slot reference is taken, because growing the array can move its slots.
  Cover(handle);
  TSlot& slot = objects_[handle];
  // An owned object stored over goes only after the slot holds the new one, so its destructor
  // cannot take the new object's handle with it.
  std::unique_ptr<THandleObject> replaced = slot.object == object ? nullptr : std::move(slot.owned);
  handles_.SetBit(handle);
  slot.object = object;
  // Storing the same object again without ownership leaves an existing ownership in place, as when
  // SetObject is called on an owned object.
  if (owned) slot.owned = std::move(owned);
  if (replaced) replaced->SetHandle(0);
}

std::unique_ptr<THandleObject> THandleObjects::ClearSlot(int32_t handle) {
  // The handle is marked free before the caller can destroy the object, so a destructor that looks
  // itself up no longer finds an entry.
  handles_.ClearBit(handle);
  if (static_cast<size_t>(handle) >= objects_.size()) return nullptr;
  TSlot& slot = objects_[handle];
  slot.object = nullptr;
  return std::move(slot.owned);
}

void THandleObjects::AddObject(THandleObject* value, bool acquireLock) {
  const int32_t handle = FreeHandle();
  Store(handle, value, nullptr);
  value->SetHandle(handle);
  if (acquireLock && lockable_ && !LockObject(value, 1, 0))
    throw Exception(FormatText("Cannot lock new handle object (%d)", handle));
}

THandleObject* THandleObjects::AddObject(std::unique_ptr<THandleObject> value, bool acquireLock) {
  // Taken before the move into Store, which leaves value empty.
  THandleObject* object = value.get();
  const int32_t handle = FreeHandle();
  Store(handle, object, std::move(value));
  object->SetHandle(handle);
  if (acquireLock && lockable_ && !LockObject(object, 1, 0))
    throw Exception(FormatText("Cannot lock new handle object (%d)", handle));
  return object;
}

void THandleObjects::SetObject(THandleObject* value) {
  const int32_t handle = value->Handle();
  if (!InRange(handle)) return;
  Store(handle, value, nullptr);
}

// Destroys an owned object at once, so value must not be used afterwards; a borrowed one is only
// forgotten and keeps its handle number.
void THandleObjects::ClearObject(THandleObject* value) {
  if (InRange(value->Handle())) ClearSlot(value->Handle()).reset();
}

bool THandleObjects::RemoveObject(THandleObject* value, bool releaseLock) {
  // Read first, because TakeObject sets the object's handle to 0.
  const bool wasUsed = ObjectExists(value->Handle());
  // The returned pointer is dropped, which destroys an object the container owned.
  TakeObject(value, releaseLock);
  return wasUsed;
}

std::unique_ptr<THandleObject> THandleObjects::TakeObject(THandleObject* value,
                                                          bool releaseLock) {
  const int32_t handle = value->Handle();
  std::unique_ptr<THandleObject> owned;
  if (ObjectExists(handle)) {
    owned = ClearSlot(handle);
    // Unlocking finds the lock through the object's handle, so it has to precede SetHandle(0).
    if (releaseLock && lockable_ && !freeing_) UnlockObject(value);
  }
  value->SetHandle(0);
  return owned;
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
  // A container without locks returns false as well, which is why AddObject tests lockable_ before
  // treating false as an error.
  if (!lockable_ || !InRange(handle)) return false;
  return SpinBeginWrite(objectLocks_[handle], waitCount, waitTime);
}

bool THandleObjects::UnlockObject(THandleObject* value) {
  const int32_t handle = value->Handle();
  if (!lockable_ || !InRange(handle)) return false;
  return SpinEndWrite(objectLocks_[handle]);
}

void THandleObjects::ClearObjects() {
  struct Freeing {
    bool& flag;
    explicit Freeing(bool& f) : flag(f) { flag = true; }
    ~Freeing() { flag = false; }
  } freeing(freeing_);
  // Each step searches the bitmap afresh from the last handle, so objects that a destructor
  // removes meanwhile are simply passed over.
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (NextObject(handle, object)) ClearSlot(handle).reset();
}

}  // namespace qdb

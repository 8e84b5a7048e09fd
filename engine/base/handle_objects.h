// THandleObjects: a table that gives objects small integer handles (1..MaximumSize) and finds them
// again by handle, optionally with a spin lock per object. A session's open databases, a cursor's
// filters and BLOB buffers, and the database server's sessions, statements and cursors live in
// such tables.
//
// Handles are reused lowest first: the handle freed last is not preferred, the lowest free one is.
// An object is either given to the table (AddObject with a std::unique_ptr), which then frees it
// when it leaves the table, or owned elsewhere and only found through the table (AddObject or
// SetObject with a plain pointer), which never frees it. An owned object leaves its slot before
// it is freed, so one whose destructor removes itself from its table meets a cleared handle and is
// only reset.
//
// The table has no lock of its own: its owner serialises changes (the server holds its
// TReadWriteSection for writing around AddObject and RemoveObject, for reading around lookups).
// The spin locks of a lockable table are allocated for every handle at creation, so they never
// move while another thread holds or waits on one; LockObject and UnlockObject may run on any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/data_bitmap.h"

namespace qdb {

// The base of every object kept in a handle table; Handle is 0 while it is in none.
class THandleObject {
 public:
  virtual ~THandleObject() = default;

  int32_t Handle() const { return handle_; }
  void SetHandle(int32_t handle) { handle_ = handle; }

 private:
  int32_t handle_ = 0;
};

class THandleObjects {
 public:
  THandleObjects(int32_t maximumSize, bool objectsAreLockable);
  ~THandleObjects();
  THandleObjects(const THandleObjects&) = delete;
  THandleObjects& operator=(const THandleObjects&) = delete;

  // Gives value the lowest free handle. A full table raises Exception "Handle objects container
  // capacity (<MaximumSize>) exceeded" and leaves value and the table unchanged. With acquireLock
  // on a lockable table the object's lock is then taken in one try; failing that raises Exception
  // "Cannot lock new handle object (<handle>)", the object staying in the table.
  // The plain-pointer form only finds an object owned elsewhere.
  void AddObject(THandleObject* value, bool acquireLock);
  // The table owns value from here on and answers it; a full table frees it as it raises.
  THandleObject* AddObject(std::unique_ptr<THandleObject> value, bool acquireLock);
  // Finds value (owned elsewhere) under the handle it carries, when that lies in 1..MaximumSize.
  void SetObject(THandleObject* value);
  // Forgets the object under value's handle without resetting value's handle; one the table owns
  // is freed.
  void ClearObject(THandleObject* value);
  // Whether value's handle was in use; it is then forgotten (and its lock released when asked, in
  // a lockable table, unless ClearObjects is running) and, when the table owns value, value is
  // freed. Value's handle becomes 0 in every case.
  bool RemoveObject(THandleObject* value, bool releaseLock);
  // RemoveObject, except that an object the table owned is handed back instead of freed (nullptr
  // when the table did not own it), so that its owner may free it outside whatever guards the
  // table.
  std::unique_ptr<THandleObject> TakeObject(THandleObject* value, bool releaseLock);

  bool ObjectExists(int32_t handle) const;
  // The object under handle, or nullptr.
  THandleObject* FindObject(int32_t handle) const;
  // The next used handle after handle (0 to start) and its object; false, object nullptr and
  // handle unchanged when there is none.
  bool NextObject(int32_t& handle, THandleObject*& object) const;

  // Takes value's spin lock for writing in waitCount tries with waitTime ms pauses; false when the
  // table is not lockable, the handle is out of range or the lock stays taken.
  bool LockObject(THandleObject* value, uint32_t waitCount, uint32_t waitTime);
  bool UnlockObject(THandleObject* value);

  // Forgets every object and frees those the table owns; the destructor does the same.
  void ClearObjects();

  // One more than the highest handle ever stored; it never goes down.
  int32_t NumObjects() const { return numObjects_; }
  int32_t MaximumSize() const { return handles_.BitCount(); }

 private:
  bool InRange(int32_t handle) const { return handle >= 1 && handle <= MaximumSize(); }
  struct TSlot {
    THandleObject* object = nullptr;
    std::unique_ptr<THandleObject> owned;  // set when the table owns object
  };

  THandleObject* Slot(int32_t handle) const;
  int32_t FreeHandle() const;
  // Grows the slot array to cover slots 0..handle in steps of expandCount_ and raises
  // NumObjects past handle.
  void Cover(int32_t handle);
  // Puts object under handle, marking the handle used.
  void Store(int32_t handle, THandleObject* object, std::unique_ptr<THandleObject> owned);
  // Forgets the slot and answers what the table owned there, for the caller to free once the
  // table is consistent again.
  [[nodiscard]] std::unique_ptr<THandleObject> ClearSlot(int32_t handle);

  TDataBitmap handles_;  // bit h set while handle h is in use
  bool lockable_;
  bool freeing_ = false;
  std::vector<TSlot> objects_;        // indexed by handle; slot 0 unused
  std::vector<int32_t> objectLocks_;  // spin counters indexed by handle, when lockable
  int32_t numObjects_ = 0;
  int32_t expandCount_;
};

}  // namespace qdb

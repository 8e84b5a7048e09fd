// The locks and the end steps of one record write.
//
// A write takes the table's write lock (inside a transaction only a look for other writers'
// changes), then the record's lock, then remembers the current index. It ends in the opposite
// order on every path: the index that was current when the write began is made current again
// (the write selects each index in turn for its keys) and, with RefreshFilter, the range and
// filters take in the record and the cursor finds its current record again; then the record lock
// goes back, then the table's. Without RefreshFilter the cursor keeps the place the write found
// it at: when the record went or its key moved, that is the gap between its former neighbours,
// from which the next step reads on.
//
// The success path calls Finish, where a failure reaches the caller, and refreshes for the one
// written record. A scope that ends without Finish belongs to a failed write whose record may or
// may not have reached the table: the range and filters are rebuilt whole, and what the end
// steps raise is dropped, since another error is on its way to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/cursor/record_write_locks.h"

namespace qdb {

// The BLOB and full-text steps read a record's number from its bytes 1-4, where a record buffer
// carries it. A slot's own bytes there (0, or the original number a copy brought, or the number
// a read left in the cache) are given back when the steps are done.
class TNumberedImage {
 public:
  TNumberedImage(uint8_t* Image, int32_t Number) : FImage(Image), FStored(GetRecordNo(Image)) {
    PutRecordNo(Number, Image);
  }
  ~TNumberedImage() { PutRecordNo(FStored, FImage); }
  TNumberedImage(const TNumberedImage&) = delete;
  TNumberedImage& operator=(const TNumberedImage&) = delete;

 private:
  uint8_t* FImage;
  int32_t FStored;
};

class TWritePositionGuard {
 public:
  // reposition: the caller asked for the refresh, so the cursor finds its record again; a
  // refresh made only to keep the visible set leaves the position where the write found it.
  TWritePositionGuard(TDataCursor& cursor, bool refreshFilter, bool reposition,
                      std::function<void()> refreshRecord);
  ~TWritePositionGuard();
  TWritePositionGuard(const TWritePositionGuard&) = delete;
  TWritePositionGuard& operator=(const TWritePositionGuard&) = delete;

  void Finish();

 private:
  TDataCursor* FCursor;  // null once finished
  uint8_t FIndexPos;
  bool FRefreshFilter;
  bool FReposition;
  std::function<void()> FRefreshRecord;
};

class TRecordWriteScope {
 public:
  // The table's write lock; a lock that is not obtained raises 10227.
  explicit TRecordWriteScope(TDataCursor& cursor);
  TRecordWriteScope(const TRecordWriteScope&) = delete;
  TRecordWriteScope& operator=(const TRecordWriteScope&) = delete;

  // 10258 when the record's lock is not obtained.
  void LockRecord(int32_t recordNumber);
  // From here the end steps restore the current index; refreshRecord takes the written record
  // into the range and filters on success.
  void RememberPosition(bool refreshFilter, std::function<void()> refreshRecord);
  void Finish();

 private:
  // Destroyed in the opposite order: position, record, read, table.
  TWriteLockGuard FTable;
  // Gives back a read lock a cache miss may take during the write.
  TCursorReadOperation FRead;
  std::optional<TRecordLockGuard> FRecord;
  std::optional<TWritePositionGuard> FPosition;
  TDataCursor& FCursor;
};

}  // namespace qdb

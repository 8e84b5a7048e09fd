// The first of the end steps of every record write: the index that was current when the write
// began is made current again (the write selects each index in turn for its keys), and with
// RefreshFilter the range and filters take in the written record and the cursor finds its current
// record again.
//
// The success path runs Finish, where a failure reaches the caller, and the write's own refresh
// for its one record. A guard that ends without Finish is a failed write whose record may or may
// not have reached the table: the range and filters are rebuilt whole, and what that raises is
// dropped, since another error is on its way to the caller.
#pragma once

#include <cstdint>
#include <functional>

namespace qdb {

class TDataCursor;

class TWritePositionGuard {
 public:
  TWritePositionGuard(TDataCursor& cursor, bool refreshFilter,
                      std::function<void()> refreshRecord);
  ~TWritePositionGuard();
  TWritePositionGuard(const TWritePositionGuard&) = delete;
  TWritePositionGuard& operator=(const TWritePositionGuard&) = delete;

  void Finish();

 private:
  TDataCursor* FCursor;  // null once finished
  uint8_t FIndexPos;
  bool FRefreshFilter;
  std::function<void()> FRefreshRecord;
};

}  // namespace qdb

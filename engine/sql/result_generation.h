// What the generators of a canned result share: guards that give back the BLOBs and the record-ID
// setting however a generation ends, and the way result rows are appended.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/sql/data_query.h"

namespace qdb {

// The result rows take their source row's record ID while generation runs.
class TSuppressedRecordIDs {
 public:
  TSuppressedRecordIDs(TDataCursor& cursor, bool suppress) : cursor_(cursor), set_(suppress) {
    if (set_) cursor_.SetSuppressRecordIDs(true);
  }
  ~TSuppressedRecordIDs() {
    if (set_) cursor_.SetSuppressRecordIDs(false);
  }
  TSuppressedRecordIDs(const TSuppressedRecordIDs&) = delete;
  TSuppressedRecordIDs& operator=(const TSuppressedRecordIDs&) = delete;

 private:
  TDataCursor& cursor_;
  bool set_;
};

// The BLOBs a result row opened for writing are given back once the row is added or dropped.
class TResultRowBlobs {
 public:
  TResultRowBlobs(TDataCursor& cursor, uint8_t* record, bool any)
      : cursor_(cursor), record_(record), any_(any) {}
  ~TResultRowBlobs() {
    if (!any_) return;
    try {
      cursor_.ReleaseBlobHandles(record_, true);
    } catch (...) {
      // The failure that ends the row, if any, is the one the caller sees.
    }
  }
  TResultRowBlobs(const TResultRowBlobs&) = delete;
  TResultRowBlobs& operator=(const TResultRowBlobs&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t* record_;
  bool any_;
};

// The source tables give back their BLOBs however generation ends.
class TSourceBlobFlush {
 public:
  explicit TSourceBlobFlush(TDataQuery& query) : query_(query) {}
  ~TSourceBlobFlush() {
    try {
      query_.FlushSourceBlobs();
    } catch (...) {
      // The failure that left the loop is the one the caller sees.
    }
  }
  TSourceBlobFlush(const TSourceBlobFlush&) = delete;
  TSourceBlobFlush& operator=(const TSourceBlobFlush&) = delete;

 private:
  TDataQuery& query_;
};

inline bool IsTrueValue(const TExpToken& token) {
  return !token.IsNull && token.DataSize() > 0 && token.Value()[0] != 0;
}

// Rows of the result are written without the work a table of the user needs: the result's keys
// are unique by their record ID and it has no auto-increment field of its own.
constexpr TDataCursor::TAppendOptions kPlainAppend{.RefreshFilter = false,
                                                   .SetRecordHash = true,
                                                   .SkipKeyChecks = true,
                                                   .SkipAutoInc = true,
                                                   .CopyRecordNo = false};
// A grouped row rewritten with its aggregate values: only they change, never a key of the
// grouping.
constexpr TDataCursor::TModifyOptions kValuesModify{.UnlockIt = false,
                                                    .RefreshFilter = false,
                                                    .SkipKeyChecks = true};

// The double columns of a result, found once for all the rows a walk builds. Clear makes -0
// 0 in each of them: rows matched by their bytes (DISTINCT, the set operations) then hold the
// two as one value, as = does.
class TZeroSigns {
 public:
  explicit TZeroSigns(TDataCursor& result);
  void Clear(uint8_t* row) const;

 private:
  TDataCursor& result_;
  std::vector<uint16_t> fields_;
};

// Builds each joined row the conditions keep into `row` (source columns, the first aggregate
// values, expressions) and hands it to `take`, which answers whether to go on; the BLOBs the row
// opened are given back after. Progress by the driver's rows, then 100. False when aborted.
// `row` is read anew for each row, so that `take` may point it at the place the next one goes;
// a nil `row` builds nothing, `take` only counting the rows (a COUNT(*) alone).
bool ReadCandidateRows(TDataQuery& query, uint8_t* const& row, const std::function<bool()>& take);

}  // namespace qdb

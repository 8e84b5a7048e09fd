// A run of appends to a table that its writer holds alone: a statement's result table, filled
// row after row and read by no one until the run ends.
//
// Each row is written as AppendRecord writes it with SkipKeyChecks and SkipAutoInc set and
// RefreshFilter and CopyRecordNo clear: the same slot, record ID, hash, auto-increment counter,
// keys and bytes. What AppendRecord does for every row so that other cursors and workstations see
// a consistent table after each one is done once for the run: the write lock and read operation
// are taken when the run starts; the current index, the range and filters, the written record
// made current and the header stamps (raised once per row, as before) are brought up to date when
// it ends, on every path.
//
// The written record is made the cursor's current one once, for the last row, when the run ends,
// unless calculated fields or a visible set read it row by row. A table walked in physical order
// without filters keeps a visible set of every live slot; where no range bitmap or filter key
// reads the records for it (a sub-select's result), it takes in the run's records when the run
// ends, each record's bit set as its own write would have set it.
//
// The record hash is a chain of dependent steps that keeps the processor waiting: where no index
// key, calculated field or visible set refreshed row by row reads it, a row's hash is filled in on
// its pinned slot (and on the current record) once the run holds kMD5Lanes rows to hash side by
// side, or when it ends. No one reads the table in between, so every stored byte is as before.
//
// A statement's private result (a temporary result set, never kept under a name) has its rows'
// keys held back instead: each index takes them when the run ends (or when they fill
// kWaitingKeyBytes, or a sixteenth of that once the indexes hold keys), sorted; an index with no
// key yet is filled page by page (btree_fill.cpp), one that has keys takes them one by one, each
// after the last. What waits is bounded so, because it goes in when the run ends, and a
// statement's abort ends the run: its rows stay in the result, each in every index. The records and their numbers
// are as before and every index holds the same keys in the same order; only the way the keys
// share the index's pages differs, and no one but the statement ever sees those pages. Keys that
// tie (an index that lets them) go in one by one as they came, since ties take their places from
// the pages they meet.
//
// A table that is shared, remote, read-only to the cursor, under cached updates, or that has
// triggers, BLOB fields, a full-text index or field checks, takes each row through AppendRecord.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/md5_lanes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_write_locks.h"

namespace qdb {

class TAppendRun {
 public:
  explicit TAppendRun(TDataCursor& cursor);
  // Ends the run when Finish was not reached; what the end steps raise is dropped then.
  ~TAppendRun();
  TAppendRun(const TAppendRun&) = delete;
  TAppendRun& operator=(const TAppendRun&) = delete;

  // RecordBuffer's bytes 1-4 take the new record's number. Without SetRecordHash the caller's
  // hash bytes are kept.
  void Append(uint8_t* RecordBuffer, bool SetRecordHash);
  // The end steps, where a failure reaches the caller.
  void Finish();

  // Whether the rows go through the run's own writes (else through AppendRecord).
  bool Batched() const { return FBatched; }
  // The bytes of the keys held back for the indexes, which the run's end inserts.
  size_t WaitingKeyBytes() const { return FKeyBytes; }

 private:
  void End();
  // Whether a row's hash can wait for the rows after it.
  bool HashCanWait() const;
  // Fills in the hashes of the rows that wait for theirs and lets their slots go.
  void HashWaitingRows();
  // Keeps a written row's key of every index for later.
  void KeepRowKeys(const uint8_t* Image, int32_t Number);
  // Inserts the kept keys index by index, each in key order.
  void InsertWaitingKeys();
  // How many bytes of keys may wait: many while every index is empty, few once they hold keys.
  void SetKeyByteLimit();

  TDataCursor& FCursor;
  bool FBatched = false;
  bool FEnded = false;
  std::optional<TWriteLockGuard> FTable;
  std::optional<TCursorReadOperation> FRead;
  uint8_t FIndexPos = 0;
  // The visible set of every live slot takes in each record as it is written; or all of them
  // (FNewlyVisible) when the run ends.
  bool FRefreshVisibleSet = false;
  bool FVisibleAtEnd = false;
  std::vector<int32_t> FNewlyVisible;
  int32_t FWritten = 0;
  std::vector<const TFieldDefinition*> FAutoIncFields;
  bool FHashWaits = false;
  // Whether each written record is copied into the cursor's current record as it is written (a
  // visible set and calculated fields read it there); else only the last one is, when the run
  // ends, from its slot.
  bool FCurrentEachRow = true;
  int32_t FLastWritten = 0;
  std::array<TRecordPin, kMD5Lanes> FWaiting;
  size_t FWaitingCount = 0;
  // The keys that wait, by index position (empty: every row's keys go in as it is written).
  struct TWaitingKeys {
    std::vector<uint8_t> Keys;  // one key of the index's size after another
    std::vector<int32_t> Numbers;
  };
  std::vector<TWaitingKeys> FKeys;
  size_t FKeyBytes = 0;
  size_t FKeyByteLimit = 0;
  // The first bytes of one index's waiting keys as numbers, while they are put in order.
  std::vector<uint64_t> FKeyHeads;
};

}  // namespace qdb

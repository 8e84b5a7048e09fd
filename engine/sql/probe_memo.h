// TProbeMemo: what a join's probes found during one run, by the value probed. An outer value seen
// before is answered from here instead of a descent of the target's index: the probe of a lookup
// table (a class, a publisher, an author) repeats a few values over many outer rows.
//
// Each value keeps the probe's final list (the target's other filters applied, in the order its
// cursor shows them). The memo holds while the target's data and index files keep the update
// stamps and the record count they had when it was filled: any change to the table, ours or
// another workstation's seen by the read that checks for it, forgets everything. It stops taking
// values when it grows past its bounds. A run whose outer rows are not many times the target's
// records leaves it off: its values would hardly repeat (each loan's own item). The values, their
// records and the slots that find them lie in flat arrays, so that a look-up touches few cache
// lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qdb {

class TDataCursor;

class TProbeMemo {
 public:
  // Emptied for a new run, in which it serves only when `wanted`.
  void Begin(bool wanted) {
    Clear();
    wanted_ = wanted;
  }
  void Clear();
  bool Active() const { return wanted_; }
  // How much a memo holds at most: values and the records of values with more than one. Tests
  // lower them to reach what lies past them with few rows.
  struct TBounds {
    size_t Values = size_t{1} << 16;
    size_t Records = size_t{1} << 18;
  };
  static TBounds& Bounds();
  // The records kept for `value`, after the read that sees another workstation's changes; false
  // when the value is not kept or the table changed since the memo was filled.
  bool Find(TDataCursor& cursor, const std::string& value, std::span<const int32_t>& records);
  // Keeps `records` as the answer for `value` while the memo has room; false where it is not
  // kept (no room, or the table changed since the memo was filled).
  bool Keep(const TDataCursor& cursor, const std::string& value,
            const std::vector<int32_t>& records);
  // A memo filled from a listing of the target's records rather than probe by probe: the
  // stamps the listing's reads stand for are taken at its start, the answers of every value
  // the records hold are kept between the two calls, and where all were kept and the stamps
  // still hold at its end, a value not kept has no records (Whole) until the table changes.
  void BeginWhole(TDataCursor& cursor);
  void EndWhole(TDataCursor& cursor, bool allKept);
  bool Whole() const { return whole_; }
  // Whether a memo filled whole still stands: the check Find makes, for a memo whose answers
  // lie elsewhere (a join hash's work file).
  bool StillWhole(TDataCursor& cursor);

 private:
  struct TStamps {
    int32_t Data = 0;
    int32_t Index = 0;
    int32_t Used = 0;
    bool operator==(const TStamps&) const = default;
  };
  // A value of up to eight bytes (an integer's, a date's with its type and null bytes) and a
  // single record lie in the entry itself: a look-up that finds one reads its slot and its entry.
  struct TEntry {
    uint64_t Short = 0;  // the value's bytes, zero-padded, where it has at most eight
    uint32_t Hash = 0;   // the low half of the value's hash
    uint32_t ValueSize = 0;
    uint32_t ValueAt = 0;  // in values_, for a longer value
    uint32_t RecordCount = 0;
    uint32_t RecordsAt = 0;  // in records_, for more than one record
    int32_t Record = 0;      // the record, where there is one
  };
  // A value as a look-up compares it: its hash and, where it has at most eight bytes, those.
  struct TKey {
    const std::string& Value;
    uint64_t Hash = 0;
    uint64_t Short = 0;
  };
  static TStamps StampsOf(const TDataCursor& cursor);
  static TKey KeyOf(const std::string& value);
  // The slot of a value: its entry's number plus one, or 0 where it would go.
  uint32_t& SlotOf(const TKey& key);
  void Grow();

  std::vector<TEntry> entries_;
  std::vector<uint32_t> slots_;  // a power of two of them, at most half used
  std::vector<char> values_;
  std::vector<int32_t> records_;
  TStamps stamps_;
  bool wanted_ = false;
  bool listing_ = false;  // between BeginWhole and EndWhole
  bool whole_ = false;
};

}  // namespace qdb

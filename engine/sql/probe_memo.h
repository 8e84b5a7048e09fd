// TProbeMemo: what a join's probes found during one run, by the value probed. An outer value seen
// before is answered from here instead of a descent of the target's index: the probe of a lookup
// table (a class, a publisher, an author) repeats a few values over many outer rows.
//
// Each value keeps the probe's final list (the target's other filters applied, in the order its
// cursor shows them). The memo holds while the target's data and index files keep the update
// stamps and the record count they had when it was filled: any change to the table, ours or
// another workstation's seen by the read that checks for it, forgets everything. It stops taking
// values when it grows past its bounds.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qdb {

class TDataCursor;

class TProbeMemo {
 public:
  void Clear();
  // The records kept for `value`, after the read that sees another workstation's changes; nil
  // when the value is not kept or the table changed since the memo was filled.
  const std::vector<int32_t>* Find(TDataCursor& cursor, const std::string& value);
  // Keeps `records` as the answer for `value` while the memo has room.
  void Keep(const TDataCursor& cursor, const std::string& value,
            const std::vector<int32_t>& records);

 private:
  struct TStamps {
    int32_t Data = 0;
    int32_t Index = 0;
    int32_t Used = 0;
    bool operator==(const TStamps&) const = default;
  };
  static TStamps StampsOf(const TDataCursor& cursor);

  std::unordered_map<std::string, std::vector<int32_t>> found_;
  size_t keptRecords_ = 0;
  TStamps stamps_;
};

}  // namespace qdb

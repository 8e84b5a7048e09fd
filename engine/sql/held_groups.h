// THeldGroups: the rows of a grouped result held in memory while its candidates are read, each
// written to the result table once, instead of each candidate's group row being found and
// rewritten in the table (a search of the "GroupBy" index, a record copy, and a modify that
// rewrites the row's keys, for every candidate).
//
// A candidate's group is the one whose key of the result's current index ("GroupBy") compares
// equal to the candidate's, over the key fields, as the index's own exact search compares: the
// same groups as a search of the index finds. Keys with the same bytes are matched through a hash
// table; a key that is new there is compared, in the index's order, with one key of every group
// held (texts of a locale may compare equal with different bytes), and joins the hash table as
// another spelling of the group it matches.
//
// Memory is bounded: once the groups held pass their bound, they are written out, new groups
// appended in the order they were first met (so that record numbers and IDs are those that one
// append per new group would give), groups read back from the table modified in place, and the
// memory is given up. After such a spill a candidate whose group is not held is searched for in
// the table too, and a group found there is held again with the row stored, to be modified at the
// next write. The result table is the statement's own: no one else writes it meanwhile.
//
// Rows with BLOB columns (LIST, memo columns) are not held: their values live in the result
// table's BLOB file, and the generator folds them there row by row.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qdb {

class TDataCursor;

class THeldGroups {
 public:
  // `result` stands on the grouping index; `limitBytes` bounds the memory the groups hold.
  THeldGroups(TDataCursor& result, int64_t limitBytes);
  THeldGroups(const THeldGroups&) = delete;
  THeldGroups& operator=(const THeldGroups&) = delete;

  // The held row of the candidate's group, into which the candidate is to be folded; null when
  // the candidate starts a group, which is then held as a copy of the candidate.
  uint8_t* GroupOf(const uint8_t* candidate);
  // Whether the groups held have passed their bound.
  bool Full() const { return heldBytes_ > limitBytes_; }
  // Writes every group held to the result table and lets the memory go.
  void WriteOut();
  // How many times groups were written out.
  int32_t Writes() const { return writes_; }

 private:
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  // The index's order over the key fields, on the bytes of stored keys.
  struct TKeyOrder {
    using is_transparent = void;
    const TDataCursor* Result;
    uint16_t Length;
    bool operator()(const uint8_t* left, const uint8_t* right) const;
  };

  uint8_t* Row(size_t group) { return rows_.data() + group * rowSize_; }
  // A new group held from the row given; its index.
  size_t Hold(const uint8_t* row, bool stored);

  TDataCursor& result_;
  const int64_t limitBytes_;
  const size_t rowSize_;
  // The key fields' length: the key without its record-ID suffix.
  const uint16_t keyLength_;
  // The rows, one after another, in the order the groups were first met.
  std::vector<uint8_t> rows_;
  // Per group: whether its row came from the table (modified when written) or is new (appended).
  std::vector<bool> stored_;
  // Every spelling of a key met, to its group; the nodes keep their keys' bytes in place.
  std::unordered_map<std::string, size_t, TKeyHash, std::equal_to<>> spellings_;
  // One spelling of each group's key (in spellings_), in the index's order, to its group.
  std::map<const uint8_t*, size_t, TKeyOrder> groups_;
  int64_t heldBytes_ = 0;
  int32_t writes_ = 0;
  std::vector<uint8_t> key_;
  std::vector<uint8_t> scratch_;
};

}  // namespace qdb

#include "engine/sql/held_groups.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/append_run.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_keys.h"
#include "engine/sql/result_generation.h"

namespace qdb {

namespace {

// What a group costs beyond its row and key bytes: its hash-table node and bucket, its node in
// the ordered map, its flag.
constexpr int64_t kGroupOverheadBytes = 128;
// The same for another spelling of a known key.
constexpr int64_t kSpellingOverheadBytes = 64;

}  // namespace

bool THeldGroups::TKeyOrder::operator()(const uint8_t* left, const uint8_t* right) const {
  return Result->CompareKeys(left, right, Length) < 0;
}

THeldGroups::THeldGroups(TDataCursor& result, int64_t limitBytes)
    : result_(result),
      limitBytes_(limitBytes),
      rowSize_(result.RecordSize()),
      keyLength_(static_cast<uint16_t>(result.KeyUnique() ? result.KeySize()
                                                          : result.KeySize() - kRecordIDSuffixSize)),
      groups_(TKeyOrder{&result, keyLength_}),
      key_(kKeyBufferSize, 0),
      scratch_(result.RecordSize(), 0) {}

size_t THeldGroups::Hold(const uint8_t* row, bool stored) {
  const size_t group = stored_.size();
  rows_.resize(rows_.size() + rowSize_);
  std::memcpy(Row(group), row, rowSize_);
  stored_.push_back(stored);
  heldBytes_ += static_cast<int64_t>(rowSize_) + keyLength_ + kGroupOverheadBytes;
  return group;
}

uint8_t* THeldGroups::GroupOf(const uint8_t* candidate) {
  result_.GetKeyValues(candidate, key_.data());
  const std::string_view key(reinterpret_cast<const char*>(key_.data()), keyLength_);
  if (const auto spelled = spellings_.find(key); spelled != spellings_.end())
    return Row(spelled->second);
  if (const auto equal = groups_.find(key_.data()); equal != groups_.end()) {
    spellings_.emplace(std::string(key), equal->second);
    heldBytes_ += keyLength_ + kSpellingOverheadBytes;
    return Row(equal->second);
  }
  // Written out before: the group may be in the table, and is then held again as stored there.
  const bool stored = writes_ > 0 && result_.ExactFind(candidate, scratch_.data());
  const size_t group = Hold(stored ? scratch_.data() : candidate, stored);
  const auto spelling = spellings_.emplace(std::string(key), group).first;
  groups_.emplace(reinterpret_cast<const uint8_t*>(spelling->first.data()), group);
  return stored ? Row(group) : nullptr;
}

void THeldGroups::WriteOut() {
  const size_t count = stored_.size();
  for (size_t group = 0; group < count; ++group) {
    if (!stored_[group]) continue;
    uint8_t* row = Row(group);
    // The statement's own table still holds the group it was read from.
    if (result_.ExactFind(row, nullptr)) {
      result_.ModifyRecord(row, kValuesModify);
    } else {
      result_.AppendRecord(row, kPlainAppend);
    }
  }
  if (std::find(stored_.begin(), stored_.end(), false) != stored_.end()) {
    TAppendRun run(result_);
    for (size_t group = 0; group < count; ++group)
      if (!stored_[group]) run.Append(Row(group), true);
    run.Finish();
    // The cursor's count and place are brought up to date once, after the last row.
    result_.ForceRefresh();
  }
  if (count > 0) ++writes_;
  rows_.clear();
  rows_.shrink_to_fit();
  stored_.clear();
  groups_.clear();
  spellings_.clear();
  heldBytes_ = 0;
}

}  // namespace qdb

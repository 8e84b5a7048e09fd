// A join target that no index serves for its equality: its visible records are hashed once a run
// by the joined column, and each outer row finds its records in the hash. Without it every outer
// row tests every record of the target again, and a join nested below a cartesian product (two
// independent pairs of tables) tests them once per row of the product. The records' bytes are
// kept beside the hash while they take little room, so that such a join reads none of them again
// (the table's cache need not hold them). An indexed target is hashed too where its probes for the
// outer rows would cost more than the hash.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_join.h"
#include "engine/sql/source_table.h"

namespace qdb {

namespace {

// The records' bytes are kept beside the hash while they take no more than this.
constexpr size_t kMaxHashedBytes = size_t{1} << 20;

}  // namespace

bool TJoin::HashServes(bool overIndex) const {
  const TDataQuery& query = *SourceTable.DataQuery;
  const TDataCursor& cursor = *TargetTable->DataCursor;
  if (query.QueryType != skSelect || cursor.RangeInEffect() || cursor.IsRemote()) return false;
  const TFilter& own = cursor.FindFilter(JoinFilterHandle);
  // An index answers each reset of the filter without reading the records, unless the probes
  // would cost more than the hash (HashBeatsProbes).
  if (!overIndex && own.OptimizeLevel() != olNone) return false;
  // The other filters are the run's WHERE conditions on the target, built before the joins: the
  // hash lists the records they show, and each record read is asked them again.
  for (const auto& filter : cursor.Filters())
    if (filter.get() != &own && (!filter->IsActive() || filter->UseExistingBitmaps()))
      return false;
  // One outer row reads the target once in any case.
  return SourceTable.DataCursor->RecordCount() >= 2;
}

bool TJoin::HashTarget(bool overIndex) {
  if (!HashServes(overIndex)) return false;
  // The outer column's bytes are the key of its value only for the shapes NoteOuterColumn
  // takes, which it notes for a probing join.
  Probing = true;
  NoteOuterColumn();
  TSourceTable& target = *TargetTable;
  TDataCursor& cursor = *target.DataCursor;
  const auto give = [this] {
    probeMemo_.Clear();
    hashImages_.clear();
    hashImageAt_.clear();
    outerColumn_ = {};
    Probing = false;
    return false;
  };
  hashImages_.clear();
  hashImageAt_.clear();
  const TFieldDefinition* field = KeyedColumn();
  if (field == nullptr) return give();
  struct TListed {
    std::string Value;
    int32_t Record;
  };
  std::vector<TListed> listed;
  probeMemo_.Begin(true);
  probeMemo_.BeginWhole(cursor);
  {
    std::vector<uint8_t> buffer(cursor.RecordSize());
    bool keep = !buffer.empty();
    // Through the cursor's filters and in its order: a value's records come as a move through
    // the join filter would meet them.
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) {
      if (SourceTable.DataQuery->AbortDue()) return give();
      // A join's NULL equals a NULL: both have the key of the type alone.
      listed.push_back({ColumnKey(*field, buffer.data()), cursor.PhysicalRecordNumber()});
      if (!keep) continue;
      if (hashImages_.size() + buffer.size() > kMaxHashedBytes) {
        keep = false;
        hashImages_ = {};
        continue;
      }
      hashImages_.insert(hashImages_.end(), buffer.begin(), buffer.end());
    }
    if (keep) {
      int32_t last = 0;
      for (const TListed& entry : listed) last = std::max(last, entry.Record);
      hashImageAt_.assign(static_cast<size_t>(last) + 1, -1);
      for (size_t at = 0; at < listed.size(); ++at)
        hashImageAt_[static_cast<size_t>(listed[at].Record)] = static_cast<int32_t>(at);
      hashMark_ = cursor.RecordsMark();
    } else {
      hashImages_.clear();
    }
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const TListed& a, const TListed& b) { return a.Value < b.Value; });
  bool allKept = true;
  std::vector<int32_t> records;
  for (size_t at = 0; at < listed.size() && allKept;) {
    records.clear();
    size_t end = at;
    for (; end < listed.size() && listed[end].Value == listed[at].Value; ++end)
      records.push_back(listed[end].Record);
    target.KeepSubSelectKeys(records);
    allKept = probeMemo_.Keep(cursor, listed[at].Value, records);
    at = end;
  }
  probeMemo_.EndWhole(cursor, allKept);
  if (!probeMemo_.Whole()) return give();
  hashed_ = true;
  target.Probed = true;
  target.ProbeCondition = cursor.FindFilter(JoinFilterHandle).FilterTokens();
  if (HashedProbe()) return true;
  hashed_ = false;
  return give();
}

bool TJoin::HashedProbe() {
  TSourceTable& target = *TargetTable;
  TDataCursor& cursor = *target.DataCursor;
  ResetProbeFilter(cursor.FindFilter(JoinFilterHandle));
  std::vector<int32_t>& records = target.ProbeRecords;
  target.ListedImages.clear();
  target.ProbePos = -1;
  // A value the column cannot hold is left to the filter, which knows what it compares equal to.
  if (outerColumn_.Equality->Right()->InvalidValue ||
      !TFilter::EqualityProbeValue(*outerColumn_.Equality, probeValue_))
    return false;
  std::span<const int32_t> found;
  if (probeMemo_.Find(cursor, probeValue_, found))
    records.assign(found.begin(), found.end());
  else if (probeMemo_.Whole())
    records.clear();
  else
    return false;  // the table changed since the hash was made
  NoteProbeEquality();
  TakeHashedImages();
  return true;
}

void TJoin::TakeHashedImages() {
  TSourceTable& target = *TargetTable;
  const std::vector<int32_t>& records = target.ProbeRecords;
  if (hashImages_.empty() || records.empty() ||
      !target.DataCursor->RecordsUnchangedSince(hashMark_))
    return;
  const size_t size = target.DataCursor->RecordSize();
  std::vector<uint8_t>& images = target.ListedImages;
  images.resize(records.size() * size);
  for (size_t i = 0; i < records.size(); ++i) {
    const auto record = static_cast<size_t>(records[i]);
    if (record >= hashImageAt_.size() || hashImageAt_[record] < 0) {
      images.clear();
      return;
    }
    std::memcpy(images.data() + i * size,
                hashImages_.data() + static_cast<size_t>(hashImageAt_[record]) * size, size);
  }
  target.ListedMark = hashMark_;
}

}  // namespace qdb

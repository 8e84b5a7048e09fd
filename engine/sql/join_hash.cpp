// A join target that no index serves for its equality: its visible records are hashed once a run
// by the joined column (or by an expression of the target's columns compared with the outer
// value), and each outer row finds its records in the hash. Without it every outer row tests
// every record of the target again, and a join nested below a cartesian product (two independent
// pairs of tables) tests them once per row of the product. The hash lies in the probe memo while
// it stays within the memo's bounds, else in a work file (TSpilledJoinHash): its memory is
// bounded and its cost grows with the target's records, not with their product with the outer
// rows. The records' bytes are kept beside the hash while they take little room, so that such a
// join reads none of them again (the table's cache need not hold them). An indexed target is
// hashed too once its probes in the run have cost as much as the hash.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/source_join.h"
#include "engine/sql/source_table.h"
#include "engine/sql/spilled_join_hash.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

// The records' bytes are kept beside the hash while they take no more than this.
constexpr size_t kMaxHashedBytes = size_t{1} << 20;
// The longest value a key holds (a large integer's).
constexpr uint16_t kMaxKeyBytes = 8;

}  // namespace

bool TJoin::HashServes(bool overIndex) const {
  const TDataQuery& query = *SourceTable.DataQuery;
  const TDataCursor& cursor = *TargetTable->DataCursor;
  if (query.QueryType != skSelect || cursor.RangeInEffect() || cursor.IsRemote()) return false;
  const TFilter& own = cursor.FindFilter(JoinFilterHandle);
  // An index answers each reset of the filter without reading the records, unless the probes
  // have cost as much as the hash (ProbesWorthAHash).
  if (!overIndex && own.OptimizeLevel() != olNone) return false;
  // The other filters are the run's WHERE conditions on the target, built before the joins: the
  // hash lists the records they show, and each record read is asked them again.
  for (const auto& filter : cursor.Filters())
    if (filter.get() != &own && (!filter->IsActive() || filter->UseExistingBitmaps()))
      return false;
  // One outer row reads the target once in any case.
  return SourceTable.DataCursor->RecordCount() >= 2;
}

namespace {

// Whether a prepared expression of the target's columns gives the same value for a record
// whenever it is evaluated: columns of the target, literals and arithmetic.
bool TargetArithmetic(const TExpToken* token, const TSourceTable& target) {
  if (token == nullptr) return false;
  switch (token->TokenType) {
    case etFIELD:
      return token->DataSource == &target;
    case etCONST:
      return token->ParamExpToken == nullptr;
    case etUNARY:
      return (token->TokenOperator == eoMINUS || token->TokenOperator == eoPLUS) &&
             TargetArithmetic(token->Left(), target);
    case etBINARY:
      return (token->TokenOperator == eoADD || token->TokenOperator == eoSUB ||
              token->TokenOperator == eoMUL || token->TokenOperator == eoDIV) &&
             TargetArithmetic(token->Left(), target) && TargetArithmetic(token->Right(), target);
    default:
      return false;
  }
}

// Whether a tree reads a column of `table`.
bool ReadsTable(const TExpToken* token, const TSourceTable& table) {
  if (token == nullptr) return false;
  if (token->TokenType == etFIELD && token->DataSource == &table) return true;
  if (ReadsTable(token->Left(), table) || ReadsTable(token->Right(), table)) return true;
  for (int32_t i = 0; i < token->ArgumentCount(); ++i)
    if (ReadsTable(token->GetArgumentExpToken(i), table)) return true;
  return false;
}

}  // namespace

bool TJoin::NoteHashKey() {
  hashKey_ = {};
  TDataCursor& cursor = *TargetTable->DataCursor;
  TExpToken* equality = cursor.FindFilter(JoinFilterHandle).FilterTokens();
  // The filter is the equality alone, its outer side a value of the earlier tables' rows.
  if (equality == nullptr || equality->TokenType != etBINARY || equality->TokenOperator != eoEQ ||
      equality->CaseInsensitive || equality->Left() == nullptr || equality->Right() == nullptr ||
      equality->Right()->TokenType != etCONST || equality->Right()->ParamExpToken == nullptr ||
      ReadsTable(equality->Right()->ParamExpToken, *TargetTable))
    return false;
  const TExpToken& side = *equality->Left();
  THashKey key{.Equality = equality};
  if (side.TokenType == etFIELD) {
    const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(side.FieldNumber);
    if (field == nullptr || field->FieldNum == kRecordIDFieldNum ||
        field->FieldNum == kRecordHashFieldNum || field->ExpressionField ||
        side.DataSource != TargetTable)
      return false;
    key.Field = field;
    key.DataType = field->DataType;
    key.Size = field->DataSize;
  } else {
    // An expression of the target's columns: the hash keys each record by its value.
    if (!TargetArithmetic(&side, *TargetTable) || !ReadsTable(&side, *TargetTable)) return false;
    key.DataType = side.DataType;
    key.Size = static_cast<uint16_t>(std::max(side.DataSize(), 0));
  }
  // Values that are equal exactly when their bytes are, of the type the outer value is made
  // into (TFilter::EqualityProbeValue's key of it).
  if (!ValuesAreTheirBytes(key.DataType) || key.Size == 0 || key.Size > kMaxKeyBytes ||
      side.DataSize() != key.Size)
    return false;
  hashKey_ = key;
  return true;
}

bool TJoin::RecordKey(const uint8_t* record, std::string& key) {
  if (hashKey_.Field != nullptr) {
    key = ColumnKey(*hashKey_.Field, record);
    return true;
  }
  TDataCursor& cursor = *TargetTable->DataCursor;
  TExpToken& side = *hashKey_.Equality->Left();
  EvaluateExpression(side, const_cast<uint8_t*>(record), &cursor, TDataCursor::GetFilterFieldValue,
                     cursor.LocaleID());
  if (side.DataType != hashKey_.DataType) return false;
  key = {static_cast<char>(side.DataType), static_cast<char>(side.IsNull), '\0'};
  if (side.IsNull) return true;
  if (side.DataSize() != hashKey_.Size || side.ValueBufferSize() < hashKey_.Size) return false;
  key.append(reinterpret_cast<const char*>(side.Value()), hashKey_.Size);
  return true;
}

void TJoin::DropHash() {
  probeMemo_.Clear();
  hashImages_.clear();
  hashImageAt_.clear();
  spilled_.reset();
  hashed_ = false;
}

std::vector<std::string> TJoin::WorkFolders() const {
  std::vector<std::string> folders;
  const TDataQuery& query = *SourceTable.DataQuery;
  if (query.QueryStatement != nullptr) folders.push_back(query.QueryStatement->DataSession().PrivateDirectory());
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (!error) folders.push_back(temporary.string());
  return folders;
}

bool TJoin::HashTarget(bool overIndex) {
  if (!HashServes(overIndex)) return false;
  // The outer column's bytes are the key of its value only for the shapes NoteOuterColumn
  // takes, which it notes for a probing join.
  Probing = true;
  NoteOuterColumn();
  TSourceTable& target = *TargetTable;
  TDataCursor& cursor = *target.DataCursor;
  TDataQuery& query = *SourceTable.DataQuery;
  const auto give = [this] {
    DropHash();
    hashKey_ = {};
    outerColumn_ = {};
    Probing = false;
    return false;
  };
  DropHash();
  if (!NoteHashKey()) return give();
  // Each record's key and number in the cursor's order, padded to one size: at most a memo's
  // worth of them in memory; past that they go to the work file (TSpilledJoinHash).
  const size_t keySize = 3 + hashKey_.Size;
  const size_t entrySize = keySize + sizeof(int32_t);
  const size_t budget = TProbeMemo::Bounds().Records;
  std::vector<uint8_t> entries;
  const auto spill = [&] {
    spilled_ = std::make_unique<TSpilledJoinHash>(keySize, budget);
    if (!spilled_->Open(WorkFolders())) return false;
    int32_t record = 0;
    for (size_t at = 0; at < entries.size(); at += entrySize) {
      std::memcpy(&record, entries.data() + at + keySize, sizeof record);
      if (!spilled_->Add(entries.data() + at, record)) return false;
    }
    entries = {};
    return true;
  };
  probeMemo_.Begin(true);
  probeMemo_.BeginWhole(cursor);
  {
    std::vector<uint8_t> buffer(cursor.RecordSize());
    std::string key;
    std::vector<uint8_t> entry(entrySize);
    bool keep = !buffer.empty();
    std::vector<int32_t> read;
    // Through the cursor's filters and in its order: a value's records come as a move through
    // the join filter would meet them.
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) {
      if (query.AbortDue()) return give();
      // A join's NULL has the key of the type alone; the evaluator answers for it (and for every
      // record the hash finds) as the probed records are read.
      if (!RecordKey(buffer.data(), key)) return give();
      const int32_t number = cursor.PhysicalRecordNumber();
      std::fill(entry.begin(), entry.end(), 0);
      std::memcpy(entry.data(), key.data(), std::min(key.size(), keySize));
      std::memcpy(entry.data() + keySize, &number, sizeof number);
      if (!spilled_ && entries.size() / entrySize >= budget && !spill()) return give();
      if (spilled_) {
        if (!spilled_->Add(entry.data(), number)) return give();
      } else {
        entries.insert(entries.end(), entry.begin(), entry.end());
      }
      if (!keep) continue;
      read.push_back(number);
      if (hashImages_.size() + buffer.size() > kMaxHashedBytes) {
        keep = false;
        hashImages_ = {};
        continue;
      }
      hashImages_.insert(hashImages_.end(), buffer.begin(), buffer.end());
    }
    if (keep) {
      int32_t last = 0;
      for (const int32_t number : read) last = std::max(last, number);
      hashImageAt_.assign(static_cast<size_t>(last) + 1, -1);
      for (size_t at = 0; at < read.size(); ++at)
        hashImageAt_[static_cast<size_t>(read[at])] = static_cast<int32_t>(at);
      hashMark_ = cursor.RecordsMark();
    } else {
      hashImages_.clear();
    }
  }
  bool allKept = true;
  if (!spilled_) {
    // The memo holds the records by value while they stay within its bounds.
    const size_t count = entries.size() / entrySize;
    const auto keyOf = [&](size_t at) { return entries.data() + at * entrySize; };
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return std::memcmp(keyOf(a), keyOf(b), keySize) < 0;
    });
    size_t values = 0;
    for (size_t at = 0; at < count; ++at)
      values += at == 0 || std::memcmp(keyOf(order[at - 1]), keyOf(order[at]), keySize) != 0;
    if (values > TProbeMemo::Bounds().Values) {
      if (!spill()) return give();
    } else {
      std::vector<int32_t> records;
      std::string value;
      for (size_t at = 0; at < count && allKept;) {
        records.clear();
        size_t end = at;
        for (; end < count && std::memcmp(keyOf(order[end]), keyOf(order[at]), keySize) == 0;
             ++end) {
          int32_t number = 0;
          std::memcpy(&number, keyOf(order[end]) + keySize, sizeof number);
          records.push_back(number);
        }
        const uint8_t* bytes = keyOf(order[at]);
        // The memo's key: a NULL's is its head alone.
        value.assign(reinterpret_cast<const char*>(bytes), bytes[1] != 0 ? 3 : keySize);
        target.KeepSubSelectKeys(records);
        allKept = probeMemo_.Keep(cursor, value, records);
        at = end;
      }
    }
  }
  if (spilled_ && !spilled_->Finish([&query] { return query.AbortDue(256); })) return give();
  probeMemo_.EndWhole(cursor, allKept);
  if (!probeMemo_.Whole()) return give();
  hashed_ = true;
  target.Probed = true;
  target.ProbeCondition = cursor.FindFilter(JoinFilterHandle).FilterTokens();
  if (HashedProbe()) return true;
  return give();
}

bool TJoin::HashedProbe() {
  TSourceTable& target = *TargetTable;
  TDataCursor& cursor = *target.DataCursor;
  ResetProbeFilter(cursor.FindFilter(JoinFilterHandle));
  std::vector<int32_t>& records = target.ProbeRecords;
  target.ListedImages.clear();
  target.ProbePos = -1;
  // A value the key's type cannot hold is left to the filter, which knows what it compares
  // equal to.
  const TExpToken& constant = *hashKey_.Equality->Right();
  if (constant.InvalidValue) return false;
  if (constant.IsNull) {
    probeValue_ = {static_cast<char>(hashKey_.DataType), '\1', '\0'};
  } else if (constant.DataType != hashKey_.DataType ||
             !TFilter::EqualityProbeValue(*hashKey_.Equality, probeValue_)) {
    return false;
  }
  if (spilled_) {
    if (!probeMemo_.StillWhole(cursor)) return false;  // the table changed since the hash was made
    probeKey_.assign(3 + hashKey_.Size, 0);
    std::memcpy(probeKey_.data(), probeValue_.data(), std::min(probeValue_.size(), probeKey_.size()));
    spilled_->Find(probeKey_.data(), records);
    target.KeepSubSelectKeys(records);
  } else {
    std::span<const int32_t> found;
    if (probeMemo_.Find(cursor, probeValue_, found))
      records.assign(found.begin(), found.end());
    else if (probeMemo_.Whole())
      records.clear();
    else
      return false;  // the table changed since the hash was made
  }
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

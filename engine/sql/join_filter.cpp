// The join filter: the join's condition prepared for the target's cursor, added once and reset for
// every outer row.
#include <algorithm>
#include <cstring>
#include <span>
#include <typeinfo>
#include <vector>

#include "engine/base/sql_type_text.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_tokens.h"
#include "engine/sql/kept_constant.h"
#include "engine/sql/source_join.h"
#include "engine/sql/source_table.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

bool IsBinaryOperator(const TExpToken& token) {
  return token.TokenType == etBINARY && !IsComparisonToken(token);
}

TExpTokenPtr CopyNode(const TExpToken& token) {
  auto copy = std::make_unique<TExpToken>();
  copy->Copy(token);
  copy->Line = token.Line;
  copy->Column = token.Column;
  return copy;
}

// The table of a side's first column; nil without columns.
const TExpressionDataSource* SideTable(TExpToken* side) {
  const TExpToken* column = FirstFieldToken(side);
  return column != nullptr ? column->DataSource : nullptr;
}

// One preparation of a condition for the join's target.
class TJoinFilterPreparation {
 public:
  TJoinFilterPreparation(const TSourceTable& target, void* clientData,
                         pEvaluateFieldCallback fieldCallback, int32_t localeID)
      : target_(target),
        clientData_(clientData),
        fieldCallback_(fieldCallback),
        localeID_(localeID) {}

  // Chains of AND, OR and the other binary operators are walked down their left operands
  // without recursion: a long condition is a deep left chain. Other nesting is the grammar's.
  TExpTokenPtr Prepare(TExpToken& token) {
    if (!IsBinaryOperator(token)) return PrepareNode(token);
    std::vector<TExpToken*> chain;
    TExpToken* bottom = &token;
    while (bottom != nullptr && IsBinaryOperator(*bottom)) {
      chain.push_back(bottom);
      bottom = bottom->Left();
    }
    TExpTokenPtr prepared = bottom != nullptr ? PrepareNode(*bottom) : nullptr;
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
      TExpTokenPtr copy = CopyNode(**node);
      copy->LeftExpToken = std::move(prepared);
      copy->RightExpToken = (*node)->Right() != nullptr ? Prepare(*(*node)->Right()) : nullptr;
      prepared = std::move(copy);
    }
    return prepared;
  }

 private:
  bool IsTarget(const TExpressionDataSource* table) const { return table == &target_; }

  TExpTokenPtr AsFilter(TExpToken& token) const {
    return PrepareFilterExpression(token, clientData_, fieldCallback_, localeID_, false, false);
  }

  // A constant of `ref`'s type standing for `source`, evaluated again at every reset.
  TExpTokenPtr AsOuterValue(const TExpToken& ref, TExpToken& source) const {
    TExpTokenPtr constant =
        EvaluateToConstant(ref, source, nullptr, clientData_, fieldCallback_, localeID_);
    constant->ParamExpToken = &source;
    return constant;
  }

  // A comparison whose sides are all outer values: the same for every row of the target.
  TExpTokenPtr OuterComparison(TExpToken& token) const {
    TExpTokenPtr copy = CopyNode(token);
    copy->LeftExpToken = AsOuterValue(*token.Left(), *token.Left());
    copy->RightExpToken = AsOuterValue(*token.Left(), *token.Right());
    return copy;
  }

  // The target's side on the left, the outer side a constant of the target side's type.
  TExpTokenPtr TargetComparison(TExpToken& token, TExpToken& targetSide, TExpToken& outerSide,
                                bool mirror) const {
    TExpTokenPtr copy = CopyNode(token);
    if (mirror) MirrorCompareOperator(*copy);
    copy->LeftExpToken = AsFilter(targetSide);
    copy->RightExpToken = AsOuterValue(targetSide, outerSide);
    if (targetSide.IsCaseFunctionOfField() && outerSide.IsCaseFunction() &&
        outerSide.TokenOperator == targetSide.TokenOperator)
      copy->CaseInsensitive = true;
    return copy;
  }

  TExpTokenPtr PrepareComparison(TExpToken& token) {
    TExpToken* left = token.Left();
    TExpToken* right = token.Right();
    const bool leftColumns = HasFieldReference(left);
    const bool rightColumns = HasFieldReference(right);
    if (leftColumns && rightColumns) {
      const TExpressionDataSource* leftTable = SideTable(left);
      const TExpressionDataSource* rightTable = SideTable(right);
      if (leftTable == rightTable)
        return IsTarget(leftTable) ? AsFilter(token) : OuterComparison(token);
      if (IsTarget(rightTable)) return TargetComparison(token, *right, *left, true);
      // A condition not yet oriented: the target's side is already on the left.
      if (IsTarget(leftTable)) return TargetComparison(token, *left, *right, false);
      return OuterComparison(token);
    }
    if (!leftColumns && !rightColumns) return AsFilter(token);
    if (!leftColumns) FlipComparison(token);
    return IsTarget(SideTable(token.Left())) ? AsFilter(token) : OuterComparison(token);
  }

  TExpTokenPtr PrepareNode(TExpToken& token) {
    if (token.TokenType == etUNARY && token.TokenOperator == eoNOT && token.Left() != nullptr &&
        HasFieldReference(token.Left())) {
      TExpTokenPtr copy = CopyNode(token);
      copy->LeftExpToken = Prepare(*token.Left());
      return copy;
    }
    if (IsComparisonToken(token) && token.Left() != nullptr && token.Right() != nullptr)
      return PrepareComparison(token);
    if (token.TokenType == etEXTBINARY && token.ArgumentCount() > 0) {
      TExpToken* first = token.GetArgumentExpToken(0);
      const TExpressionDataSource* table = SideTable(first);
      if (table != nullptr && !IsTarget(table)) {
        TExpTokenPtr copy = CopyNode(token);
        copy->AddArgumentExpToken(AsOuterValue(*first, *first));
        for (int32_t i = 1; i < token.ArgumentCount(); ++i) {
          TExpToken* argument = token.GetArgumentExpToken(i);
          if (argument == nullptr) {
            copy->AddArgumentExpToken(nullptr);
            continue;
          }
          TExpTokenPtr constant = AsOuterValue(*first, *argument);
          if (!HasFieldReference(argument)) constant->ParamExpToken = nullptr;
          copy->AddArgumentExpToken(std::move(constant));
        }
        return copy;
      }
    }
    return AsFilter(token);
  }

  const TSourceTable& target_;
  void* clientData_;
  pEvaluateFieldCallback fieldCallback_;
  int32_t localeID_;
};

}  // namespace

TJoin::~TJoin() {
  TargetTable->Probed = false;
  TargetTable->ProbeCondition = nullptr;
  TargetTable->ListedImages.clear();
  if (JoinFilterHandle != 0 && TargetTable->DataCursor != nullptr)
    TargetTable->DataCursor->DropFilter(JoinFilterHandle);
  JoinFilterHandle = 0;
}

TExpTokenPtr TJoin::BuildNextJoinFilter(TExpToken& nextToken, void* clientData,
                                        pEvaluateFieldCallback fieldCallback, int32_t localeID) {
  TExpTokenPtr prepared =
      TJoinFilterPreparation(*TargetTable, clientData, fieldCallback, localeID).Prepare(nextToken);
  if (prepared != nullptr) LinkParents(*prepared);
  return prepared;
}

bool TJoin::KeepsFilterTree(const TExpToken& prepared) const {
  const TDataQuery& query = *SourceTable.DataQuery;
  if (query.QueryType != skSelect || TargetTable->DataCursor == nullptr ||
      TargetTable->DataCursor->IsRemote())
    return false;
  // A parameter folded into the tree would keep its first run's value.
  if (query.HoldsPlaceholder(*JoinTokens)) return false;
  return PreparedTheSameEachRun(prepared, false);
}

void TJoin::ForgetFilterTree() {
  if (JoinFilterHandle != 0 && TargetTable->DataCursor != nullptr)
    TargetTable->DataCursor->DropFilter(JoinFilterHandle);
  JoinFilterHandle = 0;
  keptTree_.reset();
  keptFor_ = nullptr;
  keptTarget_ = nullptr;
  keptRefused_ = false;
}

TExpToken* TJoin::KeptFilterTree() {
  if (!JoinTokens) return nullptr;
  TDataQuery& query = *SourceTable.DataQuery;
  const bool stands =
      keptFor_ == JoinTokens.get() && keptTarget_ == TargetTable && keptFlips_ == flips_;
  if (!stands) {
    // A filter still linking the old tree goes first.
    if (JoinFilterHandle != 0) return nullptr;
    keptTree_.reset();
    keptRefused_ = false;
    keptFor_ = JoinTokens.get();
    keptTarget_ = TargetTable;
    keptFlips_ = flips_;
    TExpTokenPtr prepared =
        BuildNextJoinFilter(*JoinTokens, &query, TDataQuery::CurrentRecordFieldValue,
                            query.LocaleID);
    // The preparation may have turned a comparison of the condition round.
    keptFlips_ = flips_;
    if (prepared == nullptr || !KeepsFilterTree(*prepared)) {
      keptRefused_ = true;
      return nullptr;
    }
    keptTree_ = std::move(prepared);
    return keptTree_.get();
  }
  if (keptRefused_ || !keptTree_) return nullptr;
  // The outer values as a new preparation would evaluate them now.
  std::vector<TExpToken*> pending{keptTree_.get()};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etCONST && node->ParamExpToken != nullptr)
      EvaluateIntoConstant(*node, *node, *node->ParamExpToken, nullptr, &query,
                           TDataQuery::CurrentRecordFieldValue, query.LocaleID);
    pending.push_back(node->Left());
    pending.push_back(node->Right());
    for (int32_t i = 0; i < node->ArgumentCount(); ++i)
      pending.push_back(node->GetArgumentExpToken(i));
  }
  return keptTree_.get();
}

void TJoin::BuildJoinFilter() {
  if (!JoinTokens) {
    if (!Probing) ListTarget();
    return;
  }
  TDataQuery& query = *SourceTable.DataQuery;
  TDataCursor& cursor = *TargetTable->DataCursor;
  if (JoinFilterHandle != 0) {
    if (Probing) {
      if (ProbeTarget()) return;
      LeaveProbe();
    }
    // Every reset is followed by a read of the target's first or last row: where the former
    // current record now stands need not be sought.
    cursor.ResetFilter(JoinFilterHandle, nullptr, &query, TDataQuery::CurrentRecordFieldValue,
                       query.LocaleID, false);
    CountFilterBuild();
    return;
  }
  TFilterSource source;
  source.LinkedTree = KeptFilterTree();
  if (source.LinkedTree == nullptr)
    source.OwnedTree = BuildNextJoinFilter(*JoinTokens, &query, TDataQuery::CurrentRecordFieldValue,
                                           query.LocaleID);
  TFilterOptions options;
  options.CalculateCosts = query.JoinOptimizeCosts != 0;
  JoinFilterHandle = cursor.AddFilter(std::move(source), options);
  DropHash();
  probeMemo_.Begin(OuterRowsOutnumberTarget());
  listingTried_ = false;
  if (query.PlanWanted()) WriteJoinFilterPlan();
  Probing = ProbeServes();
  equalityNoted_ = false;
  NoteOuterColumn();
  TargetTable->Probed = Probing;
  TargetTable->ProbeCondition = cursor.FindFilter(JoinFilterHandle).FilterTokens();
  hashOverIndex_ = false;
  probesBeforeHash_ = Probing ? ProbesWorthAHash() : -1;
  loadsBeforeProbes_ = TargetBlockLoads();
  freeBuffers_ = TargetFreeBuffers();
  if (Probing && ProbeTarget()) return;
  if (!Probing && HashTarget()) return;
  Probing = false;
  TargetTable->Probed = false;
  cursor.ActivateFilter(JoinFilterHandle);
  CountFilterBuild();
}

bool TJoin::CountFilterBuild() {
  const TDataCursor& cursor = *TargetTable->DataCursor;
  const int32_t records = std::max(cursor.PhysicalRecordsUsed(), 1);
  const bool served = cursor.FindFilter(JoinFilterHandle).OptimizeLevel() == olFull;
  return SourceTable.DataQuery->AbortDue(served ? records / 64 + 1 : records);
}

double TJoin::OuterRowsReckoned() const {
  const TDataQuery& query = *SourceTable.DataQuery;
  const TSourceTable* driver = query.MasterSourceTable();
  if (driver == nullptr || driver->DataCursor == nullptr) return 0;
  const auto outer = static_cast<double>(SourceTable.DataCursor->RecordCount());
  if (driver == &SourceTable) return outer;
  const auto driverShown = static_cast<double>(driver->DataCursor->RecordCount());
  const auto driverAll =
      static_cast<double>(std::max<int64_t>(driver->DataCursor->PhysicalRecordsUsed(), 1));
  return outer * driverShown / driverAll;
}

bool TJoin::OuterRowsOutnumberTarget() const {
  return OuterRowsReckoned() >=
         2.0 * static_cast<double>(TargetTable->DataCursor->PhysicalRecordsUsed());
}

int64_t TJoin::ProbesWorthAHash() const {
  // A run a row limit or TOP may end after a few rows would pay the whole hash for them.
  const TDataQuery& query = *SourceTable.DataQuery;
  if (query.MaxNumOfRows >= 0 || query.TopRows >= 0) return -1;
  return static_cast<int64_t>(kHashedRecordsPerProbe *
                              static_cast<double>(TargetTable->DataCursor->PhysicalRecordsUsed()));
}

int64_t TJoin::TargetBlockLoads() const {
  const TDataCursor& cursor = *TargetTable->DataCursor;
  const TDataTable* table = cursor.DataTable();
  if (table == nullptr || cursor.IsRemote()) return 0;
  return int64_t{table->DataFile()->CacheMisses()} + table->IndexFile()->CacheMisses();
}

int64_t TJoin::TargetFreeBuffers() const {
  const TDataCursor& cursor = *TargetTable->DataCursor;
  const TDataTable* table = cursor.DataTable();
  if (table == nullptr || cursor.IsRemote()) return 0;
  const auto free = [](const TBufferedFile& file) {
    return int64_t{std::max(file.BufferCapacity() - file.BufferCount(), 0)};
  };
  return free(*table->DataFile()) + free(*table->IndexFile());
}

bool TJoin::ProbesSpentHashWorth() {
  if (probesBeforeHash_ < 0) return false;
  if (probesBeforeHash_-- <= 0) return true;
  // A probe that loads a block (its index page, its record) into the target's caches is worth
  // kProbesPerBlockLoad probes met in them.
  // Loads into the caches' free buffers are not counted: they keep the blocks, and the hash's
  // walk over a cold target would load them as well.
  const int64_t loads = TargetBlockLoads();
  if (loads < loadsBeforeProbes_) loadsBeforeProbes_ = 0;  // the files' caches were set up again
  const int64_t evicting = std::max<int64_t>(loads - loadsBeforeProbes_ - freeBuffers_, 0);
  return evicting * kProbesPerBlockLoad >= probesBeforeHash_;
}

bool TJoin::HashInsteadOfProbes() {
  if (!ProbesSpentHashWorth()) return false;
  hashOverIndex_ = true;
  if (HashTarget(true)) return true;
  hashOverIndex_ = false;
  // The hash could not be made: the probes serve after all.
  Probing = true;
  TargetTable->Probed = true;
  probeMemo_.Begin(OuterRowsOutnumberTarget());
  NoteOuterColumn();
  return false;
}

bool TJoin::ProbeServes() const {
  const TDataQuery& query = *SourceTable.DataQuery;
  const TDataCursor& cursor = *TargetTable->DataCursor;
  if (query.QueryType != skSelect || cursor.RangeInEffect()) return false;
  const TFilter& own = cursor.FindFilter(JoinFilterHandle);
  // The target's other filters are the run's WHERE conditions on it, built before the joins
  // and unchanged by them: their bits tell the records a move through them would land on, and
  // each record read is asked them again as such a move does.
  for (const auto& filter : cursor.Filters())
    if (filter.get() != &own && (!filter->IsActive() || filter->UseExistingBitmaps()))
      return false;
  return own.ProbesAlone();
}

void TJoin::KeepVisibleRecords(const TFilter& own, std::vector<int32_t>& records) const {
  const TDataCursor& cursor = *TargetTable->DataCursor;
  for (const auto& filter : cursor.Filters()) {
    if (filter.get() == &own || !filter->IsActive()) continue;
    const TDataBitmap& bits = filter->FilterBitmap();
    std::erase_if(records, [&](int32_t record) {
      return record < 1 || record > bits.BitCount() || !bits.BitSet(record);
    });
  }
}

void TJoin::NoteOuterColumn() {
  outerColumn_ = {};
  if (!Probing) return;
  TExpToken* equality = TargetTable->DataCursor->FindFilter(JoinFilterHandle).FilterTokens();
  // The filter is the equality alone: a further condition may hold constants of its own.
  if (equality == nullptr || equality->TokenType != etBINARY || equality->TokenOperator != eoEQ ||
      equality->Left() == nullptr || equality->Left()->TokenType != etFIELD ||
      equality->Right() == nullptr || equality->Right()->TokenType != etCONST)
    return;
  const TExpToken& constant = *equality->Right();
  const TExpToken* column = constant.ParamExpToken;
  if (column == nullptr || column->TokenType != etFIELD || column->DataSource == nullptr ||
      column->DataSource == TargetTable || typeid(*column->DataSource) != typeid(TSourceTable))
    return;
  const auto& outer = static_cast<const TSourceTable&>(*column->DataSource);
  if (outer.DataCursor == nullptr) return;
  const TFieldDefinition* field = outer.DataCursor->GetPhysicalFieldDefinition(column->FieldNumber);
  // The record's ID and hash have no null byte.
  if (field == nullptr || field->FieldNum == kRecordIDFieldNum ||
      field->FieldNum == kRecordHashFieldNum || !ValuesAreTheirBytes(field->DataType) ||
      field->DataType != constant.DataType || field->DataSize != constant.DataSize() ||
      field->DataSize != equality->Left()->DataSize() ||
      field->DataSize > constant.ValueBufferSize())
    return;
  outerColumn_ = {&outer, equality, field->Offset, field->DataSize};
}

void TJoin::ResetProbeFilter(TFilter& filter) {
  const TOuterColumn& column = outerColumn_;
  // A table that has read no record yet: its columns read as NULL the long way.
  if (column.Table == nullptr || column.Table->CurRecordBuffer.empty()) {
    TDataQuery& query = *SourceTable.DataQuery;
    filter.ResetFilterExpression(nullptr, &query, TDataQuery::CurrentRecordFieldValue,
                                 query.LocaleID);
    return;
  }
  // The evaluation copies the column's value, NULL's zero bytes included, into a constant
  // already of its type and size.
  const uint8_t* slot = column.Table->RecordBytes() + column.Offset;
  TExpToken& constant = *column.Equality->Right();
  constant.IsNull = slot[0] == 0;
  constant.InvalidValue = false;
  std::memcpy(constant.Value(), slot + 1, column.Size);
}

void TJoin::NoteProbeEquality() {
  if (equalityNoted_) return;
  TargetTable->NoteProbeEquality();
  equalityNoted_ = true;
}

bool TJoin::ProbeTarget() {
  if (hashed_) {
    if (HashedProbe()) return true;
    if (!hashOverIndex_) return false;
    // The table changed since the hash was made: its index serves the probes again.
    DropHash();
    hashOverIndex_ = false;
    probeMemo_.Begin(OuterRowsOutnumberTarget());
  }
  TDataCursor& cursor = *TargetTable->DataCursor;
  TFilter& filter = cursor.FindFilter(JoinFilterHandle);
  ResetProbeFilter(filter);
  std::vector<int32_t>& records = TargetTable->ProbeRecords;
  TargetTable->ListedImages.clear();
  TargetTable->ProbePos = -1;
  // Only the equality's constant changes from one outer row to the next: the other filters
  // are the run's WHERE filters, and a further condition is asked of each record read.
  const bool memo =
      probeMemo_.Active() && (outerColumn_.Equality != nullptr
                                  ? TFilter::EqualityProbeValue(*outerColumn_.Equality, probeValue_)
                                  : filter.ProbeValue(probeValue_));
  if (memo) {
    std::span<const int32_t> found;
    if (probeMemo_.Find(cursor, probeValue_, found)) {
      records.assign(found.begin(), found.end());
      NoteProbeEquality();
      return true;
    }
    if (AnsweredByListing(filter)) {
      NoteProbeEquality();
      return true;
    }
  }
  // The probes made so far have cost what one hash of the target would: the rest of the run
  // reads it through the hash.
  if (HashInsteadOfProbes()) return true;
  uint8_t indexPos = 0;
  if (!filter.ProbeEqualKeys(records, indexPos)) return false;
  KeepVisibleRecords(filter, records);
  TargetTable->KeepSubSelectKeys(records);
  // The equal keys of the cursor's own index come in its order already.
  if (indexPos != cursor.IndexPos()) cursor.SortInViewOrder(records);
  NoteProbeEquality();
  if (memo) probeMemo_.Keep(cursor, probeValue_, records);
  return true;
}

namespace {

// The records' bytes are kept beside their numbers while they take little room.
constexpr size_t kMaxListedBytes = size_t{1} << 20;

}  // namespace

bool ListVisibleRecords(TDataCursor& cursor, std::vector<int32_t>& records,
                        std::vector<uint8_t>& images) {
  constexpr int32_t kMaxListed = 64;
  const size_t size = cursor.RecordSize();
  const size_t keySize = cursor.KeySize();
  const TDataBitmap& visible = cursor.FilterBitmap();
  if (!cursor.FiltersInEffect() || cursor.RangeInEffect() || cursor.IsPhysicalNavigation() ||
      size == 0 || keySize == 0 || visible.TotalBitsSet() > kMaxListed)
    return false;
  // The set's count is exact: the scan stops at its last bit rather than at the table's end.
  const auto wanted = static_cast<size_t>(visible.TotalBitsSet());
  std::vector<int32_t> numbers;
  numbers.reserve(wanted);
  int32_t number = 0;
  while (numbers.size() < wanted && visible.NextBitSet(number)) numbers.push_back(number);
  struct TListed {
    int32_t number;
    size_t at;  // of its bytes and key in the blocks below
  };
  std::vector<TListed> listed;
  std::vector<uint8_t> read(numbers.size() * size);
  std::vector<uint8_t> keys(numbers.size() * keySize);
  TKeyBuffer key;
  for (const int32_t candidate : numbers) {
    uint8_t* bytes = read.data() + listed.size() * size;
    if (!cursor.ReadRecord(candidate, bytes) || !cursor.VerifyRangeAndFilters(candidate, bytes))
      continue;
    cursor.GetKeyValues(bytes, key.data());
    std::copy_n(key.data(), keySize, keys.data() + listed.size() * keySize);
    listed.push_back({candidate, listed.size()});
  }
  const auto keyOf = [&](const TListed& entry) { return keys.data() + entry.at * keySize; };
  const auto order = [&](const TListed& a, const TListed& b) {
    return cursor.CompareKeys(keyOf(a), keyOf(b), static_cast<uint16_t>(keySize));
  };
  std::sort(listed.begin(), listed.end(),
            [&](const TListed& a, const TListed& b) { return order(a, b) < 0; });
  for (size_t i = 1; i < listed.size(); ++i)
    if (order(listed[i - 1], listed[i]) == 0) return false;
  records.clear();
  images.clear();
  for (const TListed& entry : listed) {
    records.push_back(entry.number);
    const uint8_t* bytes = read.data() + entry.at * size;
    images.insert(images.end(), bytes, bytes + size);
  }
  return true;
}

void TJoin::ListTarget() {
  TSourceTable& target = *TargetTable;
  if (SourceTable.DataQuery->QueryType != skSelect) return;
  target.Probed = false;
  TDataCursor& cursor = *target.DataCursor;
  std::vector<int32_t> records;
  std::vector<uint8_t> image(cursor.RecordSize());
  std::vector<uint8_t> images;
  if (!ListVisibleRecords(cursor, records, images)) {
    records.clear();
    images.clear();
    bool keep = !image.empty();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(keep ? image.data() : nullptr) == 0) {
      // Every read of the run ends once it is to stop: a list cut short is never walked.
      if (SourceTable.DataQuery->AbortDue()) break;
      records.push_back(cursor.PhysicalRecordNumber());
      if (!keep) continue;
      if (images.size() + image.size() > kMaxListedBytes) {
        keep = false;
        images = {};
        continue;
      }
      images.insert(images.end(), image.begin(), image.end());
    }
  }
  target.ListedImages = std::move(images);
  target.ListedMark = cursor.RecordsMark();
  target.ProbeRecords = std::move(records);
  target.ProbeCondition = nullptr;
  target.ProbePos = -1;
  target.Probed = true;
  Probing = true;
}

void TJoin::LeaveProbe() {
  DropHash();
  hashOverIndex_ = false;
  outerColumn_ = {};
  Probing = false;
  TargetTable->Probed = false;
  TargetTable->ProbeCondition = nullptr;
  TargetTable->ProbeRecords.clear();
  TargetTable->ListedImages.clear();
  TargetTable->DataCursor->ActivateFilter(JoinFilterHandle);
}

void TJoin::WriteJoinFilterPlan() const {
  TDataQuery& query = *SourceTable.DataQuery;
  const TFilter& filter = TargetTable->DataCursor->FindFilter(JoinFilterHandle);
  if (HasTextSearch(JoinTokens.get())) {
    query.AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
        "for any I/O costs");
    query.AddPlanLine();
  }
  if (HasNotOperator(JoinTokens.get())) {
    query.AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    query.AddPlanLine();
  }
  query.AddPlanLine("The expression:");
  query.AddPlanLine();
  query.AddPlanLine(ExpressionToText(JoinTokens.get()));
  query.AddPlanLine();
  std::string sentence = std::string(filter.Rewritten() ? "has been rewritten and is " : "is ") +
                         OptimizeLevelToStr(filter.OptimizeLevel());
  if (query.JoinOptimizeCosts != 0) {
    const TExpToken* tokens = filter.FilterTokens();
    sentence += " and is estimated to cost " +
                std::to_string(tokens != nullptr ? tokens->OptimizeCost : 0) +
                " bytes per candidate row";
  }
  query.AddPlanLine(sentence);
  query.AddPlanLine();
}

bool TJoin::InitializeJoin(TJoinReadStart start) {
  if (SetAside > 0) return true;
  BuildJoinFilter();
  // The plan note of the scan conditions is written once per run.
  if (TargetTable->JoinScanTokens && !ScanTokensGenerated) {
    TDataQuery& query = *SourceTable.DataQuery;
    if (query.PlanWanted()) {
      query.AddPlanLine("The expression:");
      query.AddPlanLine();
      query.AddPlanLine(ExpressionToText(TargetTable->JoinScanTokens.get()));
      query.AddPlanLine();
      query.AddPlanLine("is UN-OPTIMIZED");
      query.AddPlanLine();
    }
    ScanTokensGenerated = true;
  }
  return StartTarget(start);
}

}  // namespace qdb

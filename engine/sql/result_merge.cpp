// UNION, INTERSECT and EXCEPT: each operand's result merged, left to right, into the owner's
// result table. Rows are matched only through their record hash, on the temporary "Merge" index;
// a chain of UNION ALL operands needs no index at all.
#include <algorithm>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/result_generation.h"
#include "engine/storage/index_definition.h"

namespace qdb {

namespace {

constexpr const char* kMergeIndexName = "Merge";

bool IsIntersect(TMergeType type) {
  return type == mtIntersect || type == mtIntersectAll;
}

// Whatever ends the merge of one operand: the range of INTERSECT ALL and the merge index go.
class TMergeIndexScope {
 public:
  explicit TMergeIndexScope(TDataQuery& query) : query_(query) {}
  ~TMergeIndexScope() {
    try {
      if (query_.ResultTable->RangeInEffect()) query_.ResultTable->ResetRange();
      query_.DropMergeIndex();
    } catch (...) {
      // The failure that ended the merge, if any, is the one the caller sees.
    }
  }
  TMergeIndexScope(const TMergeIndexScope&) = delete;
  TMergeIndexScope& operator=(const TMergeIndexScope&) = delete;

 private:
  TDataQuery& query_;
};

// The BLOBs a merged row opened for writing are given back once the row is added or dropped.
class TMergedRowBlobs {
 public:
  TMergedRowBlobs(TDataCursor& cursor, uint8_t* record, bool any)
      : cursor_(cursor), record_(record), any_(any) {}
  ~TMergedRowBlobs() {
    if (!any_) return;
    try {
      cursor_.ReleaseBlobHandles(record_, true);
    } catch (...) {
      // As above.
    }
  }
  TMergedRowBlobs(const TMergedRowBlobs&) = delete;
  TMergedRowBlobs& operator=(const TMergedRowBlobs&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t* record_;
  bool any_;
};

constexpr TDataCursor::TAppendOptions kMergedAppend{.RefreshFilter = true,
                                                    .SetRecordHash = false,
                                                    .SkipKeyChecks = true,
                                                    .SkipAutoInc = true,
                                                    .CopyRecordNo = false};
constexpr TDataCursor::TAppendOptions kPlainMergedAppend{.RefreshFilter = false,
                                                         .SetRecordHash = true,
                                                         .SkipKeyChecks = true,
                                                         .SkipAutoInc = true,
                                                         .CopyRecordNo = false};

// The owner's result as the merge sees it: its record buffers and its intersect flag. Its walks
// count the rows they pass for the owner's abort watch and stop once the run is to.
class TMergeTarget {
 public:
  TMergeTarget(TDataQuery& query, TDataCursor& cursor)
      : query_(query),
        cursor_(cursor),
        found_(cursor.RecordSize(), 0),
        flagField_(cursor.PhysicalFieldCount()) {}

  TDataCursor& Cursor() { return cursor_; }
  uint8_t* Found() { return found_.data(); }

  bool Flagged(const uint8_t* record) const {
    int16_t value = 0;
    return !cursor_.GetPhysicalField(flagField_, record, &value) && value != 0;
  }
  void SetFlag(uint8_t* record, bool set) {
    const int16_t value = 1;
    cursor_.PutPhysicalField(flagField_, record, set ? &value : nullptr, false);
  }

  // The row whose hash `row` holds, made current and read into Found.
  bool FindHash(uint8_t* row) {
    PutRecordHash(cursor_.CalcRecordHash(row), row);
    return cursor_.ExactFind(row, found_.data());
  }

  // Flags the first row with `row`'s hash whose flag is not set yet.
  void FlagFirstUnflagged(uint8_t* row) {
    cursor_.SetRange({.BeginBuffer = row, .BeginFieldCount = 1, .EndBuffer = row,
                      .EndFieldCount = 1});
    cursor_.SetToBegin();
    while (cursor_.GetNextRecord(found_.data()) == 0) {
      // Rows that tie are passed over one by one: as many as the operand's rows that met them.
      if (query_.AbortDue()) break;
      if (Flagged(found_.data())) continue;
      SetFlag(found_.data(), true);
      cursor_.ModifyRecord(found_.data(), {.RefreshFilter = true});
      break;
    }
    cursor_.ResetRange();
  }

  // Every row without the flag deleted. A delete leaves the cursor near the deleted row: the
  // row current then is examined before the walk moves on (a row seen twice is flagged and
  // stays).
  void DeleteUnflagged() {
    cursor_.SetToBegin();
    uint16_t status = cursor_.GetNextRecord(found_.data());
    while (status == 0 && !query_.AbortDue()) {
      if (!Flagged(found_.data())) {
        const int32_t deleted = GetRecordNo(found_.data());
        cursor_.DeleteRecord(found_.data(), true);
        status = cursor_.GetCurrentRecord(found_.data(), false);
        if (status == 0 && GetRecordNo(found_.data()) != deleted) continue;
      }
      status = cursor_.GetNextRecord(found_.data());
    }
  }

  void ClearFlags() {
    cursor_.SetToBegin();
    while (cursor_.GetNextRecord(found_.data()) == 0 && !query_.AbortDue()) {
      if (!Flagged(found_.data())) continue;
      SetFlag(found_.data(), false);
      cursor_.ModifyRecord(found_.data(), {.RefreshFilter = true});
    }
  }

 private:
  TDataQuery& query_;
  TDataCursor& cursor_;
  std::vector<uint8_t> found_;
  uint16_t flagField_;
};

}  // namespace

void TDataQuery::AddMergeIndex(TMergeType mergeType) {
  TIndexDefinition merge;
  merge.IndexName = kMergeIndexName;
  merge.KeyUnique = mergeType == mtUnion || mergeType == mtIntersect || mergeType == mtExcept;
  merge.KeyCompressionType = 1;
  merge.NoKeyStatistics = true;
  merge.KeyFieldCount = 1;
  merge.KeyFields[0] = kRecordHashFieldNum;
  // A unique index removes the rows whose hash it already holds: the owner's own duplicates.
  ResultTable->AddSecondaryIndex(merge, {.SuppressKeyViolation = true});
  ResultTable->SetIndexName(kMergeIndexName);
}

void TDataQuery::DropMergeIndex() {
  TDataCursor& result = *ResultTable;
  if (result.IndexExists(kMergeIndexName)) result.DeleteIndex(kMergeIndexName);
  result.SetIndexPos(0);
}

void TDataQuery::BuildMergedRow(TDataQuery& operand, uint8_t* operandRow, uint8_t* row) {
  TDataCursor& target = *ResultTable;
  TDataCursor& source = *operand.ResultTable;
  target.InitRecord(row);
  std::vector<uint8_t> value;
  TExpToken blob;
  for (const auto& column : operand.ResultFields) {
    if (column->IsHidden) continue;
    const uint16_t position = column->ResultNum;
    const TFieldDefinition* from = operand.InPlaceResult
                                       ? &source.GetFieldDefinition(position)
                                       : source.GetPhysicalFieldDefinition(position);
    const TFieldDefinition* to = target.GetPhysicalFieldDefinition(position);
    if (from == nullptr || to == nullptr) continue;
    if (from->DataType == kTypeBlob) {
      // The hash leaves BLOBs out: only a row that is added needs them.
      if (operand.MergeType != mtUnion && operand.MergeType != mtUnionAll) continue;
      // A live operand's BLOB column is its table's own field.
      blob.FieldNumber = operand.InPlaceResult ? from->OriginFieldNum : position;
      TDataCursor::GetFilterFieldValue(&source, operandRow, &blob);
      if (!blob.IsNull) PutResultBlob(position, row, blob);
      continue;
    }
    value.assign(std::max<size_t>({kConversionBufferSize, from->DataSize, to->DataSize}) + 1, 0);
    if (GetFieldValue(*from, operandRow, value.data())) {
      target.PutPhysicalField(position, row, nullptr, false);
      continue;
    }
    if (from->DataType != to->DataType &&
        !ConvertValue(from->DataType, from->DataSize, from->DataDecimals, to->DataType,
                      to->DataSize, to->DataDecimals, value.data()))
      QueryStatement->ExecuteError(
          "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
          "operation");
    target.PutPhysicalField(position, row, value.data(), false);
  }
  TZeroSigns(target).Clear(row);
}

bool TDataQuery::MergeOperand(TDataQuery& operand, bool indexed) {
  TMergeTarget target(*this, *ResultTable);
  TDataCursor& result = target.Cursor();
  const TMergeIndexScope scope(*this);
  if (indexed) AddMergeIndex(operand.MergeType);
  TDataCursor& source = *operand.ResultTable;
  std::vector<uint8_t> operandRow(source.RecordSize(), 0);
  std::vector<uint8_t> row(result.RecordSize(), 0);
  source.SetToBegin();
  while (source.GetNextRecord(operandRow.data()) == 0) {
    if (AbortDue()) return false;
    if (GetRecordStatus(operandRow.data()) != 0) continue;
    const TMergedRowBlobs blobs(result, row.data(), HasBlobFields);
    BuildMergedRow(operand, operandRow.data(), row.data());
    if (operand.HasBlobFields) source.FreeAllBlobs(false, true);
    switch (operand.MergeType) {
      case mtUnion:
        if (!target.FindHash(row.data())) result.AppendRecord(row.data(), kMergedAppend);
        break;
      case mtIntersect:
        if (target.FindHash(row.data()) && !target.Flagged(target.Found())) {
          target.SetFlag(target.Found(), true);
          result.ModifyRecord(target.Found(), {.RefreshFilter = true});
        }
        break;
      case mtIntersectAll:
        if (target.FindHash(row.data())) target.FlagFirstUnflagged(row.data());
        break;
      case mtExcept:
      case mtExceptAll:
        if (target.FindHash(row.data())) result.DeleteRecord(target.Found(), true);
        break;
      default:
        result.AppendRecord(row.data(), kPlainMergedAppend);
        break;
    }
  }
  return true;
}

bool TDataQuery::MergeResults() {
  if (MergeQueries.empty()) return true;
  const TMergeType last = MergeQueries.back()->MergeType;
  for (size_t i = 0; i < MergeQueries.size(); ++i) {
    TDataQuery& operand = *MergeQueries[i];
    if (!MergeOperand(operand, !(operand.MergeType == mtUnionAll && last == mtUnionAll))) {
      ResultTable->ForceRefresh();
      return false;
    }
    if (!IsIntersect(operand.MergeType)) continue;
    TMergeTarget target(*this, *ResultTable);
    target.DeleteUnflagged();
    if (i + 1 < MergeQueries.size() && IsIntersect(MergeQueries[i + 1]->MergeType))
      target.ClearFlags();
    if (Aborted()) {
      ResultTable->ForceRefresh();
      return false;
    }
  }
  // Rows appended without a refresh of the range and filters are counted again.
  ResultTable->ForceRefresh();
  ResultTable->SetIndexPos(0);
  // The operands were generated whole: the owner's TOP and the caller's row limit cut the
  // merged result.
  const int32_t keep = FinishedRowLimit();
  if (keep >= 0) CutResultFromEnd(keep);
  return true;
}

int32_t TDataQuery::FinishedRowLimit() const {
  int32_t limit = TopRows;
  if (MaxNumOfRows >= 0 && (limit < 0 || MaxNumOfRows < limit)) limit = MaxNumOfRows;
  return limit;
}

void TDataQuery::CutResultFromEnd(int32_t rows) {
  TDataCursor& result = *ResultTable;
  result.SetIndexPos(0);
  std::vector<uint8_t> record(result.RecordSize(), 0);
  while (result.RecordCount() > rows) {
    result.SetToEnd();
    if (result.GetPriorRecord(record.data()) != 0) break;
    result.DeleteRecord(record.data(), true);
  }
}

}  // namespace qdb

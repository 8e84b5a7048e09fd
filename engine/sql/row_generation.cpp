// The rows of a canned SELECT: each combination of the source tables' rows that the conditions
// keep becomes one row of the result table, cut by the caller's row limit and by TOP.
#include "engine/sql/row_generation.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/cursor/append_run.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/conditions_in_move.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/result_generation.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

bool TDataQuery::ReportProgress(uint16_t percentDone) {
  return QueryStatement->AbortWatch().Report(percentDone);
}

bool TDataQuery::AbortDue(int32_t units) {
  return QueryStatement->AbortWatch().Due(units);
}

bool TDataQuery::Aborted() const {
  return QueryStatement->AbortWatch().Aborted();
}

bool TDataQuery::RowLimitReached(int32_t rowsAdded) const {
  // With set operations the caller's limit cuts the merged result instead.
  if (MaxNumOfRows >= 0 && MergeQueries.empty() && rowsAdded >= MaxNumOfRows) return true;
  return TopRows >= 0 && MergeQueries.empty() && !HasHaving && !GroupedResult && !Distinct &&
         (!Ordered || OrderIsIndex) && rowsAdded == TopRows;
}

namespace {

bool IsPseudoField(const TFieldDefinition& field) {
  return field.FieldNum == kRecordIDFieldNum || field.FieldNum == kRecordHashFieldNum;
}

// Whether a stored value of `from` can be moved into `to` as reading it and writing it through
// the result's field would leave it (PutFieldValue): fields of one kind and size, neither a BLOB
// nor the record ID or hash (which have no null byte), and no change of a text's case on the
// way. The other columns go the long way.
bool MovesStraight(const TFieldDefinition& from, const TFieldDefinition& to) {
  if (to.ExpressionField || to.DataType != from.DataType || to.DataSize != from.DataSize ||
      to.SubType != from.SubType || from.DataType == kTypeBlob || IsPseudoField(from) ||
      IsPseudoField(to))
    return false;
  return to.DataType != kTypeString ||
         (to.SubType != kSubTypeWideChar && to.CharCase != fcLowerCase &&
          to.CharCase != fcUpperCase);
}

// A present text stops at its zero (at most one byte short of the field) and loses its trailing
// blanks unless `fixed`; the bytes after it are zeros.
void MoveTextBytewise(const uint8_t* value, uint8_t* slot, size_t size, bool fixed) {
  const char* text = reinterpret_cast<const char*>(value + 1);
  size_t length = strnlen(text, size > 0 ? size - 1 : 0);
  if (!fixed)
    while (length > 0 && text[length - 1] == ' ') --length;
  std::memcpy(slot + 1, text, length);
  std::memset(slot + 1 + length, 0, size - length);
  slot[0] = length > 0 ? 1 : 0;
}

uint64_t LoadWord(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void StoreWord(uint8_t* bytes, uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// The first `bytes` (0 to 7) bytes of a word in memory (little-endian: its lowest), the others
// zero.
uint64_t KeepFirstBytes(uint64_t word, size_t bytes) {
  return word & ((uint64_t{1} << (8 * bytes)) - 1);
}

// The place of the first zero byte of the word, 8 when it has none. The lowest flagged byte is
// exact: a byte above a zero one may be flagged falsely, never one below it.
unsigned FirstZeroByte(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  return static_cast<unsigned>(std::countr_zero((word - kOnes) & ~word & kHighs)) / 8;
}

// MoveTextBytewise eight bytes at a time where the field has at least eight, over a slot of
// zeros: the words before the text's zero copied as they stand, the one holding it cut there;
// without a zero before the field's last word, that word (which may overlap the one before)
// with its last byte, beyond the room, as the zero.
void MoveTextOntoZeros(const uint8_t* value, uint8_t* slot, size_t size, bool fixed) {
  if (std::endian::native != std::endian::little || size < sizeof(uint64_t)) {
    MoveTextBytewise(value, slot, size, fixed);
    return;
  }
  const uint8_t* text = value + 1;
  uint8_t* target = slot + 1;
  const size_t room = size - 1;
  size_t at = 0;
  uint64_t word = 0;
  unsigned zero = sizeof(uint64_t);
  for (; at + sizeof(uint64_t) <= room; at += sizeof(uint64_t)) {
    word = LoadWord(text + at);
    zero = FirstZeroByte(word);
    if (zero < sizeof(uint64_t)) break;
    StoreWord(target + at, word);
  }
  if (zero == sizeof(uint64_t)) {
    // No zero before `at`, which has passed the last word's start: that word's bytes before it
    // hold none.
    at = size - sizeof(uint64_t);
    word = LoadWord(text + at) & (~uint64_t{0} >> 8);
    zero = FirstZeroByte(word);
  }
  const size_t length = at + zero;
  if (!fixed && length > 0 && text[length - 1] == ' ') {
    MoveTextBytewise(value, slot, size, fixed);
    return;
  }
  StoreWord(target + at, KeepFirstBytes(word, zero));
  slot[0] = length > 0 ? 1 : 0;
}

// A present value (its null byte not zero) written over a slot of zeros as MoveStoredValue
// writes it.
inline void MoveOntoZeros(const TStoredMove& move, const uint8_t* value, uint8_t* slot) {
  switch (move.Kind) {
    case TValueMove::Word4:
      std::memcpy(slot + 1, value + 1, sizeof(uint32_t));
      break;
    case TValueMove::Text:
    case TValueMove::FixedText:
      MoveTextOntoZeros(value, slot, move.Size, move.Kind == TValueMove::FixedText);
      return;
    case TValueMove::Word8:
      std::memcpy(slot + 1, value + 1, sizeof(uint64_t));
      break;
    case TValueMove::Word2:
      std::memcpy(slot + 1, value + 1, sizeof(uint16_t));
      break;
    case TValueMove::Boolean: {
      const uint16_t stored = GetUInt16LE(value + 1);
      PutUInt16LE(slot + 1, stored > 1 ? 1 : stored);
      break;
    }
    case TValueMove::Bytes:
      std::memcpy(slot + 1, value + 1, move.Size);
      break;
    case TValueMove::Long:
      return;
  }
  slot[0] = 1;
}

}  // namespace

TStoredMove PlanStoredMove(const TFieldDefinition& from, const TFieldDefinition& to) {
  TStoredMove move{.From = from.Offset, .To = to.Offset, .Size = to.DataSize};
  if (!MovesStraight(from, to)) return move;
  if (to.DataType == kTypeString) {
    move.Kind = to.SubType == kSubTypeFixedChar ? TValueMove::FixedText : TValueMove::Text;
  } else if (to.DataType == kTypeBoolean) {
    move.Kind = to.DataSize == sizeof(uint16_t) ? TValueMove::Boolean : TValueMove::Long;
  } else {
    switch (to.DataSize) {
      case sizeof(uint16_t):
        move.Kind = TValueMove::Word2;
        break;
      case sizeof(uint32_t):
        move.Kind = TValueMove::Word4;
        break;
      case sizeof(uint64_t):
        move.Kind = TValueMove::Word8;
        break;
      default:
        move.Kind = TValueMove::Bytes;
        break;
    }
  }
  return move;
}

void MoveStoredValue(const TStoredMove& move, const uint8_t* source, uint8_t* row) {
  const uint8_t* value = source + move.From;
  uint8_t* slot = row + move.To;
  std::memset(slot, 0, 1u + move.Size);
  if (value[0] != 0) MoveOntoZeros(move, value, slot);
}

void TDataQuery::CopySourceFields(uint8_t* resultRecord) {
  if (!sourceCopiesPrepared_) PrepareSourceCopies();
  CopyPreparedSourceFields(resultRecord);
}

void TDataQuery::PrepareSourceCopies() {
  sourceCopies_.clear();
  sourceZeroRuns_.clear();
  sourceMoveTables_.clear();
  sourceCopiesPrepared_ = true;
  TDataCursor& result = *ResultTable;
  // The locale the result cursor writes texts with, as PutPhysicalField takes it.
  sourceCopyLocale_ = result.IsOpen() ? result.LocaleID() : 0;
  for (const auto& column : ResultFields) {
    if (column->IsExpression || column->CalculationType != rcNone || column->FieldNum == 0)
      continue;
    TSourceTable* table = column->SourceTable;
    if (table == nullptr || table->DataCursor == nullptr) continue;
    const TFieldDefinition* source = table->DataCursor->GetPhysicalFieldDefinition(column->FieldNum);
    if (source == nullptr) continue;
    const TFieldDefinition* target = result.GetPhysicalFieldDefinition(column->ResultNum);
    sourceCopies_.push_back({.Column = column.get(),
                             .Table = table,
                             .Source = source,
                             .Result = target,
                             .Move = target != nullptr ? PlanStoredMove(*source, *target)
                                                       : TStoredMove{}});
  }
  // The slots of the straight moves, joined where they follow one another in the row, and the
  // tables they read.
  std::vector<std::pair<uint32_t, uint32_t>> slots;
  for (const TSourceCopy& copy : sourceCopies_) {
    if (copy.Move.Kind == TValueMove::Long) continue;
    slots.emplace_back(copy.Move.To, copy.Move.To + 1u + copy.Move.Size);
    if (std::find(sourceMoveTables_.begin(), sourceMoveTables_.end(), copy.Table) ==
        sourceMoveTables_.end())
      sourceMoveTables_.push_back(copy.Table);
  }
  std::sort(slots.begin(), slots.end());
  for (const auto& [first, end] : slots) {
    if (!sourceZeroRuns_.empty() && sourceZeroRuns_.back().second == first)
      sourceZeroRuns_.back().second = end;
    else
      sourceZeroRuns_.emplace_back(first, end);
  }
}

void TDataQuery::CopyPreparedSourceFields(uint8_t* resultRecord) {
  // Reading a value copies exactly the field's bytes, so one buffer serves every column of the
  // row; the byte after them stays zero to close a text that fills its field.
  std::vector<uint8_t>& value = copyBuffer_;
  TDataCursor& result = *ResultTable;
  bool written = false;
  // With every table of the straight moves on a record, their slots are zeroed run by run and
  // only the present values written over them (a null value is all zeros).
  const bool onZeros = std::all_of(
      sourceMoveTables_.begin(), sourceMoveTables_.end(), [](const TSourceTable* table) {
        return table->DataCursor != nullptr && !table->CurRecordBuffer.empty();
      });
  if (onZeros)
    for (const auto& [first, end] : sourceZeroRuns_)
      std::memset(resultRecord + first, 0, end - first);
  // The current record of the table of the column before, nil when it has none: a table's
  // columns mostly follow one another.
  const TSourceTable* recordOf = nullptr;
  const uint8_t* record = nullptr;
  for (const TSourceCopy& copy : sourceCopies_) {
    if (copy.Table != recordOf) {
      recordOf = copy.Table;
      record = copy.Table->DataCursor == nullptr || copy.Table->CurRecordBuffer.empty()
                   ? nullptr
                   : copy.Table->CurRecordBuffer.data();
    }
    if (record == nullptr) continue;
    if (copy.Move.Kind != TValueMove::Long) {
      const uint8_t* stored = record + copy.Move.From;
      if (!onZeros)
        MoveStoredValue(copy.Move, record, resultRecord);
      else if (stored[0] != 0)
        MoveOntoZeros(copy.Move, stored, resultRecord + copy.Move.To);
      written = true;
      continue;
    }
    // The long way reaches the record through its table (a BLOB opened): the record is looked
    // at afresh after it.
    recordOf = nullptr;
    const TSourceTable& table = *copy.Table;
    const TFieldDefinition& field = *copy.Source;
    const uint16_t resultNum = copy.Column->ResultNum;
    if (field.DataType == kTypeBlob) {
      TExpToken blob;
      blob.FieldNumber = copy.Column->FieldNum;
      blob.DataSource = copy.Table;
      CurrentRecordFieldValue(this, nullptr, &blob);
      if (!blob.IsNull) PutResultBlob(resultNum, resultRecord, blob);
      continue;
    }
    const auto size = static_cast<size_t>(field.DataSize);
    if (value.size() < size + 1) value.resize(size + 1);
    value[size] = 0;
    const bool blank = GetFieldValue(field, table.CurRecordBuffer.data(), value.data());
    if (copy.Result == nullptr) {
      result.PutPhysicalField(resultNum, resultRecord, blank ? nullptr : value.data(), false);
      continue;
    }
    // What PutPhysicalField does, without finding the field again.
    PutFieldValue(*copy.Result, resultRecord, blank ? nullptr : value.data(),
                  {.WriteToExpressions = false, .BlobEmpty = false, .LocaleID = sourceCopyLocale_});
    if (!copy.Result->ExpressionField) written = true;
  }
  // The result's expression fields are worked out once the row's columns all stand.
  if (written) result.CalculateFields(resultRecord);
}

void TDataQuery::PutResultBlob(uint16_t resultNum, uint8_t* resultRecord,
                               const TExpToken& value) {
  int32_t size = value.DataSize();
  TDataCursor& result = *ResultTable;
  const TFieldDefinition* field = result.GetPhysicalFieldDefinition(resultNum);
  const bool text = value.DataType == kTypeString ||
                    (field != nullptr && field->SubType == kSubTypeMemo);
  // Texts and memos carry their closing zero in the value, not in the BLOB.
  if (text && size > 0 && value.Value()[size - 1] == 0) --size;
  if (value.IsNull || size <= 0) return;
  result.OpenBlob(resultNum, resultRecord, bmReadWrite, {.UsePhysicalFields = true});
  result.PutBlob(resultNum, resultRecord, 0, value.Value(), size, true);
}

void TDataQuery::FlushSourceBlobs() {
  if (!HasBlobFields) return;
  for (const auto& table : SourceTables) {
    if (table->DataCursor == nullptr || table->CurRecordBuffer.empty()) continue;
    table->DataCursor->UpdateBlobBlocks(table->CurRecordBuffer.data(), false, true);
    table->DataCursor->FreeAllBlobs(false, true);
  }
}

TZeroSigns::TZeroSigns(TDataCursor& result) : result_(result) {
  for (uint16_t field = 1; field <= result.PhysicalFieldCount(); ++field) {
    const TFieldDefinition* definition = result.GetPhysicalFieldDefinition(field);
    if (definition != nullptr && definition->DataType == kTypeFloat) fields_.push_back(field);
  }
}

void TZeroSigns::Clear(uint8_t* row) const {
  for (const uint16_t field : fields_) {
    double value = 0;
    if (result_.GetPhysicalField(field, row, &value) || value != 0 || !std::signbit(value))
      continue;
    value = 0;
    result_.PutPhysicalField(field, row, &value, false);
  }
}

// Builds each joined row the conditions keep into `row` (source columns, the first aggregate
// values, expressions) and hands it to `take`, which answers whether to go on; the BLOBs the row
// opened are given back after. Progress as for plain rows. False when aborted.
bool ReadCandidateRows(TDataQuery& query, uint8_t* const& row, const std::function<bool()>& take) {
  TDataCursor& result = *query.ResultTable;
  // Rows matched whole (DISTINCT, the set operations) compare doubles as = does.
  std::optional<TZeroSigns> zeroSigns;
  if (query.Distinct || query.MergeType != mtNone || !query.MergeQueries.empty())
    zeroSigns.emplace(result);
  TSourceTable* driver = query.MasterSourceTable();
  bool aborted = false;
  int32_t lastPercent = 0;
  if (driver != nullptr) {
    for (const auto& table : query.SourceTables) {
      if (table.get() == driver) continue;
      const bool reached =
          std::any_of(query.SourceTables.begin(), query.SourceTables.end(), [&](const auto& t) {
            return std::any_of(t->Joins.begin(), t->Joins.end(),
                               [&](const auto& join) { return join->TargetTable == table.get(); });
          });
      if (!reached)
        query.QueryStatement->ExecuteError("The table " + table->AliasName() +
                                           " is not joined to the other tables of the query");
    }
    TDataCursor& driverCursor = *driver->DataCursor;
    int32_t driverRows = driverCursor.RecordCount();
    if (query.OrderIsIndex) driverCursor.SetIndexPos(query.OrderIndexPos);
    if (driver->ProbeAsDriver()) driverRows = static_cast<int32_t>(driver->ProbeRecords.size());
    const uint16_t step = query.QueryStatement->ProgressPercent();
    // A condition without columns holds for every row or for none.
    bool found = true;
    for (TExpToken* scan : {query.ScanTokens.get(), query.TempScanTokens.get()}) {
      if (scan == nullptr || HasFieldReference(scan)) continue;
      EvaluateExpression(*scan, nullptr, &query, TDataQuery::CurrentRecordFieldValue,
                         query.LocaleID);
      if (!IsTrueValue(*scan)) found = false;
    }
    const TSourceBlobFlush flush(query);
    query.PrepareScanConditions();
    query.PrepareSourceCopies();
    int32_t driverRowsSeen = 0;
    // Counts driver rows read; true when the caller asked to stop.
    const auto advance = [&](int32_t rows) {
      driverRowsSeen += rows;
      if (driverRows <= 0) return false;
      const auto percent = static_cast<int32_t>(
          std::min<int64_t>(static_cast<int64_t>(driverRowsSeen) * 100 / driverRows, 100));
      if (percent < step + lastPercent) return false;
      lastPercent = percent;
      aborted = query.ReportProgress(static_cast<uint16_t>(percent));
      return aborted;
    };
    // Rows the conditions turn away inside the moves count as read too; a read inside the
    // moves stops where the next progress report falls due.
    const auto rowsBeforeReport = [&]() -> int32_t {
      const int64_t due = int64_t{step} + lastPercent;
      if (driverRows <= 0 || due > 100) return INT32_MAX;
      const int64_t rows = (due * driverRows + 99) / 100 - driverRowsSeen;
      return static_cast<int32_t>(std::clamp<int64_t>(rows, 1, INT32_MAX));
    };
    const TConditionsInMove inMove(query, *driver, [&](int32_t rows) -> int32_t {
      if (rows > 0 && advance(rows)) return -1;
      return rowsBeforeReport();
    });
    if (found) found = driver->FirstRecordRead(jtNone);
    const bool conditionsMet = inMove.Asked();
    int32_t lastPhysical = 0;
    while (found) {
      // A walk stopped for an abort may stand on a row its ended reads made (a NULL row).
      if (query.Aborted()) {
        aborted = true;
        break;
      }
      const int32_t physical = driver->CurrentRecordNumber();
      if (physical != lastPhysical) {
        lastPhysical = physical;
        if (advance(1)) break;
      }
      if (conditionsMet ||
          (query.EvaluateScanExpression() && query.EvaluateTempScanExpression())) {
        if (row == nullptr) {
          if (!take()) break;
        } else {
          result.InitRecord(row);
          const TResultRowBlobs blobs(result, row, query.HasBlobFields);
          query.CopyPreparedSourceFields(row);
          if (query.GroupedResult) query.InitAggregateValues(row);
          if (query.HasExpressions) query.CalculateExpressions(row);
          if (zeroSigns) zeroSigns->Clear(row);
          if (!take()) break;
        }
      }
      query.FlushSourceBlobs();
      found = driver->NextRecordRead();
    }
  }
  aborted = aborted || query.Aborted();
  if (!aborted && lastPercent != 100) aborted = query.ReportProgress(100);
  return !aborted;
}

bool TDataQuery::GenerateRows() {
  TDataCursor& result = *ResultTable;
  TSourceTable* driver = MasterSourceTable();
  if (driver == nullptr) return true;
  // The row buffer is kept across runs: a lookup run again allocates nothing for it.
  generatedRow_.assign(static_cast<size_t>(result.RecordSize()), 0);
  const TSuppressedRecordIDs suppressed(result,
                                        result.AutoPrimaryIndex() && SourceTables.size() == 1);
  // TOP by the ordering finds each row's place among those kept: those rows go one by one.
  struct TTake {
    TDataQuery& Query;
    TDataCursor& Result;
    TSourceTable& Driver;
    bool AppendOnly;
    std::optional<TAppendRun> Run;
    std::vector<uint8_t> Scratch;
    int32_t Added = 0;
  } take{*this, result, *driver, TopRows < 0 || !MergeQueries.empty() || OrderIsIndex, {}, {}};
  if (take.AppendOnly)
    take.Run.emplace(result);
  else
    take.Scratch.assign(static_cast<size_t>(result.RecordSize()), 0);
  uint8_t* row = generatedRow_.data();
  // One reference captured: the callable fits in the function object without an allocation.
  const bool completed = ReadCandidateRows(*this, row, [&take] {
    if (take.Query.RowLimitReached(take.Added)) return false;
    uint8_t* row = take.Query.generatedRow_.data();
    if (take.Result.SuppressRecordIDs())
      PutRecordID(GetRecordID(take.Driver.CurRecordBuffer.data()), row);
    if (take.AppendOnly)
      take.Run->Append(row, true);
    else
      take.Query.AddTopRow(row, take.Scratch.data());
    ++take.Added;
    // The limit is met: the next row need not be read at all.
    return !take.Query.RowLimitReached(take.Added);
  });
  if (take.Run) take.Run->Finish();
  return completed;
}

void TDataQuery::AddTopRow(uint8_t* resultRecord, uint8_t* scratch) {
  TDataCursor& result = *ResultTable;
  const uint8_t formerIndex = result.IndexPos();
  if (formerIndex != 0) result.SetIndexPos(0);
  try {
    constexpr TDataCursor::TAppendOptions kTopAppend{.RefreshFilter = true,
                                                     .SetRecordHash = true,
                                                     .SkipKeyChecks = true,
                                                     .SkipAutoInc = true,
                                                     .CopyRecordNo = false};
    if (result.RecordCount() < TopRows) {
      result.AppendRecord(resultRecord, kTopAppend);
    } else {
      // The row's place among the kept rows by the ORDER BY columns alone (as many as the
      // ordering index holds). Its record ID, newer than theirs, sorts it after the rows it
      // ties with, so ties keep the row read first.
      const size_t orderFields = std::min<size_t>(OrderByFields.size(), kMaxKeyFields - 1);
      result.CompareFind(resultRecord, static_cast<int32_t>(orderFields));
      if (result.RecordNumber() <= TopRows) {
        result.AppendRecord(resultRecord, kTopAppend);
        result.SetToEnd();
        if (result.GetPriorRecord(scratch) == 0) result.DeleteRecord(scratch, true);
      }
    }
  } catch (...) {
    if (formerIndex != 0) result.SetIndexPos(formerIndex);
    throw;
  }
  if (formerIndex != 0) result.SetIndexPos(formerIndex);
}

bool TDataQuery::GenerateIdentityRow() {
  TDataCursor& result = *ResultTable;
  std::vector<uint8_t> row(result.RecordSize(), 0);
  result.InitRecord(row.data());
  const int32_t identity = QueryStatement->DataSession().SessionLastAutoInc();
  result.PutPhysicalField(1, row.data(), &identity, false);
  result.AppendRecord(row.data(), kPlainAppend);
  return true;
}

}  // namespace qdb

// Execution of INSERT, UPDATE and DELETE: values written into the target's record buffer, rows
// appended, modified and deleted through the target's cursor, and the statement's own
// transaction committed at each commit interval.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/data_bitmap.h"
#include "engine/base/locale_compare.h"
#include "engine/base/field_definition.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_keys.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/value_conversion.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

// The transaction a change runs in. Outside a transaction of the caller's, one of its own on the
// target alone, committed without giving up its locks at every interval of rows and with them at
// the end; whatever the last interval left is rolled back when the run does not finish. Inside
// the caller's, only an interval the statement names commits.
class TChangeTransaction {
 public:
  TChangeTransaction(TDataQuery& query, TDataCursor& target)
      : query_(query), target_(target), directory_(target.DataDirectory()) {
    own_ = !directory_.InTransaction();
    if (own_) {
      if (query.CommitIntervalSet) {
        interval_ = query.CommitInterval;
      } else {
        const TDataEngine& engine = query.QueryStatement->DataEngine();
        const int32_t recordSize = std::max<int32_t>(target.PhysicalRecordSize(), 1);
        // Twice the bytes in 64 bits: a cache of a gigabyte or more would wrap.
        interval_ = static_cast<int32_t>(std::min<int64_t>(
            int64_t{engine.MaxDataBufferSize} * 2 / recordSize, engine.MaxDataBufferCount));
        // A record larger than twice the buffer still makes an interval of one row.
        interval_ = std::max(interval_, 1);
      }
      query.TransactionTables = std::make_unique<std::vector<std::string>>();
      query.TransactionTables->push_back(target.TableName());
      directory_.StartTransaction(*query.TransactionTables);
    } else if (query.CommitIntervalSet) {
      interval_ = query.CommitInterval;
    }
  }
  ~TChangeTransaction() {
    if (!own_ || finished_) return;
    try {
      directory_.RollbackTransaction();
    } catch (...) {
      // The failure that ended the run is the one the caller sees.
    }
  }
  TChangeTransaction(const TChangeTransaction&) = delete;
  TChangeTransaction& operator=(const TChangeTransaction&) = delete;

  // One more row changed. An interval of 0 (or below) never divides the run.
  void RowDone() {
    ++rows_;
    if (!own_) query_.RowsAffected = rows_;
    if (interval_ <= 0 || rows_ % interval_ != 0) return;
    directory_.CommitTransaction({.ForceFlush = query_.CommitFlush, .ReleaseLocks = false});
    target_.SynchLastUpdateStamps();
    query_.RowsAffected = rows_;
  }

  // The end of the run: completed, the rest is committed; aborted, it is rolled back.
  void Finish(bool aborted) {
    if (!own_) {
      query_.RowsAffected = rows_;
      return;
    }
    finished_ = true;
    if (aborted) {
      directory_.RollbackTransaction();
      return;
    }
    directory_.CommitTransaction({.ForceFlush = query_.CommitFlush, .ReleaseLocks = true});
    query_.RowsAffected = rows_;
  }

 private:
  TDataQuery& query_;
  TDataCursor& target_;
  TDataDirectory& directory_;
  bool own_ = false;
  bool finished_ = false;
  int32_t interval_ = 0;
  int32_t rows_ = 0;
};

// Cursors of this query on the table it changes would take its own writes for another
// session's and reposition themselves; they see none while the run lasts.
class TTargetChangeDetection {
 public:
  TTargetChangeDetection(const TDataQuery& query, const TSourceTable& target) {
    for (const auto& table : query.SourceTables) {
      TDataCursor* cursor = table->DataCursor;
      if (cursor == nullptr || cursor->NoCursorChangeDetection()) continue;
      if (&table->DataCursor->DataDirectory() != &target.DataCursor->DataDirectory() ||
          !SameAnsiText(cursor->TableName(), target.DataCursor->TableName()))
        continue;
      cursor->SetNoCursorChangeDetection(true);
      switched_.push_back(cursor);
    }
  }
  ~TTargetChangeDetection() {
    for (TDataCursor* cursor : switched_) cursor->SetNoCursorChangeDetection(false);
  }
  TTargetChangeDetection(const TTargetChangeDetection&) = delete;
  TTargetChangeDetection& operator=(const TTargetChangeDetection&) = delete;

 private:
  std::vector<TDataCursor*> switched_;
};

// The BLOBs a new row opened for writing are given back once it is appended or dropped.
class TRowBlobs {
 public:
  TRowBlobs(TDataCursor& cursor, uint8_t* record, bool any)
      : cursor_(cursor), record_(record), any_(any) {}
  ~TRowBlobs() {
    if (!any_) return;
    try {
      cursor_.ReleaseBlobHandles(record_, true);
    } catch (...) {
      // The failure that ends the row, if any, is the one the caller sees.
    }
  }
  TRowBlobs(const TRowBlobs&) = delete;
  TRowBlobs& operator=(const TRowBlobs&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t* record_;
  bool any_;
};

// The percentage of the driver's rows read, reported in the statement's steps.
class TChangeProgress {
 public:
  TChangeProgress(TDataQuery& query, int32_t rows)
      : query_(query), rows_(rows), step_(query.QueryStatement->ProgressPercent()) {}
  // Whether the callback asked to stop (now, or in the reads that found the row).
  bool RowRead(int32_t physical) {
    if (query_.Aborted()) return true;
    if (physical == lastPhysical_) return false;
    lastPhysical_ = physical;
    ++seen_;
    if (rows_ <= 0) return false;
    const auto percent = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(seen_) * 100 / rows_, 100));
    if (percent < step_ + last_) return false;
    last_ = percent;
    return query_.ReportProgress(static_cast<uint16_t>(percent));
  }
  void Done() {
    if (last_ != 100) query_.ReportProgress(100);
  }

 private:
  TDataQuery& query_;
  int32_t rows_;
  int32_t step_;
  int32_t last_ = 0;
  int32_t seen_ = 0;
  int32_t lastPhysical_ = 0;
};

// The evaluator's field callback over a row of the nested SELECT's result: the client data is
// the result cursor, the record data the row, the token's number the result column.
bool ResultRowFieldValue(void* clientData, void* recordData, TExpToken* fieldToken) {
  TDataCursor& cursor = *static_cast<TDataCursor*>(clientData);
  auto* row = static_cast<uint8_t*>(recordData);
  const uint16_t num = fieldToken->FieldNumber;
  const TFieldDefinition& field = cursor.GetFieldDefinitionByNumber(num);
  if (field.DataType == kTypeBlob) {
    int32_t size = cursor.OpenBlob(num, row, bmRead);
    const bool memo = field.SubType == kSubTypeMemo;
    fieldToken->SetDataSize(size + (memo ? 1 : 0));
    try {
      if (size > 0) size = cursor.GetBlob(num, row, 0, fieldToken->Value(), size);
    } catch (...) {
      cursor.FreeBlob(num, row);
      throw;
    }
    cursor.FreeBlob(num, row);
    if (memo) fieldToken->Value()[size] = 0;
    fieldToken->IsNull = size <= 0;
    return true;
  }
  fieldToken->SetDataSize(std::max<int32_t>(field.DataSize, 1));
  fieldToken->IsNull = cursor.GetField(num, row, fieldToken->Value());
  if (field.DataType == kTypeString && field.SubType != kSubTypeWideChar) {
    const auto* text = reinterpret_cast<const char*>(fieldToken->Value());
    fieldToken->SetDataSize(static_cast<int32_t>(strnlen(text, field.DataSize)) + 1);
  }
  return true;
}

}  // namespace

void TDataQuery::WriteUpdateValue(size_t index, const TExpToken& value, uint8_t* record) {
  const TUpdateField& column = *UpdateFields[index];
  TDataCursor& target = *column.SourceTable->DataCursor;
  const bool update = QueryType == skUpdate;
  const uint16_t num = column.FieldNum;
  if (column.DataType == kTypeBlob) {
    int32_t size = value.IsNull ? 0 : value.DataSize();
    const bool text = value.DataType == kTypeString || value.SubType == kSubTypeMemo;
    if (text && size > 0 && value.Value()[size - 1] == 0) --size;
    if (!update && size <= 0) {
      target.PutPhysicalField(num, record, nullptr, false);
      return;
    }
    target.OpenBlob(num, record, bmReadWrite, {.UsePhysicalFields = true});
    if (update) target.TruncateBlob(num, record, 0, true);
    if (size > 0) target.PutBlob(num, record, 0, value.Value(), size, true);
    return;
  }
  if (value.IsNull) {
    target.PutPhysicalField(num, record, nullptr, false);
    return;
  }
  const int32_t size = std::min(value.DataSize(), kConversionBufferSize);
  std::vector<uint8_t> buffer(std::max<size_t>(kConversionBufferSize, column.DataSize) + 1, 0);
  std::copy_n(value.Value(), std::max(size, 0), buffer.begin());
  // Texts are cut to the column by the same routine as every change of type.
  if (!ConvertValue(value.DataType, static_cast<uint16_t>(std::max(size, 0)), value.DataDecimals,
                    column.DataType, column.DataSize, column.DataDecimals, buffer.data()))
    QueryStatement->ExecuteError("Internal error: type mismatch between column " +
                                 column.FieldName + " and constant value " +
                                 UpdateValues[index]->ExpressionLiteral +
                                 (update ? " in UPDATE statement" : " in INSERT statement"));
  target.PutPhysicalField(num, record, buffer.data(), false);
}

void TDataQuery::StartChangeRun(bool verifyValues) {
  ResetSourceTables();
  // A parameter's value may have changed its type since the last run.
  if (!QueryStatement->ConstantParameters().empty()) {
    if (verifyValues) VerifyUpdateValues(true);
    if (QueryType != skInsert) {
      VerifyWhereExpression();
      VerifyScanExpression();
      VerifyJoins();
    }
  }
  WriteTablesInvolved();
  RefreshExtraTables();
}

void TDataQuery::ExecuteInsertValues() {
  ResetSourceTables();
  if (!QueryStatement->ConstantParameters().empty()) VerifyUpdateValues(true);
  RowsAffected = 0;
  TSourceTable& target = *ChangeTarget();
  TDataCursor& cursor = *target.DataCursor;
  uint8_t* record = target.CurRecordBuffer.data();
  cursor.InitRecord(record);
  {
    const TRowBlobs blobs(cursor, record, HasBlobFields);
    for (size_t i = 0; i < UpdateFields.size(); ++i) {
      TExpToken& value = *UpdateValues[i]->ExpressionTokens;
      EvaluateExpression(value, nullptr, this, CurrentRecordFieldValue, LocaleID);
      WriteUpdateValue(i, value, record);
    }
    cursor.AppendRecord(record, {.RefreshFilter = true, .SetRecordHash = true});
  }
  RowsAffected = 1;
}

void TDataQuery::ExecuteInsertSelect() {
  StartChangeRun(true);
  TDataQuery& select = *SubQueries.front();
  TDataCursor& rows = *select.ResultTable;
  TSourceTable& target = *ChangeTarget();
  TDataCursor& cursor = *target.DataCursor;
  uint8_t* record = target.CurRecordBuffer.data();
  std::vector<uint8_t> row(rows.RecordSize(), 0);
  TChangeTransaction transaction(*this, cursor);
  RowsAffected = 0;
  TChangeProgress progress(*this, rows.RecordCount());
  bool aborted = false;
  int32_t number = 0;
  rows.SetToBegin();
  while (rows.GetNextRecord(row.data()) == 0) {
    if (progress.RowRead(++number) || AbortDue()) {
      aborted = true;
      break;
    }
    if (row[0] == 1) continue;
    cursor.InitRecord(record);
    const TRowBlobs blobs(cursor, record, HasBlobFields);
    for (size_t i = 0; i < UpdateFields.size(); ++i) {
      TExpToken& value = *UpdateValues[i]->ExpressionTokens;
      EvaluateExpression(value, row.data(), &rows, ResultRowFieldValue, LocaleID);
      WriteUpdateValue(i, value, record);
    }
    cursor.AppendRecord(record, {.RefreshFilter = true, .SetRecordHash = true});
    transaction.RowDone();
  }
  transaction.Finish(aborted);
  if (!aborted) progress.Done();
}

void TDataQuery::ExecuteUpdate() {
  ExecuteChange(true);
}

void TDataQuery::ExecuteDelete() {
  ExecuteChange(false);
}

void TDataQuery::ExecuteChange(bool update) {
  StartChangeRun(update);
  if (WhereTokens) {
    WriteWhereHeader();
    OptimizeWhere(true);
  }
  if (Joined) OptimizeJoins();
  if (WhereTokens) OptimizeWhere(false);
  if (ScanTokens) WriteScanExpressionSection();
  TSourceTable& target = *ChangeTarget();
  TDataCursor& cursor = *target.DataCursor;
  uint8_t* record = target.CurRecordBuffer.data();
  TSourceTable& driver = *MasterSourceTable();
  TDataCursor& driverCursor = *driver.DataCursor;
  TChangeTransaction transaction(*this, cursor);
  RowsAffected = 0;
  const TTargetChangeDetection detection(*this, target);
  TChangeProgress progress(*this, driverCursor.RecordCount());
  // A change can move a record ahead of the reading (a new key of the index read); without
  // joins each record is changed once however often it is met again.
  TDataBitmap changed;
  bool aborted = false;
  {
    struct TFlush {
      TDataQuery& query;
      ~TFlush() {
        try {
          query.FlushSourceBlobs();
        } catch (...) {
          // The failure that left the loop is the one the caller sees.
        }
      }
    } const flush{*this};
    PrepareScanConditions();
    bool found = driver.FirstRecordRead(jtNone);
    while (found) {
      if (progress.RowRead(driverCursor.PhysicalRecordNumber())) {
        aborted = true;
        break;
      }
      if (!EvaluateScanExpression() || !EvaluateTempScanExpression()) {
        FlushSourceBlobs();
        found = driver.NextRecordRead();
        continue;
      }
      const int32_t physical = cursor.PhysicalRecordNumber();
      if (!update) {
        // The cursor stays in the gap the deleted record left, where the next read starts.
        cursor.DeleteRecord(record, false);
        transaction.RowDone();
        FlushSourceBlobs();
        found = driver.RefreshRecordRead();
        continue;
      }
      if (!Joined && physical > 0 && physical <= changed.BitCount() && changed.BitSet(physical)) {
        FlushSourceBlobs();
        found = driver.NextRecordRead();
        continue;
      }
      cursor.GetCurrentRecord(record, true);
      try {
        for (size_t i = 0; i < UpdateFields.size(); ++i) {
          TExpToken& value = *UpdateValues[i]->ExpressionTokens;
          EvaluateExpression(value, nullptr, this, CurrentRecordFieldValue, LocaleID);
          WriteUpdateValue(i, value, record);
        }
        cursor.ModifyRecord(record, {.UnlockIt = true});
      } catch (...) {
        cursor.CancelRecord();
        throw;
      }
      transaction.RowDone();
      FlushSourceBlobs();
      // The reading goes on from the gap the record's former key left: a record whose key moved
      // is met again there or later, and skipped.
      if (!Joined) {
        if (physical > changed.BitCount())
          changed.SetBitCount(std::max(physical, changed.BitCount() * 2));
        changed.SetBit(physical);
      }
      found = driver.NextRecordRead();
    }
  }
  // A read the abort ended ends the loop as the end of the rows would.
  aborted = aborted || Aborted();
  transaction.Finish(aborted);
  if (!aborted) progress.Done();
}

}  // namespace qdb

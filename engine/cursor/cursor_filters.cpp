// The cursor's filters: adding one from a text, a tree or a callback, finding, dropping,
// activating, deactivating and resetting them, and the record-by-record evaluation that answers
// whatever no index serves.
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/flag_restore.h"
#include "engine/base/request_code_values.h"
#include "engine/base/scan_stop.h"
#include "engine/base/unaligned.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_where_it_lies.h"
#include "engine/cursor/null_test_filter.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/filter_preparation.h"
#include "engine/storage/buffer.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

constexpr const char* kFilterContext = "filter expression";

// A comparison whose left side names no field while its right side does is turned round, so that
// 5 < Qty reads Qty > 5; NOT is looked through, AND and OR are not.
void NormalizeFilterComparison(TExpToken& Root) {
  TExpToken* token = &Root;
  while (token->TokenType == etUNARY && token->TokenOperator == eoNOT && token->Left() != nullptr)
    token = token->Left();
  if (token->TokenType == etBINARY && token->TokenOperator >= eoEQ &&
      token->TokenOperator <= eoLE && !HasFieldReference(token->Left()) &&
      HasFieldReference(token->Right()))
    FlipComparison(*token);
}

// Brings the cached blocks of the records a walk reads next into the processor's cache ahead
// of their reads: a table's records are blocks of their own, found through the cache's map, so
// a walk over a warm cache otherwise waits on memory three times a record (the map's entry, the
// buffer, its bytes). The map's entry is asked for furthest ahead, the buffer nearer and its
// bytes nearest; blocks not cached are left to the read itself. Nothing is pinned, loaded or
// changed.
class TRecordPrefetch {
 public:
  TRecordPrefetch(const TBufferedFile& File, const TDataBitmap& Bitmap)
      : FFile(File), FBitmap(Bitmap) {
    for (int32_t& number : FAhead) {
      number = Next();
      if (number > 0) FFile.PrefetchBlockEntry(number);
    }
  }
  // Before each read of the walk: the ring holds the numbers of the next kEntry records, the one
  // read now in the slot at FHead (0 once past the bitmap's last record).
  void Step() {
    const int32_t entry = Next();
    FAhead[FHead] = entry;
    FHead = (FHead + 1) % kEntry;
    if (entry > 0) FFile.PrefetchBlockEntry(entry);
    if (const TBuffer* buffer = Cached(kBuffer)) buffer->PrefetchForRead();
    if (const TBuffer* buffer = Cached(kBytes)) {
      __builtin_prefetch(buffer->Buffer());
      __builtin_prefetch(buffer->Buffer() + 64);
    }
  }

 private:
  // How many records ahead the map's entry, the buffer and its bytes are asked for.
  static constexpr int32_t kEntry = 16;
  static constexpr int32_t kBuffer = 8;
  static constexpr int32_t kBytes = 4;

  int32_t Next() {
    if (FLast < 0 || !FBitmap.NextBitSet(FLast)) {
      FLast = -1;
      return 0;
    }
    return FLast;
  }
  const TBuffer* Cached(int32_t distance) const {
    const int32_t number = FAhead[(FHead + distance - 1) % kEntry];
    return number > 0 ? FFile.CachedBuffer(number) : nullptr;
  }

  const TBufferedFile& FFile;
  const TDataBitmap& FBitmap;
  int32_t FAhead[kEntry] = {};
  int32_t FHead = 0;
  int32_t FLast = 0;
};

}  // namespace

// ---- adding ----

int32_t TDataCursor::AddFilter(TFilterSource Source, const TFilterOptions& Options) {
  if (FRemote && FIsOpen) return RemoteAddFilter(std::move(Source), Options);
  if (static_cast<int32_t>(FFilters.size()) >= kMaxFilters) RaiseCursorError(QDB_INTERNALLIMIT);
  std::unique_ptr<TFilter> filter = CreateFilter(Source, Options);
  return KeepFilter(std::move(filter), Options.UseExisting);
}

int32_t TDataCursor::KeepFilter(std::unique_ptr<TFilter> Filter, bool UseExisting) {
  TFilter* added = Filter.get();
  FFilterHandles.AddObject(added, false);
  // Independent filters first; those that start from the bitmaps before them last.
  auto place = FFilters.end();
  if (!UseExisting)
    place = std::find_if(FFilters.begin(), FFilters.end(),
                         [](const std::unique_ptr<TFilter>& f) { return f->UseExistingBitmaps(); });
  FFilters.insert(place, std::move(Filter));
  return added->Handle();
}

std::unique_ptr<TFilter> TDataCursor::CreateFilter(TFilterSource& Source,
                                                   const TFilterOptions& Options) {
  TExpTokenPtr prepared;
  if (Source.Text) {
    TExpTokenPtr parsed = ParseFilterExpression(*Source.Text);
    VerifyFilterExpression(*parsed);
    NormalizeFilterComparison(*parsed);
    prepared = PrepareFilterExpression(*parsed, this, GetFilterFieldValue, FLocaleID,
                                       Options.CaseInsensitive, Options.NoPartialMatch);
    if (!prepared) RaiseCursorError(QDB_INVALIDFILTER, {.Message = "invalid filter specified"});
  } else if (!Source.OwnedTree && Source.LinkedTree == nullptr && Source.Callback == nullptr) {
    RaiseCursorError(QDB_INVALIDFILTER, {.Message = "invalid filter specified"});
  }
  return std::make_unique<TFilter>(*this, Source, std::move(prepared), Options);
}

TExpTokenPtr TDataCursor::ParseFilterExpression(const std::string& Text) {
  if (!FFilterExpressionParser) FFilterExpressionParser = std::make_unique<TExpressionParser>();
  TExpressionParser& parser = *FFilterExpressionParser;
  parser.ErrorCode = QDB_INVALIDFILTER;
  parser.ErrorDBName = ProperDataDirectoryName();
  parser.ErrorTableName = FTableName;
  parser.ErrorContext = kFilterContext;
  parser.SetExpression(Text, 1, 1);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression1(TParseOptions{pmAllowExtPredicates});
  if (parser.Token() != TExpressionScanner::tkEnd) parser.InvalidExpressionError(false);
  return tree;
}

void TDataCursor::VerifyFilterExpression(TExpToken& Tree) {
  if (!FFilterExpressionVerifier)
    FFilterExpressionVerifier = std::make_unique<TExpressionVerifier>();
  TExpressionVerifier& verifier = *FFilterExpressionVerifier;
  verifier.ErrorCode = QDB_INVALIDFILTER;
  verifier.ErrorDBName = ProperDataDirectoryName();
  verifier.ErrorTableName = FTableName;
  verifier.ErrorContext = kFilterContext;
  verifier.SetFieldCallback(this, VerifyFilterField);
  verifier.VerifyExpression(Tree, true, true);
  if (Tree.DataType != kTypeBoolean)
    verifier.GeneralError(Tree, "filter expression must be a boolean expression");
}

bool TDataCursor::VerifyFilterField(void* ClientData, TExpToken& FieldToken) {
  const auto& cursor = *static_cast<const TDataCursor*>(ClientData);
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByName(FieldToken.FieldName);
  if (field == nullptr || field->FieldNum == 0) return false;
  FieldToken.FieldNumber = field->FieldNum;
  FieldToken.SourceAlias.clear();
  FieldToken.DataType = field->DataType;
  FieldToken.SubType = field->SubType;
  FieldToken.SetDataSize(field->DataSize);
  FieldToken.DataDecimals = field->DataDecimals;
  return true;
}

// ---- finding, dropping, activating ----

TFilter& TDataCursor::FindFilter(int32_t FilterHandle) const {
  // KeepFilter is the only place handles are given out, each to a filter: no cast needs checking
  // (a probe asks for its join's filter once per outer row).
  auto* filter = static_cast<TFilter*>(FFilterHandles.FindObject(FilterHandle));
  if (filter == nullptr) RaiseCursorError(QDB_NOSUCHFILTER);
  return *filter;
}

void TDataCursor::UpdateFiltersInEffect() {
  FFiltersInEffect =
      IsPhysicalNavigation() ||
      std::any_of(FFilters.begin(), FFilters.end(), [](const auto& f) { return f->IsActive(); });
}

bool TDataCursor::HasActiveCallbackFilter() const {
  return !FBuildingFilters && std::any_of(FFilters.begin(), FFilters.end(), [](const auto& f) {
    return f->IsActive() && f->IsCallbackFilter();
  });
}

template <typename TBuild>
void TDataCursor::RebuildVisibleSet(TBuild Build, bool Reposition) {
  UpdateFiltersInEffect();
  // The read lock taken here refreshes nothing: the bitmaps are built next.
  TFlagRestore building(FBuildingFilters, true);
  TCursorReadOperation operation(*this);
  CalcRangeSequenceNumbers();
  Build();
  CombineVisibleSet();
  if (Reposition) RepositionCurrentRecord();
  operation.Close();
}

void TDataCursor::ActivateFilter(int32_t FilterHandle, bool Reposition) {
  if (FRemote && FIsOpen) return RemoteFilterRequest(REQUEST_ACTIVATEFILTER, FilterHandle);
  TFilter* target = FilterHandle == 0 ? nullptr : &FindFilter(FilterHandle);
  for (const auto& filter : FFilters)
    if (target == nullptr || filter.get() == target) filter->Activate();
  RebuildVisibleSet([&] {
    const auto start = std::chrono::steady_clock::now();
    if (target != nullptr) {
      BuildFilterBitmap(*target);
    } else {
      BuildFilterBitmaps();
    }
    FFilterExecutionTime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }, Reposition);
}

void TDataCursor::DeactivateFilter(int32_t FilterHandle) {
  if (FRemote && FIsOpen) return RemoteFilterRequest(REQUEST_DEACTIVATEFILTER, FilterHandle);
  TFilter* target = FilterHandle == 0 ? nullptr : &FindFilter(FilterHandle);
  for (const auto& filter : FFilters)
    if (target == nullptr || filter.get() == target) filter->Deactivate();
  RebuildVisibleSet([] {});
}

void TDataCursor::DropFilter(int32_t FilterHandle, bool Reposition) {
  if (FRemote && FIsOpen) return RemoteFilterRequest(REQUEST_DROPFILTER, FilterHandle);
  if (FilterHandle == 0) {
    FFilters.clear();
  } else {
    TFilter* target = &FindFilter(FilterHandle);
    std::erase_if(FFilters, [&](const auto& f) { return f.get() == target; });
  }
  if (!IsOpen()) return;
  RebuildVisibleSet([] {}, Reposition);
}

void TDataCursor::ResetFilter(int32_t FilterHandle, const uint8_t* RecordBuffer, void* ClientData,
                              pEvaluateFieldCallback FieldCallback, int32_t LocaleID,
                              bool Reposition) {
  TFilter& filter = FindFilter(FilterHandle);
  RebuildVisibleSet(
      [&] {
        filter.ResetFilterExpression(RecordBuffer, ClientData, FieldCallback, LocaleID);
        BuildFilterBitmap(filter);
      },
      Reposition);
}

void TDataCursor::FreeFilters() {
  FFilters.clear();
  ClearFilterKeys();
  FFiltersInEffect = false;
  FRangeBitmap.SetBitCount(0);
}

// ---- record by record ----

void TDataCursor::PauseReadLock() {
  if (!TakesLocks()) return;
  if (FReadLockHeld) {
    FReadLockHeld = false;
    FDataTable->ReadUnlockTable();
    return;
  }
  // Taken again inside the operation: a change another process made meanwhile empties the
  // caches, so that the records read next are the table's as it now stands.
  if (FReadDepth > 0) ReadLockAndDetectChanges();
}

void TDataCursor::EvaluateFilterRecords(TDataBitmap& Bitmap, const TFilterTest& Test,
                                        TExpOperator UpperOperator,
                                        const std::vector<int32_t>* Listed) {
  TFlagRestore building(FBuildingFilters, true);
  if (UpperOperator != eoAND && Listed == nullptr) Bitmap.SetBits();
  const int32_t every = ScanPauseInterval(Bitmap.TotalBitsSet());
  std::vector<uint8_t> buffer(FRecordSize);
  int32_t number = 0;
  int32_t evaluated = 0;
  size_t next = 0;
  const auto nextRecord = [&] {
    if (Listed == nullptr) return Bitmap.NextBitSet(number);
    if (next >= Listed->size()) return false;
    number = (*Listed)[next++];
    return true;
  };
  // Null tests, LIKE tests of texts and comparisons of integer columns with constants alone are
  // read off the record where it lies, neither copied nor evaluated.
  const TNullTestFilter nullTests(*this, Test.Callback == nullptr ? Test.Tree : nullptr, FLocaleID,
                                  true);
  const bool direct = nullTests.Usable() && !FCalculatingFields;
  TPhysicalWalk walk(*this, Bitmap);
  TBufferedFile& records = *FDataTable->DataFile();
  std::optional<TRecordPrefetch> prefetch;
  if (Listed == nullptr) prefetch.emplace(records, Bitmap);
  while (nextRecord()) {
    if (prefetch) prefetch->Step();
    walk.At(number);
    bool deleted = false;
    bool rejected = false;
    {
      // A record the cache holds whole is read where it lies, neither pinned nor moved in the
      // cache's chain: between the look-up and the test (or the copy) nothing loads or evicts a
      // block. The rest is read through the cache, which may take in another process's change.
      TRecordPin record;
      const uint8_t* bytes = RecordWhereItLies(records, number, FRecordSize, false, true);
      if (bytes != nullptr) {
        records.CountCacheHit();
      } else {
        record = GetRecord(number, kDirectionForward, false);
        if (!record) record = GetRecordThroughChanges(number, kDirectionForward, false);
        bytes = record->Buffer();
      }
      deleted = bytes[kRecordStatusOffset] == kRecordDeleted;
      if (!deleted && direct)
        rejected = !nullTests.Passes(bytes);
      else if (!deleted)
        std::copy_n(bytes, FRecordSize, buffer.data());
    }
    if (deleted) {
      Bitmap.ClearBit(number);
    } else if (direct) {
      if (rejected && number >= 1 && number <= Bitmap.BitCount()) Bitmap.ClearBit(number);
    } else {
      try {
        EvaluateFilterRecord(buffer.data(), number, Test, Bitmap);
      } catch (const EQDBEngineError& e) {
        // Changed or deleted by another session meanwhile: left out.
        if (e.ErrorCode() != QDB_KEYORRECDELETED) throw;
        Bitmap.ClearBit(number);
      }
    }
    if (++evaluated % every == 0) PauseReadLock();
    if (evaluated % TScanStop::kRecordsPerAsk == 0 && TScanStop::Due(TScanStop::kRecordsPerAsk)) {
      // The records not read are left out.
      while (nextRecord())
        if (number >= 1 && number <= Bitmap.BitCount()) Bitmap.ClearBit(number);
      break;
    }
  }
}

bool TDataCursor::EvaluateFilterRecord(const uint8_t* RecordBuffer, int32_t RecordNumber,
                                       const TFilterTest& Test, TDataBitmap& Bitmap) {
  bool passes = false;
  if (Test.Direct != nullptr && Test.Callback == nullptr && !FCalculatingFields) {
    passes = Test.Direct->Passes(RecordBuffer);
  } else if (Test.Callback != nullptr) {
    passes = Test.Callback(Test.ClientData, *this, FRecordSize, RecordBuffer, RecordNumber);
  } else if (Test.Tree != nullptr) {
    EvaluateExpression(*Test.Tree, const_cast<uint8_t*>(RecordBuffer), this, GetFilterFieldValue,
                       FLocaleID);
    passes = !Test.Tree->IsNull && LoadValue<uint16_t>(Test.Tree->Value()) != 0;
  }
  if (!passes && RecordNumber >= 1 && RecordNumber <= Bitmap.BitCount())
    Bitmap.ClearBit(RecordNumber);
  return passes;
}

bool TDataCursor::GetFilterFieldValue(void* ClientData, void* RecordData, TExpToken* FieldToken) {
  return static_cast<TDataCursor*>(ClientData)
      ->GetCalculationFieldValue(static_cast<const uint8_t*>(RecordData), *FieldToken);
}

}  // namespace qdb

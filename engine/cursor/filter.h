// TFilter: one filter of a cursor, and what the cursor's filter operations take.
//
// A filter is an expression over the table's stored fields (a prepared tree) or a callback of the
// caller asked about each record. Its bitmap holds the physical record numbers that pass it (bit n
// for record n); the cursor combines the bitmaps of its active filters and of its range into the
// visible set. The tree is analysed when the filter is made: each token carries how far indexes
// serve it (olNone, olPartial, olFull) and what it is expected to cost; BuildBitmap answers the
// served parts from key ranges and reads only the records the rest needs.
//
// A filter belongs to its cursor, which owns it and files it under its handle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/data_bitmap.h"
#include "engine/base/handle_objects.h"
#include "engine/cursor/index_keys.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

namespace qdb {

class TDataCursor;
class TIndexFile;
class TNullTestFilter;

// True keeps the record.
using pFilterFunction = bool (*)(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                                 const uint8_t* RecordBuffer, int32_t RecordNum);

// What a new filter is made from: a text, a tree (owned by the filter from then on, or linked and
// kept by the caller), or a callback with its client data.
struct TFilterSource {
  std::optional<std::string> Text{};
  TExpTokenPtr OwnedTree{};
  TExpToken* LinkedTree = nullptr;
  pFilterFunction Callback = nullptr;
  void* ClientData = nullptr;
};

struct TFilterOptions {
  // Start from the bitmaps of the active filters before it and evaluate only their records; such
  // filters go after the others.
  bool UseExisting = false;
  // Estimate counts and costs, and order AND chains by them.
  bool CalculateCosts = true;
  // Text equalities ignore case; a text ending in "*" is no prefix.
  bool CaseInsensitive = false;
  bool NoPartialMatch = false;
};

// What a record-by-record evaluation asks about each record: a tree or a callback.
struct TFilterTest {
  TExpToken* Tree = nullptr;
  pFilterFunction Callback = nullptr;
  void* ClientData = nullptr;
  // The tree set up as a test of the stored bytes, where it is one (see TNullTestFilter).
  const TNullTestFilter* Direct = nullptr;
};

// A range of keys of the current index: whole keys, each end inclusive unless marked exclusive
// (the keys strictly after Begin, strictly before End). Empty marks a range that holds nothing.
struct TKeyRange {
  // Both ends zeroed.
  TKeyRange() : Begin{}, End{} {}
  // The ends left unset, for a builder that writes both over the index's key size, the part of a
  // key that is compared: a range is built for every reset of a join and its two buffers of the
  // largest key size would otherwise be cleared each time.
  struct TUnset {};
  explicit TKeyRange(TUnset) {}

  TKeyBuffer Begin;
  TKeyBuffer End;
  bool BeginExclusive = false;
  bool EndExclusive = false;
  bool Empty = false;
};

// Makes the cursor's index position current again when a scan, an analysis or a full-text step is
// done, whatever happened meanwhile.
class TIndexPosRestore {
 public:
  explicit TIndexPosRestore(TDataCursor& Cursor);
  ~TIndexPosRestore();
  TIndexPosRestore(const TIndexPosRestore&) = delete;
  TIndexPosRestore& operator=(const TIndexPosRestore&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FPos;
};

class TFilter final : public THandleObject {
 public:
  // A callback filter when Source has a callback; else the tree (Source's text kept for show),
  // analysed and its AND chains reordered.
  TFilter(TDataCursor& Owner, TFilterSource& Source, TExpTokenPtr PreparedTree,
          const TFilterOptions& Options);
  ~TFilter() override;
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  void Activate() { FIsActive = true; }
  void Deactivate() { FIsActive = false; }
  // Builds the bitmap from the candidate set prepared in it; UpperOperator is eoAND when that set
  // is real (a range or earlier filters).
  void Update(TExpOperator UpperOperator);
  // Builds the bitmap without a candidate set when the filter is one equality of an indexed field
  // with a constant (a join's link to its outer row), alone or ANDed with a condition no index
  // serves, an IN list of constants on an indexed field, or an OR of such equalities: the records
  // of the equal keys are listed (and the condition read on them), the bits of the last such
  // build cleared and the new ones set, so that the work follows the records found rather than
  // the table's size. False, nothing done, for any other filter or for a constant no key can
  // stand for.
  bool UpdateBySeek();
  // Whether a probe alone answers the filter, without a bitmap: one equality of an indexed
  // field with a constant, alone or ANDed with a condition no index serves. The probe lists the
  // candidates; whoever reads them asks the whole tree (FilterTokens) of each record read, which
  // holds that condition.
  bool ProbesAlone() const;
  // Whether such a filter has that further condition beside its equality.
  bool ProbesWithRest() const;
  // The records of the keys equal to the constant of such a filter, listed in the order of the
  // index that holds them (IndexPos, the index the cursor is back on afterwards), without any
  // bitmap built or touched and without reading the records: a join probes its target this way
  // for each outer row. False, nothing listed, for any other filter or for a constant no key can
  // stand for.
  bool ProbeEqualKeys(std::vector<int32_t>& Records, uint8_t& IndexPos);
  // The constant of such a filter's equality as bytes that differ wherever two constants' probes
  // may differ: its type, NULL, whether a key can stand for it, and its value (a text up to its
  // end, any other value over the column's size). False for any other filter.
  bool ProbeValue(std::string& Value) const;
  // The same for the equality of such a filter (its column on the left, its constant on the
  // right).
  static bool EqualityProbeValue(const TExpToken& Equality, std::string& Value);
  // The records of the last UpdateBySeek (or of an IN list that is the whole filter) in
  // ascending order, while the bitmap holds just them; nil once anything else changed the bitmap.
  const std::vector<int32_t>* SeekRecords() const { return FSeekCurrent ? &FSeekRecords : nullptr; }
  // Evaluates one record into its bit; whether it passes.
  bool VerifyRecord(int32_t RecordToVerify, const uint8_t* RecordBuffer);
  void UpdateRecord(int32_t RecordToUpdate, const uint8_t* RecordBuffer) {
    VerifyRecord(RecordToUpdate, RecordBuffer);
  }
  void DeleteRecord(int32_t RecordDeleted);
  // Computes again the constants that stand for outside values (those with a parameter
  // expression) against RecordBuffer.
  void ResetFilterExpression(const uint8_t* RecordBuffer, void* ClientData,
                             pEvaluateFieldCallback FieldCallback, int32_t LocaleID);

  // The bitmap of a (sub)tree: Bitmap holds the candidate set on entry and the result on exit.
  void BuildBitmap(TDataBitmap& Bitmap, TExpToken& Token, TExpOperator UpperOperator);

  const std::string& FilterExpr() const { return FFilterExpr; }
  TExpToken* FilterTokens() const { return FFilterTokens; }
  void* ClientData() const { return FClientData; }
  pFilterFunction CallbackFunction() const { return FCallbackFunction; }
  TDataBitmap& FilterBitmap() { return FFilterBitmap; }
  const TDataBitmap& FilterBitmap() const { return FFilterBitmap; }
  bool IsActive() const { return FIsActive; }
  bool IsCallbackFilter() const { return FIsCallbackFilter; }
  TOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
  bool CalculateCosts() const { return FCalculateCosts; }
  bool Rewritten() const { return FRewritten; }
  // On a remote cursor: the server's handle of the filter, and the level the server answered.
  int32_t RemoteID() const { return FRemoteID; }
  void SetRemoteID(int32_t Value) { FRemoteID = Value; }
  void SetOptimizeLevel(TOptimizeLevel Value) { FOptimizeLevel = Value; }
  TFilterTest Test() const { return {FFilterTokens, FCallbackFunction, FClientData}; }

 private:
  // An AND of two comparisons of one field, both served by its index, or one served and the
  // other left by the optimiser to be read on its records when the field's keys are exact (an
  // integer or a date): one scan of the range both select. False, Bitmap untouched, for anything
  // else.
  bool IntersectionScan(TDataBitmap& Bitmap, TExpToken& Token);
  // IN and NOT IN on the field's index, the records of the values united or the scans of
  // "not equal" intersected; false, Bitmap untouched, when a value has no key.
  bool InScan(TDataBitmap& Bitmap, TExpToken& Token, uint16_t FieldNum);
  // IN alone: the records of each value's equal keys set in the cleared bitmap.
  bool InListScan(TDataBitmap& Bitmap, TExpToken& Token, uint16_t FieldNum);
  // The records of the keys equal to each value of an IN list on FieldNum's current index,
  // appended to Found (a record once per value it matches); false when a value has no key.
  bool ListInValues(TExpToken& Token, uint16_t FieldNum, int32_t Limit,
                    std::vector<int32_t>& Found);
  // The records of the whole filter when it is an IN list an index serves, listed as InListScan
  // does, or an OR of equalities each an index serves; false for any other filter or a value no
  // key can stand for (Found is then to be dropped).
  bool InListRecords(std::vector<int32_t>& Found);
  // The equality UpdateBySeek and ProbeEqualKeys answer, and the condition no index serves
  // ANDed to it (nil when none); false for any other shape.
  bool SeekShape(TExpToken*& Equality, TExpToken*& Rest) const;
  // The records of the keys equal to the equality's constant, in the order of the index that
  // holds them (IndexPos); false when no index or key can stand for it.
  bool SeekEqualKeys(TExpToken& Equality, std::vector<int32_t>& Found, uint8_t& IndexPos);
  // A filter not built yet takes its cursor's spare bitmap when it has the Used bits wanted,
  // cleared by its listed records; left alone when any other bit stays set.
  void TakeSpareBitmap(int32_t Used);
  // The field a comparison, IN or BETWEEN is about, its best index made current; 0 when none.
  uint16_t ScanField(const TExpToken& Token, const TExpToken* Operand);

  TDataCursor& FDataCursor;
  TExpTokenPtr FOwnedTokens;
  std::string FFilterExpr;
  TExpToken* FFilterTokens = nullptr;
  void* FClientData = nullptr;
  pFilterFunction FCallbackFunction = nullptr;
  TDataBitmap FFilterBitmap;
  bool FIsActive = false;
  bool FIsCallbackFilter = false;
  TOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  bool FCalculateCosts = true;
  bool FRewritten = false;
  int32_t FRemoteID = 0;
  // The tree as a test of a record's stored bytes, which VerifyRecord asks in place of the
  // evaluator: set up at the first verify after the bitmap was last built or the constants last
  // taken again (its patterns are read when it is set up); null where the tree has another shape.
  std::unique_ptr<TNullTestFilter> FDirectTest;
  bool FDirectTestKnown = false;
  const TNullTestFilter* DirectTest();
  void ForgetDirectTest() { FDirectTestKnown = false; }
  // What UpdateBySeek set, so that the next one clears only these bits.
  std::vector<int32_t> FSeekRecords;
  bool FSeekCurrent = false;

  // The records of the equal keys of the values the equality was asked on a small table (a
  // lookup table a join probes for every outer row), by value, with the index that answered
  // them, kept while the table's index file, its update stamp and the table's size stand: a
  // value asked again is answered without choosing an index or walking one. Only for values
  // whose equal keys are equal bytes (integers, dates, times).
  struct TEqualKeysMemo {
    const TIndexFile* File = nullptr;
    int32_t Stamp = 0;
    uint8_t IndexPos = 0;
    uint16_t Field = 0;
    int32_t Used = 0;
    std::unordered_map<uint64_t, std::vector<int32_t>> Records;
  };
  TEqualKeysMemo FEqualKeysMemo;
  // The memo's key of the constant: false when the field or constant does not qualify.
  bool EqualKeysMemoValue(const TExpToken& Constant, uint16_t FieldNum, int32_t Used,
                          uint64_t& Value) const;
};

}  // namespace qdb

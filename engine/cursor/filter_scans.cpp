// The scans behind the served conditions of a filter: a comparison of an indexed field with a
// constant, BETWEEN, and the key counts the optimiser estimates them by. A constant that no key
// of the field can stand for (another type, a text longer than the field, a NULL ordered against
// a text) is left to record-by-record evaluation.
#include <algorithm>
#include <cstring>
#include <functional>
#include <span>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

// On other types a NULL constant can be served, since BuildRangeKeys has a range for it under
// every operator: nothing for eoGT and eoLT, the NULL keys alone for eoGE, eoLE and eoEQ.
bool OrdersAgainstNull(const TFieldDefinition& Field, TExpOperator Operator) {
  return Field.DataType == kTypeString && Operator != eoEQ && Operator != eoNE;
}

}  // namespace

// Works on the current index, of which the field must be the leading one. Bitmap must come in
// already sized, as its bit count is the highest record number the walk takes; the bits it holds
// are replaced. False is returned only before Bitmap is written, so the caller can still evaluate
// the condition another way.
bool TDataCursor::ComparisonScan(TDataBitmap& Bitmap, TExpOperator Operator, int32_t PartialLength,
                                 const TExpToken* Constant, uint16_t FieldNum,
                                 TExpToken* Condition) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) return false;
  TKeyBuffer value;  // ConstantKey clears what is compared
  bool isNull = false;
  if (!ConstantKey(*field, Constant, value.data(), isNull)) return false;
  if (isNull && OrdersAgainstNull(*field, Operator)) return false;
  // Under a locale a prefix's key range is wider than the prefix: case and accents weigh only
  // after the letters, so "Ab" lies between "a" padded low and "a" padded high. The keys in the
  // range are then candidates, and the condition decides on their records.
  const bool approximate = PartialLength > 0 && !isNull && FKeyLocaleFields[0];
  // With no condition to decide on the candidates, the wider range would let wrong records
  // through.
  if (approximate && Condition == nullptr) return false;
  if (Operator == eoNE && !isNull) {
    if (PartialLength > 0) {
      TDataBitmap prefix;
      prefix.Assign(Bitmap);
      ScanKeyRange(BuildRangeKeys(eoEQ, *field, true, false, value.data(), PartialLength), prefix);
      Bitmap.Assign(prefix);
      // Unequal to a prefix is the complement of the prefix's range, so records with a NULL field
      // stay set. The complement also sets the numbers of deleted records, which have to be taken
      // out again.
      Bitmap.NotBits();
      ClearDeletedBits(Bitmap);
      // The complement dropped every candidate, yet some do satisfy the condition: with the prefix
      // "a", a record holding "Ab" lies in the range without beginning with "a". The condition
      // picks those out of the candidates and they are added back.
      if (approximate) {
        EvaluateFilterRecords(prefix, {Condition}, eoAND);
        Bitmap.OrBits(prefix);
      }
      return true;
    }
    // ScanKeyRange clears the bitmap it is given, so the two sides need one each before they are
    // joined.
    TDataBitmap below;
    below.Assign(Bitmap);
    // Nulls are kept, so NULL counts as unequal to the value. They fall in this eoLT range in both
    // directions: at its low end when the field ascends, and at its high end when it descends and
    // the operator is mirrored.
    ScanKeyRange(BuildRangeKeys(eoLT, *field, true, false, value.data(), 0), below);
    ScanKeyRange(BuildRangeKeys(eoGT, *field, true, false, value.data(), 0), Bitmap);
    Bitmap.OrBits(below);
    return true;
  }
  // An eoNE with a NULL constant comes here too, as one range over all non-NULL keys.
  ScanKeyRange(BuildRangeKeys(Operator, *field, false, isNull, value.data(), PartialLength),
               Bitmap);
  if (approximate) EvaluateFilterRecords(Bitmap, {Condition}, eoAND);
  return true;
}

// Records come in key order, without those numbered above Limit; a NULL constant finds the records
// whose field is NULL. On false, Records keeps what it held.
bool TDataCursor::EqualityRecords(const TExpToken* Constant, uint16_t FieldNum, int32_t Limit,
                                  std::vector<int32_t>& Records) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) return false;
  TKeyBuffer value;  // as above
  bool isNull = false;
  if (!ConstantKey(*field, Constant, value.data(), isNull)) return false;
  CollectKeyRange(BuildRangeKeys(eoEQ, *field, false, isNull, value.data(), 0), Limit, Records);
  return true;
}

// Values must be in ascending order, duplicates allowed: the first and last bound the walk, and
// the merge below only moves forward. One walk from the lowest value to the highest stands in for
// a descent per value.
void TDataCursor::IntegerEqualityRecords(std::span<const int32_t> Values, uint16_t FieldNum,
                                         int32_t Limit, std::vector<int32_t>& Records) {
  Records.clear();
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (Values.empty() || field == nullptr || field->DataType != kTypeInteger) return;
  TExpToken constant;
  constant.TokenType = etCONST;
  constant.DataType = kTypeInteger;
  constant.SetDataSize(sizeof(int32_t));
  const auto keyOf = [&](int32_t value, uint8_t* key) {
    std::memcpy(constant.Value(), &value, sizeof value);
    bool isNull = false;
    ConstantKey(*field, &constant, key, isNull);
  };
  const auto distinct = [&](const std::function<void(int32_t)>& each) {
    // Jumps past the equal values, so 3, 3, 7 yields 3 and 7, and no record is added twice.
    for (auto at = Values.begin(); at != Values.end(); at = std::upper_bound(at, Values.end(), *at))
      each(*at);
  };
  if (FKeyDescendingFields[0]) {
    // Sought one by one: the walk below follows the values' order.
    std::vector<int32_t> equal;
    distinct([&](int32_t value) {
      std::memcpy(constant.Value(), &value, sizeof value);
      EqualityRecords(&constant, FieldNum, Limit, equal);
      Records.insert(Records.end(), equal.begin(), equal.end());
    });
    return;
  }
  // The distinct values' keys side by side, in the values' order, which is the index's.
  const size_t prefix = static_cast<size_t>(FKeyFieldSizes[0]) + 1;
  std::vector<uint8_t> keys;
  TKeyBuffer key;
  distinct([&](int32_t value) {
    keyOf(value, key.data());
    // Only the presence byte and the first field's bytes are kept, so whatever follows them in the
    // index key plays no part in the match.
    keys.insert(keys.end(), key.data(), key.data() + prefix);
  });
  const size_t count = keys.size() / prefix;
  TKeyBuffer low;
  TKeyBuffer high;
  keyOf(Values.front(), low.data());
  keyOf(Values.back(), high.data());
  size_t next = 0;
  WalkRangeKeys(
      IntersectRanges(BuildRangeKeys(eoGE, *field, false, false, low.data(), 0),
                      BuildRangeKeys(eoLE, *field, false, false, high.data(), 0)),
      Limit,
      [&] {
        // A restarted walk delivers its keys from the beginning again: records already gathered
        // would be doubled, and a position left further on would miss the first values.
        Records.clear();
        next = 0;
      },
      [&](const uint8_t* found, int32_t record) {
        const auto prefixLength = static_cast<uint16_t>(prefix);
        // Both sides ascend. With values 3, 7, 9 and keys 3, 3, 8, both 3s match the first value,
        // which is not passed on a match because several records may share it; 8 then passes 3 and
        // 7, stops at 9 and is not taken.
        while (next < count && CompareKeys(keys.data() + next * prefix, found, prefixLength) < 0)
          ++next;
        if (next < count && record >= 1 &&
            CompareKeys(keys.data() + next * prefix, found, prefixLength) == 0)
          Records.push_back(record);
      },
      true);
}

// Takes the later beginning and the earlier end; at equal keys the exclusive one wins, being
// narrower. Ranges that don't meet are not marked Empty: from 5 up and up to 3 gives a beginning
// above its end, which RangeIsEmpty recognises.
TKeyRange TDataCursor::IntersectRanges(const TKeyRange& A, const TKeyRange& B) const {
  TKeyRange result = A;
  result.Empty = A.Empty || B.Empty;
  const int begin = CompareKeys(B.Begin.data(), A.Begin.data(), FKeySize);
  if (begin > 0 || (begin == 0 && B.BeginExclusive)) {
    result.Begin = B.Begin;
    result.BeginExclusive = B.BeginExclusive;
  }
  const int end = CompareKeys(B.End.data(), A.End.data(), FKeySize);
  if (end < 0 || (end == 0 && B.EndExclusive)) {
    result.End = B.End;
    result.EndExclusive = B.EndExclusive;
  }
  return result;
}

// The keys may be used only when this returns true; a NULL on either side gives false.
bool TDataCursor::ConstantKeys(const TFieldDefinition& Field, const TExpToken* First,
                               uint8_t* FirstKey, const TExpToken* Second,
                               uint8_t* SecondKey) const {
  bool firstNull = false;
  bool secondNull = false;
  return ConstantKey(Field, First, FirstKey, firstNull) &&
         ConstantKey(Field, Second, SecondKey, secondNull) && !firstNull && !secondNull;
}

bool TDataCursor::BetweenScan(TDataBitmap& Bitmap, TExpOperator Operator, const TExpToken* Lower,
                              const TExpToken* Upper, uint16_t FieldNum) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) return false;
  TKeyBuffer low;  // ConstantKeys clears what is compared
  TKeyBuffer high;
  if (!ConstantKeys(*field, Lower, low.data(), Upper, high.data())) return false;
  // The keys below the lower bound and those above the upper one, with NULL kept among the first
  // as for eoNE. With the bounds reversed, as in 7 and 3, the two sides overlap and cover every
  // key.
  if (Operator == eoNOTBETWEEN) {
    TDataBitmap below;
    below.Assign(Bitmap);
    ScanKeyRange(BuildRangeKeys(eoLT, *field, true, false, low.data(), 0), below);
    ScanKeyRange(BuildRangeKeys(eoGT, *field, true, false, high.data(), 0), Bitmap);
    Bitmap.OrBits(below);
    return true;
  }
  // Reversed bounds give an empty range and a cleared bitmap. On a text, the intersection also
  // cuts off the NULL keys that the eoLE range takes in.
  ScanKeyRange(IntersectRanges(BuildRangeKeys(eoGE, *field, false, false, low.data(), 0),
                               BuildRangeKeys(eoLE, *field, false, false, high.data(), 0)),
               Bitmap);
  return true;
}

// Two comparisons of one field that must both hold, read in a single walk: above 3 and up to 7
// becomes one range. Neither operator may be eoNE, for which BuildRangeKeys returns the value's
// own range when the value is not NULL.
bool TDataCursor::RangeIntersectionScan(TDataBitmap& Bitmap, TExpOperator FirstOperator,
                                        const TExpToken* First, TExpOperator SecondOperator,
                                        const TExpToken* Second, uint16_t FieldNum) {
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) return false;
  TKeyBuffer first;  // as above
  TKeyBuffer second;
  if (!ConstantKeys(*field, First, first.data(), Second, second.data())) return false;
  ScanKeyRange(
      IntersectRanges(BuildRangeKeys(FirstOperator, *field, false, false, first.data(), 0),
                      BuildRangeKeys(SecondOperator, *field, false, false, second.data(), 0)),
      Bitmap);
  return true;
}

int32_t TDataCursor::GetOptimizationCount(TExpOperator Operator, const TExpToken& FieldToken,
                                          const TExpToken* ConstantToken, int32_t PartialLength) {
  if (FNoKeyStatistics) return 0;
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldToken.FieldNumber);
  TKeyBuffer value;  // as above
  bool isNull = false;
  // A constant without a key is estimated at all the records in use.
  if (field == nullptr || !ConstantKey(*field, ConstantToken, value.data(), isNull))
    return PhysicalRecordsUsed();
  if (Operator == eoNE && !isNull) {
    if (PartialLength > 0)
      return std::max(
          0, PhysicalRecordsUsed() - CountKeysInRange(BuildRangeKeys(eoEQ, *field, true, false,
                                                                     value.data(), PartialLength)));
    return CountKeysInRange(BuildRangeKeys(eoLT, *field, true, false, value.data(), 0)) +
           CountKeysInRange(BuildRangeKeys(eoGT, *field, true, false, value.data(), 0));
  }
  return CountKeysInRange(
      BuildRangeKeys(Operator, *field, false, isNull, value.data(), PartialLength));
}

// The number of records between two pauses of the read lock. With a maximum of 100, 1000 records
// give 10, while 50 would give 0 and are raised to 1, because the caller divides by the result.
int32_t TDataCursor::ScanPauseInterval(int32_t Records) const {
  const int32_t most = std::max<int32_t>(1, DataSession().DataEngine()->MaxReadLockCount);
  return std::max<int32_t>(1, Records / most);
}

void TDataCursor::ClearDeletedBits(TDataBitmap& Bitmap) {
  const int32_t every = ScanPauseInterval(Bitmap.TotalBitsSet());
  int32_t number = 0;
  int32_t done = 0;
  while (Bitmap.NextBitSet(number)) {
    {
      TRecordPin record = GetRecord(number, kDirectionForward, false);
      if (!record) record = GetRecordThroughChanges(number, kDirectionForward, false);
      if (record->Status() == kRecordDeleted) Bitmap.ClearBit(number);
    }
    // The record's pin ended with the block above, so it is not held across the pause.
    if (++done % every == 0) PauseReadLock();
  }
}

}  // namespace qdb

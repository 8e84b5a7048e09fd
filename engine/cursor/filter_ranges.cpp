// Key ranges of the current index for the filter scans: the range a comparison with a constant
// selects, the walk that sets the records of a range in a bitmap, and the count of a range taken
// from the key counts of the pages on the way down, without visiting the leaves between.
//
// A range's ends are whole keys. A greater-than starts strictly after every key equal to the value
// over its significant bytes (the value key padded high), a less-than ends strictly before every
// such key (padded low), so that characters that collate equal in the table's locale fall on the
// same side. NULL keys (presence 0) are the lowest of an ascending field and the highest of a
// descending one; on a field that is not a string they stay outside every ordered range.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "engine/base/field_type_rules.h"
#include "engine/cursor/data_cursor.h"

namespace qdb {

namespace {

// Restarts of one walk before the index counts as damaged, as for navigation.
constexpr int kMaxWalkRestarts = 1000;

TExpOperator MirrorOperator(TExpOperator op) {
  switch (op) {
    case eoGT:
      return eoLT;
    case eoLT:
      return eoGT;
    case eoGE:
      return eoLE;
    case eoLE:
      return eoGE;
    default:
      return op;
  }
}

}  // namespace

void TDataCursor::RepeatFilterWalk(const std::function<TTreeStep()>& Step) {
  TCursorReadOperation operation(*this);
  for (int restarts = 0; Step() == TTreeStep::Restart; ++restarts) {
    if (restarts >= kMaxWalkRestarts) RaiseIndexCorrupt();
    NoteRestart();
  }
}

// ---- keys ----

void TDataCursor::BuildLowestKey(uint8_t* Key) const {
  std::memset(Key, 0, kKeyBufferSize);
  PadRangeKeyLow(Key, 0);
}

void TDataCursor::BuildHighestKey(uint8_t* Key) const {
  std::memset(Key, 0, kKeyBufferSize);
  PadRangeKeyHigh(Key, 0);
}

bool TDataCursor::ConstantKey(const TFieldDefinition& Field, const TExpToken* Constant,
                              uint8_t* Key, bool& IsNull) const {
  std::memset(Key, 0, kKeyBufferSize);
  IsNull = Constant == nullptr || Constant->IsNull || Constant->DataType == 0;
  if (IsNull) return true;
  // A constant of another type, or one the field cannot hold exactly, compares by value: no key
  // of the field stands for it.
  if (Constant->InvalidValue || Constant->DataType != Field.DataType) return false;
  std::vector<uint8_t> value(static_cast<size_t>(Field.DataSize) + 1, 0);
  if (Field.DataType == kTypeString) {
    const std::string text = Constant->ValueAsString();
    if (text.size() + 1 > Field.DataSize) return false;
    std::memcpy(value.data(), text.data(), text.size());
  } else {
    if (Field.DataSize > Constant->ValueBufferSize()) return false;
    std::memcpy(value.data(), Constant->Value(), Field.DataSize);
  }
  Key[0] = 1;
  EncodeFieldKey(Field, value.data(), Key, FLocaleID, FKeyCaseInsensitive);
  return true;
}

void TDataCursor::ClampToNonNull(TKeyRange& Range) const {
  TKeyBuffer low{};
  TKeyBuffer high{};
  low[0] = 1;
  high[0] = 1;
  PadRangeKeyLow(low.data(), 1);
  PadRangeKeyHigh(high.data(), 1);
  if (CompareKeys(Range.Begin.data(), low.data(), FKeySize) < 0) {
    Range.Begin = low;
    Range.BeginExclusive = false;
  }
  if (CompareKeys(Range.End.data(), high.data(), FKeySize) > 0) {
    Range.End = high;
    Range.EndExclusive = false;
  }
}

TKeyRange TDataCursor::BuildRangeKeys(TExpOperator Operator, const TFieldDefinition& Field,
                                      bool KeepNulls, bool IsNull, const uint8_t* ValueKey,
                                      int32_t PartialLength) const {
  TKeyRange range;
  BuildLowestKey(range.Begin.data());
  BuildHighestKey(range.End.data());
  const bool text = Field.DataType == kTypeString;
  const int32_t size = GetFieldKeySize(Field);
  const auto significant = static_cast<uint16_t>(
      IsNull ? 1 : (PartialLength > 0 ? std::min(PartialLength, size) + 1 : size + 1));
  TKeyBuffer low{};
  TKeyBuffer high{};
  std::memcpy(low.data(), ValueKey, FKeySize);
  std::memcpy(high.data(), ValueKey, FKeySize);
  PadRangeKeyLow(low.data(), significant);
  PadRangeKeyHigh(high.data(), significant);
  if (IsNull) {
    // NULL is below every value of a text and equal only to NULL elsewhere.
    switch (Operator) {
      case eoGT:
        if (!text) range.Empty = true;
        if (text) ClampToNonNull(range);
        return range;
      case eoLT:
        range.Empty = true;
        return range;
      case eoGE:
        if (text) return range;
        break;
      case eoNE:
        ClampToNonNull(range);
        return range;
      default:
        break;
    }
    range.Begin = low;
    range.End = high;
    return range;
  }
  const TExpOperator op = FKeyDescendingFields[0] ? MirrorOperator(Operator) : Operator;
  switch (op) {
    case eoGT:
      range.Begin = high;
      range.BeginExclusive = true;
      break;
    case eoLT:
      range.End = low;
      range.EndExclusive = true;
      break;
    case eoGE:
      range.Begin = low;
      break;
    case eoLE:
      range.End = high;
      break;
    default:
      range.Begin = low;
      range.End = high;
      break;
  }
  if (!text && !KeepNulls) ClampToNonNull(range);
  return range;
}

// ---- walking and counting ----

bool TDataCursor::KeyBeforeRange(const uint8_t* Key, const TKeyRange& Range) const {
  const int c = CompareKeys(Key, Range.Begin.data(), FKeySize);
  return c < 0 || (c == 0 && Range.BeginExclusive);
}

bool TDataCursor::KeyAfterRange(const uint8_t* Key, const TKeyRange& Range) const {
  const int c = CompareKeys(Key, Range.End.data(), FKeySize);
  return c > 0 || (c == 0 && Range.EndExclusive);
}

bool TDataCursor::RangeIsEmpty(const TKeyRange& Range) const {
  if (Range.Empty || FKeySize == 0) return true;
  const int c = CompareKeys(Range.Begin.data(), Range.End.data(), FKeySize);
  return c > 0 || (c == 0 && (Range.BeginExclusive || Range.EndExclusive));
}

void TDataCursor::ScanKeyRange(const TKeyRange& Range, TDataBitmap& Bitmap) {
  Bitmap.ClearBits();
  if (RangeIsEmpty(Range)) return;
  // A key of a record appended since the bitmap was sized waits for the next refresh: every
  // bitmap of one build keeps the same size.
  WalkKeyRange(
      Range, Bitmap.BitCount(), [&] { Bitmap.ClearBits(); },
      [&](int32_t record) { Bitmap.SetBit(record); });
}

void TDataCursor::CollectKeyRange(const TKeyRange& Range, int32_t Limit,
                                  std::vector<int32_t>& Records) {
  Records.clear();
  if (RangeIsEmpty(Range)) return;
  WalkKeyRange(
      Range, Limit, [&] { Records.clear(); },
      [&](int32_t record) {
        if (record >= 1) Records.push_back(record);
      });
}

void TDataCursor::WalkKeyRange(const TKeyRange& Range, int32_t Limit,
                               const std::function<void()>& Restart,
                               const std::function<void(int32_t)>& Record) {
  RepeatFilterWalk([&] {
    Restart();
    TKeyWalk walk;
    if (DescendCounted(Range.Begin.data(), TPageSearch::Low, false, walk) == TTreeStep::Restart)
      return TTreeStep::Restart;
    if (!walk.Page) return TTreeStep::Done;
    while (KeyBeforeRange(walk.Page->GetKey(walk.Slot), Range))
      if (!NextKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
    while (!KeyAfterRange(walk.Page->GetKey(walk.Slot), Range)) {
      const int32_t record = walk.Page->GetRecordNumber(walk.Slot);
      if (record <= Limit) Record(record);
      if (!NextKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
    }
    return TTreeStep::Done;
  });
}

// The sequence number of the first key of the range (Last false) or of its last key; 0 when
// there is none.
TTreeStep TDataCursor::RangeEdgeOrdinal(const TKeyRange& Range, bool Last, int64_t& Ordinal) {
  Ordinal = 0;
  TKeyWalk walk;
  const uint8_t* key = Last ? Range.End.data() : Range.Begin.data();
  if (DescendCounted(key, Last ? TPageSearch::High : TPageSearch::Low, false, walk) ==
      TTreeStep::Restart)
    return TTreeStep::Restart;
  if (!walk.Page) return TTreeStep::Done;
  if (Last) {
    while (KeyAfterRange(walk.Page->GetKey(walk.Slot), Range))
      if (!PriorKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
  } else {
    while (KeyBeforeRange(walk.Page->GetKey(walk.Slot), Range))
      if (!NextKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
  }
  Ordinal = walk.Sequence;
  return TTreeStep::Done;
}

int32_t TDataCursor::CountKeysInRange(const TKeyRange& Range) {
  if (RangeIsEmpty(Range)) return 0;
  int64_t first = 0;
  int64_t last = 0;
  RepeatFilterWalk([&] {
    if (RangeEdgeOrdinal(Range, false, first) == TTreeStep::Restart) return TTreeStep::Restart;
    return RangeEdgeOrdinal(Range, true, last);
  });
  if (first <= 0 || last < first) return 0;
  return static_cast<int32_t>(std::min<int64_t>(last - first + 1, INT32_MAX));
}

}  // namespace qdb

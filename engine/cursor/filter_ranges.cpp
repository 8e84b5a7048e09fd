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
#include <utility>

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

// Keys are compared and copied over the current index's key size: only that much of the
// buffer (or the field's key, were it longer) is cleared, not the whole buffer.
bool TDataCursor::ConstantKey(const TFieldDefinition& Field, const TExpToken* Constant,
                              uint8_t* Key, bool& IsNull) const {
  const int32_t fieldKey = GetFieldKeySize(Field) + 1;
  std::memset(Key, 0, std::min<int32_t>(std::max<int32_t>(FKeySize, fieldKey), kKeyBufferSize));
  IsNull = Constant == nullptr || Constant->IsNull || Constant->DataType == 0;
  if (IsNull) return true;
  // A constant of another type, or one the field cannot hold exactly, compares by value: no key
  // of the field stands for it.
  if (Constant->InvalidValue || Constant->DataType != Field.DataType) return false;
  Key[0] = 1;
  if (Field.DataType == kTypeString) {
    // The key takes the text up to its terminator, which the string keeps.
    const std::string text = Constant->ValueAsString();
    if (text.size() + 1 > Field.DataSize) return false;
    EncodeFieldKey(Field, text.c_str(), Key, FLocaleID, FKeyCaseInsensitive);
  } else {
    if (Field.DataSize > Constant->ValueBufferSize()) return false;
    EncodeFieldKey(Field, Constant->Value(), Key, FLocaleID, FKeyCaseInsensitive);
  }
  return true;
}

// The range's keys are built in place, each end written over the current index's key size only,
// as the keys are compared.
void TDataCursor::ClampToNonNull(TKeyRange& Range) const {
  TKeyBuffer low;
  TKeyBuffer high;
  std::memset(low.data(), 0, FKeySize);
  std::memset(high.data(), 0, FKeySize);
  low[0] = 1;
  high[0] = 1;
  PadRangeKeyLow(low.data(), 1);
  PadRangeKeyHigh(high.data(), 1);
  if (CompareKeys(Range.Begin.data(), low.data(), FKeySize) < 0) {
    std::memcpy(Range.Begin.data(), low.data(), FKeySize);
    Range.BeginExclusive = false;
  }
  if (CompareKeys(Range.End.data(), high.data(), FKeySize) > 0) {
    std::memcpy(Range.End.data(), high.data(), FKeySize);
    Range.EndExclusive = false;
  }
}

TKeyRange TDataCursor::BuildRangeKeys(TExpOperator Operator, const TFieldDefinition& Field,
                                      bool KeepNulls, bool IsNull, const uint8_t* ValueKey,
                                      int32_t PartialLength) const {
  TKeyRange range{TKeyRange::TUnset{}};
  std::memset(range.Begin.data(), 0, FKeySize);
  std::memset(range.End.data(), 0, FKeySize);
  const bool text = Field.DataType == kTypeString;
  const int32_t size = GetFieldKeySize(Field);
  const auto significant = static_cast<uint16_t>(
      IsNull ? 1 : (PartialLength > 0 ? std::min(PartialLength, size) + 1 : size + 1));
  // The value's key padded low (every key equal to it over its significant bytes lies above)
  // or high (every such key lies below); the lowest and highest keys of the index otherwise.
  // The locale's padding bytes are looked up once for both ends.
  uint8_t lowByte = 0;
  uint8_t highByte = 0;
  RangePadBytes(lowByte, highByte);
  auto valueLow = [&](uint8_t* key) {
    std::memcpy(key, ValueKey, FKeySize);
    PadRangeKey(key, significant, false, lowByte, highByte);
  };
  auto valueHigh = [&](uint8_t* key) {
    std::memcpy(key, ValueKey, FKeySize);
    PadRangeKey(key, significant, true, lowByte, highByte);
  };
  auto lowest = [&](uint8_t* key) { PadRangeKey(key, 0, false, lowByte, highByte); };
  auto highest = [&](uint8_t* key) { PadRangeKey(key, 0, true, lowByte, highByte); };
  uint8_t* begin = range.Begin.data();
  uint8_t* end = range.End.data();
  if (IsNull) {
    // NULL is below every value of a text and equal only to NULL elsewhere.
    bool whole = true;
    switch (Operator) {
      case eoGT:
        if (!text) range.Empty = true;
        break;
      case eoLT:
        range.Empty = true;
        break;
      case eoGE:
        whole = text;
        break;
      case eoNE:
        break;
      default:
        whole = false;
        break;
    }
    if (!whole) {
      valueLow(begin);
      valueHigh(end);
      return range;
    }
    lowest(begin);
    highest(end);
    if ((Operator == eoGT && text) || Operator == eoNE) ClampToNonNull(range);
    return range;
  }
  const TExpOperator op = FKeyDescendingFields[0] ? MirrorOperator(Operator) : Operator;
  switch (op) {
    case eoGT:
      valueHigh(begin);
      range.BeginExclusive = true;
      highest(end);
      break;
    case eoLT:
      lowest(begin);
      valueLow(end);
      range.EndExclusive = true;
      break;
    case eoGE:
      valueLow(begin);
      highest(end);
      break;
    case eoLE:
      lowest(begin);
      valueHigh(end);
      break;
    default:
      // Both ends are the value's key, non-null (ConstantKey's flag byte): nothing to clamp.
      valueLow(begin);
      valueHigh(end);
      return range;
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
      },
      true);
}

void TDataCursor::WalkKeyRange(const TKeyRange& Range, int32_t Limit,
                               const std::function<void()>& Restart,
                               const std::function<void(int32_t)>& Record, bool FromProbeLeaf) {
  WalkRangeKeys(
      Range, Limit, Restart, [&Record](const uint8_t*, int32_t record) { Record(record); },
      FromProbeLeaf);
}

void TDataCursor::WalkRangeKeys(const TKeyRange& Range, int32_t Limit,
                                const std::function<void()>& Restart,
                                const std::function<void(const uint8_t*, int32_t)>& Record,
                                bool FromProbeLeaf) {
  // A walk started again after a change of the table descends from the root.
  bool fromLeaf = FromProbeLeaf;
  RepeatFilterWalk([&] {
    Restart();
    TKeyWalk walk;
    const TLeafStart start = std::exchange(fromLeaf, false)
                                 ? StartAtProbeLeaf(Range.Begin.data(), walk)
                                 : TLeafStart::Unusable;
    if (start == TLeafStart::Restart) return TTreeStep::Restart;
    if (start == TLeafStart::Unusable &&
        DescendTo(Range.Begin.data(), TPageSearch::Low, walk) == TTreeStep::Restart)
      return TTreeStep::Restart;
    const auto stop = [&] {
      if (walk.Restart) {
        FProbeLeaf.Page = 0;
        return TTreeStep::Restart;
      }
      if (FromProbeLeaf) KeepProbeLeaf(walk);
      return TTreeStep::Done;
    };
    if (!walk.Page) return stop();
    while (KeyBeforeRange(walk.Page->GetKey(walk.Slot), Range))
      if (!NextKey(walk)) return stop();
    while (!KeyAfterRange(walk.Page->GetKey(walk.Slot), Range)) {
      const int32_t record = walk.Page->GetRecordNumber(walk.Slot);
      if (record <= Limit) Record(walk.Page->GetKey(walk.Slot), record);
      if (!NextKey(walk)) return stop();
    }
    return stop();
  });
}

TDataCursor::TLeafStart TDataCursor::StartAtProbeLeaf(const uint8_t* Key, TKeyWalk& Walk) {
  TProbeLeaf& kept = FProbeLeaf;
  const TIndexFile* file = FDataTable->IndexFile();
  if (kept.Page == 0 || kept.IndexPos != FIndexPos || kept.File != file ||
      kept.Stamp != file->LastUpdateStamp() || kept.Keys.size() != 2u * FKeySize)
    return TLeafStart::Unusable;
  const uint8_t* first = kept.Keys.data();
  const uint8_t* last = first + FKeySize;
  // The leaves to the left hold only keys below the leaf's first: with that below Key, the
  // first key at or above Key is on the leaf when its last key is not below Key, else on the
  // leaves to the right.
  if (CompareKeys(first, Key, FKeySize) >= 0) return TLeafStart::Unusable;
  const bool onLeaf = CompareKeys(last, Key, FKeySize) >= 0;
  TPagePin page = GetPage(kept.Page);
  if (!page) {
    kept.Page = 0;
    return TLeafStart::Restart;
  }
  if (&*page != kept.Buffer || page->Version() != kept.Version) {
    kept.Page = 0;
    return TLeafStart::Unusable;
  }
  if (onLeaf) {
    bool equal = false;
    Walk.Slot = SearchPageFor(*page, Key, FKeySize, TPageSearch::Low, false, equal);
    Walk.Page = std::move(page);
    return TLeafStart::Started;
  }
  const int32_t right = page->RightNumber();
  if (right == 0) {
    // The last leaf: no key reaches Key, as a descent would find on this same slot.
    Walk.Slot = page->NumberOfKeys();
    Walk.Page = std::move(page);
    return TLeafStart::Started;
  }
  // As in a descent, no page is held while the next is fetched.
  page.Release();
  TPagePin next = GetPage(right);
  if (!next) {
    kept.Page = 0;
    return TLeafStart::Restart;
  }
  if (next->PageType() != kPageLeaf || next->NumberOfKeys() == 0 ||
      CompareKeys(next->GetKey(1), Key, FKeySize) < 0)
    return TLeafStart::Unusable;
  Walk.Slot = 1;
  Walk.Page = std::move(next);
  return TLeafStart::Started;
}

void TDataCursor::KeepProbeLeaf(const TKeyWalk& Walk) {
  TProbeLeaf& kept = FProbeLeaf;
  kept.Page = 0;
  if (!Walk.Page || Walk.Page->PageType() != kPageLeaf) return;
  TPage& leaf = *Walk.Page;
  const int32_t keys = leaf.NumberOfKeys();
  if (keys == 0) return;
  kept.Page = leaf.Number();
  kept.Buffer = &leaf;
  kept.Version = leaf.Version();
  kept.File = FDataTable->IndexFile();
  kept.Stamp = kept.File->LastUpdateStamp();
  kept.IndexPos = FIndexPos;
  kept.Keys.resize(2u * FKeySize);
  std::memcpy(kept.Keys.data(), leaf.GetKey(1), FKeySize);
  std::memcpy(kept.Keys.data() + FKeySize, leaf.GetKey(keys), FKeySize);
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
  // A range of a few keys (an equality, most often) is counted by stepping over them from its
  // first key: one descent, where the sequence numbers of both ends take two.
  constexpr int32_t kSteppedKeys = 8;
  int32_t stepped = -1;
  int64_t first = 0;
  int64_t last = 0;
  RepeatFilterWalk([&] {
    stepped = -1;
    TKeyWalk walk;
    if (DescendCounted(Range.Begin.data(), TPageSearch::Low, false, walk) == TTreeStep::Restart)
      return TTreeStep::Restart;
    stepped = 0;
    if (!walk.Page) return TTreeStep::Done;
    while (KeyBeforeRange(walk.Page->GetKey(walk.Slot), Range))
      if (!NextKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
    first = walk.Sequence;
    while (!KeyAfterRange(walk.Page->GetKey(walk.Slot), Range)) {
      if (++stepped > kSteppedKeys) {
        stepped = -1;
        return RangeEdgeOrdinal(Range, true, last);
      }
      if (!NextKey(walk)) return walk.Restart ? TTreeStep::Restart : TTreeStep::Done;
    }
    return TTreeStep::Done;
  });
  if (stepped >= 0) return stepped;
  if (first <= 0 || last < first) return 0;
  return static_cast<int32_t>(std::min<int64_t>(last - first + 1, INT32_MAX));
}

}  // namespace qdb

// Handing records to callers: the current record (also as the start of an edit), the next and
// the prior visible record, and bookmarks: taking them, comparing them and going back to them.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_where_it_lies.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"

namespace qdb {

namespace {

constexpr int32_t kRecordHashSize = 16;

}  // namespace

const uint8_t* RecordWhereItLies(TBufferedFile& File, int32_t Number, int32_t RecordSize,
                                 bool InUse, bool AnyNumber) {
  const TBuffer* cached = File.CachedBuffer(Number);
  if (cached == nullptr || cached->Size() < RecordSize) return nullptr;
  const uint8_t* bytes = cached->Buffer();
  if (InUse) {
    int32_t carried = 0;
    std::memcpy(&carried, bytes + kRecordLinkOffset, sizeof carried);
    if (bytes[kRecordStatusOffset] == kRecordDeleted || (!AnyNumber && carried != Number))
      return nullptr;
  }
  File.WalkReached(*cached);
  return bytes;
}

// ---- records ----

uint16_t TDataCursor::GetCurrentRecord(uint8_t* RecordBuffer, bool LockIt) {
  if (FRemote && FIsOpen) return RemoteGetRecord(TRemoteRead::Current, RecordBuffer, LockIt);
  TCursorReadOperation operation(*this);
  const int32_t current = FCurrentRecord ? FCurrentRecord->Number() : 0;
  if (LockIt && current != 0) {
    FLastRecord->Copy(*FCurrentRecord);
    const bool pessimistic = DataSession().LockProtocol() == lpPessimistic;
    if (pessimistic) LockRecord(current);
    if (!FExclusive) {
      // The record as the caller last read it against the record as it is now.
      const bool changed =
          RecordBuffer != nullptr &&
          std::memcmp(RecordBuffer + kRecordHashOffset,
                      FCurrentRecord->Buffer() + kRecordHashOffset, kRecordHashSize) != 0;
      if (changed || FCurrentRecord->Status() == kRecordDeleted) {
        if (pessimistic) UnlockRecord(current);
        RaiseCursorError(QDB_KEYORRECDELETED);
      }
    }
  }
  uint16_t result = 0;
  if (FBOF && FEOF) {
    result = QDB_NOCURRREC;
  } else if (FBOF) {
    result = QDB_BOF;
  } else if (FEOF) {
    result = QDB_EOF;
  }
  if (RecordBuffer != nullptr) {
    if (result == 0) {
      std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
    } else {
      std::memset(RecordBuffer, 0, FRecordSize);
    }
  }
  return result;
}

uint16_t TDataCursor::CloneCurrentRecord(uint8_t* RecordBuffer) {
  if (FRemote && FIsOpen) return RemoteCloneCurrentRecord(RecordBuffer);
  TCursorReadOperation operation(*this);
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
  if (FBOF && FEOF) return QDB_NOCURRREC;
  if (RecordBuffer == nullptr) return 0;
  std::memset(RecordBuffer, 0, FRecordSize);
  std::vector<uint8_t> value;
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = GetFieldDefinition(position);
    const bool autoInc = field.DataType == kTypeInteger && field.SubType == kSubTypeAutoInc;
    if (autoInc) continue;
    // A BLOB slot would name the source record's chain: the clone gets a buffer of its own.
    if (field.DataType == kTypeBlob) {
      CloneBlobField(position, FCurrentRecord->Buffer(), RecordBuffer);
      continue;
    }
    value.assign(std::max<size_t>(field.DataSize, 8) + 2, 0);
    if (GetField(position, FCurrentRecord->Buffer(), value.data())) continue;
    PutField(position, RecordBuffer, value.data(), true, false);
  }
  return 0;
}

bool TDataCursor::ReadRecord(int32_t RecNumber, uint8_t* RecordBuffer) {
  TCursorReadOperation operation(*this);
  bool live = false;
  if (RecNumber >= 1 && RecNumber <= PhysicalRecordsUsed()) {
    if (const uint8_t* bytes =
            RecordWhereItLies(*FDataTable->DataFile(), RecNumber, FRecordSize, true, FCacheTable)) {
      std::memcpy(RecordBuffer, bytes, FRecordSize);
      CalculateFields(RecordBuffer);
      operation.Close();
      return true;
    }
    // A probe reads the one block it needs: no read-ahead.
    TRecordPin record = GetRecord(RecNumber, kDirectionNone, true);
    if (!record) record = GetRecordThroughChanges(RecNumber, kDirectionNone, true);
    live = record->Status() != kRecordDeleted;
    if (live) std::memcpy(RecordBuffer, record->Buffer(), FRecordSize);
  }
  if (live) {
    CalculateFields(RecordBuffer);
  } else {
    std::memset(RecordBuffer, 0, FRecordSize);
  }
  operation.Close();
  return live;
}

void TDataCursor::SortInViewOrder(std::vector<int32_t>& Records) {
  if (Records.size() < 2) return;
  if (IsPhysicalNavigation() || FKeySize == 0) {
    std::sort(Records.begin(), Records.end());
    return;
  }
  // The keys side by side in one block and an order of positions sorted: a probe sorts a few
  // records for every outer row, so nothing is allocated per record, and a handful (the most
  // common case) allocates nothing at all.
  constexpr size_t kFewRecords = 8;
  constexpr size_t kFewKeyBytes = 1024;
  const size_t count = Records.size();
  const size_t keySize = FKeySize;
  const bool few = count <= kFewRecords && count * keySize <= kFewKeyBytes;
  std::array<uint8_t, kFewKeyBytes> fewKeys;
  std::vector<uint8_t> manyKeys;
  uint8_t* keys = fewKeys.data();
  if (!few) {
    manyKeys.resize(count * keySize);
    keys = manyKeys.data();
  }
  {
    TCursorReadOperation operation(*this);
    TBufferedFile& file = *FDataTable->DataFile();
    for (size_t i = 0; i < count; ++i) {
      if (const uint8_t* bytes = RecordWhereItLies(file, Records[i], FRecordSize, false, true)) {
        GetKeyValues(bytes, keys + i * keySize);
        continue;
      }
      TRecordPin record = GetRecord(Records[i], kDirectionNone, false);
      if (!record) record = GetRecordThroughChanges(Records[i], kDirectionNone, false);
      GetKeyValues(record->Buffer(), keys + i * keySize);
    }
    operation.Close();
  }
  const auto keyBelow = [&](size_t a, size_t b) {
    return CompareKeys(keys + a * keySize, keys + b * keySize, FKeySize) < 0;
  };
  if (few) {
    // Insertion in place keeps equal keys in their order, as the stable sort below does.
    std::array<uint32_t, kFewRecords> order;
    std::array<int32_t, kFewRecords> numbers;
    for (size_t i = 0; i < count; ++i) {
      size_t at = i;
      for (; at > 0 && keyBelow(i, order[at - 1]); --at) {
        order[at] = order[at - 1];
        numbers[at] = numbers[at - 1];
      }
      order[at] = static_cast<uint32_t>(i);
      numbers[at] = Records[i];
    }
    std::copy_n(numbers.begin(), count, Records.begin());
    return;
  }
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  // Records that come in their keys' order already (an index's equal keys by number, where the
  // view's index follows the numbers) are what the stable sort would leave them.
  if (std::is_sorted(order.begin(), order.end(), keyBelow)) return;
  std::stable_sort(order.begin(), order.end(), keyBelow);
  std::vector<int32_t> sorted(count);
  for (size_t i = 0; i < count; ++i) sorted[i] = Records[order[i]];
  Records = std::move(sorted);
}

// A table's records are blocks of their own, found through the cache's map: a walk over a warm
// cache otherwise waits on memory three times a record (the map's entry, the buffer, its bytes).
// The map's entry is asked for furthest ahead, the buffer nearer and its bytes nearest.
bool TDataCursor::WalkPrefetchWorthwhile() const {
  if (IsPhysicalNavigation()) return false;
  // A table of a few dozen kilobytes (a statement's result read back, a small code table) is
  // read from the processor's caches: asking ahead would only cost the look-ups.
  constexpr int64_t kCachedTableBytes = 64 * 1024;
  return int64_t{PhysicalRecordsUsed()} * FRecordSize > kCachedTableBytes;
}

bool TDataCursor::WalkPrefetchLines(std::span<const TRecordBytes> Reads, std::span<int32_t> Lines,
                                    size_t& Count) {
  Count = 0;
  for (const TRecordBytes& read : Reads) {
    for (int32_t at = read.Offset & ~63; at < read.Offset + read.Size; at += 64) {
      if (std::find(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(Count), at) !=
          Lines.begin() + static_cast<std::ptrdiff_t>(Count))
        continue;
      if (Count == Lines.size()) return false;
      Lines[Count++] = at;
    }
  }
  return true;
}

void TDataCursor::PrefetchWalkRecords(bool Forward, std::span<const TRecordBytes> Reads) const {
  if (!WalkPrefetchWorthwhile()) return;
  std::array<int32_t, 16> lines{};
  size_t count = 0;
  // Reads over more lines than that: every line of the record.
  if (!WalkPrefetchLines(Reads, lines, count)) count = 0;
  PrefetchWalkLines(Forward, std::span<const int32_t>(lines.data(), count));
}

namespace {

void PrefetchRecordLines(const TBuffer& Record, std::span<const int32_t> Lines) {
  const uint8_t* bytes = Record.Buffer();
  const int32_t size = Record.Size();
  if (Lines.empty()) {
    // Every line of the record where the move copies it whole.
    for (int32_t line = 0; line < size; line += 64) __builtin_prefetch(bytes + line);
    return;
  }
  for (const int32_t line : Lines)
    if (line < size) __builtin_prefetch(bytes + line);
}

}  // namespace

void TDataCursor::PrefetchWalkLines(bool Forward, std::span<const int32_t> Lines) const {
  constexpr int32_t kEntry = 16;
  constexpr int32_t kBuffer = 8;
  constexpr int32_t kBytes = 4;
  if (!FCurrentPage) return;
  const TPage& page = *FCurrentPage;
  const int32_t keys = page.NumberOfKeys();
  const int32_t at = FCurKeyCounter;
  if (at < 1 || at > keys || (FFiltersInEffect && FilterKeysInUse())) return;
  if (FFiltersInEffect) return PrefetchVisibleAhead(Forward, Lines);
  // The keys the leaf still holds in the direction of travel; nothing is asked past its end.
  const int32_t left = Forward ? keys - at : at - 1;
  if (left < kBytes) return;
  const int32_t step = Forward ? 1 : -1;
  const TBufferedFile& file = *FDataTable->DataFile();
  if (left >= kEntry) file.PrefetchBlockEntry(page.GetRecordNumber(at + step * kEntry));
  if (left >= kBuffer)
    if (const TBuffer* buffer = file.CachedBuffer(page.GetRecordNumber(at + step * kBuffer))) {
      buffer->PrefetchForRead();
    }
  const TBuffer* buffer = file.CachedBuffer(page.GetRecordNumber(at + step * kBytes));
  if (buffer == nullptr) return;
  PrefetchRecordLines(*buffer, Lines);
}

// A walk under a filter that keeps few of its keys would otherwise ask ahead, 4, 8 and 16 keys
// on, for records it steps over: those look-ups of the map and the buffers are misses the walk
// waits on, and the records it does read come unasked. The keys ahead are looked at once each as
// the walk goes on, and the distances count the keys kept.
void TDataCursor::PrefetchVisibleAhead(bool Forward, std::span<const int32_t> Lines) const {
  constexpr uint32_t kEntry = 16;
  constexpr uint32_t kBuffer = 8;
  constexpr uint32_t kBytes = 4;
  const TPage& page = *FCurrentPage;
  const int32_t keys = page.NumberOfKeys();
  const int32_t at = FCurKeyCounter;
  const int32_t step = Forward ? 1 : -1;
  TVisibleAhead& ahead = FVisibleAhead;
  const auto reached = [&](int32_t slot) { return Forward ? slot <= at : slot >= at; };
  // Another leaf, a changed one, a turn, or a move past the keys looked at: looked at afresh.
  if (ahead.Page != page.Number() || ahead.Version != page.Version() || ahead.Step != step ||
      (Forward ? ahead.Scanned < at : ahead.Scanned > at))
    ahead = {.Page = page.Number(), .Version = page.Version(), .Step = step, .Scanned = at};
  const auto slotAt = [&](uint32_t index) { return ahead.Slots[(ahead.First + index) % kEntry]; };
  while (ahead.Count > 0 && reached(slotAt(0))) {
    ahead.First = (ahead.First + 1) % kEntry;
    --ahead.Count;
  }
  const TBufferedFile& file = *FDataTable->DataFile();
  while (ahead.Count < kEntry) {
    const int32_t slot = ahead.Scanned + step;
    if (slot < 1 || slot > keys) break;
    ahead.Scanned = slot;
    const int32_t number = page.GetRecordNumber(slot);
    if (!FFilterBitmap.BitSet(number)) continue;
    ahead.Slots[(ahead.First + ahead.Count++) % kEntry] = slot;
    file.PrefetchBlockEntry(number);
  }
  if (ahead.Count >= kBuffer)
    if (const TBuffer* buffer = file.CachedBuffer(page.GetRecordNumber(slotAt(kBuffer - 1))))
      buffer->PrefetchForRead();
  if (ahead.Count < kBytes) return;
  const TBuffer* buffer = file.CachedBuffer(page.GetRecordNumber(slotAt(kBytes - 1)));
  if (buffer == nullptr) return;
  PrefetchRecordLines(*buffer, Lines);
}

uint16_t TDataCursor::GetNextRecord(uint8_t* RecordBuffer) {
  if (FRemote && FIsOpen) return RemoteGetRecord(TRemoteRead::Next, RecordBuffer, false);
  TCursorReadOperation operation(*this);
  if (FBOF) {
    GoToFirstKey();
  } else {
    MoveBy(1);
  }
  PrefetchWalkRecords(true);
  RefreshCurrentRecord(kDirectionForward);
  VerifyCurrentRecord(kDirectionForward);
  if (FEOF) {
    if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
    return QDB_EOF;
  }
  if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return 0;
}

uint16_t TDataCursor::GetPriorRecord(uint8_t* RecordBuffer) {
  if (FRemote && FIsOpen) return RemoteGetRecord(TRemoteRead::Prior, RecordBuffer, false);
  TCursorReadOperation operation(*this);
  if (FEOF) {
    GoToLastKey();
  } else {
    MoveBy(-1);
  }
  PrefetchWalkRecords(false);
  RefreshCurrentRecord(kDirectionBackward);
  VerifyCurrentRecord(kDirectionBackward);
  if (FBOF) {
    if (RecordBuffer != nullptr) std::memset(RecordBuffer, 0, FRecordSize);
    return QDB_BOF;
  }
  if (RecordBuffer != nullptr) std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
  return 0;
}

// ---- bookmarks ----

void TDataCursor::GetBookmark(uint8_t* BookmarkBuffer) const {
  if (FRemote && FIsOpen) return RemoteGetBookmark(BookmarkBuffer);
  if (IsPhysicalNavigation()) {
    std::memcpy(BookmarkBuffer, &FCurRecordNumber, sizeof FCurRecordNumber);
    return;
  }
  const uint8_t* key = GetCurrentKey();
  if (key == nullptr) {
    ClearBookmark(BookmarkBuffer);
  } else {
    std::memcpy(BookmarkBuffer, key, FKeySize);
  }
}

void TDataCursor::ClearBookmark(uint8_t* BookmarkBuffer) const {
  std::memset(BookmarkBuffer, 0, BookmarkSize());
}

int TDataCursor::CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const {
  if (IsPhysicalNavigation()) {
    int32_t first = 0;
    int32_t second = 0;
    std::memcpy(&first, FirstBuffer, sizeof first);
    std::memcpy(&second, SecondBuffer, sizeof second);
    return CompareIntegers(first, second);
  }
  return CompareKeys(FirstBuffer, SecondBuffer, FKeySize);
}

bool TDataCursor::SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet,
                                bool SuppressChangeDetection) {
  if (FRemote && FIsOpen) return RemoteSetToBookmark(BookmarkBuffer, NearSet);
  auto go = [&] {
    if (IsPhysicalNavigation()) {
      int32_t number = 0;
      std::memcpy(&number, BookmarkBuffer, sizeof number);
      GoToPhysicalRecord(number);
    } else {
      TKeyBuffer key{};
      std::memcpy(key.data(), BookmarkBuffer, FKeySize);
      FindKey(key.data(), NearSet);
    }
    RefreshCurrentRecord(kDirectionForward);
    VerifyCurrentRecord(kDirectionForward);
    if (NearSet) return true;
    TKeyBuffer now{};
    GetBookmark(now.data());
    return !(FBOF && FEOF) && CompareBookmarks(now.data(), BookmarkBuffer) == 0;
  };
  if (SuppressChangeDetection) return go();
  TCursorReadOperation operation(*this);
  return go();
}

void TDataCursor::VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) {
  if (FServerSynched) return;
  struct TSynchedAtEnd {
    bool& Flag;
    ~TSynchedAtEnd() { Flag = true; }
  } synched{FServerSynched};
  FBOF = WasBOF;
  FEOF = WasEOF;
  TKeyBuffer own{};
  GetBookmark(own.data());
  if (CompareBookmarks(own.data(), BookmarkBuffer) != 0) SetToBookmark(BookmarkBuffer, true, false);
}

void TDataCursor::SetToDataCursor(TDataCursor& Source) {
  if (FRemote && FIsOpen) return RemoteSetToDataCursor(Source);
  TCursorReadOperation operation(*this);
  if (IsPhysicalNavigation()) {
    const int32_t number = Source.CurrentRecord() ? Source.CurrentRecord()->Number() : 0;
    GoToPhysicalRecord(number);
    RefreshCurrentRecord(kDirectionNone);
    VerifyCurrentRecord(kDirectionNone);
    if (number == 0 || FCurRecordNumber != number || (FBOF && FEOF))
      RaiseCursorError(QDB_RECNOTFOUND);
    return;
  }
  TKeyBuffer key{};
  GetKeyValues(Source.CurrentRecordBuffer(), key.data());
  const bool found = FindKey(key.data(), false);
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
  if (!found || (FBOF && FEOF) || !CompareRecordToKey(CurrentRecordBuffer(), key.data(), FKeySize))
    RaiseCursorError(QDB_RECNOTFOUND);
}

}  // namespace qdb

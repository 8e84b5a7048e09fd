#include "engine/cursor/append_run.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/base/md5.h"
#include "engine/base/unaligned.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_file.h"

namespace qdb {

namespace {

// Held back keys go into their indexes once they take this much memory: an empty index is
// filled page by page from them, the more the better.
constexpr size_t kWaitingKeyBytes = size_t{16} << 20;
// Once the indexes hold keys, each later key is inserted one by one, which a larger batch makes
// no cheaper once it is sorted: the batch stays small, since what waits when the run ends (an
// abort too) is inserted then, and a stopped statement must not spend a second doing so.
constexpr size_t kWaitingKeyBytesOnKeys = size_t{1} << 20;

constexpr uint16_t kKeyHeadBytes = 8;

// A key's first kKeyHeadBytes bytes as a number that orders as the bytes do (a shorter key's
// missing bytes read as zeros).
uint64_t KeyHead(const uint8_t* Key, uint16_t Size) {
  uint64_t head = 0;
  if (Size >= kKeyHeadBytes) {
    // The bytes in order as one number: a load and a byte swap on this machine's little-endian
    // words (the stored values' order too).
    std::memcpy(&head, Key, kKeyHeadBytes);
    return __builtin_bswap64(head);
  }
  for (uint16_t k = 0; k < Size; ++k) head = (head << 8) | Key[k];
  return head << (8 * (kKeyHeadBytes - Size));
}

}  // namespace

TAppendRun::TAppendRun(TDataCursor& cursor) : FCursor(cursor) {
  const TDataCursor& c = cursor;
  FBatched = c.FDataTable != nullptr && !(c.FRemote && c.FIsOpen) && c.FExclusive && !c.FReadOnly &&
             c.FSuppressTriggers && !c.FCachedUpdates && !c.FHasValidityChecks &&
             c.BlobFieldCount() == 0 && c.TextIndexFields().empty();
  if (!FBatched) return;
  FTable.emplace(cursor);
  FRead.emplace(cursor);
  FIndexPos = cursor.FIndexPos;
  // A visible set that no range bitmap or filter key reads the records for takes in the written
  // ones when the run ends; any other, each as it is written.
  const bool visibleSet = cursor.VisibleSetIsEveryLiveSlot();
  FVisibleAtEnd = visibleSet && !cursor.RangeBitmapInUse() && c.FFilterKeys.empty();
  FRefreshVisibleSet = visibleSet && !FVisibleAtEnd;
  if (cursor.FHasAutoIncFields) FAutoIncFields = cursor.AutoIncFields();
  FHashWaits = HashCanWait();
  FCurrentEachRow = FRefreshVisibleSet || c.FHasExpressionFields ||
                    c.FRecordSize > c.PhysicalRecordSize();
  // Only the statement ever reads a temporary result's pages.
  if (!FRefreshVisibleSet && c.FResultSet && c.FTemporary) {
    FKeys.resize(static_cast<size_t>(c.IndexCount()) + 1);
    SetKeyByteLimit();
  }
  cursor.ClearLastRecord();
}

bool TAppendRun::HashCanWait() const {
  const TDataCursor& c = FCursor;
  if (FRefreshVisibleSet || c.FHasExpressionFields) return false;
  for (uint8_t pos = 0; pos <= c.IndexCount(); ++pos) {
    const TIndexDefinition* index = c.GetIndexDefinition(pos);
    if (index == nullptr) continue;
    for (uint8_t k = 0; k < index->KeyFieldCount && k < kMaxKeyFields; ++k)
      if (index->KeyFields[k] == kRecordHashFieldNum) return false;
  }
  return true;
}

void TAppendRun::HashWaitingRows() {
  if (FWaitingCount == 0) return;
  TDataCursor& c = FCursor;
  const uint8_t* images[kMD5Lanes];
  for (size_t k = 0; k < FWaitingCount; ++k) images[k] = FWaiting[k]->Buffer();
  TMD5Digest hashes[kMD5Lanes];
  c.CalcRecordHashes(images, FWaitingCount, hashes);
  const int32_t current = FCurrentEachRow && c.FCurrentRecord ? c.FCurrentRecord->Number() : 0;
  for (size_t k = 0; k < FWaitingCount; ++k) {
    const auto bytes = MD5DigestToBytes(hashes[k]);
    TRecord& slot = *FWaiting[k];
    std::memcpy(slot.Buffer() + kRecordHashOffset, bytes.data(), bytes.size());
    slot.SetIsDirty(true);
    if (slot.Number() == current)
      std::memcpy(c.FCurrentRecord->Buffer() + kRecordHashOffset, bytes.data(), bytes.size());
  }
  for (size_t k = 0; k < FWaitingCount; ++k) FWaiting[k].Release();
  FWaitingCount = 0;
}

void TAppendRun::SetKeyByteLimit() {
  const TIndexFile& file = *FCursor.FDataTable->IndexFile();
  bool empty = true;
  for (size_t pos = 0; pos < FKeys.size() && empty; ++pos)
    empty = file.GetRootPageNumber(static_cast<uint8_t>(pos)) == 0;
  FKeyByteLimit = empty ? kWaitingKeyBytes : kWaitingKeyBytesOnKeys;
}

void TAppendRun::KeepRowKeys(const uint8_t* Image, int32_t Number) {
  TDataCursor& c = FCursor;
  // The index the last row's keys ended on goes first: one switch of index a row instead of one
  // an index.
  const size_t count = FKeys.size();
  const size_t first = c.FIndexPos < count ? c.FIndexPos : 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t pos = (first + k) % count;
    c.SetCurrentIndex(static_cast<uint8_t>(pos));
    TWaitingKeys& waiting = FKeys[pos];
    const size_t at = waiting.Keys.size();
    waiting.Keys.resize(at + c.FKeySize);
    c.GetKeyValues(Image, waiting.Keys.data() + at);
    waiting.Numbers.push_back(Number);
    FKeyBytes += c.FKeySize + sizeof(int32_t);
  }
}

void TAppendRun::InsertWaitingKeys() {
  TDataCursor& c = FCursor;
  for (size_t pos = 0; pos < FKeys.size(); ++pos) {
    TWaitingKeys& waiting = FKeys[pos];
    if (waiting.Numbers.empty()) continue;
    c.SetCurrentIndex(static_cast<uint8_t>(pos));
    const uint16_t size = c.FKeySize;
    const uint8_t* keys = waiting.Keys.data();
    const auto key = [&](uint32_t k) { return keys + size_t{k} * size; };
    // Keys compared byte by byte as they stand are ordered by their first eight bytes read as one
    // number, the rest compared only where those are equal: the same order as the comparison of
    // the whole keys, without a call a comparison.
    const bool plain = c.FKeyPlainBytes && c.FIndexPos != kTextIndexSlot;
    if (plain) {
      FKeyHeads.resize(waiting.Numbers.size());
      for (uint32_t k = 0; k < FKeyHeads.size(); ++k) FKeyHeads[k] = KeyHead(key(k), size);
    }
    const auto compare = [&](uint32_t a, uint32_t b) {
      if (!plain) return c.CompareKeys(key(a), key(b), size);
      if (FKeyHeads[a] != FKeyHeads[b]) return FKeyHeads[a] < FKeyHeads[b] ? -1 : 1;
      return size > kKeyHeadBytes
                 ? std::memcmp(key(a) + kKeyHeadBytes, key(b) + kKeyHeadBytes, size - kKeyHeadBytes)
                 : 0;
    };
    std::vector<uint32_t> order(waiting.Numbers.size());
    std::iota(order.begin(), order.end(), 0U);
    bool sorted = true;
    bool ties = false;
    for (size_t k = 1; k < order.size() && sorted; ++k)
      sorted = compare(static_cast<uint32_t>(k - 1), static_cast<uint32_t>(k)) < 0;
    if (!sorted) {
      std::stable_sort(order.begin(), order.end(),
                       [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
      // Ties take their places from the pages they meet: they go in as they came.
      for (size_t k = 1; k < order.size(); ++k) {
        if (compare(order[k - 1], order[k]) == 0) {
          std::iota(order.begin(), order.end(), 0U);
          ties = true;
          break;
        }
      }
    }
    // An index with no key yet is filled page by page; ties go in one by one, as they came.
    if (!ties && c.FDataTable->IndexFile()->GetRootPageNumber(static_cast<uint8_t>(pos)) == 0)
      c.FillEmptyIndex(keys, waiting.Numbers.data(), order);
    else
      for (const uint32_t k : order) c.InsertKey(key(k), waiting.Numbers[k]);
    waiting.Keys.clear();
    waiting.Numbers.clear();
  }
  FKeyBytes = 0;
  SetKeyByteLimit();
}

TAppendRun::~TAppendRun() {
  if (!FBatched || FEnded) return;
  try {
    End();
  } catch (...) {
    // Dropped: the failure that ended the run early is the one the caller sees.
  }
}

void TAppendRun::Append(uint8_t* RecordBuffer, bool SetRecordHash) {
  if (!FBatched) {
    FCursor.AppendRecord(RecordBuffer, {.RefreshFilter = false,
                                        .SetRecordHash = SetRecordHash,
                                        .SkipKeyChecks = true,
                                        .SkipAutoInc = true,
                                        .CopyRecordNo = false});
    return;
  }
  TDataCursor& c = FCursor;
  const int32_t number = c.NextFreeRecordNumber();
  const bool hashWaits = SetRecordHash && FHashWaits;
  {
    // The row is made into the record on its slot, with no copy in between; the copy covers the
    // whole slot (a batched table has no BLOB chains to take over from it).
    TRecordPin slot = c.SlotForAppend(true);
    uint8_t* image = slot->Buffer();
    std::memcpy(image, RecordBuffer, c.PhysicalRecordSize());
    image[kRecordStatusOffset] = kRecordActive;
    StoreValue<int32_t>(image + kRecordLinkOffset, 0);
    c.SetRecordID(image, false);
    if (SetRecordHash && !hashWaits) {
      const auto hash = MD5DigestToBytes(c.CalcRecordHash(image));
      std::memcpy(image + kRecordHashOffset, hash.data(), hash.size());
    }
    slot->SetIsDirty(true);
    c.IncRecordCount();
    if (c.FHasAutoIncFields) c.RaiseAutoIncCounter(RecordBuffer, FAutoIncFields);
    c.SetRecordID(image, true);
    if (FKeys.empty())
      c.InsertRecordKeys(image, number);
    else
      KeepRowKeys(image, number);
    if (FCurrentEachRow)
      c.TakeWrittenRecord(number, image, RecordBuffer);
    else
      FLastWritten = number;
    if (hashWaits) FWaiting[FWaitingCount++] = std::move(slot);
  }
  ++FWritten;
  c.FCurRecordNumber = number;
  c.FBOF = false;
  c.FEOF = false;
  StoreValue<int32_t>(RecordBuffer + kRecordLinkOffset, number);
  if (FVisibleAtEnd) FNewlyVisible.push_back(number);
  if (FRefreshVisibleSet) {
    // A visible set of every live slot takes in each record as it is written.
    c.SetCurrentIndex(FIndexPos);
    c.RefreshRangeAndFilterUpdate(number, c.CurrentRecordBuffer(), c.CurrentRecordBuffer());
  }
  if (FWaitingCount == kMD5Lanes) HashWaitingRows();
  if (FKeyBytes >= FKeyByteLimit) InsertWaitingKeys();
}

void TAppendRun::Finish() {
  if (!FBatched || FEnded) return;
  End();
}

void TAppendRun::End() {
  FEnded = true;
  TDataCursor& c = FCursor;
  HashWaitingRows();
  InsertWaitingKeys();
  if (FLastWritten != 0) {
    // The last row, its hash filled in, becomes the current record as each row would have.
    const TRecordPin last = c.SlotForWrite(FLastWritten);
    c.TakeWrittenRecord(FLastWritten, last->Buffer(), last->Buffer());
  }
  c.SetCurrentIndex(FIndexPos);
  if (!FNewlyVisible.empty()) c.RefreshRangeAndFilterAppends(FNewlyVisible);
  if (FWritten > 0) {
    // Each write raises the stamps once, as one AppendRecord a row would.
    if (FWritten > 1)
      c.FDataTable->UpdateHeaderStamps({.Data = true, .Index = true}, FWritten - 1);
    c.FlushBuffers(false, {.ForceHeaders = {.Data = true, .Index = true}});
  }
  c.ClearLastRecord();
  FRead->Close();
  FTable->Release();
}

}  // namespace qdb

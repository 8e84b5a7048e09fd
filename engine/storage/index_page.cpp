/*
 * Holds one index page in memory as a header and a run of equally sized slots, each with a key, a
 * number and its counts. Read checks and unpacks a stored page into the slots, and Write packs
 * them again. Slots are numbered from 1, and on a key page the buffer size must stay NumberOfKeys
 * times the slot size. Compressed leaf pages also keep prefix and trailing counts and a running
 * CompressedSize, which the inserting and deleting methods do not touch: UpdateKeyCompression goes
 * after InsertKey but before DeleteKey.
 */
#include "engine/storage/index_page.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/invariant.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/stored_layout.h"
#include "engine/storage/table_file_header.h"

namespace qdb {

TPage::TPage(TIndexFile* indexFile) : TBuffer(indexFile, TRoomOnly{}), FIndexFile(indexFile) {}

// The qualified call bypasses any override. Write, InsertKey and InsertSlots have no way out after
// calling this, so they rely on it not returning.
void TPage::RaiseCorrupt() const {
  FIndexFile->TIndexFile::RaiseCorruptError();
}

// Takes the key attributes of the given definition slot. Read does not set them, yet needs them
// for the slot size and the unpacking, so they must be in place before it.
void TPage::Initialize(uint8_t definitionPos) {
  InitializeEmpty();
  FHeader = TPageHeader{};
  FAttributes = FIndexFile->KeyAttributes(definitionPos);
  FDamaged = false;
}

void TPage::Read(const uint8_t* readBuffer) {
  if (!AcceptRead()) return;
  const int32_t pageSize = FIndexFile->IOBlockSize();
  const int32_t bufferSize = FIndexFile->BufferSize();
  // Only an enciphered page needs a copy to decipher; a plain one is unpacked from the slice.
  std::vector<uint8_t> deciphered;
  const uint8_t* image =
      PlainImage(*FIndexFile->Owner(), FIndexFile->Encrypted(), readBuffer, pageSize, deciphered);
  FHeader = DecodePageHeader(image);
  FDamaged = false;
  const uint8_t* data = image + kPageHeaderSize;
  if (FHeader.PageType == kPageRawData) {
    SetSize(bufferSize);
    std::memcpy(Buffer(), data, static_cast<size_t>(bufferSize));
  } else if (FHeader.PageType > kPageRawData || FHeader.CompressedSize > bufferSize ||
             FHeader.NumberOfKeys > MaxPageEntries(FHeader.PageType, FAttributes, bufferSize)) {
    // These limits are tested before the header's numbers size the buffer or steer the unpacking,
    // so a wild key count cannot cause a huge allocation.
    FDamaged = true;
  } else {
    // The unpacking writes every byte of every slot (a damaged page is emptied below).
    SetSizeToBeFilled(FHeader.NumberOfKeys * SlotSize());
    FDamaged = !UnpackPageEntries(FHeader, FAttributes, data, bufferSize, Buffer());
  }
  // A damaged page is left as an empty one with a default header, so no half-unpacked slots can be
  // reached; FDamaged keeps the difference from a page that is really empty.
  if (FDamaged) {
    FHeader = TPageHeader{};
    SetSize(0);
  }
  SetIsDirty(false);
}

void TPage::Write(uint8_t* writeBuffer) {
  const int32_t pageSize = FIndexFile->IOBlockSize();
  const int32_t bufferSize = FIndexFile->BufferSize();
  // Zeroes the page so that bytes after the packed entries, or after raw data shorter than the
  // buffer, do not carry over what writeBuffer held before.
  std::memset(writeBuffer, 0, static_cast<size_t>(pageSize));
  EncodePageHeader(FHeader, writeBuffer);
  uint8_t* data = writeBuffer + kPageHeaderSize;
  if (FHeader.PageType == kPageRawData) {
    std::memcpy(data, Buffer(), static_cast<size_t>(std::min(Size(), bufferSize)));
  } else if (!PackPageEntries(FHeader, FAttributes, Buffer(), data, bufferSize)) {
    RaiseCorrupt();
  }
  // Enciphering comes last because it works in place over the whole page, header included. The
  // flags are cleared after it, so a page that failed to pack keeps them.
  if (FIndexFile->Encrypted()) FIndexFile->Owner()->Encrypt(writeBuffer, pageSize);
  SetWriteFlag(false);
  SetIsDirty(false);
}

// The argument must really be a TPage, as the cast is unchecked. FIndexFile is not copied: the
// page stays with its own file.
void TPage::Copy(const TBuffer& toCopy) {
  const TPage& other = static_cast<const TPage&>(toCopy);
  SetSize(other.Size());
  TBuffer::Copy(other);
  FHeader = other.FHeader;
  FAttributes = other.FAttributes;
  FDamaged = other.FDamaged;
}

void TPage::AllocateBuffer() {
  SetSize(FIndexFile->BufferSize());
}

// ---- header

void TPage::SetPageType(uint8_t value) {
  if (FHeader.PageType == value) return;
  FHeader.PageType = value;
  SetIsDirty(true);
}

void TPage::SetNumberOfKeys(uint16_t value) {
  // The size is set even when the count is unchanged, because the buffer may have another size,
  // for instance after AllocateBuffer.
  SetSize(value * SlotSize());
  if (FHeader.NumberOfKeys == value) return;
  FHeader.NumberOfKeys = value;
  SetIsDirty(true);
}

void TPage::SetLeftNumber(int32_t value) {
  if (FHeader.LeftNumber == value) return;
  FHeader.LeftNumber = value;
  SetIsDirty(true);
}

void TPage::SetRightNumber(int32_t value) {
  if (FHeader.RightNumber == value) return;
  FHeader.RightNumber = value;
  SetIsDirty(true);
}

// Counts uncompressed entries: the key plus 4 bytes, or plus 8 on a non-leaf page that keeps
// statistics. With a 4000-byte buffer and 16-byte keys that is 200 or 166.
int32_t TPage::MaximumKeys() const {
  const int32_t bufferSize = FIndexFile->BufferSize();
  const bool counted = !IsLeafPageType(FHeader.PageType) && !FAttributes.NoKeyStatistics;
  return bufferSize / (int32_t{FAttributes.KeySize} + (counted ? 8 : 4));
}

int64_t TPage::TotalLowerKeyCount() const {
  if (IsLeafPageType(FHeader.PageType)) return FHeader.NumberOfKeys;
  // GetPageKeyCount sums the slots before its argument, so one past the last slot takes in the
  // whole page.
  return GetPageKeyCount(FHeader.NumberOfKeys + 1);
}

// ---- slots

void TPage::InsertKey(const uint8_t* newKey, int32_t& keyCounter) {
  // Here keyCounter is the number of keys that stay in front, 0 to count, and it leaves as the new
  // key's position: 2 on a page of 5 makes the new key number 3 and moves the old 3 - 5 to 4 - 6.
  const int32_t count = FHeader.NumberOfKeys;
  if (keyCounter < 0 || keyCounter > count || count == UINT16_MAX) RaiseCorrupt();
  const int32_t slotSize = SlotSize();
  SetSize((count + 1) * slotSize);
  // The address is taken after SetSize, which may move the buffer.
  uint8_t* at = Buffer() + int64_t{keyCounter} * slotSize;
  std::memmove(at + slotSize, at, static_cast<size_t>(count - keyCounter) * slotSize);
  // The number and counts of the new slot start at 0; the caller fills them in afterwards. The
  // page may now be overfull, which PageDataOverflowed tells.
  std::memset(at, 0, static_cast<size_t>(slotSize));
  std::memcpy(at, newKey, FAttributes.KeySize);
  FHeader.NumberOfKeys = static_cast<uint16_t>(count + 1);
  QDB_INVARIANT(Size() == int32_t{FHeader.NumberOfKeys} * slotSize,
                "a key page's slot area holds exactly its keys");
  ++keyCounter;
  SetIsDirty(true);
}

// Replaces the key bytes alone; the slot's number and its compression counts stay as they were.
void TPage::UpdateKey(const uint8_t* newKey, int32_t keyCounter) {
  std::memcpy(Slot(keyCounter), newKey, FAttributes.KeySize);
  SetIsDirty(true);
}

void TPage::DeleteKey(int32_t& keyCounter) {
  uint8_t* at = Slot(keyCounter);
  const int32_t count = FHeader.NumberOfKeys;
  const int32_t slotSize = SlotSize();
  std::memmove(at, at + slotSize, static_cast<size_t>(count - keyCounter) * slotSize);
  FHeader.NumberOfKeys = static_cast<uint16_t>(count - 1);
  SetSize((count - 1) * slotSize);
  QDB_INVARIANT(Size() == int32_t{FHeader.NumberOfKeys} * slotSize,
                "a key page's slot area holds exactly its keys");
  // The position now names the key that followed the deleted one. After deleting the last key it
  // falls back to the new last, or to 0 on an emptied page.
  if (keyCounter > FHeader.NumberOfKeys) keyCounter = FHeader.NumberOfKeys;
  SetIsDirty(true);
}

// The new slots go behind slot "after": with 4 slots, after = 1 and count = 2 they become 2 and 3,
// and the old 2 - 4 become 4 - 6. The other page must not be this one, since source is taken
// before the buffer is resized and shifted. Prefix counts are copied as they stand, though the
// neighbours have changed.
void TPage::InsertSlots(const TPage& from, int32_t first, int32_t count, int32_t after) {
  if (count <= 0) return;
  const int32_t n = FHeader.NumberOfKeys;
  const int32_t slotSize = SlotSize();
  if (after < 0 || after > n || n + count > UINT16_MAX || from.SlotSize() != slotSize)
    RaiseCorrupt();
  const uint8_t* source = from.Slot(first);
  from.Slot(first + count - 1);  // refuses slots the other page does not have
  SetSize((n + count) * slotSize);
  uint8_t* at = Buffer() + int64_t{after} * slotSize;
  std::memmove(at + int64_t{count} * slotSize, at, static_cast<size_t>(n - after) * slotSize);
  std::memcpy(at, source, static_cast<size_t>(count) * slotSize);
  FHeader.NumberOfKeys = static_cast<uint16_t>(n + count);
  SetIsDirty(true);
}

void TPage::DeleteSlots(int32_t first, int32_t count) {
  if (count <= 0) return;
  const int32_t n = FHeader.NumberOfKeys;
  const int32_t slotSize = SlotSize();
  uint8_t* at = Slot(first);
  Slot(first + count - 1);  // refuses slots the page does not have
  // Moves the slots behind the gap: with 6 slots, first = 2 and count = 3, that is 6 - 1 - 3 = 2
  // slots.
  std::memmove(at, at + int64_t{count} * slotSize,
               static_cast<size_t>(n - (first - 1) - count) * slotSize);
  FHeader.NumberOfKeys = static_cast<uint16_t>(n - count);
  SetSize((n - count) * slotSize);
  SetIsDirty(true);
}

void TPage::SetRecordNumber(int32_t keyCounter, int32_t value) {
  if (FHeader.NumberOfKeys == 0) return;
  PutInt32LE(Slot(keyCounter) + SlotNumberOffset(FAttributes.KeySize), value);
  SetIsDirty(true);
}

int32_t TPage::GetLowerKeyCount(int32_t keyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  if (IsLeafPageType(FHeader.PageType)) return 1;
  return GetInt32LE(Slot(keyCounter) + SlotLowerCountOffset(FAttributes.KeySize));
}

void TPage::SetLowerKeyCount(int32_t keyCounter, int32_t value) {
  if (IsLeafPageType(FHeader.PageType) || FAttributes.NoKeyStatistics) return;
  PutInt32LE(Slot(keyCounter) + SlotLowerCountOffset(FAttributes.KeySize), value);
  SetIsDirty(true);
}

void TPage::IncLowerKeyCount(int32_t keyCounter) {
  if (IsLeafPageType(FHeader.PageType) || FAttributes.NoKeyStatistics) return;
  SetLowerKeyCount(keyCounter, GetLowerKeyCount(keyCounter) + 1);
}

void TPage::DecLowerKeyCount(int32_t keyCounter) {
  if (IsLeafPageType(FHeader.PageType) || FAttributes.NoKeyStatistics) return;
  SetLowerKeyCount(keyCounter, GetLowerKeyCount(keyCounter) - 1);
}

// Gives the number of keys below the slots before keyCounter: lower counts of 5, 7 and 4 with
// keyCounter 3 give 12. On a leaf each slot is one key, so no sum is needed.
int64_t TPage::GetPageKeyCount(int32_t keyCounter) const {
  if (IsLeafPageType(FHeader.PageType)) return keyCounter - 1;
  // The counts sit at one offset in slots of one size: a stride over the slots, not a checked
  // look-up per slot (a descent sums up to a page's worth of them on every level).
  int64_t sum = 0;
  // The cap keeps the stride inside the slots when keyCounter lies beyond the last one.
  const int32_t last = std::min<int32_t>(keyCounter - 1, FHeader.NumberOfKeys);
  const int32_t stride = SlotSize();
  const uint8_t* count = Buffer() + SlotLowerCountOffset(FAttributes.KeySize);
  for (int32_t k = 1; k <= last; ++k, count += stride) sum += GetInt32LE(count);
  return sum;
}

// ---- compression counts

bool TPage::Compressed() const {
  return IsLeafPageType(FHeader.PageType) && FAttributes.KeyCompressionType != 0 &&
         FAttributes.KeyCompressionType <= kKeyCompressionBoth;
}

// On a compressed page the answer is as current as CompressedSize, so the size must be brought up
// to date first.
bool TPage::PageDataOverflowed() const {
  if (Compressed()) return FHeader.CompressedSize > FIndexFile->BufferSize();
  return FHeader.NumberOfKeys > MaximumKeys();
}

int32_t TPage::EntrySize(int32_t keyCounter) const {
  const uint8_t* slot = Slot(keyCounter);
  // The first key has no predecessor on the page to share bytes with, so its prefix counts as 0
  // whatever the slot holds.
  const uint8_t prefix = keyCounter == 1 ? 0 : slot[SlotPrefixOffset(FAttributes.KeySize)];
  return LeafEntrySize(FAttributes, prefix, slot[SlotTrailingOffset(FAttributes.KeySize)]);
}

void TPage::ComputeCounts(int32_t keyCounter) {
  uint8_t* slot = Slot(keyCounter);
  const uint8_t* previous = keyCounter > 1 ? Slot(keyCounter - 1) : nullptr;
  // The prefix is found first because the trailing count depends on it.
  const uint8_t prefix = KeyPrefixCount(FAttributes, previous, slot);
  slot[SlotPrefixOffset(FAttributes.KeySize)] = prefix;
  slot[SlotTrailingOffset(FAttributes.KeySize)] = KeyTrailingCount(FAttributes, slot, prefix);
}

void TPage::SetCompressedSize(int32_t value) {
  // Clamping keeps an overfull page recognisable: 70000 is stored as 65535, where a plain cast
  // would leave 4464 and seem to fit.
  const auto size = static_cast<uint16_t>(std::clamp<int32_t>(value, 0, UINT16_MAX));
  if (FHeader.CompressedSize == size) return;
  FHeader.CompressedSize = size;
  SetIsDirty(true);
}

void TPage::AddToCompressedSize(int32_t delta) {
  SetCompressedSize(FHeader.CompressedSize + delta);
}

void TPage::UpdateKeyCompression(int32_t keyCounter, TKeyChange change,
                                 TCompressedSizeUpdate size) {
  if (!Compressed()) {
    SetCompressedSize(0);
    return;
  }
  Slot(keyCounter);  // refuses a slot the page does not have
  const bool prefixes = FAttributes.KeyCompressionType != kKeyCompressionTrailing;
  const bool hasNext = keyCounter < FHeader.NumberOfKeys;
  int32_t delta = 0;
  if (change == TKeyChange::Inserted) {
    // Only the new slot and the one after it change. If the new entry takes 12 bytes and the next
    // shrinks from 10 to 7, delta is 12 - 10 + 7 = 9.
    ComputeCounts(keyCounter);
    delta += EntrySize(keyCounter);
    if (hasNext && prefixes) {
      // The old size must be taken off before ComputeCounts, which overwrites the counts it is
      // read from.
      delta -= EntrySize(keyCounter + 1);
      ComputeCounts(keyCounter + 1);
      delta += EntrySize(keyCounter + 1);
    }
  } else {
    // The key is still on the page at this point. ComputeCounts cannot serve for the next slot, as
    // it would compare it with the key that is about to go.
    delta -= EntrySize(keyCounter);
    if (hasNext && prefixes) {
      // The next slot is about to follow slot keyCounter - 1, or to become the first.
      const int32_t next = keyCounter + 1;
      delta -= EntrySize(next);
      uint8_t* slot = Slot(next);
      const uint8_t* previous = keyCounter > 1 ? Slot(keyCounter - 1) : nullptr;
      const uint8_t prefix = KeyPrefixCount(FAttributes, previous, slot);
      slot[SlotPrefixOffset(FAttributes.KeySize)] = prefix;
      slot[SlotTrailingOffset(FAttributes.KeySize)] = KeyTrailingCount(FAttributes, slot, prefix);
      delta += LeafEntrySize(FAttributes, prefix, slot[SlotTrailingOffset(FAttributes.KeySize)]);
    }
  }
  SetIsDirty(true);
  // Without Update the counts are renewed but the size is left behind, and CalcCompressedSize can
  // settle it later.
  if (size == TCompressedSizeUpdate::Update) AddToCompressedSize(delta);
}

// Adds up the entries from the counts stored in the slots and does not renew them, so they must be
// current before the call.
void TPage::CalcCompressedSize() {
  if (!Compressed()) {
    SetCompressedSize(0);
    return;
  }
  int32_t size = 0;
  for (int32_t k = 1; k <= FHeader.NumberOfKeys; ++k) size += EntrySize(k);
  SetCompressedSize(size);
}

}  // namespace qdb

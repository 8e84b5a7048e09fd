// TPage: the cache buffer that holds one page of an index file (stored form in
// index_page_format.h).
//
// A key page is unpacked once when it enters the cache and packed once when it is written, so the
// B-tree code works on fixed slots of KeySize + 10 bytes (key, number, lower-key count, prefix and
// trailing counts); the buffer's memory is the slot area, NumberOfKeys slots long. A raw data page
// (type 4) holds the page's whole data area as it is. The page keeps the key attributes of the
// index it was initialised for (its definition slot).
//
// On a leaf of an index with key compression, CompressedSize is the packed size of the entries;
// UpdateKeyCompression keeps it, and the counts, right after an insertion and before a deletion,
// so that PageDataOverflowed can judge the page's fill without packing it.
//
// A page whose stored form is damaged (an unknown page type, more keys than fit, counts beyond the
// key size) is left empty and marked Damaged when read; TIndexFile::GetPage refuses it with 8965
// for as long as it stays in the cache. Slot numbers outside 1 .. NumberOfKeys raise 8965 too.
#pragma once

#include <cstdint>

#include "engine/storage/buffer.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

class TIndexFile;

// Which change of a slot UpdateKeyCompression follows: it runs after an insert, before a delete.
enum class TKeyChange { Inserted, Deleting };
// Whether UpdateKeyCompression carries the change over to CompressedSize.
enum class TCompressedSizeUpdate { Update, Skip };

class TPage : public TBuffer {
 public:
  // Empty (size 0) with room for a page's slots: every use sizes it first.
  explicit TPage(TIndexFile* indexFile);

  // Empties the page and takes the key attributes of definition slot `definitionPos` (128 or 255:
  // none).
  void Initialize(uint8_t definitionPos) override;
  void Read(const uint8_t* readBuffer) override;
  // Packs the page into its slice, enciphered for an encrypted table; a page whose entries do not
  // fit raises 8965.
  void Write(uint8_t* writeBuffer) override;
  // Takes the other page's size, bytes, header and key attributes.
  void Copy(const TBuffer& toCopy) override;
  // Gives a raw data page a data area of the page's whole buffer size.
  void AllocateBuffer();
  bool Damaged() const { return FDamaged; }

  uint8_t PageType() const { return FHeader.PageType; }
  void SetPageType(uint8_t value);
  uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
  // Also sizes the slot area.
  void SetNumberOfKeys(uint16_t value);
  int32_t LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(int32_t value);
  int32_t RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(int32_t value);
  uint16_t CompressedSize() const { return FHeader.CompressedSize; }
  const TPageHeader& Header() const { return FHeader; }

  const TPageKeyAttributes& KeyAttributes() const { return FAttributes; }
  uint16_t KeySize() const { return FAttributes.KeySize; }
  bool KeyUnique() const { return FAttributes.KeyUnique; }
  uint8_t KeyCompressionType() const { return FAttributes.KeyCompressionType; }
  bool NoKeyStatistics() const { return FAttributes.NoKeyStatistics; }

  // BufferSize div (KeySize + 8) for root and internal pages that keep statistics, else
  // BufferSize div (KeySize + 4).
  int32_t MaximumKeys() const;
  // NumberOfKeys on a leaf, else the sum of the lower-key counts.
  int64_t TotalLowerKeyCount() const;

  // Slots are numbered from 1.
  uint8_t* GetKey(int32_t keyCounter) { return Slot(keyCounter); }
  // Inserts a key after slot keyCounter (0: first) and sets keyCounter to the new slot.
  void InsertKey(const uint8_t* newKey, int32_t& keyCounter);
  void UpdateKey(const uint8_t* newKey, int32_t keyCounter);
  // Removes a slot; keyCounter is lowered to NumberOfKeys when it passes it.
  void DeleteKey(int32_t& keyCounter);
  // Copies of `count` slots of `from` (a page of the same index) from slot `first` on, whole
  // (key, number, count and compression counts), go in after slot `after` (0: first): the
  // bytes that many InsertKey calls and slot copies leave.
  void InsertSlots(const TPage& from, int32_t first, int32_t count, int32_t after);
  // Removes `count` slots from slot `first` on.
  void DeleteSlots(int32_t first, int32_t count);
  // The number after the key; 0 and no change on an empty page.
  int32_t GetRecordNumber(int32_t keyCounter) const {
    if (FHeader.NumberOfKeys == 0) return 0;
    return GetInt32LE(Slot(keyCounter) + SlotNumberOffset(FAttributes.KeySize));
  }
  void SetRecordNumber(int32_t keyCounter, int32_t value);
  // 1 on a leaf, 0 on an empty page, else the slot's count; the setters change only root and
  // internal pages that keep statistics.
  int32_t GetLowerKeyCount(int32_t keyCounter) const;
  void SetLowerKeyCount(int32_t keyCounter, int32_t value);
  void IncLowerKeyCount(int32_t keyCounter);
  void DecLowerKeyCount(int32_t keyCounter);
  // Keys under the page before the slot: keyCounter - 1 on a leaf, else the sum of the lower-key
  // counts of the slots before it.
  int64_t GetPageKeyCount(int32_t keyCounter) const;

  // More keys than MaximumKeys, or, on a compressed leaf, a CompressedSize above the data area.
  bool PageDataOverflowed() const;
  // After inserting (before deleting) slot keyCounter: the counts of that slot and of the next
  // one, and CompressedSize unless told to skip it. Pages without compressed leaves get
  // CompressedSize 0.
  void UpdateKeyCompression(int32_t keyCounter, TKeyChange change,
                            TCompressedSizeUpdate size = TCompressedSizeUpdate::Update);
  // CompressedSize from the counts of every slot (0 where there is no compression).
  void CalcCompressedSize();

 private:
  bool Compressed() const;
  int32_t SlotSize() const { return PageSlotSize(FAttributes.KeySize); }
  // Read on every step of a walk and every probe of a search: kept inline.
  uint8_t* Slot(int32_t keyCounter) {
    if (keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) RaiseCorrupt();
    return Buffer() + int64_t{keyCounter - 1} * SlotSize();
  }
  const uint8_t* Slot(int32_t keyCounter) const {
    if (keyCounter < 1 || keyCounter > FHeader.NumberOfKeys) RaiseCorrupt();
    return Buffer() + int64_t{keyCounter - 1} * SlotSize();
  }
  // The packed size of a slot by its stored counts, the first slot sharing no prefix.
  int32_t EntrySize(int32_t keyCounter) const;
  // The counts of a slot against the slot before it (none for the first).
  void ComputeCounts(int32_t keyCounter);
  void AddToCompressedSize(int32_t delta);
  void SetCompressedSize(int32_t value);
  [[noreturn]] void RaiseCorrupt() const;

  TIndexFile* FIndexFile;
  // Invariant on a key page: the buffer holds FHeader.NumberOfKeys slots of SlotSize() bytes,
  // no more and no fewer (a damaged page holds none).
  TPageHeader FHeader;
  TPageKeyAttributes FAttributes;
  bool FDamaged = false;
};

}  // namespace qdb

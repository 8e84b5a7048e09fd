// TIndexFile: the index file of a table, read and written through the block cache.
//
// The file holds the 512-byte TIndexHeader (index_header.h), then 32 definition slots of 768
// bytes (index_definition.h: 0 the primary index, 1 - IndexCount the secondary indexes in the
// order they were added, 31 the full-text index "Sys Text"), then the pages (index_page.h); page
// N starts at 25,088 + (N - 1) x IndexPageSize. The page size is the data file's IndexPageSize,
// taken when the file is created or opened. For an encrypted table the header is enciphered as
// one 512-byte unit, the definitions as one 24,576-byte unit and each page on its own.
//
// Free pages form a chain headed by NextFreePage and linked through their RightNumber; raw data
// pages (type 4) form chains through RightNumber from a slot's data root page.
//
// The B-tree algorithms belong to the cursors, which reach pages through GetPage and PutPage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/storage/buffered_file.h"
#include "engine/storage/table_file_header.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/index_page.h"
#include "engine/storage/table_format_owner.h"

namespace qdb {

class TDataFile;

constexpr int64_t kIndexFileHeaderSize = 25088;  // the header and the 32 definition slots
constexpr int32_t kMinIndexPageSize = 1024;
constexpr int32_t kMaxIndexPageSize = 16384;
constexpr uint16_t kMaxKeySize = 4106;
// Definition positions that stand for no index.
constexpr uint8_t kNoIndexPos = 128;
constexpr uint8_t kPhysicalOrderPos = 255;

using TPagePin = TBufferPin<TPage>;

class TIndexFile : public TTableFile<TIndexHeader> {
 public:
  // The data file gives the page size, the encryption and the fields the keys are made of.
  TIndexFile(TTableFormatOwner* owner, TDataFile* dataFile);

  TTableFormatOwner* Owner() const { return FOwner; }
  std::string ProperFileName() const override;
  bool Encrypted() const;

  // A new file: header and definitions zeroed but for format 6, the engine's signature digest
  // and NextEndingPage 1; the header is dirty. A page size outside 1,024 - 16,384 raises 8961.
  void CreateFile() override;
  // Opens, reads and checks the header (format, signature, at most 30 secondary indexes, a page
  // size the data file may have), reads the definitions and initialises the cache. A failure
  // closes the file.
  void OpenFile() override;
  // OpenFile in its two steps, for a table open that reads the header under the table's read
  // lock: the file opened (its presence taken), then read once the data file's header is read (it
  // gives the page size). A failure of either closes the file.
  void OpenUnread();
  void ReadAtOpen();
  // The file opened holds less than its header and definitions: a read of them would fail. The
  // size this handle's open found is trusted when it is large enough; else the file is asked.
  bool ShorterThanHeader();
  void CloseFile() override;

  // Block cache.
  std::unique_ptr<TBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseCorruptError() override;  // 8965
  void CheckFileLimits() override;
  void AddIOBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetDefaultReadAheadBuffers() override { return 1; }
  int32_t IOBlockSize() const override { return FIndexPageSize; }
  int32_t BufferSize() const override { return FIndexPageSize - kPageHeaderSize; }
  int64_t HeaderSize() const override { return kIndexFileHeaderSize; }
  int32_t IOBlocksUsed() const override { return FHeader.NextEndingPage - 1; }
  int32_t BufferExpand() const override { return 4; }

  // Header (TBufferedFile's steps): enciphered on disk for an encrypted table.
  // Cuts the file after the definitions; the page counters and all root pages become 0 and
  // NextEndingPage 1; IndexCount and the definitions stay.
  void ClearHeader() override;
  // Raises 8961 at the first failed check.
  void CheckHeader() override;
  bool RepairHeader(TTableFileCursor* dataCursor, bool verifyOnly) override;
  bool WriteDefinitions() override { return WriteIndexDefinitions(false); }
  const TIndexHeader& Header() const { return FHeader; }
  void GetHeader(TIndexHeader& header) const { header = FHeader; }

  // Definitions: slots 0 to IndexCount and slot 31 are read and written.
  // `held`: the bytes after the header that the header's read brought, which are not read again.
  void ReadIndexDefinitions(std::span<const uint8_t> held = {});
  bool WriteIndexDefinitions(bool force);
  bool IndexesAreDirty() const { return FIndexesAreDirty; }
  void SetIndexesAreDirty(bool value) { FIndexesAreDirty = value; }
  // Null for a position above 31. The definition stays at its address while the object lives.
  TIndexDefinition* GetIndexDefinition(uint8_t indexPos);
  // Copies the name (cut to 60), KeySize, the order, case, uniqueness, compression and statistics
  // flags, KeyFieldCount, KeyFields and KeyDescendingFields; clears IndexChanged; the slot's root
  // page becomes 0.
  void SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition);
  // Copies only the name, KeyFields and KeyDescendingFields.
  void UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition);
  // 9993 when a declared primary index exists, 9487 for more than 128 key fields, 12292 for a
  // BLOB key field.
  void AddPrimaryIndex(const TIndexDefinition& definition);
  // 9487 past 30 indexes or 128 key fields; 10010 empty, 10022 badly formed and 10027 duplicate
  // names; 12292 for a BLOB key field.
  void AddSecondaryIndex(const TIndexDefinition& definition);
  // A secondary slot with adjust: the later slots move down and IndexCount drops; otherwise the
  // root page becomes 0 and slot 0 becomes the automatic primary index.
  void DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions);
  bool IndexExists(const std::string& newName) const;
  uint8_t IndexCount() const { return FHeader.IndexCount; }
  void SetIndexCount(uint8_t value);
  // Slot 0 keys on the record ID.
  bool AutoPrimaryIndex() const;
  // The key attributes pages of a slot take; none for 128 and 255.
  TPageKeyAttributes KeyAttributes(uint8_t definitionPos) const;

  // Root pages; the setters flag the header dirty when the value changes.
  int32_t GetRootPageNumber(uint8_t indexPos) const;
  void SetRootPageNumber(uint8_t indexPos, int32_t value);
  int32_t GetDataRootPageNumber(uint8_t indexPos) const;
  void SetDataRootPageNumber(uint8_t indexPos, int32_t value);
  // NextFreePage when the chain is not empty, else NextEndingPage.
  int32_t GetNextFreePageNumber() const;
  void SetNextFreePageNumber(int32_t value);
  // 0, or 1 .. NextEndingPage - 1 when the file has pages.
  bool ValidPagePointer(int32_t page) const;

  // Pages. GetPage is GetBuffer for a page of a definition slot; an empty pin when the table
  // changed on disk; a damaged page raises 8965.
  TPagePin GetPage(TTableFileCursor* dataCursor, uint8_t definitionPos, int32_t pageNum);
  // The page at the head of the free chain, or a new one at the end, initialised for the slot
  // with the head moved on; an empty pin when the table changed on disk. A head or link outside
  // the file, or a head on a page that holds keys, raises 8965.
  TPagePin AllocatePage(TTableFileCursor* dataCursor, uint8_t definitionPos);
  // Empties a page and pushes it onto the free chain.
  void ReleasePage(TPage* page);

  // A remote table's index file: the header and the definitions in slot order (the full-text
  // slot last), taken without a file (remote_table_files.cpp).
  void UnpackStaticTableInfo(const TIndexHeader& header, std::span<const TIndexDefinition> indexes,
                             const TIndexDefinition& textIndex);

 protected:
  int32_t HeaderImageSize() const override { return kIndexHeaderSize; }
  void HeaderFromImage(const uint8_t* image) override;
  void HeaderToImage(uint8_t* image) override;
  void CipherHeader(uint8_t* image, int32_t size, bool encipher) override;

 private:
  [[noreturn]] void RaiseTableError(uint16_t code, const std::string& fieldName = "",
                                    const std::string& indexName = "") const;
  void SetDirty() {
    FHeader.IsDirty = true;
    FIndexesAreDirty = true;
  }
  void TakePageSize();
  // 12292 when one of the definition's key fields is a BLOB field.
  void CheckNoBlobKeyField(const TIndexDefinition& definition) const;
  // A slot to write, made (empty) at its first use; a slot to read, empty when never made.
  TIndexDefinition& Slot(int slot);
  const TIndexDefinition& SlotView(int slot) const;
  // Every slot made becomes empty; none is made.
  void EmptySlots();

  TTableFormatOwner* FOwner;
  TDataFile* FDataFile;
  int32_t FIndexPageSize = 0;
  bool FIndexesAreDirty = false;
  // A table uses a few of its 32 slots: each is made when first written, so an open neither makes
  // nor clears the 32 definitions (about 15 KB) of slots no index uses. A slot once made keeps its
  // address, as a pointer from GetIndexDefinition expects.
  std::array<std::unique_ptr<TIndexDefinition>, kIndexSlotCount> FIndexDefinitions{};
};

}  // namespace qdb

/*
 * Keeps the header, the definition slots and the page chains of a table's index file, on top of
 * the buffered file's block cache. Opening takes the page size from the data file, reads header
 * and definitions in one go, and only then sets up the cache. Changes to slots and root pages are
 * made in memory and flagged dirty; the definitions go to disk through WriteIndexDefinitions.
 * NextEndingPage is one past the last page, and together with NextFreePage it decides where
 * AllocatePage finds a page and which page numbers are valid.
 */
#include "engine/storage/index_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/positioned_io.h"
#include "engine/storage/table_file_format.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// 32 slots of 768 bytes make 24,576, the unit in which an encrypted table's definitions are
// enciphered.
constexpr int32_t kDefinitionsSize = kIndexSlotCount * static_cast<int32_t>(kIndexDefinitionSize);

}  // namespace

TIndexFile::TIndexFile(TTableFormatOwner* owner, TDataFile* dataFile)
    : TTableFile(owner), FOwner(owner), FDataFile(dataFile) {}

std::string TIndexFile::ProperFileName() const {
  return FOwner != nullptr ? FOwner->ProperTableName() : FileName();
}

bool TIndexFile::Encrypted() const {
  return FDataFile->Encrypted();
}

// The table's names come from the owner when there is one; the field and index names are then laid
// over them.
void TIndexFile::RaiseTableError(uint16_t code, const std::string& fieldName,
                                 const std::string& indexName) const {
  TErrorNames names = FOwner != nullptr ? TableErrorNames(*FOwner) : TErrorNames{};
  names.FieldName = fieldName;
  names.IndexName = indexName;
  RaiseError(code, names);
}

// Must run before anything that uses IOBlockSize or BufferSize, as both are computed from
// FIndexPageSize. The member is set only after the range check, so a refused size leaves the
// former one in place.
void TIndexFile::TakePageSize() {
  const int32_t pageSize = FDataFile->IndexPageSize();
  if (pageSize < kMinIndexPageSize || pageSize > kMaxIndexPageSize) {
    RaiseTableError(QDB_HEADERCORRUPT);
  }
  FIndexPageSize = pageSize;
}

// ---- lifecycle

void TIndexFile::CreateFile() {
  // Comes first so that a page size out of range raises before any file is created.
  TakePageSize();
  TBufferedFile::CreateFile();
  FHeader = TIndexHeader{};
  FHeader.VersionNum = kTableFileVersion;
  FHeader.FileSignature = FDataFile->Engine().SignatureDigest();
  // Pages are numbered from 1, so an ending page of 1 means that the file has none.
  FHeader.NextEndingPage = 1;
  FHeader.IsDirty = true;
  // The object may have held another file's definitions; slots already made are emptied in place,
  // which keeps their addresses.
  EmptySlots();
  FIndexesAreDirty = false;
}

void TIndexFile::OpenFile() {
  OpenUnread();
  ReadAtOpen();
}

void TIndexFile::OpenUnread() {
  TBufferedFile::OpenFile();
}

bool TIndexFile::ShorterThanHeader() {
  // The size found by the open is this handle's only when no other handle shares the file.
  if (FBaseFile != nullptr && FBaseFile->UseCount() == 1 && FBaseFile->SizeAtOpen() >= HeaderSize())
    return false;
  // The open's size did not settle it, so the file's present size decides.
  return SizeOf(*this) < HeaderSize();
}

// The order matters: the page size sets how much is read, the header gives the IndexCount that
// ReadIndexDefinitions goes by, and the cache is set up once both are known. On any failure the
// slots are emptied and the file is closed before the error goes on to the caller.
void TIndexFile::ReadAtOpen() {
  try {
    // The data file's header, read by now, gives the page size.
    TakePageSize();
    FHeader = TIndexHeader{};
    // One read brings the header, every definition slot (the text index's with them) and the
    // first two pages: an index's first leaf is the page it began with, as a split keeps a page's
    // lower half in place, and the primary index began in one of those.
    const std::span<const uint8_t> following = ReadHeaderAndFollowing(
        static_cast<int32_t>(kIndexFileHeaderSize) - kIndexHeaderSize + 2 * IOBlockSize());
    // The span starts right after the 512-byte header. With 4,096-byte pages the read asks for
    // 25,088 - 512 + 8,192 = 32,768 bytes there: the 24,576 of definitions, then two pages.
    ReadIndexDefinitions(following);
    InitializeBuffers();
    KeepOpeningBlocks();
  } catch (...) {
    EmptySlots();
    TBufferedFile::CloseFile();
    throw;
  }
}

// Definitions not yet written are dropped here, not saved; a caller that wants them kept writes
// them before closing.
void TIndexFile::CloseFile() {
  EmptySlots();
  FIndexesAreDirty = false;
  TBufferedFile::CloseFile();
}

// ---- block cache

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
  return std::make_unique<TPage>(this);
}

void TIndexFile::RaiseCorruptError() {
  RaiseTableError(QDB_INDEXCORRUPT);
}

// A file of exactly the maximum size still passes; only a larger one raises.
void TIndexFile::CheckFileLimits() {
  if (FileSize() > FDataFile->Engine().MaximumFileSize()) RaiseTableError(QDB_TABLEFULL);
}

// Moving NextEndingPage on by one also raises IOBlocksUsed by one, as that is computed from it.
void TIndexFile::AddIOBlock() {
  FHeader.NextEndingPage = WrappingAdd(FHeader.NextEndingPage, 1);
  SetHeaderDirty();
}

int32_t TIndexFile::GetMaxBuffers() {
  const TDataEngine& engine = FDataFile->Engine();
  return MaxBuffersFor(engine.MaxIndexBufferSize, engine.MaxIndexBufferCount);
}

// ---- header

void TIndexFile::CipherHeader(uint8_t* image, int32_t size, bool encipher) {
  if (Encrypted()) CipherHeaderImage(*FOwner, image, size, encipher);
}

// Decodes into a local header and assigns it last, so that a header failing a check never replaces
// FHeader.
void TIndexFile::HeaderFromImage(const uint8_t* image) {
  TIndexHeader header = DecodeIndexHeader(image);
  CheckTableFileFormat(header.VersionNum, header.FileSignature,
                       FDataFile->Engine().SignatureDigest(),
                       FOwner != nullptr ? TableErrorNames(*FOwner) : TErrorNames{});
  // The count later indexes the slot and root page arrays. A count of 31 would take the full-text
  // slot for a secondary index, and an ending page below 1 would make IOBlocksUsed negative.
  if (header.IndexCount > kMaxSecondaryIndexes || header.NextEndingPage < 1) {
    RaiseTableError(QDB_HEADERCORRUPT);
  }
  // What was just read equals what is on disk, so there is nothing to write back.
  header.IsDirty = false;
  FHeader = header;
}

void TIndexFile::HeaderToImage(uint8_t* image) {
  EncodeIndexHeader(FHeader, image);
}

// The roots and the free chain must go together with the pages, or they would point past the end
// of the cut file. The definitions are kept, so the indexes can be filled again from them.
void TIndexFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = kTableFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
  SetHeaderDirty();
}

// ---- definitions

void TIndexFile::ReadIndexDefinitions(std::span<const uint8_t> held) {
  // Only the slots in use are decoded: those up to the header's count and the text index's. The
  // opening read holds the whole area; what it lacks (a file cut short, or grown since its open)
  // is read, the used slots and the text slot apart, which ends the area, so a file cut short
  // anywhere in it fails that read as it would fail a read of the whole. An enciphered area is one
  // chain from its first byte and is deciphered whole.
  const int32_t usedSize = (FHeader.IndexCount + 1) * static_cast<int32_t>(kIndexDefinitionSize);
  // With 30 secondary indexes the used slots take 31 x 768 = 23,808 bytes, which is exactly where
  // the text slot begins; the two reads would then meet, so the whole area is read at once. With 2
  // indexes only 2,304 bytes and the text slot are needed.
  const int32_t textOffset = kTextIndexSlot * static_cast<int32_t>(kIndexDefinitionSize);
  // Where each slot's bytes are: the whole area copied into an image, or, for a plain file, the
  // used slots where the opening read holds them and the text slot copied from it.
  std::unique_ptr<uint8_t[]> image;
  // May point into the caller's span, so it is valid only during this call; the decoding below
  // copies what it needs.
  const uint8_t* used = held.data();
  uint8_t text[kIndexDefinitionSize];
  const auto read = [&](uint8_t* buffer, int32_t offset, int32_t size) {
    // Offsets passed in count from the start of the definitions, while ReadAtHeld gets file
    // positions, hence the header size added to one and given as the position of the held bytes.
    ReadAtHeld(*this, kIndexHeaderSize + offset, buffer, size, held, kIndexHeaderSize);
  };
  if (Encrypted() || usedSize >= textOffset) {
    image = std::make_unique_for_overwrite<uint8_t[]>(kDefinitionsSize);
    read(image.get(), 0, kDefinitionsSize);
    if (Encrypted()) FOwner->Decrypt(image.get(), kDefinitionsSize);
    used = image.get();
    std::memcpy(text, image.get() + textOffset, sizeof text);
  } else {
    // The held bytes fall short of the used slots, so these are put together in a buffer of their
    // own.
    if (held.size() < static_cast<size_t>(usedSize)) {
      image = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(usedSize));
      read(image.get(), 0, usedSize);
      used = image.get();
    }
    read(text, textOffset, static_cast<int32_t>(kIndexDefinitionSize));
  }
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (slot == kTextIndexSlot) {
      Slot(slot) = DecodeIndexDefinition(text);
    } else if (slot <= FHeader.IndexCount) {
      // Slots 0 to IndexCount, both ends included, since slot 0 is the primary index. A slot
      // beyond them is emptied if it was made before, so that nothing stays from an earlier read,
      // and is not made otherwise.
      Slot(slot) = DecodeIndexDefinition(used + slot * kIndexDefinitionSize);
    } else if (FIndexDefinitions[slot] != nullptr) {
      *FIndexDefinitions[slot] = TIndexDefinition{};
    }
  }
  FIndexesAreDirty = false;
}

// Returns whether anything was written. The whole area is written each time, slots not in use as
// zeros, because an enciphered area is one unit and cannot be changed in part.
bool TIndexFile::WriteIndexDefinitions(bool force) {
  if (!force && !FIndexesAreDirty) return false;
  std::vector<uint8_t> image(kDefinitionsSize, 0);
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    if (slot <= FHeader.IndexCount || slot == kTextIndexSlot) {
      // SlotView lets a slot that was never made be written as an empty definition without making
      // it.
      EncodeIndexDefinition(SlotView(slot), image.data() + slot * kIndexDefinitionSize);
    }
  }
  if (Encrypted()) FOwner->Encrypt(image.data(), kDefinitionsSize);
  // The owner is told of the range before the bytes change on disk; the call has to stay ahead of
  // WriteAt.
  if (FOwner != nullptr) FOwner->BeforeTableWrite(*this, kIndexHeaderSize, kDefinitionsSize);
  WriteAt(*this, kIndexHeaderSize, image.data(), kDefinitionsSize);
  if (FOwner != nullptr && FOwner->ForceBufferFlush()) Flush();
  // Cleared only after the write and any flush, so an error on the way leaves the definitions
  // flagged for another try.
  FIndexesAreDirty = false;
  return true;
}

TIndexDefinition* TIndexFile::GetIndexDefinition(uint8_t indexPos) {
  return indexPos < kIndexSlotCount ? &Slot(indexPos) : nullptr;
}

TIndexDefinition& TIndexFile::Slot(int slot) {
  std::unique_ptr<TIndexDefinition>& held = FIndexDefinitions[static_cast<size_t>(slot)];
  if (held == nullptr) held = std::make_unique<TIndexDefinition>();
  return *held;
}

// Slots never made share one constant empty definition, so reading costs no allocation and works
// on a const object.
const TIndexDefinition& TIndexFile::SlotView(int slot) const {
  static const TIndexDefinition kEmpty{};
  const std::unique_ptr<TIndexDefinition>& held = FIndexDefinitions[static_cast<size_t>(slot)];
  return held != nullptr ? *held : kEmpty;
}

void TIndexFile::EmptySlots() {
  for (std::unique_ptr<TIndexDefinition>& held : FIndexDefinitions)
    if (held != nullptr) *held = TIndexDefinition{};
}

// The definition counts as new: its root page is reset, so the index starts without a tree.
// KeyForeign, KeyForeignRule, KeyForeignTable and RemoveIndex keep what the slot held. A position
// above 31 is ignored.
void TIndexFile::SetIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
  if (indexPos >= kIndexSlotCount) return;
  TIndexDefinition& slot = Slot(indexPos);
  slot.IndexName = definition.IndexName.substr(0, kMaxIndexNameLength);
  slot.KeySize = definition.KeySize;
  slot.KeyDescending = definition.KeyDescending;
  slot.KeyCaseInsensitive = definition.KeyCaseInsensitive;
  slot.KeyUnique = definition.KeyUnique;
  slot.KeyCompressionType = definition.KeyCompressionType;
  slot.NoKeyStatistics = definition.NoKeyStatistics;
  slot.KeyFieldCount = definition.KeyFieldCount;
  slot.KeyFields = definition.KeyFields;
  slot.KeyDescendingFields = definition.KeyDescendingFields;
  slot.IndexChanged = false;
  FHeader.RootPages[indexPos] = 0;
  SetDirty();
}

// For changes that leave the tree usable: the root page, KeySize and KeyFieldCount stay, and only
// the definitions are flagged dirty, not the header.
void TIndexFile::UpdateIndexDefinition(uint8_t indexPos, const TIndexDefinition& definition) {
  if (indexPos >= kIndexSlotCount) return;
  TIndexDefinition& slot = Slot(indexPos);
  slot.IndexName = definition.IndexName.substr(0, kMaxIndexNameLength);
  slot.KeyFields = definition.KeyFields;
  slot.KeyDescendingFields = definition.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TIndexFile::CheckNoBlobKeyField(const TIndexDefinition& definition) const {
  for (uint16_t number : definition.KeyFields) {
    // The list ends at the first 0, and a number without a field definition passes.
    if (number == 0) break;
    const TFieldDefinition* field = FDataFile->GetFieldDefinitionByNumber(number);
    if (field != nullptr && field->DataType == kTypeBlob) {
      RaiseTableError(QDB_SEARCHCOLREQD, field->FieldName, definition.IndexName);
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& definition) {
  // A fresh slot has KeySize 0 and an automatic index can be replaced; anything else is a declared
  // primary key.
  if (SlotView(0).KeySize != 0 && !AutoPrimaryIndex()) {
    RaiseTableError(QDB_PRIMARYKEYREDEFINE, "", "Primary");
  }
  if (definition.KeyFieldCount > kMaxKeyFields) RaiseTableError(QDB_INDEXLIMIT);
  CheckNoBlobKeyField(definition);
  TIndexDefinition primary = definition;
  // Whatever the caller passed, a primary index is stored unnamed and unique.
  primary.IndexName.clear();
  primary.KeyUnique = true;
  SetIndexDefinition(0, primary);
  FHeader.DataRootPages[0] = 0;
}

// Every check comes before the count is raised, so a refused index leaves the header and the slots
// as they were.
void TIndexFile::AddSecondaryIndex(const TIndexDefinition& definition) {
  if (FHeader.IndexCount >= kMaxSecondaryIndexes || definition.KeyFieldCount > kMaxKeyFields) {
    RaiseTableError(QDB_INDEXLIMIT, "", definition.IndexName);
  }
  // The name is judged and compared without surrounding blanks, so " ByDate" clashes with
  // "ByDate", but it is stored as given, cut to 60 characters. Only its first character is tested
  // here.
  const std::string_view name = Trim(definition.IndexName);
  if (name.empty()) RaiseTableError(QDB_INDEXNAMEREQUIRED, "", definition.IndexName);
  if (!IsIdentStartChar(static_cast<unsigned char>(name[0]))) {
    RaiseTableError(QDB_INVALIDINDEXNAME, "", definition.IndexName);
  }
  for (int slot = 1; slot <= FHeader.IndexCount; ++slot) {
    if (SameAnsiText(Trim(SlotView(slot).IndexName), name)) {
      RaiseTableError(QDB_INDEXEXISTS, "", definition.IndexName);
    }
  }
  CheckNoBlobKeyField(definition);
  // The new index takes the slot after the last: with a count of 2 it becomes slot 3. Raising the
  // count first makes it the slot's number in the lines below.
  ++FHeader.IndexCount;
  SetIndexDefinition(FHeader.IndexCount, definition);
  FHeader.DataRootPages[FHeader.IndexCount] = 0;
}

// Changes only the header and the definitions; the pages of the deleted index are not put on the
// free chain here, so a caller that wants them reused releases them while the root page is still
// known.
void TIndexFile::DeleteIndex(uint8_t indexPos, bool adjustIndexDefinitions) {
  if (indexPos >= kIndexSlotCount) return;
  if (adjustIndexDefinitions && indexPos >= 1 && indexPos <= kMaxSecondaryIndexes) {
    // Deleting slot 2 of 3 copies slot 3 into 2 and the empty slot 4 into 3, and so on up to 30.
    // The root pages move along, or an index would be paired with another's tree. The full-text
    // slot 31 is outside the loop and never moves.
    for (int slot = indexPos; slot < kMaxSecondaryIndexes; ++slot) {
      // Contents are copied and the pointers stay, so an address from GetIndexDefinition remains
      // valid but now shows the index that moved into that slot. Where neither slot was ever made
      // there is nothing to copy.
      if (FIndexDefinitions[slot] != nullptr || FIndexDefinitions[slot + 1] != nullptr)
        Slot(slot) = SlotView(slot + 1);
      FHeader.RootPages[slot] = FHeader.RootPages[slot + 1];
      FHeader.DataRootPages[slot] = FHeader.DataRootPages[slot + 1];
    }
    if (FIndexDefinitions[kMaxSecondaryIndexes] != nullptr)
      *FIndexDefinitions[kMaxSecondaryIndexes] = TIndexDefinition{};
    FHeader.RootPages[kMaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[kMaxSecondaryIndexes] = 0;
    if (FHeader.IndexCount > 0) --FHeader.IndexCount;
  } else {
    FHeader.RootPages[indexPos] = 0;
    if (indexPos == 0 && !AutoPrimaryIndex()) {
      Slot(0) = MakeAutoPrimaryIndexDefinition();
    }
  }
  SetDirty();
}

// Looks at the primary and secondary slots only; the full-text index's name is not compared.
bool TIndexFile::IndexExists(const std::string& newName) const {
  for (int slot = 0; slot <= FHeader.IndexCount; ++slot) {
    if (SameAnsiText(SlotView(slot).IndexName, newName)) return true;
  }
  return false;
}

// A value above 30 is stored as 30. The slots and root pages are left alone.
void TIndexFile::SetIndexCount(uint8_t value) {
  if (FHeader.IndexCount == value) return;
  FHeader.IndexCount = std::min(value, kMaxSecondaryIndexes);
  SetHeaderDirty();
}

// Only the first key field is looked at. A slot 0 never made has 0 there and so does not count as
// automatic.
bool TIndexFile::AutoPrimaryIndex() const {
  return SlotView(0).KeyFields[0] == kRecordIDFieldNum;
}

TPageKeyAttributes TIndexFile::KeyAttributes(uint8_t definitionPos) const {
  if (definitionPos >= kIndexSlotCount) return {};
  const TIndexDefinition& definition = SlotView(definitionPos);
  return {definition.KeySize, definition.KeyUnique, definition.KeyCompressionType,
          definition.NoKeyStatistics};
}

// ---- root pages and the free chain

int32_t TIndexFile::GetRootPageNumber(uint8_t indexPos) const {
  return indexPos < kIndexSlotCount ? FHeader.RootPages[indexPos] : 0;
}

void TIndexFile::SetRootPageNumber(uint8_t indexPos, int32_t value) {
  // Skipping an unchanged value saves a needless header write.
  if (indexPos >= kIndexSlotCount || FHeader.RootPages[indexPos] == value) return;
  FHeader.RootPages[indexPos] = value;
  SetHeaderDirty();
}

int32_t TIndexFile::GetDataRootPageNumber(uint8_t indexPos) const {
  return indexPos < kIndexSlotCount ? FHeader.DataRootPages[indexPos] : 0;
}

void TIndexFile::SetDataRootPageNumber(uint8_t indexPos, int32_t value) {
  if (indexPos >= kIndexSlotCount || FHeader.DataRootPages[indexPos] == value) return;
  FHeader.DataRootPages[indexPos] = value;
  SetHeaderDirty();
}

// A result equal to NextEndingPage means that the free chain is empty; AllocatePage and
// ReleasePage both rely on this.
int32_t TIndexFile::GetNextFreePageNumber() const {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t value) {
  if (FHeader.NextFreePage == value) return;
  FHeader.NextFreePage = value;
  SetHeaderDirty();
}

// With NextEndingPage 9, pages 1 to 8 and the null link 0 are valid; with 1, only 0 is.
bool TIndexFile::ValidPagePointer(int32_t page) const {
  return page == 0 || (FHeader.NextEndingPage > 1 && page >= 1 && page < FHeader.NextEndingPage);
}

// ---- pages

TPagePin TIndexFile::GetPage(TTableFileCursor* dataCursor, uint8_t definitionPos, int32_t pageNum) {
  TPagePin page = GetBuffer(dataCursor, definitionPos, pageNum, kDirectionNone).As<TPage>();
  // The pin is tested first because it is empty when the table changed on disk, and there is then
  // no page to look at.
  if (page && page->Damaged()) RaiseCorruptError();
  return page;
}

// With NextFreePage 5 and NextEndingPage 9, page 5 is taken and its right link, say 7, becomes the
// new head. With NextFreePage 0, page 9 is taken and the head stays 0.
TPagePin TIndexFile::AllocatePage(TTableFileCursor* dataCursor, uint8_t definitionPos) {
  const int32_t head = GetNextFreePageNumber();
  // Settled before GetPage, because NextEndingPage moves on whenever AddIOBlock runs.
  const bool reused = head != FHeader.NextEndingPage;
  if (head < 1 || head > FHeader.NextEndingPage) RaiseCorruptError();
  TPagePin taken = GetPage(dataCursor, definitionPos, head);
  if (!taken) return {};
  // Read before Initialize, which prepares the page for its new use.
  const int32_t next = reused ? taken->RightNumber() : 0;
  // A free page holds no keys and links to 0 or to another existing page. Checking this before the
  // head is moved keeps a damaged chain from handing out a page in use; a page linking to itself
  // would be handed out again and again.
  if ((reused && taken->NumberOfKeys() != 0) || next < 0 || next > IOBlocksUsed() || next == head) {
    RaiseCorruptError();
  }
  SetNextFreePageNumber(next);
  taken->Initialize(definitionPos);
  taken->SetIsDirty(true);
  return taken;
}

// The released page becomes the head, so the last page released is the first one reused.
void TIndexFile::ReleasePage(TPage* page) {
  const int32_t head = GetNextFreePageNumber();
  // An empty chain is reported as NextEndingPage, which is no existing page, so the link is stored
  // as 0 to mark the chain's end.
  page->SetRightNumber(head == FHeader.NextEndingPage ? 0 : head);
  page->SetNumberOfKeys(0);
  // Follows the key count, as the size has to be that of the emptied page.
  page->CalcCompressedSize();
  SetNextFreePageNumber(page->Number());
}

}  // namespace qdb

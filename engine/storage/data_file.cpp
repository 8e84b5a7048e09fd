/*
 * Keeps a table's data file: a header, the field definitions stored right behind it, and the
 * records, each of which is one block of the inherited block cache. Opening runs from OpenUnread
 * through ReadOpening, which loads the header, has the definitions decoded and only then sets up
 * the buffers. Afterwards the header in memory is the shared state: record allocation, counters
 * and sequences change it and mark it dirty, and HeaderToImage encodes it for storage. Changed
 * definitions have a dirty flag of their own and reach the disk through WriteFieldDefinitions.
 * Deleted records form a chain that starts in the header and is used up before the file grows.
 */
#include "engine/storage/data_file.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_record.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/positioned_io.h"
#include "engine/storage/table_file_format.h"
#include "platform/rtl/date_time.h"

namespace qdb {

namespace {

// The next of a sequence that wraps from the largest value to 1.
int32_t NextInSequence(int32_t value) {
  // The largest value, 2147483647, is followed by 1 and a fresh counter of 0 also yields 1, so a
  // sequence that starts at 0 or above never hands out 0.
  return value == std::numeric_limits<int32_t>::max() ? 1 : WrappingAdd(value, 1);
}

}  // namespace

// The two pseudo-fields are members rather than entries of FFieldDefinitions, so pointers to them
// stay valid when the table's definitions are cleared or replaced.
TDataFile::TDataFile(TTableFormatOwner* owner, const TDataEngine& engine)
    : TTableFile(owner),
      FOwner(owner),
      FEngine(engine),
      FRecordIDField(MakeRecordIDFieldDefinition()),
      FRecordHashField(MakeRecordHashFieldDefinition()) {}

std::string TDataFile::ProperFileName() const {
  return FOwner != nullptr ? FOwner->ProperTableName() : FileName();
}

void TDataFile::RaiseTableError(uint16_t code) const {
  RaiseError(code,
             FOwner != nullptr ? TableErrorNames(*FOwner) : TErrorNames{.TableName = FileName()});
}

// ---- lifecycle

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  FSizeAtOwnOpen = -1;
  FFieldDefinitions.clear();
  FRecordHashLeftOut.clear();
  FFieldsAreDirty = false;
  FHeader = TDataHeader{};
  FHeader.VersionNum = kTableFileVersion;
  FHeader.FileSignature = FEngine.SignatureDigest();
  // Records are numbered from 1, so the first record of an empty file will be 1; HeaderFromImage
  // rejects anything lower.
  FHeader.NextEndingRecord = 1;
  FHeader.IsDirty = true;
}

void TDataFile::OpenFile() {
  OpenUnread();
  ReadAtOpen();
}

// Records the file's size only when this call opened it and nobody else shares the base file; in
// the other cases the size is marked unknown with -1. IsOpen has to be asked before the base opens
// the file, or each call would look like a repeated open.
void TDataFile::OpenUnread() {
  const bool wasOpen = IsOpen();
  TBufferedFile::OpenFile();
  FSizeAtOwnOpen = !wasOpen && FBaseFile != nullptr && FBaseFile->UseCount() == 1
                       ? FBaseFile->SizeAtOpen()
                       : -1;
}

void TDataFile::ReadAtOpen() {
  ReadOpening([this](std::span<const uint8_t> following) {
    // The digest is verified before the definitions are read, because an encrypted table's
    // definitions are deciphered through the owner.
    if (FHeader.Encrypted) FOwner->VerifyDigest(FHeader.Digest);
    ReadFieldDefinitions(following);
    return true;
  });
}

// Answers false for an encrypted table or one with blob fields. The file then stays open with its
// header loaded but without definitions or buffers, so the caller must still call ReadAtOpen or
// close it. An exception, by contrast, closes the file.
bool TDataFile::ReadPlainAtOpen() {
  return ReadOpening([this](std::span<const uint8_t> following) {
    if (FHeader.Encrypted || FHeader.BlobFieldCount > 0) return false;
    ReadFieldDefinitions(following);
    return true;
  });
}

template <typename Decode>
bool TDataFile::ReadOpening(Decode decode) {
  try {
    FHeader = TDataHeader{};
    FFieldDefinitions.clear();
    FRecordHashLeftOut.clear();
    // One read brings the header and the definitions of a table of up to ten fields, and the
    // first records.
    const std::span<const uint8_t> following = ReadHeaderAndFollowing(kOpeningReadAhead);
    if (!decode(following)) return false;
    // Buffers come after decoding because the layout depends on the header: HeaderSize, for one,
    // is computed from its FieldCount.
    InitializeBuffers();
    KeepOpeningBlocks();
    return true;
  } catch (...) {
    TBufferedFile::CloseFile();
    FFieldDefinitions.clear();
    FRecordHashLeftOut.clear();
    throw;
  }
}

// Drops definitions that were changed but not written: the dirty flag is cleared before the base
// closes the file, so WriteFieldDefinitions must have run earlier if they are to be kept.
void TDataFile::CloseFile() {
  FSizeAtOwnOpen = -1;
  FFieldDefinitions.clear();
  FRecordHashLeftOut.clear();
  FFieldsAreDirty = false;
  TBufferedFile::CloseFile();
}

// ---- block cache

std::unique_ptr<TBuffer> TDataFile::CreateBuffer() {
  return TBuffer::MakeWithRoom<TRecord>(this);
}

void TDataFile::RaiseCorruptError() {
  RaiseTableError(QDB_FILECORRUPT);
}

void TDataFile::CheckFileLimits() {
  const TDataEngine& engine = FEngine;
  // A table with exactly MaximumNumRecords blocks is already full, while a file of exactly
  // MaximumFileSize still passes. Blocks are counted, not live records, so deleted records use up
  // the limit too. Before the engine is initialized both limits are 0 and even an empty table
  // counts as full.
  if (IOBlocksUsed() >= engine.MaximumNumRecords() || FileSize() > engine.MaximumFileSize()) {
    RaiseTableError(QDB_TABLEFULL);
  }
}

void TDataFile::AddIOBlock() {
  FHeader.NextEndingRecord = WrappingAdd(FHeader.NextEndingRecord, 1);
  SetHeaderDirty();
}

int32_t TDataFile::GetMaxBuffers() {
  const TDataEngine& engine = FEngine;
  return MaxBuffersFor(engine.MaxDataBufferSize, engine.MaxDataBufferCount);
}

int32_t TDataFile::GetDefaultReadAheadBuffers() {
  // A quarter of the cache, but at least one block: a capacity of 40 gives 10, and a capacity of 3
  // gives 1 instead of 0.
  return std::max(1, BufferCapacity() / 4);
}

int64_t TDataFile::HeaderSize() const {
  return kDataHeaderSize + int64_t{FHeader.FieldCount} * kFieldDefinitionSize;
}

int32_t TDataFile::GetReadAheadCount(TTableFileCursor* dataCursor, uint8_t direction) {
  if (dataCursor == nullptr) return 1;
  // A table just opened reads ahead a few records at first and four times more at each miss
  // after: opening a table to read its first row need not bring in every record its first
  // index leaf names, while a walk reaches the full read-ahead within a few reads.
  constexpr int32_t kFirstReadAhead = 4;
  constexpr int32_t kRampedMisses = 8;
  // The count is bounded by what one transfer reads: a cursor counts the records of its run up to
  // it at each miss.
  int32_t count = std::min(ReadAheadBuffers(), MaxReadAheadBlocks());
  const int32_t misses = CacheMisses();
  // The cap is 4 at no misses, 16 after one, 64 after two and 65536 after seven; from eight on it
  // no longer applies. That bound also keeps the shift small enough not to overflow. The cursor
  // then decides how many of the allowed records it wants.
  if (misses >= 0 && misses < kRampedMisses)
    count = std::min(count, kFirstReadAhead << (2 * misses));
  return dataCursor->CalcReadAheadRecords(count, direction, this);
}

// ---- header

void TDataFile::HeaderFromImage(const uint8_t* image) {
  // Decoded into a local first, so an image that fails a check leaves the current header
  // untouched. Once accepted it equals what is stored and is therefore not dirty.
  TDataHeader header = DecodeDataHeader(image);
  // The header is read again under every statement's read lock: the names are made for the
  // error only.
  if (!TableFileFormatMatches(header.VersionNum, header.FileSignature, FEngine.SignatureDigest()))
    CheckTableFileFormat(header.VersionNum, header.FileSignature, FEngine.SignatureDigest(),
                         FOwner != nullptr ? TableErrorNames(*FOwner) : TErrorNames{});
  // Values the cache and the record layout cannot work with at all.
  if (header.FieldCount > kMaxFieldCount || header.RecordLength < kRecordFieldsOffset ||
      header.RecordLength > kMaxRecordLength || header.NextEndingRecord < 1) {
    RaiseTableError(QDB_HEADERCORRUPT);
  }
  header.IsDirty = false;
  FHeader = std::move(header);
}

void TDataFile::HeaderToImage(uint8_t* image) {
  // Each encoding stamps the current time. It is stored less kLastUpdatedBias, which LastUpdated
  // adds back, so the two must change together.
  FHeader.LastUpdated = Now() - kLastUpdatedBias;
  EncodeDataHeader(FHeader, image);
}

void TDataFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  // The free chain and the end must be reset together: a leftover free record 5 with an end of 1
  // would make AllocateRecord report corruption. The definitions and record length are kept, so
  // the emptied table keeps its structure.
  FHeader.UpdateStamp = 0;
  FHeader.NextFreeRecord = 0;
  FHeader.LastRecordID = 0;
  FHeader.LastAutoIncID = 0;
  FHeader.RecordCount = 0;
  FHeader.NextEndingRecord = 1;
  SetHeaderDirty();
}

void TDataFile::UpdateHeader(int32_t newLocaleID, uint16_t newUserMajorVersion,
                             uint16_t newUserMinorVersion, bool newEncrypted,
                             const TMD5Digest& newDigest, const std::string& newDescription,
                             int32_t newIndexPageSize, int32_t newBlobBlockSize,
                             int32_t newLastAutoIncID) {
  FHeader.LocaleID = newLocaleID;
  FHeader.UserMajorVersion = newUserMajorVersion;
  FHeader.UserMinorVersion = newUserMinorVersion;
  // The flag decides whether ReadFieldDefinitions deciphers what it reads, so the definitions on
  // disk must be in the matching form; nothing here rewrites them.
  FHeader.Encrypted = newEncrypted;
  FHeader.Digest = newDigest;
  FHeader.Description = newDescription.substr(0, kMaxDescriptionLength);
  FHeader.IndexPageSize = newIndexPageSize;
  FHeader.BlobBlockSize = newBlobBlockSize;
  FHeader.LastAutoIncID = newLastAutoIncID;
  SetHeaderDirty();
}

// ---- definitions

void TDataFile::SetFieldDefinitions(std::span<const TFieldDefinition> definitions) {
  // All limits are checked before anything is assigned, so a refused set leaves the old
  // definitions and header as they were. The span must not view FFieldDefinitions itself, since a
  // vector cannot be assigned from its own elements.
  if (definitions.size() > kMaxFieldCount) RaiseTableError(QDB_FLDLIMIT);
  uint16_t blobFields = 0;
  for (const TFieldDefinition& field : definitions) {
    if (field.DataType != kTypeBlob) continue;
    if (blobFields == kMaxBlobFieldCount) RaiseTableError(QDB_BLOBLIMIT);
    ++blobFields;
  }
  const int32_t recordLength = CalcRecordLength(definitions);
  // Checked while the length is still 32 bits wide, before it is narrowed for the header.
  if (recordLength > kMaxRecordLength) RaiseTableError(QDB_RECTOOBIG);
  FFieldDefinitions.assign(definitions.begin(), definitions.end());
  FRecordHashLeftOut = RecordHashLeftOutFields(FFieldDefinitions);
  FHeader.FieldCount = static_cast<uint16_t>(definitions.size());
  FHeader.BlobFieldCount = blobFields;
  FHeader.RecordLength = static_cast<uint16_t>(recordLength);
  SetHeaderDirty();
  FFieldsAreDirty = true;
}

void TDataFile::ReadFieldDefinitions(std::span<const uint8_t> held) {
  const size_t count = FHeader.FieldCount;
  const size_t size = count * kFieldDefinitionSize;
  // Plain definitions that the header's read brought are decoded where they lie; others are read
  // (and deciphered) into an image, which is not zeroed first as every byte is read over.
  std::unique_ptr<uint8_t[]> image;
  const uint8_t* definitions = held.data();
  if (size != 0 && (FHeader.Encrypted || held.size() < size)) {
    image = std::make_unique_for_overwrite<uint8_t[]>(size);
    ReadAtHeld(*this, kDataHeaderSize, image.get(), static_cast<int32_t>(size), held,
               kDataHeaderSize);
    // Deciphered as one piece, just as WriteFieldDefinitions enciphers the whole image at once.
    if (FHeader.Encrypted) FOwner->Decrypt(image.get(), static_cast<int32_t>(size));
    definitions = image.get();
  }
  // Pointers handed out earlier by the GetFieldDefinition methods into this list are invalid from
  // here on.
  FFieldDefinitions.clear();
  FFieldDefinitions.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    FFieldDefinitions.push_back(DecodeFieldDefinition(definitions + i * kFieldDefinitionSize));
  }
  FRecordHashLeftOut = RecordHashLeftOutFields(FFieldDefinitions);
  FFieldsAreDirty = false;
}

// Returns whether there were changes to store; a changed but empty list counts as stored without a
// write. Enciphering works on the image, so the definitions in memory stay plain.
bool TDataFile::WriteFieldDefinitions() {
  if (!FFieldsAreDirty) return false;
  std::vector<uint8_t> image(FFieldDefinitions.size() * kFieldDefinitionSize);
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    EncodeFieldDefinition(FFieldDefinitions[i], image.data() + i * kFieldDefinitionSize);
  }
  if (!image.empty()) {
    if (FHeader.Encrypted) FOwner->Encrypt(image.data(), static_cast<int32_t>(image.size()));
    if (FOwner != nullptr) FOwner->BeforeTableWrite(*this, kDataHeaderSize, std::ssize(image));
    WriteAt(*this, kDataHeaderSize, image.data(), static_cast<int32_t>(image.size()));
    if (FOwner != nullptr && FOwner->ForceBufferFlush()) Flush();
  }
  // Cleared last, so that an exception on the way leaves the definitions marked for another
  // attempt.
  FFieldsAreDirty = false;
  return true;
}

// Positions count from 1, so 1 is the first element; 0 and positions past the end give null.
TFieldDefinition* TDataFile::GetFieldDefinitionByPos(uint16_t fieldIndex) {
  if (fieldIndex == kRecordIDFieldNum) return &FRecordIDField;
  if (fieldIndex == kRecordHashFieldNum) return &FRecordHashField;
  if (fieldIndex == 0 || fieldIndex > FFieldDefinitions.size()) return nullptr;
  return &FFieldDefinitions[fieldIndex - 1];
}

TFieldDefinition* TDataFile::GetFieldDefinitionByNumber(uint16_t fieldNum) {
  if (fieldNum == kRecordIDFieldNum) return &FRecordIDField;
  if (fieldNum == kRecordHashFieldNum) return &FRecordHashField;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (FFieldDefinitions[i].FieldNum == fieldNum) {
      // FieldNum identifies a field independently of its place, so the position is refreshed on
      // each hit: field number 7 found as the third entry gets FieldPos 3.
      FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
      return &FFieldDefinitions[i];
    }
  }
  return nullptr;
}

TFieldDefinition* TDataFile::GetFieldDefinitionByName(const std::string& nameOfField) {
  const uint16_t position = GetFieldNumber(nameOfField);
  if (position == 0) return nullptr;
  TFieldDefinition* field = GetFieldDefinitionByPos(position);
  if (position <= FFieldDefinitions.size()) field->FieldPos = position;
  return field;
}

// Returns the position, not the FieldNum, of a table field, the reserved number of a pseudo-field,
// or 0 when there is none. The pseudo-fields are compared first and so win over a table field of
// the same name.
uint16_t TDataFile::GetFieldNumber(const std::string& nameOfField) {
  if (SameAnsiText(nameOfField, FRecordIDField.FieldName)) return kRecordIDFieldNum;
  if (SameAnsiText(nameOfField, FRecordHashField.FieldName)) return kRecordHashFieldNum;
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    if (SameAnsiText(FFieldDefinitions[i].FieldName, nameOfField)) {
      return static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

// DataType is not taken over and the record length is not recalculated, so records already stored
// keep their layout. A position out of range is ignored.
void TDataFile::UpdateFieldDefinitionByPos(uint16_t fieldIndex,
                                           const TFieldDefinition& definition) {
  if (fieldIndex == 0 || fieldIndex > FFieldDefinitions.size()) return;
  TFieldDefinition& field = FFieldDefinitions[fieldIndex - 1];
  field.FieldNum = definition.FieldNum;
  field.FieldName = definition.FieldName;
  field.SubType = definition.SubType;
  field.Description = definition.Description;
  field.Required = definition.Required;
  field.Minimum = definition.Minimum;
  field.Maximum = definition.Maximum;
  field.Default = definition.Default;
  FFieldsAreDirty = true;
}

// ---- counters

void TDataFile::IncRecordCount() {
  FHeader.RecordCount = WrappingAdd(FHeader.RecordCount, 1);
  SetHeaderDirty();
}

void TDataFile::DecRecordCount() {
  FHeader.RecordCount = WrappingAdd(FHeader.RecordCount, -1);
  SetHeaderDirty();
}

void TDataFile::SetRecordCount(int32_t value) {
  // An unchanged value returns early so that the header is not marked for a needless write; the
  // other setters do the same.
  if (FHeader.RecordCount == value) return;
  FHeader.RecordCount = value;
  SetHeaderDirty();
}

int32_t TDataFile::GetNextFreeRecordNumber() const {
  // Zero means the free chain is empty. With an end of 11, a chain head of 0 gives 11 and a chain
  // head of 4 gives 4.
  return FHeader.NextFreeRecord != 0 ? FHeader.NextFreeRecord : FHeader.NextEndingRecord;
}

void TDataFile::SetNextFreeRecordNumber(int32_t value) {
  if (FHeader.NextFreeRecord == value) return;
  FHeader.NextFreeRecord = value;
  SetHeaderDirty();
}

void TDataFile::SetLastRecordID(int32_t value) {
  if (FHeader.LastRecordID == value) return;
  FHeader.LastRecordID = value;
  SetHeaderDirty();
}

int32_t TDataFile::GetNextRecordID() {
  FHeader.LastRecordID = NextInSequence(FHeader.LastRecordID);
  SetHeaderDirty();
  return FHeader.LastRecordID;
}

void TDataFile::SetLastAutoIncID(int32_t value) {
  if (FHeader.LastAutoIncID == value) return;
  FHeader.LastAutoIncID = value;
  SetHeaderDirty();
}

void TDataFile::SetLastBlobSignature(int32_t value) {
  if (FHeader.LastBlobSignature == value) return;
  FHeader.LastBlobSignature = value;
  SetHeaderDirty();
}

int32_t TDataFile::GetNextBlobSignature() {
  FHeader.LastBlobSignature = NextInSequence(FHeader.LastBlobSignature);
  SetHeaderDirty();
  return FHeader.LastBlobSignature;
}

double TDataFile::LastUpdated() const {
  return FHeader.LastUpdated + kLastUpdatedBias;
}

// ---- locks

bool TDataFile::LockRecord(int32_t recordToLock) {
  // Record n locks the single byte n below RecordLockByte. If that byte were 1000 and the range
  // 100, record 1 would lock 999 and record 100 would lock 900.
  return LockRegion(FEngine.RecordLockByte() - recordToLock, 1);
}

bool TDataFile::UnlockRecord(int32_t recordToUnlock) {
  return UnlockRegion(FEngine.RecordLockByte() - recordToUnlock, 1);
}

bool TDataFile::LockTable() {
  const TDataEngine& engine = FEngine;
  // Covers the bytes of every record number from 1 to RecordLockRange, so a table lock collides
  // with any record lock another holder has; with the byte at 1000 and a range of 100 it spans 900
  // to 999.
  return LockRegion(engine.RecordLockByte() - engine.RecordLockRange(), engine.RecordLockRange());
}

bool TDataFile::UnlockTable() {
  const TDataEngine& engine = FEngine;
  return UnlockRegion(engine.RecordLockByte() - engine.RecordLockRange(), engine.RecordLockRange());
}

bool TDataFile::LockSemaphore(int32_t semaphoreToLock) {
  const TDataEngine& engine = FEngine;
  // Numbers outside 1 to SemaphoreLockRange are refused, as their byte would lie outside the
  // semaphore region.
  if (semaphoreToLock < 1 || semaphoreToLock > engine.SemaphoreLockRange()) return false;
  return LockRegion(engine.SemaphoreLockByte() - semaphoreToLock, 1);
}

bool TDataFile::UnlockSemaphore(int32_t semaphoreToUnlock) {
  const TDataEngine& engine = FEngine;
  if (semaphoreToUnlock < 1 || semaphoreToUnlock > engine.SemaphoreLockRange()) return false;
  return UnlockRegion(engine.SemaphoreLockByte() - semaphoreToUnlock, 1);
}

// ---- records

TRecordPin TDataFile::GetRecord(TTableFileCursor* dataCursor, int32_t recordNum,
                                uint8_t readAhead) {
  // The cast relies on CreateBuffer, which makes every buffer of this cache with room for a
  // TRecord.
  return GetBuffer(dataCursor, 0, recordNum, readAhead).As<TRecord>();
}

TRecordPin TDataFile::AllocateRecord(TTableFileCursor* dataCursor, bool writtenWhole) {
  const int32_t head = GetNextFreeRecordNumber();
  // Must be settled before the block is fetched, because AddIOBlock moves NextEndingRecord. The
  // range check likewise comes first so that a bad head is not used as a block number. A reused
  // record is always fetched, whatever writtenWhole says, since its link is needed.
  const bool reused = head != FHeader.NextEndingRecord;
  if (head < 1 || head > FHeader.NextEndingRecord) RaiseCorruptError();
  // The head at the end is the block after the file's last (GetBuffer's new block).
  TRecordPin taken = reused || !writtenWhole ? GetRecord(dataCursor, head, kDirectionNone)
                                             : AddBlock(0, true).As<TRecord>();
  // Without a record the header is still unchanged and the free chain intact.
  if (!taken) return {};
  // A head that names a live record, or a link out of the file or back to the record itself,
  // would hand out a record that is in use. A new record at the end links to none: its zeroed
  // bytes 1-4 read 0.
  const int32_t next = reused ? taken->NextFreeNumber() : 0;
  if ((reused && taken->Status() != kRecordDeleted) || next < 0 || next > IOBlocksUsed() ||
      next == head) {
    RaiseCorruptError();
  }
  // The chain advances only after the link has passed the checks. If the head is 4 and record 4
  // links to 9, record 4 is handed out and 9 becomes the head; a new record leaves the chain
  // empty.
  SetNextFreeRecordNumber(next);
  taken->SetOriginalNumber(head);
  return taken;
}

void TDataFile::ReleaseRecord(TRecord* record) {
  const int32_t head = GetNextFreeRecordNumber();
  record->SetStatus(kRecordDeleted);
  // The released record goes to the front of the chain: with head 4, releasing 7 links 7 to 4 and
  // the next allocation returns 7. An empty chain must be stored as 0, because the end number
  // itself would fail AllocateRecord's link check. RecordCount is not touched here.
  record->SetNextFreeNumber(head == FHeader.NextEndingRecord ? 0 : head);
  SetNextFreeRecordNumber(record->Number());
}

TMD5Digest TDataFile::CalcRecordHash(const uint8_t* record) const {
  // The left-out list is passed only for tables with blob fields. It is rebuilt wherever the
  // definitions are replaced and has to match them.
  if (FHeader.BlobFieldCount == 0)
    return qdb::CalcRecordHash(record, FHeader.RecordLength, FFieldDefinitions, false);
  return qdb::CalcRecordHash(record, FHeader.RecordLength, FFieldDefinitions,
                             std::span<const uint16_t>{FRecordHashLeftOut});
}

}  // namespace qdb

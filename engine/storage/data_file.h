// TDataFile: the data file of a table, read and written through the block cache.
//
// The file holds the 512-byte TDataHeader (data_header.h, never enciphered), then one 768-byte
// field definition per field (field_definition_image.h), then the records (data_record.h); record
// N starts at 512 + 768 x FieldCount + (N - 1) x RecordLength. The definitions of an encrypted
// table are enciphered as one block and each record on its own, with the owning table's key.
//
// The shared open table owns one data file and gets its records through GetRecord and the cache.
// The header stays in memory (with its IsDirty flag) until WriteHeader; every write advances the
// update stamp, which other processes compare (CheckForChanges) to learn that the table changed.
//
// Deleted records form a last-in, first-out chain headed by NextFreeRecord and linked through
// bytes 1-4 of each deleted record; AllocateRecord takes the head (or a new record at the end when
// the chain is empty) and ReleaseRecord pushes a record onto it.
//
// Opening refuses, besides another format or signature, a header whose values would make the
// file unreadable: more than 1,024 fields (8961), and, also with 8961, a record length below the
// 25 bytes every record starts with, or a NextEndingRecord below 1. Everything else the header
// check (CheckHeader, 8961) examines, and the repair (RepairHeader) reports and mends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/storage/buffered_file.h"
#include "engine/storage/data_header.h"
#include "engine/storage/record_buffer.h"
#include "engine/storage/remote_table_info.h"
#include "engine/storage/table_file_header.h"
#include "engine/storage/table_format_owner.h"

namespace qdb {

using TRecordPin = TBufferPin<TRecord>;

class TDataEngine;

class TDataFile : public TTableFile<TDataHeader> {
 public:
  // The engine gives the limits, the lock layout and the signature the file works with.
  TDataFile(TTableFormatOwner* owner, const TDataEngine& engine);

  TTableFormatOwner* Owner() const { return FOwner; }
  const TDataEngine& Engine() const { return FEngine; }
  std::string ProperFileName() const override;

  // A new file: header and definitions zeroed but for format 6, the engine's signature digest
  // and NextEndingRecord 1; the header is dirty.
  void CreateFile() override;
  // Opens, reads and checks the format of the header, has the table verify the digest of an
  // encrypted table, reads the definitions and initialises the cache. A failure closes the file.
  void OpenFile() override;
  // OpenFile in its two steps, for a table open that reads the header under the table's read
  // lock: the file opened (its presence taken), then read. A failure of the read closes the file.
  void OpenUnread();
  void ReadAtOpen();
  // ReadAtOpen for a table that is neither enciphered nor has BLOB fields, whose header and
  // definitions are then read in one call under the read lock. False, with only the header read,
  // for any other table, which is read by ReadAtOpen with that lock let go: its password may have
  // to be asked for, and its BLOB file must be open before the lock.
  bool ReadPlainAtOpen();
  // Frees the definitions, then the cache, and closes.
  void CloseFile() override;

  // Block cache.
  std::unique_ptr<TBuffer> CreateBuffer() override;
  [[noreturn]] void RaiseCorruptError() override;  // 8962
  void CheckFileLimits() override;
  void AddIOBlock() override;
  int32_t GetMaxBuffers() override;
  int32_t GetDefaultReadAheadBuffers() override;
  int32_t IOBlockSize() const override { return FHeader.RecordLength; }
  int32_t BufferSize() const override { return FHeader.RecordLength; }
  int64_t HeaderSize() const override;
  int32_t IOBlocksUsed() const override { return FHeader.NextEndingRecord - 1; }
  int32_t BufferExpand() const override { return 64; }
  int32_t GetReadAheadCount(TTableFileCursor* dataCursor, uint8_t direction) override;
  bool WalksReuseTheirBuffers() const override { return true; }

  // Header (TBufferedFile's steps): never enciphered; each write records its time in
  // LastUpdated.
  // Cuts the file after the definitions and empties the record counters (LastBlobSignature
  // stays).
  void ClearHeader() override;
  // Raises 8961 (15878 for a locale that is not installed) at the first failed check. The file's
  // size is the one this handle's open found when the header agrees with it (the first check
  // after the open only); otherwise it is asked of the file.
  void CheckHeader() override;
  // Logs each finding through the cursor and, unless verifyOnly, mends what can be mended; true
  // when nothing was found.
  bool RepairHeader(TTableFileCursor* dataCursor, bool verifyOnly) override;
  const TDataHeader& Header() const { return FHeader; }
  void GetHeader(TDataHeader& header) const { header = FHeader; }
  // Sets these fields (the description cut to 100 characters); the header becomes dirty.
  void UpdateHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                    bool newEncrypted, const TMD5Digest& newDigest,
                    const std::string& newDescription, int32_t newIndexPageSize,
                    int32_t newBlobBlockSize, int32_t newLastAutoIncID);

  // Definitions. SetFieldDefinitions replaces them all, counts the BLOB fields (a 257th raises
  // 9498) and sets RecordLength (above 65,534 raises 9477); the Offsets come with them.
  void SetFieldDefinitions(std::span<const TFieldDefinition> definitions);
  // `held`: the bytes after the header that the header's read brought, which are not read again.
  void ReadFieldDefinitions(std::span<const uint8_t> held = {});
  // Only when they changed; whether it wrote.
  bool WriteFieldDefinitions();
  bool WriteDefinitions() override { return WriteFieldDefinitions(); }
  std::span<const TFieldDefinition> FieldDefinitions() const { return FFieldDefinitions; }
  // The positions of the fields the record hash leaves out (RecordHashLeftOutFields), kept
  // with the definitions as they are set or read.
  std::span<const uint16_t> RecordHashLeftOut() const { return FRecordHashLeftOut; }
  bool FieldsAreDirty() const { return FFieldsAreDirty; }
  // 1-based; 65535 and 65534 give the record-ID and record-hash pseudo fields; null when none.
  TFieldDefinition* GetFieldDefinitionByPos(uint16_t fieldIndex);
  // The first definition with the number, its FieldPos set to its position.
  TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum);
  // Case-insensitive; "RecordID" and "RecordHash" give the pseudo fields.
  TFieldDefinition* GetFieldDefinitionByName(const std::string& nameOfField);
  // The position, 65535 for "RecordID", 65534 for "RecordHash", 0 when none.
  uint16_t GetFieldNumber(const std::string& nameOfField);
  // Overwrites FieldNum, FieldName, SubType, Description, Required, Minimum, Maximum and Default.
  void UpdateFieldDefinitionByPos(uint16_t fieldIndex, const TFieldDefinition& definition);

  // Counters; each flags the header dirty when it changes a value.
  void IncRecordCount();
  void DecRecordCount();
  // NextFreeRecord when the chain is not empty, else NextEndingRecord.
  int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t value);
  int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(int32_t value);
  // LastRecordID + 1, 2,147,483,647 wrapping to 1.
  int32_t GetNextRecordID();
  int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  void SetLastAutoIncID(int32_t value);
  int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(int32_t value);
  int32_t GetNextBlobSignature();

  // Byte-range locks beyond the data: record N, the whole table, semaphore N (1 - 1,024).
  bool LockRecord(int32_t recordToLock);
  bool UnlockRecord(int32_t recordToUnlock);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(int32_t semaphoreToLock);
  bool UnlockSemaphore(int32_t semaphoreToUnlock);

  // Records. GetRecord is GetBuffer for a record; an empty pin when the table changed on disk.
  TRecordPin GetRecord(TTableFileCursor* dataCursor, int32_t recordNum, uint8_t readAhead);
  // The record at the head of the free chain, or a new one at the end, with the head moved on
  // and its bytes 1-4 set to its own number; an empty pin when the table changed on disk. A head
  // or link outside the file raises 8962. WrittenWhole: the caller writes all RecordLength bytes
  // of it at once, so a new one at the end is not zeroed first (AddBlock).
  TRecordPin AllocateRecord(TTableFileCursor* dataCursor, bool writtenWhole = false);
  // Marks a record deleted and pushes it onto the free chain.
  void ReleaseRecord(TRecord* record);
  // The record hash of a record image of RecordLength bytes.
  TMD5Digest CalcRecordHash(const uint8_t* record) const;

  // The header's values.
  std::string Description() const { return FHeader.Description; }
  double LastUpdated() const;
  bool Encrypted() const { return FHeader.Encrypted; }
  int32_t RecordCount() const { return FHeader.RecordCount; }
  void SetRecordCount(int32_t value);
  uint16_t FieldCount() const { return FHeader.FieldCount; }
  uint16_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
  uint16_t RecordLength() const { return FHeader.RecordLength; }
  int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  int32_t LocaleID() const { return FHeader.LocaleID; }
  uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
  uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
  uint8_t VersionNum() const { return FHeader.VersionNum; }

  // A remote table's file: the header and definitions, and the values the server's replies
  // carry, taken without a file (remote_table_files.cpp).
  void UnpackStaticTableInfo(const TDataHeader& header, std::span<const TFieldDefinition> fields);
  void UnpackVariableTableInfo(const TVariableTableInfo& info);

 protected:
  int32_t HeaderImageSize() const override { return kDataHeaderSize; }
  void HeaderFromImage(const uint8_t* image) override;
  void HeaderToImage(uint8_t* image) override;

 private:
  [[noreturn]] void RaiseTableError(uint16_t code) const;
  // The size for CheckHeader.
  int64_t SizeToCheck();
  // The opening read: the header and what follows it, handed to Decode, which answers whether it
  // read the definitions; then the cache is initialised. A failure closes the file.
  template <typename Decode>
  bool ReadOpening(Decode decode);

  TTableFormatOwner* FOwner;
  const TDataEngine& FEngine;
  bool FFieldsAreDirty = false;
  // The size the descriptor's open found, when this handle made the descriptor and no check has
  // used it yet; -1 otherwise.
  int64_t FSizeAtOwnOpen = -1;
  std::vector<TFieldDefinition> FFieldDefinitions;
  std::vector<uint16_t> FRecordHashLeftOut;
  TFieldDefinition FRecordIDField;
  TFieldDefinition FRecordHashField;
};

}  // namespace qdb

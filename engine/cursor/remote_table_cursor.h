// TRemoteTableCursor: a cursor of a remote session's database, working on a table through the
// server cursor it stands for.
//
// It opens no file and holds no buffer of the table: the server cursor reads and writes, and
// each operation here is one request (TRemoteCursorLink). What the client needs of the table (the
// read-only flags, the headers, the field and index definitions) comes with the reply of the
// table's first open in the database and is shared, counted by use, by the database's other
// cursors on that table until the last of them closes. Record locks and the table lock the
// server took are only noted here.
//
// Reads move by read-ahead: a GetNextRecord or GetPriorRecord asks for RecordsToRead records at
// once and answers the following calls from the reply until it runs out or another request came
// between.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/field_definition.h"
#include "engine/cursor/remote_cursor_link.h"
#include "engine/storage/data_header.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/remote_table_info.h"

namespace qdb {

class TDataDirectory;

class TRemoteTableCursor {
 public:
  static constexpr uint16_t kReadNextRecordBlock = 1270;

  explicit TRemoteTableCursor(TDataDirectory& directory);
  // A statement's result cursor, made on the server by the statement: the open reply is the rest
  // of the statement's reply at hand, and the cursor is never closed or freed from here.
  TRemoteTableCursor(TDataDirectory& directory, int32_t resultID);
  // Frees the server cursor; a failure there is not the caller's.
  ~TRemoteTableCursor();
  TRemoteTableCursor(const TRemoteTableCursor&) = delete;
  TRemoteTableCursor& operator=(const TRemoteTableCursor&) = delete;

  void OpenCursor(const std::string& tableName, bool exclusive = false, bool readOnly = false);
  void CloseCursor();
  bool IsOpen() const { return FInfo != nullptr; }
  const TRemoteTableInfo& Info() const { return *FInfo; }
  bool ReadOnly() const { return FInfo != nullptr && FInfo->ReadOnly; }
  uint16_t RecordSize() const;
  uint8_t IndexPos() const { return FIndexPos; }

  void SetIndexName(const std::string& name);
  void SetToBegin();
  void SetToEnd();
  // Takes in what other sessions changed.
  void Refresh();
  bool SetToRecordNumber(int32_t number);
  // 0, 8705, 8706 or 8709, never raised; at the ends the buffer is cleared.
  uint16_t GetNextRecord(uint8_t* record);
  uint16_t GetPriorRecord(uint8_t* record);
  uint16_t GetCurrentRecord(uint8_t* record, bool lockIt);
  // A whole or partial key of the current index (keySize bytes, the index's own); the record
  // found, when given.
  bool Find(const uint8_t* key, int32_t keySize, int32_t searchFieldCount, bool softSeek,
            uint8_t* record, uint16_t partialLength = 0);
  // The values sit in a record image; `fields` holds 128 field numbers, the first
  // `numberOfFields` of them used.
  bool Locate(uint16_t numberOfFields, const uint16_t* fields, const uint8_t* values,
              bool caseInsensitive, uint16_t lastPartialLength, uint8_t* record);
  // Keys of the current index, keySize bytes each.
  void SetRange(const uint8_t* begin, int32_t beginFieldCount, const uint8_t* end,
                int32_t endFieldCount, int32_t keySize);
  void ResetRange();
  // The current record with a clone of its BLOBs; 0 or the reading error's code. `readBlobs`
  // reads the clone's BLOB list that follows the record, within the request.
  uint16_t CloneCurrentRecord(uint8_t* record, const std::function<void()>& readBlobs = {});
  // Puts this cursor on the record current in `source` (same table, same session).
  void SetToCursor(TRemoteTableCursor& source);
  bool SetToBookmark(const uint8_t* bookmark, bool nearSet);
  // Up to NumRecords rows (RecordSize bytes each) and their bookmarks from the server cursor's
  // own position onward; NumRecords becomes the rows read. 8706 when the end came first.
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, uint8_t* records, uint8_t* bookmarks) {
    return ReadRecordBlock(kReadNextRecordBlock, 0, nullptr, false, NumRecords, records, bookmarks);
  }
  void GetBookmark(uint8_t* bookmark) const;
  // The server's record number comes back in bytes 1-4 of the record.
  // `packBlobs` packs the BLOB change list (none without it).
  void AppendRecord(uint8_t* record, bool refreshFilter = true,
                    const std::function<void()>& packBlobs = {});
  void ModifyRecord(const uint8_t* record, bool unlockIt, bool refreshFilter,
                    const std::function<void()>& packBlobs = {});
  void DeleteRecord(const uint8_t* record, bool refreshFilter);
  void CancelRecord();
  void UnlockRecord(int32_t number);
  int64_t TableSize();
  void FlushBuffers(bool force, bool adjust, bool data, bool index, bool blob);
  void FlushOSBuffers();
  // Any of the six record-block reads (READNEXTRECORDBLOCK .. READBOOKMARKRECORDBLOCK);
  // `offset` for the absolute and bookmark reads, `bookmark` and `resetPosition` for the
  // bookmark read.
  uint16_t ReadRecordBlock(uint16_t code, int32_t offset, const uint8_t* bookmark,
                           bool resetPosition, int32_t& NumRecords, uint8_t* records,
                           uint8_t* bookmarks);
  // A block write (ADDRECORDBLOCK or UPDATERECORDBLOCK): the row's record and bookmark, then the
  // field-value entries already laid out as items; the record and bookmark come back as the
  // server left them (byte 0 of the record the row's status). Answers the rows written.
  int32_t WriteRecordBlock(uint16_t code, uint8_t* record, uint8_t* bookmark,
                           const std::function<void()>& packValues);
  // DELETERECORDBLOCK: the rows by their bookmarks; each record's status comes back.
  int32_t DeleteRecordBlock(int32_t count, uint8_t* records, const uint8_t* bookmarks);
  // The table's full-text parameters: the stop words, the space and the include characters (each
  // set as its members in code order).
  void GetTextIndexParams(std::vector<std::string>& stopWords, std::string& spaceChars,
                          std::string& includeChars);
  // The data header of a table by name, the cursor open or not.
  void GetDataHeader(const std::string& tableName, TDataHeader& header, std::string& password);
  void LockTable();
  void UnlockTable();
  bool LockSemaphore(int32_t number);
  bool UnlockSemaphore(int32_t number);
  bool RecordIsLocked(int32_t number) const { return FLockedRecords.count(number) > 0; }
  bool TableIsLocked() const { return FTableLocked; }

  int32_t RecordNumber() const { return FLink.Position().RecordNumber; }
  int32_t RecordCount() const { return FLink.Position().RecordCount; }
  int32_t TotalRecordCount() const { return FLink.Position().TotalRecordCount; }
  TDateTime LastUpdated() const { return FLink.Position().LastUpdated; }
  bool AtBOF() const { return FLink.Position().IsBOF; }
  bool AtEOF() const { return FLink.Position().IsEOF; }
  int32_t BookmarkSize() const { return FLink.BookmarkSize(); }

  TRemoteCursorLink& Link() { return FLink; }

 private:
  void CreateServerCursor();
  void FreeServerCursor();
  // A move without a client position, answered by the position block.
  void Move(uint16_t code, const std::function<void()>& pack = {});
  uint16_t ReadAhead(uint16_t code, uint8_t* record);
  bool Semaphore(uint16_t code, int32_t number);
  std::shared_ptr<TRemoteTableInfo> ReadDefinitionBlock();

  TRemoteCursorLink FLink;
  std::string FTableName;
  std::shared_ptr<TRemoteTableInfo> FInfo;
  uint8_t FIndexPos = 0;
  std::set<int32_t> FLockedRecords;
  bool FTableLocked = false;
  bool FStatementResult = false;
};

}  // namespace qdb

// What the table files (the block cache and the data, index and BLOB files built on it) ask of
// the cursor that calls them and of the shared open table that owns them.
//
// The cursor and the table are built above this layer; they implement these interfaces, and the
// table files see nothing else of them.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

class TBufferedFile;
class TEngineFile;

// Read-ahead directions of a cursor.
constexpr uint8_t kDirectionNone = 0;
constexpr uint8_t kDirectionForward = 1;
constexpr uint8_t kDirectionBackward = 2;

// The cursor's side: change detection and read-ahead on a cache miss, logging for repairs.
class TTableFileCursor {
 public:
  virtual ~TTableFileCursor() = default;

  // The session's StrictChangeDetection flag: when set, a cache miss does not look for changes.
  virtual bool StrictChangeDetection() const = 0;
  // Takes the table's read lock (neither for an exclusive cursor nor one marked read-only) and
  // answers whether the table changed on disk since the cursor last looked; the table has then
  // dropped its cached blocks and re-read its headers, and the cache returns no block so that the
  // caller starts its operation again.
  virtual bool ReadLockAndDetectChanges() = 0;
  // How many records from the one wanted to read in one call in the direction (1 forward,
  // 2 backward): the upcoming physically consecutive ones, at most Count, never less than the
  // cursor's own read-ahead setting. With Cached, a run a walk counts ends before a record that
  // file already holds (the read stops there anyway).
  virtual int32_t CalcReadAheadRecords(int32_t count, uint8_t direction,
                                       const TBufferedFile* cached) = 0;
  // The smaller of Count and the BLOB blocks the cursor still needs for the value it reads.
  virtual int32_t CalcReadAheadBlocks(int32_t count) = 0;
  // One line of a verification or repair log.
  virtual void DoLog(const std::string& logMessage) = 0;
};

// The owning table's side: its state during transfers and the names its errors carry.
class TTableFileOwner {
 public:
  virtual ~TTableFileOwner() = default;

  // The table takes part in its database's transaction.
  virtual bool InTransaction() const = 0;
  // A header or a block of the table was written since its files were opened; blocks written
  // inside a transaction or an exclusive use may then exist only in the caches.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo(bool value) = 0;
  // The session's ForceBufferFlush flag: every write is flushed to the operating system.
  virtual bool ForceBufferFlush() const = 0;
  virtual std::string TableName() const = 0;
  // The names shown in error messages.
  virtual std::string ProperTableName() const = 0;
  virtual std::string ProperDataDirectoryName() const = 0;
  // Called before a table file writes Size bytes at Position, overwriting them or growing the
  // file: the table's rollback journal saves what is there first.
  virtual void BeforeTableWrite(TEngineFile& /*file*/, int64_t /*position*/, int64_t /*size*/) {}
  // The table's flushes are journalled (BeforeTableWrite saves what they overwrite): its files
  // keep the bytes they read and write as the file holds them, which the journal takes instead
  // of reading them back.
  virtual bool JournalsWrites() const { return false; }
};

}  // namespace qdb

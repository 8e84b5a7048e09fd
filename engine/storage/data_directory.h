// TDataDirectory: one open database of a session.
//
// A database is a folder on disk, or the in-memory database named "Memory" whose files live among
// the engine's in-memory files. The session opens it by name and folder and counts its uses. The
// database owns:
//   - its lock file object (TDataDirectoryLocks), through which it shares the folder with other
//     processes and other sessions of this process;
//   - the shared open tables (TDataTable) that its cursors and statements use, sorted by name
//     (trimmed, case-insensitive), each table appearing once;
//   - the tables of a restricted transaction, sorted by their lock-file table IDs;
//   - the cursors and SQL statements registered with it, which it resets and frees.
// Each of these is held by std::unique_ptr in the database's lists; callers get plain pointers
// that stay valid until the database frees the object (CloseDataTable, FreeDataCursor,
// FreeQueryStatement or the database's own end).
// It creates, opens, closes, renames and deletes tables, answers whether a table exists, invents
// temporary table names, lists the folder's tables, runs transactions and backups and restores,
// and reports their progress and log lines to callbacks.
//
// A database of a remote session keeps no lock file and opens no table itself: it carries the
// server's handle of the database (RemoteID), sends its listing, existence, transaction, backup
// and restore work to the server (data_directory_remote.cpp) and mirrors the transaction state.
//
// Table names here are bare: no folder, no data extension, at most 60 characters. Other processes,
// and other sessions of this process, see the database only through the lock file and the
// byte-range locks: two sessions on one folder have two databases, two lock-file objects and two
// sets of shared tables. A database is used by its session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/handle_objects.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_table.h"
#include "engine/storage/directory_members.h"
#include "engine/storage/engine_hooks.h"
#include "platform/rtl/date_time.h"

namespace qdb {

class TDataSession;
class TRollbackJournal;

// How a table is opened (TDataDirectory::OpenDataTable).
struct TOpenTable {
  bool Exclusive = false;
  bool Temporary = false;
  // A live result set opens its source table: a client use is counted for a plain open and for
  // that source table opened by its result set, not for one of the two alone.
  bool IsResultSet = false;
  bool IsSourceTable = false;
  // The engine's own open: no use is counted.
  bool SystemOpen = false;
  bool HeaderChecks = true;
  // TOpenOptions::KeepReadLock for a table whose files this open opens, outside a transaction
  // (which a table joins with locks of its own).
  bool KeepReadLock = false;
};

// How a table is closed (TDataDirectory::CloseDataTable); the same flags as its open.
struct TCloseTable {
  bool FreeIfTemporary = false;
  bool IsResultSet = false;
  bool IsSourceTable = false;
  bool SystemOpen = false;
};

// Progress of backup and restore: a step text ("T09_ACER (data)") and the percentage of that step.
using pSteppedProgressCallback = bool (*)(void* ClientData, const std::string& Status,
                                          uint16_t PercentDone);
// One log line of backup and restore.
using pLogCallback = bool (*)(void* ClientData, const std::string& LogMessage);

class TDataDirectory : public THandleObject {
 public:
  static constexpr const char* kMemoryName = "Memory";
  static constexpr size_t kMaxNameLength = 60;

  // A local database opens its lock file here (a remote one has none); the name is cut to 60
  // characters.
  TDataDirectory(TDataSession* owner, const std::string& NewName, const std::string& NewDirectory);
  // Resets, then deletes the statements and cursors still registered and frees every table.
  ~TDataDirectory() override;
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  // Frees the callback object, rolls back a transaction and resets every statement; with
  // ResetCursors also every cursor.
  void Reset(bool ResetCursors);

  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }

  // The database takes the member over; the plain pointer answered stays valid until the member
  // is freed here.
  TDirectoryCursor* AddDataCursor(std::unique_ptr<TDirectoryCursor> Cursor);
  void FreeDataCursor(TDirectoryCursor* Cursor);
  TDirectoryStatement* AddQueryStatement(std::unique_ptr<TDirectoryStatement> Statement);
  // The first cursor whose server handle is ID, or null.
  TDirectoryCursor* FindCursorByRemoteID(int32_t ID) const;
  void FreeQueryStatement(TDirectoryStatement* Statement);

  // ---- tables (data_directory_tables.cpp) ----

  // A new exclusive table with one use, its files created.
  TDataTable* CreateDataTable(const std::string& NewTableName, const TNewTable& NewTable);
  // The shared table of that name, opened (or counted) once more. A system open counts no use
  // and returns a listed table as it is, opened when it was closed. An exclusive open of a table in
  // use, or a shared open of a table open exclusively, raises 11013.
  TDataTable* OpenDataTable(const std::string& ExistingTableName,
                            const std::string& ExistingErrorTableName,
                            const TOpenTable& Options = {});
  // Drops a use; a table with no uses left and no transaction is freed unless the database keeps
  // its tables open. A table not in the list raises 11010.
  void CloseDataTable(TDataTable* ExistingDataTable, const TCloseTable& Options = {});
  // A table in use raises 11013. A listed table renamed within this database stays listed, in its
  // sorted place, under its new name.
  void RenameDataTable(const std::string& ExistingTableName, TDataDirectory* NewDataDirectory,
                       const std::string& NewTableName, bool BackupExtensions);
  void DeleteDataTable(const std::string& ExistingTableName);
  // A listed table taken off the list before its files are replaced, so that no entry keeps the
  // state of files that are gone; a table in use raises 11013, one not listed is left alone.
  void ForgetDataTable(const std::string& ExistingTableName);

  // ---- names and files (data_directory.cpp) ----

  // A listed table, or (unless OpenOnly) a table whose data file exists: the name as a cursor
  // takes it (BareTableName), a folder part set aside.
  bool DataTableExists(const std::string& SearchTableName, bool OpenOnly, bool IsTemporary);
  // A free name of the form <first 5 digits of the thread ID><counter><data extension>: the first
  // free counter from the one after the last name given here (a session holding thousands of
  // results would otherwise try every name it holds for each new one).
  // A name for a temporary table, whose files are made by their exact names, need only be free
  // in its own letter case: the folder is not listed for each name then.
  std::string GetTempDataTableName(bool ForTemporaryTable = false);
  // The folder's table names (no folder, no extension), in the order the folder lists them.
  void ListTableNames(std::vector<std::string>& TableNameList);
  // Raises 11013 with TableName when the database is read-only (10250 when its lock file made it
  // so, see CheckLockFileWritable).
  void CheckNotReadOnly(const std::string& TableName) const;
  // Raises 10250, naming the lock file, when the database is read-only because its lock file
  // cannot be written; nothing otherwise.
  void CheckLockFileWritable(const std::string& TableName) const;

  // ---- transactions (data_directory_transactions.cpp) ----

  // An empty list starts an unrestricted transaction over every table of the database.
  void StartTransaction(const std::vector<std::string>& TablesList = {});
  void CommitTransaction(const TCommitOptions& Options);
  void RollbackTransaction();
  // Commits an active transaction with a flush, releasing its locks.
  void CheckTransaction();

  // ---- backup and restore (backup_restore.cpp) ----

  // Failures end these with False and a log line beginning "Error during backup of database " or
  // "Error during restore of database "; they raise nothing.
  bool Backup(const std::string& BackupName, const std::string& BackupDescription,
              uint8_t Compression, const std::vector<std::string>& BackupTables);
  bool BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                  TDateTime& BackupDateTime, std::vector<std::string>& BackupTables);
  bool Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables);

  // ---- callbacks ----

  void SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback);
  void SetLogCallback(void* ClientData, pLogCallback Callback);
  // Gives the stepped-progress callback, every cursor and every statement the new client datum.
  void CheckCallbacks(void* NewClientData);
  // A log line to the log callback, when one is installed.
  void DoLog(const std::string& LogMessage);
  // Progress of a file copy: the file's name becomes the step text (its name without folder and
  // extension, then " (data)", " (indexes)" or " (BLOBs)" by its extension); other files report
  // nothing.
  void DoCopyProgress(const std::string& FileName, uint16_t PercentDone);

  // ---- properties ----

  bool IsRemote() const;
  int32_t RemoteID() const { return FRemoteID; }
  // What the server answered when it opened the database for a remote session.
  void SetRemoteState(int32_t RemoteDirectoryID, bool ReadOnly) {
    FRemoteID = RemoteDirectoryID;
    FReadOnly = ReadOnly;
  }
  // A transaction an SQL statement started or ended on the server, mirrored without a request.
  void MirrorRemoteTransaction(bool Active, bool Restricted) {
    FInTransaction = Active;
    FRestrictedTransaction = Active && Restricted;
  }

  TDataSession* DataSession() const { return FDataSession; }
  const std::string& Name() const { return FName; }
  const std::string& Directory() const { return FDirectory; }
  bool ReadOnly() const { return FReadOnly; }
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool value) { FKeepTablesOpen = value; }
  TDataDirectoryLocks* Locks() const { return FLocks.get(); }
  // The folder's rollback journal; null for the in-memory database and a read-only one.
  TRollbackJournal* Journal() const { return FJournal.get(); }
  // The listed tables, in name order.
  std::vector<TDataTable*> DataTableList() const;
  const std::vector<TDataTable*>& TransactionDataTableList() const {
    return FTransactionDataTableList;
  }
  uint16_t UseCount() const { return FUseCount; }
  bool Resetting() const { return FResetting; }
  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const { return FRestrictedTransaction; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool value) { FSuppressTriggers = value; }
  int32_t ServerRights() const { return FServerRights; }
  void SetServerRights(int32_t value) { FServerRights = value; }
  const std::shared_ptr<void>& CallbackDatabaseObject() const { return FCallbackDatabaseObject; }
  void SetCallbackDatabaseObject(std::shared_ptr<void> value) {
    FCallbackDatabaseObject = std::move(value);
  }
  // The database name on a database server, else the folder without its trailing delimiter.
  std::string ProperDataDirectoryName() const;
  bool InMemory() const;
  bool HasOpenTables() const { return !FDataTableList.empty(); }
  uint16_t ProgressPercent() const;

 private:
  // Binary search of the table list: true and the index when listed, else false and the place.
  bool FindDataTable(const std::string& TableName, size_t& Index) const;
  void InsertDataTable(std::unique_ptr<TDataTable> Table);
  // Takes a listed table off the lists; the caller then holds it.
  std::unique_ptr<TDataTable> RemoveDataTable(TDataTable* Table);
  // Frees a listed table and takes it off the list.
  void FreeDataTable(TDataTable* Table);
  // Joins a table opened during an unrestricted transaction.
  void JoinTransaction(TDataTable* Table, bool IsResultSet);
  // Closes a listed table for real, even while the database keeps its tables open.
  void CloseForRename(TDataTable* Table);
  // The bare name a caller's table name stands for: its file part without the data extension,
  // cut to 60 characters.
  std::string BareTableName(const std::string& TableName, bool IsTemporary) const;
  void RunTransactionTrigger(TTransactionEvent Event, const std::vector<std::string>* Tables);
  // Commits the tables of the transaction, last first, as one flush of the journal.
  void CommitTables(const std::vector<TDataTable*>& Tables, const TCommitOptions& Options);
  // Closes the listed tables that only a transaction held.
  void CloseTransactionTables();
  void FreeMembers();
  // The remote halves (data_directory_remote.cpp).
  bool RemoteTableExists(const std::string& SearchTableName);
  void RemoteListTableNames(std::vector<std::string>& TableNameList);
  void RemoteStartTransaction(const std::vector<std::string>& TablesList);
  void RemoteCommitTransaction(const TCommitOptions& Options);
  void RemoteRollbackTransaction();
  bool RemoteBackup(const std::string& BackupName, const std::string& BackupDescription,
                    uint8_t Compression, const std::vector<std::string>& BackupTables);
  bool RemoteBackupInfo(const std::string& BackupName, std::string& BackupDescription,
                        TDateTime& BackupDateTime, std::vector<std::string>& BackupTables);
  bool RemoteRestore(const std::string& BackupName, const std::vector<std::string>& BackupTables);
  // Serves a backup's or restore's stepped-progress and log callbacks from the server.
  bool ServeBackupCallback(uint16_t CallbackType);

  TDataSession* FDataSession;
  std::string FName;
  std::string FDirectory;
  bool FReadOnly = false;
  bool FKeepTablesOpen = false;
  std::unique_ptr<TDataDirectoryLocks> FLocks;
  std::unique_ptr<TRollbackJournal> FJournal;
  std::vector<std::unique_ptr<TDataTable>> FDataTableList;
  std::vector<TDataTable*> FTransactionDataTableList;  // listed tables, in table-ID order
  std::vector<std::unique_ptr<TDirectoryCursor>> FDataCursorList;
  std::vector<std::unique_ptr<TDirectoryStatement>> FQueryStatementList;
  uint16_t FUseCount = 0;
  // Where GetTempDataTableName's search starts next.
  uint32_t FNextTempCounter = 0;
  bool FResetting = false;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  bool FSuppressTriggers = false;
  int32_t FServerRights = 0;
  int32_t FRemoteID = 0;
  pSteppedProgressCallback FSteppedProgressCallback = nullptr;
  void* FSteppedProgressClientData = nullptr;
  pLogCallback FLogCallback = nullptr;
  void* FLogClientData = nullptr;
  std::shared_ptr<void> FCallbackDatabaseObject;
};

}  // namespace qdb

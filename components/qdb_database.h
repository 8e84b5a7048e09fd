// TQDBDatabase: the connection component through which datasets reach one database, a folder of
// table files or the in-memory database "Memory".
//
// Connecting opens a TDataDirectory through the owning session's engine session; transactions,
// backup and restore go to that directory. A temporary database is made by its session on demand
// (TQDBSession::OpenDatabase), may be nameless, and is freed when its last user closes it.
//
// Names and paths are UTF-8; paths take "\" or "/" and keep "/". A database name may not be a
// path unless the database is temporary.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/data/connection.h"
#include "platform/rtl/date_time.h"

class TStringList;

namespace qdb {

class TDataDirectory;
class TQDBParams;
class TQDBQuery;
class TQDBSession;

class TQDBDatabase : public TCustomConnection {
 public:
  using ProgressEvent = std::function<void(TQDBDatabase*, const std::string& Step, uint16_t Percent)>;
  using LogEvent = std::function<void(TQDBDatabase*, const std::string& LogMessage)>;
  using NotifyEvent = std::function<void(TQDBDatabase*)>;

  // The owning session is the owner when that is a session, else the default session.
  explicit TQDBDatabase(TComponent* owner = nullptr);
  ~TQDBDatabase() override;

  TDataDirectory* Handle() const { return handle_; }
  bool AcquiredHandle() const { return acquiredHandle_; }
  // Wraps an open engine directory (engine_wrappers.h): it takes the directory's name and path
  // and never closes it; disconnecting only lets it go.
  void AdoptHandle(TDataDirectory& directory);
  TQDBSession* Session() const { return session_; }
  bool InTransaction() const;

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& value);
  // The database's name on the server, for a remote session; stored without leading or trailing
  // delimiters, changed only while disconnected.
  const std::string& RemoteDatabase() const { return remoteDatabase_; }
  void SetRemoteDatabase(const std::string& value);
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool value) { temporary_ = value; }

  // Uses held through the session's OpenDatabase / CloseDatabase.
  int UseCount() const { return refCount_; }
  void AddUse() { ++refCount_; }
  int DropUse() { return --refCount_; }

  // Tables: null for every table of the database.
  virtual void StartTransaction(const TStringList* tables = nullptr);
  virtual void Commit(bool forceFlush);
  virtual void Rollback();

  bool Backup(const std::string& backupName, const std::string& backupDescription,
              uint8_t compression, const TStringList& backupTables);
  bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                  TDateTime& backupDateTime, TStringList& backupTables);
  bool Restore(const std::string& backupName, const TStringList& backupTables);

  // Runs the SQL script through the given query, or one made for the call, on this database;
  // the rows the script affected. Params, when given, become the query's parameters.
  int Execute(const std::string& sql, const TQDBParams* params = nullptr,
              TQDBQuery* query = nullptr);

  void CloseDataSets();
  // Frees a temporary unused database of the same name in the session; raises when another
  // database bears the name.
  void ValidateName(const std::string& name);

  NotifyEvent OnStartTransaction, OnCommit, OnRollback;
  ProgressEvent OnBackupProgress, OnRestoreProgress;
  LogEvent OnBackupLog, OnRestoreLog;

  // Joins the session its SessionName names, which is made active.
  void BindToNamedSession() { BindSession(true); }
  // The session is being freed: close and bind to the default session.
  void SessionGone(TQDBSession* session);

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return handle_ != nullptr; }
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void CheckConnected() const;
  void CheckDisconnected() const;
  // Finds the session named SessionName (the raising look-up when connecting) and joins it.
  void BindSession(bool connecting);
  void JoinSession(TQDBSession* session);

  TDataDirectory* handle_ = nullptr;
  bool acquiredHandle_ = false;
  TQDBSession* session_ = nullptr;
  bool keepConnection_ = true;
  bool keepTablesOpen_ = false;
  bool temporary_ = false;
  int refCount_ = 0;
  std::string sessionName_;
  std::string databaseName_;
  std::string directory_;
  std::string remoteDatabase_;
};

}  // namespace qdb

/*
 * Opens an engine directory through a session and forwards transactions, backups and restores to
 * it; a non-null handle_ is what "connected" means here. Connecting first finds the session by its
 * stored name, then asks that session's engine handle for the directory, while disconnecting
 * closes the datasets before the directory goes back. The setters for name, folder and session
 * refuse a change while a directory is held, since those values are read when connecting. Text is
 * converted to the engine's form on the way in and back on the way out.
 */
#include "components/qdb_database.h"

#include <memory>
#include <vector>

#include "components/component_messages.h"
#include "components/engine_settings.h"
#include "components/engine_text.h"
#include "components/qdb_engine.h"
#include "components/qdb_query.h"
#include "components/qdb_session.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "platform/data/dataset.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"

namespace qdb {

namespace {

std::vector<std::string> EngineNames(const TStringList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(ToEngineText(list[i]));
  return names;
}

// Travels through the engine as an opaque pointer. It points at the event members instead of
// copying them, so a handler assigned while a backup runs is the one called next.
struct TBackupEvents {
  TQDBDatabase* database;
  const TQDBDatabase::ProgressEvent* progress;
  const TQDBDatabase::LogEvent* log;
};

bool ProgressAdapter(void* clientData, const std::string& status, uint16_t percentDone) {
  auto* events = static_cast<TBackupEvents*>(clientData);
  // Calling an empty std::function throws, so an unassigned event is skipped. The engine gets true
  // either way, because the event has no result to pass on.
  if (*events->progress) (*events->progress)(events->database, FromEngineText(status), percentDone);
  return true;
}

bool LogAdapter(void* clientData, const std::string& logMessage) {
  auto* events = static_cast<TBackupEvents*>(clientData);
  if (*events->log) (*events->log)(events->database, FromEngineText(logMessage));
  return true;
}

// Installs the backup or restore callbacks on a directory and removes them on every path.
class TBackupCallbacks {
 public:
  TBackupCallbacks(TDataDirectory& directory, TBackupEvents events)
      : directory_(directory), events_(events) {
    // The address must be that of the member: the constructor's argument is gone once construction
    // ends, while the directory keeps the pointer until the destructor clears it.
    directory_.SetSteppedProgressCallback(&events_, ProgressAdapter);
    directory_.SetLogCallback(&events_, LogAdapter);
  }
  ~TBackupCallbacks() {
    directory_.SetSteppedProgressCallback(nullptr, nullptr);
    directory_.SetLogCallback(nullptr, nullptr);
  }
  // A copy's destructor would remove the callbacks while the first object was still relying on
  // them.
  TBackupCallbacks(const TBackupCallbacks&) = delete;
  TBackupCallbacks& operator=(const TBackupCallbacks&) = delete;

 private:
  TDataDirectory& directory_;
  TBackupEvents events_;
};

}  // namespace

TQDBDatabase::TQDBDatabase(TComponent* owner) : TCustomConnection(owner) {
  auto* session = dynamic_cast<TQDBSession*>(owner);
  if (!session) session = GetDefaultSession();
  if (session) {
    sessionName_ = session->SessionName();
    JoinSession(session);
  }
}

TQDBDatabase::~TQDBDatabase() {
  try {
    Close();
  } catch (...) {
    // Freed whatever closing raised; the engine directory goes with its session.
  }
  // Leaving the session comes after Close(), because DoDisconnect still needs session_ to give the
  // directory back.
  if (session_) session_->RemoveDatabase(this);
}

std::string TQDBDatabase::EngineVersion() const {
  return kEngineVersion;
}

bool TQDBDatabase::InTransaction() const {
  return handle_ && handle_->InTransaction();
}

void TQDBDatabase::CheckConnected() const {
  if (!handle_) DatabaseError(msg::kDatabaseClosed);
}

void TQDBDatabase::CheckDisconnected() const {
  if (handle_) DatabaseError(msg::kDatabaseOpen);
}

void TQDBDatabase::JoinSession(TQDBSession* session) {
  if (session == session_) return;
  if (session_) session_->RemoveDatabase(this);
  session_ = session;
  if (session_) session_->AddDatabase(this);
}

// Joins the session named by sessionName_. With no engine instance, or during destruction, it
// detaches instead; when FindSession yields nothing, the present membership stays.
void TQDBDatabase::BindSession(bool connecting) {
  TQDBEngineInstance* holder = GetEngineInstance();
  if (Destroying() || !holder) {
    JoinSession(nullptr);
    return;
  }
  TQDBSession* session =
      connecting ? holder->GetSessionByName(sessionName_) : holder->FindSession(sessionName_);
  if (session) JoinSession(session);
  try {
    // The name was accepted against the former session, and the one just joined may hold another
    // database of that name. On a clash the name is dropped before the error goes on.
    ValidateName(databaseName_);
  } catch (...) {
    databaseName_.clear();
    throw;
  }
  if (connecting && session_) session_->SetActive(true);
}

void TQDBDatabase::ValidateName(const std::string& name) {
  // Nameless databases skip the check, so several can share one session.
  if (name.empty() || !session_) return;
  TQDBDatabase* other = session_->FindDatabase(name);
  if (!other || other == this) return;
  if (session_->DropIdleTemporary(other)) return;
  DatabaseError(FormatText(msg::kDatabaseNameExists, name.c_str()));
}

void TQDBDatabase::SetDatabaseName(const std::string& value) {
  const std::string name = NormalizedPath(value);
  if (name == databaseName_) return;
  CheckDisconnected();
  if (!name.empty() && !temporary_ && IsPathName(name))
    DatabaseError(FormatText(msg::kDatabaseNameInvalid, value.c_str()));
  (void)ToEngineText(name);
  // The checks precede the assignment, so a rejected name leaves the old one in place.
  ValidateName(name);
  databaseName_ = name;
}

void TQDBDatabase::SetDirectory(const std::string& value) {
  const std::string directory = RemoveTrailingBackslashes(NormalizedPath(value));
  if (directory == directory_) return;
  CheckDisconnected();
  (void)ToEngineText(directory);
  directory_ = directory;
}

void TQDBDatabase::SetRemoteDatabase(const std::string& value) {
  std::string name = NormalizedPath(value);
  // Strips delimiters at both ends and keeps those inside: "/sales/north/" becomes "sales/north",
  // and "///" becomes empty.
  const size_t first = name.find_first_not_of('/');
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (name == remoteDatabase_) return;
  CheckDisconnected();
  remoteDatabase_ = name;
}

void TQDBDatabase::SetKeepConnection(bool value) {
  keepConnection_ = value;
  // Turning the setting off closes an idle connection at once; with refCount_ at 2, for example,
  // it stays open.
  if (!value && refCount_ == 0 && handle_) Close();
}

void TQDBDatabase::SetKeepTablesOpen(bool value) {
  if (value == keepTablesOpen_) return;
  // The value is handed over when the directory is opened, so changing it later would not reach
  // the open directory.
  CheckDisconnected();
  keepTablesOpen_ = value;
}

void TQDBDatabase::SetSessionName(const std::string& value) {
  if (value == sessionName_) return;
  CheckDisconnected();
  sessionName_ = value;
  BindSession(false);
}

void TQDBDatabase::DoConnect() {
  if (handle_) return;
  TEngineCall::Run([&] {
    if (databaseName_.empty() && !temporary_) DatabaseError(msg::kDatabaseNameMissing);
    BindSession(true);
    TDataSession* session = session_->Handle();
    if (session->IsRemote()) {
      // A remote directory is opened by its server name with an empty path; databaseName_ and
      // directory_ play no part in this branch.
      handle_ = session->OpenDataDirectory(ToEngineText(remoteDatabase_), "", keepTablesOpen_,
                                           false);
      acquiredHandle_ = false;
      return;
    }
    const std::string name = ToEngineText(TrimBackslashes(databaseName_));
    std::string path;
    // The in-memory database gets its path from the session, so directory_ is ignored for it.
    if (IsMemoryDatabaseName(databaseName_))
      session->DoGetPath(name, path);
    else
      path = ToEngineText(directory_);
    handle_ = session->OpenDataDirectory(name, path, keepTablesOpen_, false);
    acquiredHandle_ = false;
  });
}

void TQDBDatabase::AdoptHandle(TDataDirectory& directory) {
  CheckDisconnected();
  handle_ = &directory;
  acquiredHandle_ = true;
  // The fields are assigned directly because the setters would raise now that handle_ is set.
  databaseName_ = FromEngineText(directory.Name());
  directory_ = NormalizedPath(FromEngineText(directory.Directory()));
}

void TQDBDatabase::DoDisconnect() {
  if (!handle_) return;
  // The uses end first, so the datasets closing below give nothing back to the session.
  refCount_ = 0;
  CloseDataSets();
  TDataDirectory* directory = handle_;
  // Cleared before the engine call, so the database counts as disconnected even if closing the
  // directory raises.
  handle_ = nullptr;
  if (acquiredHandle_) {
    directory->SetCallbackDatabaseObject(nullptr);
    acquiredHandle_ = false;
  } else if (session_ && session_->Active()) {
    // The session's engine handle is asked for only while the session is active; otherwise no
    // close is issued here.
    TEngineCall::Run([&] { session_->Handle()->CloseDataDirectory(directory); });
  }
}

int TQDBDatabase::Execute(const std::string& sql, const TQDBParams* params, TQDBQuery* query) {
  Open();
  std::unique_ptr<TQDBQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TQDBQuery>();
    query = own.get();
  }
  // A query passed in is closed and pointed at this database, and it keeps the new session,
  // database and SQL afterwards. Without params its own parameters are left alone.
  query->Close();
  query->SetSessionName(sessionName_);
  query->SetDatabaseName(databaseName_);
  query->SetSQLText(sql);
  if (params != nullptr) query->Params().Assign(params);
  query->ExecSQL();
  return query->RowsAffected();
}

void TQDBDatabase::CloseDataSets() {
  while (DataSetCount() > 0) {
    TDataSet* dataset = DataSets(DataSetCount() - 1);
    dataset->Close();
    // Unregistering makes DataSetCount() fall, which is what ends the loop. Working from the end
    // leaves the positions of the remaining datasets unchanged.
    UnRegisterClient(dataset);
  }
}

void TQDBDatabase::StartTransaction(const TStringList* tables) {
  CheckConnected();
  if (handle_->InTransaction())
    DatabaseError(FormatText(msg::kActiveTransaction, databaseName_.c_str()));
  const std::vector<std::string> names = tables ? EngineNames(*tables) : std::vector<std::string>{};
  // Fires before the engine starts the transaction, so a handler that raises prevents it. OnCommit
  // and OnRollback instead fire after the engine has succeeded.
  if (OnStartTransaction) OnStartTransaction(this);
  TEngineCall::Run([&] { handle_->StartTransaction(names); });
}

void TQDBDatabase::Commit(bool forceFlush) {
  CheckConnected();
  if (!handle_->InTransaction())
    DatabaseError(FormatText(msg::kNoActiveTransaction, databaseName_.c_str()));
  TEngineCall::Run([&] { handle_->CommitTransaction({.ForceFlush = forceFlush, .ReleaseLocks = true}); });
  if (OnCommit) OnCommit(this);
}

void TQDBDatabase::Rollback() {
  CheckConnected();
  if (!handle_->InTransaction())
    DatabaseError(FormatText(msg::kNoActiveTransaction, databaseName_.c_str()));
  TEngineCall::Run([&] { handle_->RollbackTransaction(); });
  if (OnRollback) OnRollback(this);
}

bool TQDBDatabase::Backup(const std::string& backupName, const std::string& backupDescription,
                          uint8_t compression, const TStringList& backupTables) {
  CheckConnected();
  const std::string name = ToEnginePath(backupName);
  const std::string description = ToEngineText(backupDescription);
  const std::vector<std::string> tables = EngineNames(backupTables);
  return TEngineCall::Run([&] {
    // Lives inside the lambda, so the callbacks are removed before Run returns, whether Backup
    // succeeds or raises.
    TBackupCallbacks callbacks(*handle_, {this, &OnBackupProgress, &OnBackupLog});
    return handle_->Backup(name, description, compression, tables);
  });
}

bool TQDBDatabase::BackupInfo(const std::string& backupName, std::string& backupDescription,
                              TDateTime& backupDateTime, TStringList& backupTables) {
  CheckConnected();
  const std::string name = ToEnginePath(backupName);
  std::string description;
  std::vector<std::string> tables;
  const bool found = TEngineCall::Run(
      [&] { return handle_->BackupInfo(name, description, backupDateTime, tables); });
  // The description and the table list are overwritten even when no backup is found, so the caller
  // must test the result.
  backupDescription = FromEngineText(description);
  backupTables.BeginUpdate();
  backupTables.Clear();
  for (const std::string& table : tables) backupTables.Add(FromEngineText(table));
  backupTables.EndUpdate();
  return found;
}

bool TQDBDatabase::Restore(const std::string& backupName, const TStringList& backupTables) {
  CheckConnected();
  const std::string name = ToEnginePath(backupName);
  const std::vector<std::string> tables = EngineNames(backupTables);
  return TEngineCall::Run([&] {
    TBackupCallbacks callbacks(*handle_, {this, &OnRestoreProgress, &OnRestoreLog});
    return handle_->Restore(name, tables);
  });
}

void TQDBDatabase::SessionGone(TQDBSession* session) {
  if (session != session_) return;
  Close();
  // Cleared directly instead of through JoinSession, which would call RemoveDatabase on the
  // session being freed. Close() ran earlier because it needs session_.
  session_ = nullptr;
  sessionName_.clear();
  BindSession(false);
}

void TQDBDatabase::Notification(TComponent* component, TOperation operation) {
  TCustomConnection::Notification(component, operation);
}

}  // namespace qdb

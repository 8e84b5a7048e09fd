// The requests on one open database of the session, named by its directory handle: listing,
// opening and closing, existence, transactions, backup and restore.
//
// A database freed at its last close takes the handles of its cursors and statements out of the
// session's tables first, so that no later request reaches a freed object (11308 instead).
// Backup and restore file names pass the server's client-path rule like every name a client
// hands the server, and a backup writes only where an export may (export_target.h). The tables
// these requests name, and the one TABLEEXISTS asks for, are tables of the database: a name with
// a folder part (client_path.h) reaches no other folder.
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/string_utils.h"
#include "server/base_thread.h"
#include "server/client_path.h"
#include "server/data_server.h"
#include "server/export_target.h"
#include "server/main_requests.h"
#include "server/server_session.h"

namespace qdb {

namespace {

constexpr int64_t kVersionTransactionTables = 40600;
constexpr int64_t kVersionKeepSharedTables = 41700;

TDataDirectory& FindDirectory(TServerSession& session, int32_t handle) {
  auto* directory =
      static_cast<TDataDirectory*>(session.DataSession().DataDirectories().FindObject(handle));
  if (directory == nullptr) RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  return *directory;
}

TDataDirectory& ReadDirectory(TServerSession& session, TRequestItems& items) {
  return FindDirectory(session, items.Integer());
}

// Drops one use of the database; the last one forgets its members' handles before it frees it.
void CloseDirectory(TServerSession& session, TDataDirectory& directory) {
  if (directory.UseCount() <= 1) session.ForgetDatabase(directory);
  session.DataSession().CloseDataDirectory(&directory);
}

void LogTransaction(TServerThread& thread, TServerSession& session, const char* text) {
  thread.Server().LogEvent(lcInformation, leNone, text, thread.LogClient(session.UserName));
}

// A backup file a client names: a plain name lies in the database's folder; a path only where the
// server allows any.
std::string BackupFileName(TServerThread& thread, TServerSession& session,
                           const TDataDirectory& directory, const std::string& name) {
  if (!ClientPathAllowed(name, thread.Server().PathPolicy()))
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return name;
  return directory.Directory() + name;
}

// A table of a backup or restore is a table of the request's database: a name with a folder part
// is refused as a database the server does not have.
void CheckTableList(TServerSession& session, const std::vector<std::string>& tables) {
  for (const std::string& name : tables)
    if (!IsTableName(name))
      RaiseError(QDB_REMOTENODB, {.UserName = session.UserName, .DatabaseName = name});
}

bool SteppedProgress(void* clientData, const std::string& status, uint16_t percentDone) {
  auto* thread = static_cast<TBaseThread*>(clientData);
  if (thread != nullptr)
    thread->Callback(TCallbackType::ctSteppedProgress,
                     [&](TMessageCodec& codec) {
                       codec.PackString(status);
                       codec.PackWord(percentDone);
                     },
                     false);
  return true;
}

bool LogLine(void* clientData, const std::string& line) {
  auto* thread = static_cast<TBaseThread*>(clientData);
  if (thread != nullptr)
    thread->Callback(TCallbackType::ctLogMessage,
                     [&](TMessageCodec& codec) { codec.PackString(line); }, false);
  return true;
}

// The callbacks a backup or restore asked for go to this connection, and stay on the database.
void InstallCallbacks(TServerThread& thread, TDataDirectory& directory, bool sendProgress,
                      bool sendLog) {
  if (sendProgress) directory.SetSteppedProgressCallback(&thread, SteppedProgress);
  if (sendLog) directory.SetLogCallback(&thread, LogLine);
}

void TableNames(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  std::vector<std::string> names;
  directory.ListTableNames(names);
  ReplyWith(thread, [&] { items.PutStrings(names); });
}

void OpenDatabase(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const std::string name = items.String();
  const bool keepShared =
      thread.ClientVersion() >= kVersionKeepSharedTables ? items.Boolean() : false;
  const bool memory = SameText(name, TDataDirectory::kMemoryName);
  const std::string path = session.GetPath(name);
  TDataDirectory* directory =
      session.DataSession().OpenDataDirectory(name, path, keepShared, !memory);
  try {
    directory->SetServerRights(static_cast<int32_t>(session.GetRights(name)));
    ReplyWith(thread, [&] {
      items.PutInteger(directory->Handle());
      items.PutBoolean(directory->ReadOnly());
    });
  } catch (...) {
    CloseDirectory(session, *directory);
    throw;
  }
}

void CloseDatabase(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  CloseDirectory(session, ReadDirectory(session, items));
  thread.ReplyResult(0);
}

void TableExists(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  const std::string name = items.String();
  const bool exists = IsTableName(name) && directory.DataTableExists(name, false, false);
  ReplyWith(thread, [&] { items.PutBoolean(exists); });
}

void StartTransaction(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  const bool withTables = thread.ClientVersion() >= kVersionTransactionTables;
  const std::vector<std::string> tables = withTables ? items.Strings() : std::vector<std::string>{};
  session.CheckTransactionStart(directory);
  directory.StartTransaction(tables);
  if (withTables)
    LogTransaction(thread, session,
                   tables.empty() ? "Transaction started" : "Restricted transaction started");
  thread.ReplyResult(0);
}

void CommitTransaction(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  items.Boolean();  // ReleaseLocks: the commit always ends the transaction
  const bool forceFlush = items.Boolean();
  session.CheckTransactionHeld(directory);
  directory.CommitTransaction({.ForceFlush = forceFlush, .ReleaseLocks = true});
  LogTransaction(thread, session, "Transaction committed");
  thread.ReplyResult(0);
}

// The rollback of a transaction the server already rolled back ends it, and answers 11317 so that
// the client hears that nothing since the cut ran inside it.
void RollbackTransaction(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  if (session.EndLostTransaction(directory)) {
    LogTransaction(thread, session, "Transaction rolled back by the server ended by the client");
    RaiseError(QDB_REMOTETRANSLOST,
               {.UserName = session.UserName, .DatabaseName = directory.Name()});
  }
  directory.RollbackTransaction();
  LogTransaction(thread, session, "Transaction rolled back");
  thread.ReplyResult(0);
}

void Backup(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  session.CheckBackup(directory);
  const std::string name = items.String();
  const std::string description = items.String();
  const uint8_t compression = items.Byte();
  const std::vector<std::string> tables = items.Strings();
  const bool sendProgress = items.Boolean();
  const bool sendLog = items.Boolean();
  CheckTableList(session, tables);
  const std::string file = BackupFileName(thread, session, directory, name);
  CheckBackupFile(session, directory, file);
  InstallCallbacks(thread, directory, sendProgress, sendLog);
  const bool result = directory.Backup(file, description, compression, tables);
  ReplyWith(thread, [&] { items.PutBoolean(result); });
}

void BackupInfo(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  session.CheckRestore(directory);
  const std::string name = items.String();
  const std::string file = BackupFileName(thread, session, directory, name);
  std::string description;
  TDateTime when = 0;
  std::vector<std::string> tables;
  const bool result = directory.BackupInfo(file, description, when, tables);
  ReplyWith(thread, [&] {
    items.PutBoolean(result);
    items.Put(description);
    items.PutDateTime(when);
    items.PutStrings(tables);
  });
}

void Restore(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataDirectory& directory = ReadDirectory(session, items);
  session.CheckRestore(directory);
  const std::string name = items.String();
  const std::vector<std::string> tables = items.Strings();
  const bool sendProgress = items.Boolean();
  const bool sendLog = items.Boolean();
  CheckTableList(session, tables);
  // Refused here with its own error; the engine checks again each table file it would replace.
  for (const std::string& table : tables) session.CheckReplace(directory, table);
  const std::string file = BackupFileName(thread, session, directory, name);
  InstallCallbacks(thread, directory, sendProgress, sendLog);
  const bool result = directory.Restore(file, tables);
  ReplyWith(thread, [&] { items.PutBoolean(result); });
}

}  // namespace

void RegisterDatabaseRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_GETTABLENAMES, TableNames);
  RegisterMainRequest(server, REQUEST_OPENDATADIR, OpenDatabase);
  RegisterMainRequest(server, REQUEST_CLOSEDATADIR, CloseDatabase);
  RegisterMainRequest(server, REQUEST_TABLEEXISTS, TableExists);
  RegisterMainRequest(server, REQUEST_STARTTRANS, StartTransaction);
  RegisterMainRequest(server, REQUEST_COMMITTRANS, CommitTransaction);
  RegisterMainRequest(server, REQUEST_ROLLBACKTRANS, RollbackTransaction);
  RegisterMainRequest(server, REQUEST_BACKUP, Backup);
  RegisterMainRequest(server, REQUEST_BACKUPINFO, BackupInfo);
  RegisterMainRequest(server, REQUEST_RESTORE, Restore);
}

}  // namespace qdb

// The remote halves of TDataDirectory: a database of a remote session sends the work to the
// server, under the session's lock, and keeps only the state the client needs (its server handle,
// the read-only flag and a mirror of the transaction).
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_session.h"

namespace qdb {

bool TDataDirectory::IsRemote() const {
  return FDataSession != nullptr && FDataSession->IsRemote();
}

// Scans the list in order and returns the first cursor with this RemoteID, or null when none
// matches. The pointer is borrowed: the list's smart pointer still holds the cursor.
TDirectoryCursor* TDataDirectory::FindCursorByRemoteID(int32_t ID) const {
  for (const auto& cursor : FDataCursorList)
    if (cursor->RemoteID() == ID) return cursor.get();
  return nullptr;
}

bool TDataDirectory::RemoteTableExists(const std::string& SearchTableName) {
  TRemoteSession& remote = FDataSession->Remote();
  // Stays alive until the function returns, so the reply is unpacked within the same request. The
  // methods that need the reply's values all follow this pattern.
  TRemoteSession::TRequest request(remote);
  remote.BeginRequest(REQUEST_TABLEEXISTS);
  remote.PackInteger(FRemoteID);
  remote.PackString(SearchTableName);
  remote.SendReceive();
  return remote.UnpackBoolean();
}

void TDataDirectory::RemoteListTableNames(std::vector<std::string>& TableNameList) {
  TRemoteSession& remote = FDataSession->Remote();
  TRemoteSession::TRequest request(remote);
  remote.BeginRequest(REQUEST_GETTABLENAMES);
  remote.PackInteger(FRemoteID);
  remote.SendReceive();
  remote.UnpackStrings(TableNameList);
}

void TDataDirectory::RemoteStartTransaction(const std::vector<std::string>& TablesList) {
  TRemoteSession& remote = FDataSession->Remote();
  {
    // The inner block ends the request before the mirror is touched. If SendReceive throws, both
    // flags below keep their old values and the client does not believe in a transaction that was
    // never confirmed.
    TRemoteSession::TRequest request(remote);
    remote.BeginRequest(REQUEST_STARTTRANS);
    remote.PackInteger(FRemoteID);
    remote.PackStrings(TablesList);
    remote.SendReceive();
  }
  FInTransaction = true;
  // An empty list asks for a transaction on the whole database, so the flag is false; a list of
  // two tables makes it true.
  FRestrictedTransaction = !TablesList.empty();
}

void TDataDirectory::RemoteCommitTransaction(const TCommitOptions& Options) {
  TRemoteSession& remote = FDataSession->Remote();
  {
    // A failed commit leaves by exception before FInTransaction is cleared, so the client still
    // counts itself inside the transaction and can roll it back.
    TRemoteSession::TRequest request(remote);
    remote.BeginRequest(REQUEST_COMMITTRANS);
    remote.PackInteger(FRemoteID);
    remote.PackByte(Options.ReleaseLocks ? 1 : 0);
    remote.PackByte(Options.ForceFlush ? 1 : 0);
    remote.SendReceive();
  }
  // The server always ends the transaction, whatever ReleaseLocks says.
  FInTransaction = false;
}

// A server that rolled the transaction back while the connection was lost answers 11317 to the
// rollback that ends it: the transaction is over here too.
void TDataDirectory::RemoteRollbackTransaction() {
  TRemoteSession& remote = FDataSession->Remote();
  try {
    TRemoteSession::TRequest request(remote);
    remote.BeginRequest(REQUEST_ROLLBACKTRANS);
    remote.PackInteger(FRemoteID);
    remote.SendReceive();
  } catch (const EQDBEngineError& error) {
    // Any other error leaves the flag set, so the rollback can be tried again. The error is
    // rethrown in both cases; the caller hears of the lost transaction even though it has ended
    // here.
    if (error.ErrorCode() == QDB_REMOTETRANSLOST) FInTransaction = false;
    throw;
  }
  FInTransaction = false;
}

// Handles one message that arrives while a backup or restore is still running. True means the
// message was recognized and its values consumed; false means the type is unknown and nothing was
// unpacked.
bool TDataDirectory::ServeBackupCallback(uint16_t CallbackType) {
  TRemoteSession& remote = FDataSession->Remote();
  if (CallbackType == kCallbackSteppedProgress) {
    // Both values are unpacked, text first, before the callback is tested: they must leave the
    // reply even when nobody listens, or the next read would start in the middle of this message.
    const std::string status = remote.UnpackString();
    const uint16_t percent = remote.UnpackWord();
    if (FSteppedProgressCallback != nullptr)
      FSteppedProgressCallback(FSteppedProgressClientData, status, percent);
    return true;
  }
  if (CallbackType == kCallbackLog) {
    DoLog(remote.UnpackString());
    return true;
  }
  return false;
}

bool TDataDirectory::RemoteBackup(const std::string& BackupName,
                                  const std::string& BackupDescription, uint8_t Compression,
                                  const std::vector<std::string>& BackupTables) {
  TRemoteSession& remote = FDataSession->Remote();
  TRemoteSession::TRequest request(remote);
  remote.BeginRequest(REQUEST_BACKUP);
  remote.PackInteger(FRemoteID);
  remote.PackString(BackupName);
  remote.PackString(BackupDescription);
  remote.PackByte(Compression);
  remote.PackStrings(BackupTables);
  // One byte for each callback, 1 when it is set on this side, progress before log.
  remote.PackByte(FSteppedProgressCallback != nullptr ? 1 : 0);
  remote.PackByte(FLogCallback != nullptr ? 1 : 0);
  // Progress and log messages are served inside this call, so the Boolean read afterwards is the
  // final result of the backup.
  remote.SendReceiveServing([this](uint16_t type) { return ServeBackupCallback(type); });
  return remote.UnpackBoolean();
}

bool TDataDirectory::RemoteBackupInfo(const std::string& BackupName,
                                      std::string& BackupDescription, TDateTime& BackupDateTime,
                                      std::vector<std::string>& BackupTables) {
  TRemoteSession& remote = FDataSession->Remote();
  TRemoteSession::TRequest request(remote);
  remote.BeginRequest(REQUEST_BACKUPINFO);
  remote.PackInteger(FRemoteID);
  remote.PackString(BackupName);
  remote.SendReceive();
  // The result comes first in the reply, but the other three values are unpacked whatever it says,
  // so the caller's output arguments are overwritten even when the answer is false.
  const bool result = remote.UnpackBoolean();
  BackupDescription = remote.UnpackString();
  BackupDateTime = remote.UnpackDouble();
  remote.UnpackStrings(BackupTables);
  return result;
}

bool TDataDirectory::RemoteRestore(const std::string& BackupName,
                                   const std::vector<std::string>& BackupTables) {
  TRemoteSession& remote = FDataSession->Remote();
  TRemoteSession::TRequest request(remote);
  // Packs the same fields as a backup except the description and the compression, and shares its
  // callback handler.
  remote.BeginRequest(REQUEST_RESTORE);
  remote.PackInteger(FRemoteID);
  remote.PackString(BackupName);
  remote.PackStrings(BackupTables);
  remote.PackByte(FSteppedProgressCallback != nullptr ? 1 : 0);
  remote.PackByte(FLogCallback != nullptr ? 1 : 0);
  remote.SendReceiveServing([this](uint16_t type) { return ServeBackupCallback(type); });
  return remote.UnpackBoolean();
}

}  // namespace qdb

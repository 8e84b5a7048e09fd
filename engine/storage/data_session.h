// TDataSession: the engine's session, local half.
//
// The engine makes one for each session component of the application and one for each connection
// of the database server (TDataEngine::StartDataSession). A session carries:
//   - the settings that govern locking and flushing for everything done through it (lock retries
//     and waits of record, table and semaphore locks, forced operating-system flushes, strict
//     change detection, the record-lock protocol) and how often long operations report progress;
//   - the folder of its temporary tables;
//   - the table passwords it knows: a list in force, and a stack of removed ones kept alive until
//     the session ends, because shared tables point at their key contexts;
//   - its open databases (TDataDirectory), each with a handle in a table of 512;
//   - the callbacks through which the engine asks its owner for a password, reports the progress
//     of a server procedure, and, on a database server, resolves database paths and rights.
//
// A local session works on folders and on the in-memory database itself. It is used by one thread
// at a time and takes no lock of its own around its databases. A remote session (IsRemote) sends
// its databases' and passwords' work to a database server through its remote half
// (TRemoteSession, remote_session.h), which holds the session lock of every exchange.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/handle_objects.h"
#include "engine/base/md5.h"
#include "engine/storage/data_password.h"
#include "engine/storage/remote_session.h"

namespace qdb {

class TDataEngine;
class TDataDirectory;

enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Session callbacks; each first argument is the client datum stored with the callback.
using pPasswordCallback = bool (*)(void* ClientData);
using pGetPathCallback = void (*)(void* ClientData, const std::string& DataDirectoryName,
                                  std::string& Path);
using pGetRightsCallback = void (*)(void* ClientData, const std::string& DataDirectoryName,
                                    int32_t& Rights);
using pCheckRightsCallback = void (*)(void* ClientData, TDataDirectory* DataDirectory,
                                      uint8_t RightToCheck);
using pProcedureProgressCallback = void (*)(void* ClientData, const std::string& Status,
                                            uint16_t PercentDone, bool& Abort);

class TDataSession {
 public:
  static constexpr int32_t kMaxDataDirectories = 512;

  explicit TDataSession(TDataEngine* owner);
  // Resets every open database without and then with its cursors, then frees them.
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine* DataEngine() const { return FDataEngine; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value) { FName = value; }
  // The user and the client address a server session works for (empty in a local session).
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& value) { FUserName = value; }
  const std::string& Address() const { return FAddress; }
  void SetAddress(const std::string& value) { FAddress = value; }
  THandleObjects& DataDirectories() { return FDataDirectories; }
  bool HasOpenDirectories() const;

  // A remote session works on a server through its remote half; switched only while not
  // connected.
  bool IsRemote() const { return FIsRemote; }
  void SetIsRemote(bool value);
  TRemoteSession& Remote();

  // The folder of temporary tables, trimmed and ending in a delimiter; the working folder while
  // none is set. Setting an empty value clears it.
  std::string PrivateDirectory() const;
  void SetPrivateDirectory(const std::string& value);

  // Long operations report progress every time the share done grows by ProgressPercent: 100 div
  // Progress, or 100 when Progress is 0.
  uint16_t Progress() const { return FProgress; }
  void SetProgress(uint16_t value) {
    if (FProgress == value) return;
    FProgress = value;
    SettingsChanged();
  }
  uint16_t ProgressPercent() const;

  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool value) {
    if (FForceBufferFlush == value) return;
    FForceBufferFlush = value;
    SettingsChanged();
  }
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool value) {
    if (FStrictChangeDetection == value) return;
    FStrictChangeDetection = value;
    SettingsChanged();
  }
  // Record, table and semaphore locks are tried again LockRetries times, LockWait ms apart, after
  // RetryLock's short first waits; with no retries, once.
  uint8_t LockRetries() const { return FLockRetries; }
  void SetLockRetries(uint8_t value) {
    if (FLockRetries == value) return;
    FLockRetries = value;
    SettingsChanged();
  }
  uint16_t LockWait() const { return FLockWait; }
  void SetLockWait(uint16_t value) {
    if (FLockWait == value) return;
    FLockWait = value;
    SettingsChanged();
  }
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol value) {
    if (FLockProtocol == value) return;
    FLockProtocol = value;
    SettingsChanged();
  }

  // The engine runs a callback of its own (a trigger) for this session. Switching it on saves the
  // password callback, switching it off puts the saved one back.
  bool InsideEngine() const { return FInsideEngine; }
  void SetInsideEngine(bool value);
  // The engine runs as a database server and the session is not inside the engine.
  bool IsServer() const;

  // An object the component layer leaves in the session's keeping; freed with the session.
  const std::shared_ptr<void>& CallbackSessionObject() const { return FCallbackSessionObject; }
  void SetCallbackSessionObject(std::shared_ptr<void> value) {
    FCallbackSessionObject = std::move(value);
  }
  // The last auto-increment value a cursor of this session assigned.
  int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(int32_t value) { FSessionLastAutoInc = value; }

  // Passwords. Adding an empty or known text does nothing; a text on the stack is taken back from
  // it with its key context. Deleting moves a password from the list to the stack.
  void AddPassword(const std::string& value);
  void DeletePassword(const std::string& value);
  void DeleteAllPasswords();
  bool CheckForPassword(const std::string& value) const;
  TDataPassword* GetDataPassword(const std::string& value) const;
  // The first password of the list whose key decrypts Value to its own digest, or null.
  TDataPassword* CheckForDigest(const TMD5Digest& value) const;
  // Asks the password callback, which typically calls AddPassword; false without one.
  bool AskForPassword();

  // The open database of that folder (and, with CompareNames, that name) with one use more, or a
  // new one. The folder is the trimmed path with a trailing delimiter, or the working folder when
  // none is given; the in-memory database "Memory" without a path has an empty folder.
  TDataDirectory* OpenDataDirectory(const std::string& DataDirectoryName,
                                    const std::string& DataDirectoryPath, bool KeepSharedTablesOpen,
                                    bool CompareNames);
  // Drops one use; the last frees the database after a reset that rolls back its transaction.
  void CloseDataDirectory(TDataDirectory* ExistingDataDirectory);
  void ResetDataDirectories(bool ResetCursors);

  void SetPasswordCallback(void* ClientData, pPasswordCallback Callback);
  void SetGetPathCallback(void* ClientData, pGetPathCallback Callback);
  void SetGetRightsCallback(void* ClientData, pGetRightsCallback Callback);
  void SetCheckRightsCallback(void* ClientData, pCheckRightsCallback Callback);
  void SetProcedureProgressCallback(void* ClientData, pProcedureProgressCallback Callback);
  // Each calls its callback when one is installed.
  void DoGetPath(const std::string& DataDirectoryName, std::string& Path);
  void DoGetRights(const std::string& DataDirectoryName, int32_t& Rights);
  void DoCheckRights(TDataDirectory* DataDirectory, uint8_t RightToCheck);
  // Whether the check-rights callback lets the right of that number pass (its refusal, 11288,
  // becomes False; any other failure of the check goes on to the caller); True without one.
  bool HoldsRight(TDataDirectory* DataDirectory, uint8_t RightToCheck);
  // A copy or a query's result written over a table that exists replaces the table and its rows:
  // it needs the delete right on the database as well (checked as DoCheckRights does).
  void CheckReplaceRight(TDataDirectory* DataDirectory, const std::string& TableName);
  void DoProcedureProgress(const std::string& Status, uint16_t PercentDone, bool& Abort);

  void SavePasswordCallbackData();
  void RestorePasswordCallbackData();
  // Hands a new client datum to the password (or, inside the engine, the saved password) and
  // procedure-progress callbacks, then to every open database.
  void CheckCallbacks(void* NewClientData);

 private:
  friend class TRemoteSession;
  using TPasswords = std::vector<std::unique_ptr<TDataPassword>>;

  // The open databases in handle order.
  std::vector<TDataDirectory*> OpenDirectories() const;
  // Gives a new database its handle and one use; the session owns it from here on.
  TDataDirectory* AdoptDataDirectory(std::unique_ptr<TDataDirectory> directory);
  // A remote logged-in session sends its settings to the server again.
  void SettingsChanged();

  TDataEngine* FDataEngine;
  std::string FName;
  std::string FUserName;
  std::string FAddress;
  // The open databases: owned here, found by handle in the table.
  std::vector<std::unique_ptr<TDataDirectory>> FOwnedDirectories;
  THandleObjects FDataDirectories{kMaxDataDirectories, false};
  std::string FPrivateDirectory;
  uint16_t FProgress = 20;
  TPasswords FPasswordList;
  TPasswords FPasswordStack;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetries = 15;
  uint16_t FLockWait = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  bool FInsideEngine = false;
  void* FPasswordClientData = nullptr;
  pPasswordCallback FPasswordCallback = nullptr;
  void* FSavePasswordClientData = nullptr;
  pPasswordCallback FSavePasswordCallback = nullptr;
  void* FGetPathClientData = nullptr;
  pGetPathCallback FGetPathCallback = nullptr;
  void* FGetRightsClientData = nullptr;
  pGetRightsCallback FGetRightsCallback = nullptr;
  void* FCheckRightsClientData = nullptr;
  pCheckRightsCallback FCheckRightsCallback = nullptr;
  void* FProcedureProgressClientData = nullptr;
  pProcedureProgressCallback FProcedureProgressCallback = nullptr;
  std::shared_ptr<void> FCallbackSessionObject;
  int32_t FSessionLastAutoInc = 0;
  bool FIsRemote = false;
  // Last, so that the ping thread ends before anything else of the session goes.
  std::unique_ptr<TRemoteSession> FRemote;
};

}  // namespace qdb

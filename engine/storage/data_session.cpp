/*
 * Keeps a session's open databases, passwords and host callbacks, and sends some calls on to a
 * remote session when the session is remote. Databases are owned by FOwnedDirectories and listed
 * by handle in FDataDirectories; use counts decide when one is freed. Deleted passwords are parked
 * on a stack instead of being freed, because tables may still borrow their key contexts. Callbacks
 * are stored in pairs with their client data and called through the Do methods, which do nothing
 * when none is set.
 */
#include "engine/storage/data_session.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/database_rights.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

TDataSession::TDataSession(TDataEngine* owner)
    : FDataEngine(owner), FPrivateDirectory(GetTempDirectory()) {}

namespace {

// The handles of the open databases. Resetting one may close another (a remote statement gives up
// the database that holds its results), so a walk that resets looks each up again.
std::vector<int32_t> DirectoryHandles(const THandleObjects& directories) {
  // The handles are collected before anything is reset, because a reset may change the list under
  // a running walk.
  std::vector<int32_t> handles;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (directories.NextObject(handle, object)) handles.push_back(handle);
  return handles;
}

}  // namespace

TDataSession::~TDataSession() {
  if (FRemote) FRemote->SetPing(false);
  // A destructor cannot pass a failure on: a reset that raises (a rollback trigger of the host,
  // a table that cannot be re-read) must not end the process, and the databases are freed below
  // whatever their reset did.
  const std::vector<int32_t> handles = DirectoryHandles(FDataDirectories);
  // Every database is first reset without its cursors, then again with them. FindObject gives null
  // for one that an earlier reset closed.
  for (bool resetCursors : {false, true}) {
    for (const int32_t handle : handles) {
      try {
        if (auto* directory = static_cast<TDataDirectory*>(FDataDirectories.FindObject(handle)))
          directory->Reset(resetCursors);
      } catch (...) {
        // Freeing must not end the process: see above; the databases go below.
      }
    }
  }
  FCallbackSessionObject.reset();
  // This only parks the passwords. They are freed with the members after this body, so the key
  // contexts outlive the databases freed below. A remote session is skipped because the call would
  // go to the server.
  if (!FIsRemote) DeleteAllPasswords();
  FDataDirectories.ClearObjects();
  while (!FOwnedDirectories.empty()) {
    // The entry leaves the vector before the database is destroyed at the end of the round, so
    // code run by its destructor does not meet it in the list. The last one opened goes first.
    std::unique_ptr<TDataDirectory> directory = std::move(FOwnedDirectories.back());
    FOwnedDirectories.pop_back();
  }
}

// The mode cannot change during a connection; such a call is ignored without an error.
void TDataSession::SetIsRemote(bool value) {
  if (FRemote && FRemote->Connected()) return;
  FIsRemote = value;
}

// The remote session is made on first use, so merely calling this creates one.
TRemoteSession& TDataSession::Remote() {
  if (!FRemote) FRemote = std::make_unique<TRemoteSession>(*this);
  return *FRemote;
}

// Before login nothing is sent, and a local session has nobody to tell.
void TDataSession::SettingsChanged() {
  if (FIsRemote && FRemote && FRemote->LoggedIn()) FRemote->SetSessionParams();
}

// Takes ownership and counts the caller as a user. The returned pointer stays the session's and
// must be given back through CloseDataDirectory, not deleted.
TDataDirectory* TDataSession::AdoptDataDirectory(std::unique_ptr<TDataDirectory> directory) {
  FDataDirectories.AddObject(directory.get(), false);
  directory->IncUseCount();
  FOwnedDirectories.push_back(std::move(directory));
  return FOwnedDirectories.back().get();
}

// Returns a snapshot, so the caller may open or close databases while walking it, but a pointer in
// it dangles once its database is freed.
std::vector<TDataDirectory*> TDataSession::OpenDirectories() const {
  std::vector<TDataDirectory*> result;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FDataDirectories.NextObject(handle, object))
    result.push_back(static_cast<TDataDirectory*>(object));
  return result;
}

bool TDataSession::HasOpenDirectories() const {
  int32_t handle = 0;
  THandleObject* object = nullptr;
  return FDataDirectories.NextObject(handle, object);
}

// With no directory set, the working directory is read at each call, so the answer follows it when
// it changes.
std::string TDataSession::PrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return AddTrailingBackslash(GetWorkingDirectory());
}

void TDataSession::SetPrivateDirectory(const std::string& value) {
  if (Trim(value).empty()) {
    FPrivateDirectory.clear();
    return;
  }
  FPrivateDirectory = AddTrailingBackslash(value);
}

// FProgress is the number of steps wanted: 4 gives 25 percent a step, 3 gives 33, and a value
// above 100 gives 0. Zero is caught first to avoid the division and gives 100.
uint16_t TDataSession::ProgressPercent() const {
  return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress);
}

void TDataSession::SetInsideEngine(bool value) {
  // A repeated true must not save again, or a callback set while inside the engine would replace
  // the host's saved one.
  if (value == FInsideEngine) return;
  FInsideEngine = value;
  if (value)
    SavePasswordCallbackData();
  else
    RestorePasswordCallbackData();
}

// While inside the engine the session answers as a local one, even in a server.
bool TDataSession::IsServer() const {
  return FDataEngine->IsServer && !FInsideEngine;
}

// Empty and already known passwords are ignored, so the list holds no duplicates.
void TDataSession::AddPassword(const std::string& value) {
  if (FIsRemote) return Remote().AddPassword(value);
  if (value.empty() || CheckForPassword(value)) return;
  for (auto it = FPasswordStack.begin(); it != FPasswordStack.end(); ++it) {
    if ((*it)->ComparePassword(value)) {
      // A parked password is brought back as the same object, keeping its key context. The erase
      // invalidates the iterator, hence the immediate return.
      FPasswordList.push_back(std::move(*it));
      FPasswordStack.erase(it);
      return;
    }
  }
  auto password = std::make_unique<TDataPassword>(this);
  password->Initialize(value);
  FPasswordList.push_back(std::move(password));
}

// Lookups search only the list, so a parked password no longer matches, yet tables that copied it
// keep a valid key context.
void TDataSession::DeletePassword(const std::string& value) {
  if (FIsRemote) return Remote().DeletePassword(value);
  for (auto it = FPasswordList.begin(); it != FPasswordList.end(); ++it) {
    if ((*it)->ComparePassword(value)) {
      FPasswordStack.push_back(std::move(*it));
      FPasswordList.erase(it);
      return;
    }
  }
}

void TDataSession::DeleteAllPasswords() {
  if (FIsRemote) return Remote().DeleteAllPasswords();
  while (!FPasswordList.empty()) {
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

bool TDataSession::CheckForPassword(const std::string& value) const {
  return GetDataPassword(value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(const std::string& value) const {
  for (const auto& password : FPasswordList)
    if (password->ComparePassword(value)) return password.get();
  return nullptr;
}

// Each password deciphers the value with its own key until one fits; null means that none of the
// active passwords does.
TDataPassword* TDataSession::CheckForDigest(const TMD5Digest& value) const {
  for (const auto& password : FPasswordList)
    if (password->CompareDigest(value)) return password.get();
  return nullptr;
}

// Without a callback the answer is false; otherwise it is whatever the host returns.
bool TDataSession::AskForPassword() {
  if (FPasswordCallback == nullptr) return false;
  return FPasswordCallback(FPasswordClientData);
}

TDataDirectory* TDataSession::OpenDataDirectory(const std::string& DataDirectoryName,
                                                const std::string& DataDirectoryPath,
                                                bool KeepSharedTablesOpen, bool CompareNames) {
  // The remote call gets only the name and the keep-open flag; the path and CompareNames have no
  // effect.
  if (FIsRemote) return Remote().OpenDataDirectory(DataDirectoryName, KeepSharedTablesOpen);
  std::string path = AddTrailingBackslash(DataDirectoryPath);
  // An empty path stays empty only for the in-memory database; for any other name it means the
  // working directory.
  if (path.empty() && !SameAnsiText(Trim(DataDirectoryName), TDataDirectory::kMemoryName))
    path = AddTrailingBackslash(GetWorkingDirectory());

  for (TDataDirectory* directory : OpenDirectories()) {
    if (!SameAnsiText(Trim(directory->Directory()), path)) continue;
    // Without CompareNames, the first open database on the path is shared whatever its name.
    if (CompareNames && !SameAnsiText(Trim(directory->Name()), Trim(DataDirectoryName))) continue;
    // A shared database keeps its earlier keep-open setting; the one passed in applies only to a
    // new database.
    directory->IncUseCount();
    return directory;
  }

  auto directory = std::make_unique<TDataDirectory>(this, DataDirectoryName, path);
  directory->SetKeepTablesOpen(KeepSharedTablesOpen);
  return AdoptDataDirectory(std::move(directory));
}

// Each successful open or adoption needs one close. With a count of 2 the first close only lowers
// it to 1; the database is freed when the count reaches 0.
void TDataSession::CloseDataDirectory(TDataDirectory* ExistingDataDirectory) {
  if (ExistingDataDirectory == nullptr || ExistingDataDirectory->Handle() == 0 ||
      ExistingDataDirectory->UseCount() == 0)
    return;
  ExistingDataDirectory->DecUseCount();
  // A database in the middle of its own reset is not freed here, since its code is still running.
  if (ExistingDataDirectory->UseCount() > 0 || ExistingDataDirectory->Resetting()) return;
  auto owned = std::find_if(FOwnedDirectories.begin(), FOwnedDirectories.end(),
                            [&](const std::unique_ptr<TDataDirectory>& directory) {
                              return directory.get() == ExistingDataDirectory;
                            });
  if (owned == FOwnedDirectories.end()) return;
  // The local pointer keeps the database alive through Reset and frees it on return. It is out of
  // both lists by then, so a walk of the session during the reset does not find it.
  std::unique_ptr<TDataDirectory> freeing = std::move(*owned);
  FOwnedDirectories.erase(owned);
  FDataDirectories.RemoveObject(ExistingDataDirectory, false);
  // A database the server never gave a handle (the holder of remote results) has nothing to
  // close there.
  if (FIsRemote && freeing->RemoteID() != 0) Remote().CloseDataDirectory(freeing->RemoteID());
  freeing->Reset(false);
}

void TDataSession::ResetDataDirectories(bool ResetCursors) {
  // Unlike in the destructor, an exception from a reset passes to the caller and the remaining
  // databases are not reset.
  for (const int32_t handle : DirectoryHandles(FDataDirectories))
    if (auto* directory = static_cast<TDataDirectory*>(FDataDirectories.FindObject(handle)))
      directory->Reset(ResetCursors);
}

void TDataSession::SetPasswordCallback(void* ClientData, pPasswordCallback Callback) {
  FPasswordClientData = ClientData;
  FPasswordCallback = Callback;
}

void TDataSession::SetGetPathCallback(void* ClientData, pGetPathCallback Callback) {
  FGetPathClientData = ClientData;
  FGetPathCallback = Callback;
}

void TDataSession::SetGetRightsCallback(void* ClientData, pGetRightsCallback Callback) {
  FGetRightsClientData = ClientData;
  FGetRightsCallback = Callback;
}

void TDataSession::SetCheckRightsCallback(void* ClientData, pCheckRightsCallback Callback) {
  FCheckRightsClientData = ClientData;
  FCheckRightsCallback = Callback;
}

void TDataSession::SetProcedureProgressCallback(void* ClientData,
                                                pProcedureProgressCallback Callback) {
  FProcedureProgressClientData = ClientData;
  FProcedureProgressCallback = Callback;
}

// Path is both input and result: with no callback it keeps the caller's value. DoGetRights treats
// Rights likewise.
void TDataSession::DoGetPath(const std::string& DataDirectoryName, std::string& Path) {
  if (FGetPathCallback != nullptr) FGetPathCallback(FGetPathClientData, DataDirectoryName, Path);
}

void TDataSession::DoGetRights(const std::string& DataDirectoryName, int32_t& Rights) {
  if (FGetRightsCallback != nullptr)
    FGetRightsCallback(FGetRightsClientData, DataDirectoryName, Rights);
}

void TDataSession::DoCheckRights(TDataDirectory* DataDirectory, uint8_t RightToCheck) {
  if (FCheckRightsCallback != nullptr)
    FCheckRightsCallback(FCheckRightsClientData, DataDirectory, RightToCheck);
}

// Turns the callback's way of refusing, an exception with QDB_REMOTENOTAUTH, into false. Any other
// error is passed on, and with no callback every right is held.
bool TDataSession::HoldsRight(TDataDirectory* DataDirectory, uint8_t RightToCheck) {
  try {
    DoCheckRights(DataDirectory, RightToCheck);
  } catch (const EQDBEngineError& error) {
    if (error.ErrorCode() != QDB_REMOTENOTAUTH) throw;
    return false;
  }
  return true;
}

// Replacing an existing table needs the right to delete it, and a refusal reaches the caller as an
// exception. Without a callback the table lookup is spared.
void TDataSession::CheckReplaceRight(TDataDirectory* DataDirectory, const std::string& TableName) {
  if (FCheckRightsCallback != nullptr && DataDirectory->DataTableExists(TableName, false, false))
    DoCheckRights(DataDirectory, static_cast<uint8_t>(TDatabaseRightNumber::drDelete));
}

void TDataSession::DoProcedureProgress(const std::string& Status, uint16_t PercentDone,
                                       bool& Abort) {
  if (FProcedureProgressCallback != nullptr)
    FProcedureProgressCallback(FProcedureProgressClientData, Status, PercentDone, Abort);
}

void TDataSession::SavePasswordCallbackData() {
  FSavePasswordClientData = FPasswordClientData;
  FSavePasswordCallback = FPasswordCallback;
}

// Clearing the saved pair afterwards means the host's pair is held in one place only.
void TDataSession::RestorePasswordCallbackData() {
  FPasswordClientData = FSavePasswordClientData;
  FPasswordCallback = FSavePasswordCallback;
  FSavePasswordClientData = nullptr;
  FSavePasswordCallback = nullptr;
}

void TDataSession::CheckCallbacks(void* NewClientData) {
  if (FProcedureProgressCallback != nullptr) FProcedureProgressClientData = NewClientData;
  // Inside the engine the host's password callback is in the saved pair, so its data is changed
  // there and takes effect on leaving; the active pair is left alone.
  if (FInsideEngine) {
    if (FSavePasswordCallback != nullptr) FSavePasswordClientData = NewClientData;
  } else if (FPasswordCallback != nullptr) {
    FPasswordClientData = NewClientData;
  }
  for (TDataDirectory* directory : OpenDirectories()) directory->CheckCallbacks(NewClientData);
}

}  // namespace qdb

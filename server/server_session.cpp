#include "server/server_session.h"

#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/path_routines.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/database_rights.h"
#include "platform/rtl/string_utils.h"
#include "server/base_thread.h"
#include "server/client_path.h"
#include "server/data_server.h"

namespace qdb {

namespace {

bool IsMemoryName(const std::string& name) { return SameText(name, "Memory"); }

// The engine session's callbacks. The path and rights ones take the server session as client
// data; the password and procedure-progress ones the connection thread, null while none serves.
void PathCallback(void* clientData, const std::string& name, std::string& path) {
  path = static_cast<TServerSession*>(clientData)->GetPath(name);
}

void RightsCallback(void* clientData, const std::string& name, int32_t& rights) {
  rights = static_cast<int32_t>(static_cast<TServerSession*>(clientData)->GetRights(name));
}

void CheckRightsCallback(void* clientData, TDataDirectory* directory, uint8_t rightToCheck) {
  if (directory != nullptr)
    static_cast<TServerSession*>(clientData)->CheckRightNumber(*directory, rightToCheck);
}

// Taken while a session leaves its in-memory folders, across all sessions of the process.
std::mutex memoryLeaveLock;

bool UnpackBoolean(TMessageCodec& codec) {
  uint8_t value = 0;
  codec.Unpack(&value, 1);
  return value != 0;
}

bool PasswordCallback(void* clientData) {
  auto* thread = static_cast<TBaseThread*>(clientData);
  if (thread == nullptr || !thread->Callback(TCallbackType::ctPassword, {}, true)) return false;
  return UnpackBoolean(thread->Codec());
}

void ProcedureProgressCallback(void* clientData, const std::string& status, uint16_t percentDone,
                               bool& abort) {
  auto* thread = static_cast<TBaseThread*>(clientData);
  const uint8_t current = abort ? 1 : 0;
  if (thread == nullptr || !thread->Callback(TCallbackType::ctProcedureProgress,
                                             [&](TMessageCodec& codec) {
                                               codec.PackString(status);
                                               codec.PackWord(percentDone);
                                               codec.Pack(&current, 1);
                                             },
                                             true)) {
    abort = true;
    return;
  }
  abort = UnpackBoolean(thread->Codec());
}

}  // namespace

TServerSession::TServerSession(TDataServer& server) : TBaseSession(server) {
  TDataEngine& engine = server.Engine();
  dataSession_ = engine.StartDataSession();
  dataSession_->SetPrivateDirectory(server.Configuration().TemporaryDirectoryPath());
  dataSession_->SetGetPathCallback(this, PathCallback);
  dataSession_->SetGetRightsCallback(this, RightsCallback);
  dataSession_->SetCheckRightsCallback(this, CheckRightsCallback);
  dataSession_->SetPasswordCallback(nullptr, PasswordCallback);
  dataSession_->SetProcedureProgressCallback(nullptr, ProcedureProgressCallback);
}

TServerSession::~TServerSession() {
  if (heldBytes_ != 0) Server().MemoryLedger().Change(heldBy_, -heldBytes_);
  Server().Engine().CloseDataSession(dataSession_);
}

void TServerSession::Connect(TBaseThread& thread) {
  TBaseSession::Connect(thread);
  {
    std::lock_guard<std::mutex> guard(sharingLock_);
    sharingProcess_ = UserProcess;
  }
  abandoned_ = false;
  dataSession_->SetAddress(UserAddress);
  CheckCallbacks();
  // A client that reconnects may repeat a move whose reply it lost: each of its cursors first
  // comes back to where the client believes it stands, so the move is not made twice.
  handles_.ForEachCursor([](TDirectoryCursor& member) {
    if (auto* cursor = dynamic_cast<TDataCursor*>(&member)) cursor->SetServerSynched(false);
  });
}

void TServerSession::Disconnect(TDetachConnection how) {
  TBaseSession::Disconnect(how);
  dataSession_->SetAddress(UserAddress);
  CheckCallbacks();
}

void TServerSession::CheckCallbacks() { dataSession_->CheckCallbacks(Thread()); }

// Every database is tried, and every table of each, whatever failed before: a lock left behind
// would hold other writers until the session expires.
bool TServerSession::AbandonTransactionsAndLocks() {
  if (abandoned_ || Connected()) return false;
  abandoned_ = true;
  std::exception_ptr failure;
  const auto attempt = [&failure](const auto& step) {
    try {
      step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (dataSession_->DataDirectories().NextObject(handle, object)) {
    auto* directory = static_cast<TDataDirectory*>(object);
    if (directory->IsRemote()) continue;
    if (directory->InTransaction()) lostTransactions_.insert(directory);
    attempt([&] { directory->RollbackTransaction(); });
    for (TDataTable* table : directory->DataTableList()) {
      attempt([&] { table->UnlockAll(false); });
      attempt([&] { table->UnlockAllSemaphores(); });
    }
  }
  FreeCursorsAndStatements(attempt);
  CloseKeptTables(attempt);
  NoteMemoryHeld();
  attempt([&] {
    std::set<std::string> folders = LeaveMemoryFolders();
    DeleteMemoryFolders(Server(), Sharing().User, folders);
  });
  if (failure) std::rethrow_exception(failure);
  return true;
}

std::string TServerSession::MemoryFolderMask(const std::string& folder) {
  return folder + kPathDelimiter + "*.*";
}

bool TServerSession::DeleteMemoryFolders(TDataServer& server, const std::string& user,
                                         std::set<std::string>& folders) {
  TFileRegistry& files = server.Engine().Files(true);
  bool deleted = false;
  // Under the lock sessions leave and open their folders by, each folder is checked again: a
  // session of its user and process text that logged in since it was left keeps it whole, and
  // one that opens it meanwhile waits until all of it has gone.
  std::lock_guard<std::mutex> guard(memoryLeaveLock);
  for (auto it = folders.begin(); it != folders.end();) {
    if (FolderShared(server, *it, nullptr)) {
      it = folders.erase(it);
      continue;
    }
    std::vector<std::string> names;
    files.GetFileNames(MemoryFolderMask(*it), {.IncludePath = true, .IncludeExtensions = true},
                       names);
    bool left = false;
    for (const std::string& name : names) {
      if (files.DeleteFile(name) == 0) {
        deleted = true;
      } else {
        left = true;  // open in some session
      }
    }
    server.MemoryLedger().SetFolder(*it, user, left ? files.MemoryBytes(MemoryFolderMask(*it)) : 0);
    it = left ? std::next(it) : folders.erase(it);
  }
  return deleted;
}

TServerSession::TSharing TServerSession::Sharing() const {
  std::lock_guard<std::mutex> guard(sharingLock_);
  return {loginName_, sharingProcess_};
}

bool TServerSession::FolderShared(TDataServer& owner, const std::string& folder,
                                  const TServerSession* except) {
  bool shared = false;
  owner.Sessions().Scan([&](TBaseSession& other) {
    auto* server = dynamic_cast<TServerSession*>(&other);
    if (shared || server == nullptr || server == except) return;
    if (!server->Connected() && server->abandoned_) return;
    const TSharing theirs = server->Sharing();
    shared = SameText(MemoryFolderOf(theirs.Process, theirs.User), folder);
  });
  return shared;
}

std::set<std::string> TServerSession::LeaveMemoryFolders() {
  // The folder of the session's own user and process text counts even when this session never
  // opened it: a sibling that did may have gone before.
  std::set<std::string> folders = memoryFolders_;
  const TSharing sharing = Sharing();
  if (!sharing.User.empty()) folders.insert(MemoryFolderOf(sharing.Process, sharing.User));
  std::lock_guard<std::mutex> guard(memoryLeaveLock);
  abandoned_ = true;
  std::set<std::string> unshared;
  for (const std::string& folder : folders)
    if (!FolderShared(Server(), folder, this)) unshared.insert(folder);
  return unshared;
}

// The handles are retired, not removed: the client still holds them. A statement's result
// cursor belongs to its query, which frees it; its handle is retired with the statement's. Each
// statement is freed with a use of its database held, as the client's free does, so that a
// database the client has closed goes with its last statement, its handles first.
template <typename Attempt>
void TServerSession::FreeCursorsAndStatements(const Attempt& attempt) {
  for (std::vector<TSessionHandles::TListed> left = handles_.Statements(); !left.empty();
       left = handles_.Statements()) {
    const TSessionHandles::TListed listed = left.front();
    auto* statement = static_cast<TDirectoryStatement*>(listed.Member);
    const auto* query = dynamic_cast<const TQueryStatement*>(statement);
    const TDataCursor* result = query != nullptr && query->DataQuery() != nullptr
                                    ? query->DataQuery()->ResultTable
                                    : nullptr;
    handles_.RetireStatement(listed.Handle,
                             result != nullptr ? handles_.CursorHandleOf(*result) : 0);
    TDataDirectory& directory = *listed.Directory;
    directory.IncUseCount();
    attempt([&] { directory.FreeQueryStatement(statement); });
    if (directory.UseCount() <= 1) ForgetDatabase(directory);
    attempt([&] { dataSession_->CloseDataDirectory(&directory); });
  }
  for (const TSessionHandles::TListed& listed : handles_.Cursors()) {
    handles_.RetireCursor(listed.Handle);
    const auto* cursor = dynamic_cast<const TDataCursor*>(listed.Member);
    if (cursor != nullptr && (cursor->ResultSet() || cursor->SourceTable())) continue;
    attempt(
        [&] { listed.Directory->FreeDataCursor(static_cast<TDirectoryCursor*>(listed.Member)); });
  }
}

// A table its database keeps open for the client (opened to keep shared tables open) holds
// other sessions' exclusive work (verify, restore, an exclusive open) off as an open cursor does;
// with nothing of the session using it any more it is closed, the database still keeping the
// tables the client opens from now on.
template <typename Attempt>
void TServerSession::CloseKeptTables(const Attempt& attempt) {
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (dataSession_->DataDirectories().NextObject(handle, object)) {
    auto* directory = static_cast<TDataDirectory*>(object);
    if (directory->IsRemote() || !directory->KeepTablesOpen()) continue;
    for (TDataTable* table : directory->DataTableList()) {
      if (table->UseCount() != 0 || table->InTransaction()) continue;
      attempt([&] {
        directory->SetKeepTablesOpen(false);
        try {
          directory->CloseDataTable(table);
        } catch (...) {
          directory->SetKeepTablesOpen(true);
          throw;
        }
        directory->SetKeepTablesOpen(true);
      });
    }
  }
}

void TServerSession::CheckTransactionHeld(const TDataDirectory& directory) const {
  if (lostTransactions_.count(&directory) != 0)
    RaiseError(QDB_REMOTETRANSLOST, {.UserName = UserName, .DatabaseName = directory.Name()});
}

bool TServerSession::EndLostTransaction(const TDataDirectory& directory) {
  return lostTransactions_.erase(&directory) != 0;
}

namespace {

template <typename Find>
auto& FindMember(const TServerSession& session, const std::set<const TDataDirectory*>& lost,
                 const Find& find) {
  try {
    return find();
  } catch (const EQDBEngineError& error) {
    if (error.ErrorCode() != QDB_REMOTEINVREQUEST || lost.empty()) throw;
    session.CheckTransactionHeld(**lost.begin());
    throw;
  }
}

}  // namespace

TDirectoryCursor& TServerSession::FindDataCursor(int32_t handle, TDataDirectory** directory) const {
  const auto find = [&]() -> auto& { return handles_.FindDataCursor(handle, directory); };
  return FindMember(*this, lostTransactions_, find);
}

TDirectoryStatement& TServerSession::FindQueryStatement(int32_t handle,
                                                        TDataDirectory** directory) const {
  const auto find = [&]() -> auto& { return handles_.FindQueryStatement(handle, directory); };
  return FindMember(*this, lostTransactions_, find);
}

void TServerSession::ForgetDatabase(const TDataDirectory& directory) {
  handles_.ForgetDirectory(directory);
  lostTransactions_.erase(&directory);
}

void TServerSession::NameEngineSession() {
  dataSession_->SetName(UserName + "_" + std::to_string(Handle()));
  dataSession_->SetUserName(UserName);
  std::lock_guard<std::mutex> guard(sharingLock_);
  loginName_ = UserName;
}

void TServerSession::DisplayConnect() {
  userData_ = Server().Engine().ServerConnect(IsEncrypted, UserAddress);
}

void TServerSession::DisplayReconnect() {
  Server().Engine().ServerReconnect(IsEncrypted, UserAddress, userData_);
}

void TServerSession::DisplayLogin() { Server().Engine().ServerLogin(UserName, userData_); }

void TServerSession::DisplayLogout() { Server().Engine().ServerLogout(userData_); }

void TServerSession::DisplayDisconnect() {
  Server().Engine().ServerDisconnect(userData_, LastAddress);
}

std::string TServerSession::MemoryFolder(const std::string& process) const {
  return MemoryFolderOf(process, UserName);
}

std::string TServerSession::MemoryFolderOf(const std::string& process, const std::string& user) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string folder = process + kMemoryUserMark;
  for (const char c : LowerCase(user)) {
    const auto byte = static_cast<uint8_t>(c);
    folder += kHex[byte >> 4];
    folder += kHex[byte & 15];
  }
  return folder;
}

std::string TServerSession::GetPath(const std::string& databaseName) {
  if (IsMemoryName(databaseName)) {
    if (!ClientPathAllowed(UserProcess, Server().PathPolicy()))
      RaiseError(QDB_REMOTENODB, {.DatabaseName = databaseName});
    std::string folder = MemoryFolder(UserProcess);
    // Not while the last session of the folder deletes it (DeleteMemoryFolders): it is found
    // whole or empty.
    std::lock_guard<std::mutex> guard(memoryLeaveLock);
    memoryFolders_.insert(folder);
    return folder;
  }
  std::string path;
  if (!Server().Configuration().CheckForDatabase(UserName, databaseName, path))
    RaiseError(QDB_REMOTENODB, {.DatabaseName = databaseName});
  return path;
}

uint32_t TServerSession::GetRights(const std::string& databaseName) const {
  if (IsMemoryName(databaseName)) return TConfiguration::GetAdminRights();
  return Server().Configuration().GetDatabaseRights(UserName, databaseName);
}

uint32_t TServerSession::RightsNow(const TDataDirectory& directory) const {
  if (directory.Name().empty()) return static_cast<uint32_t>(directory.ServerRights());
  return GetRights(directory.Name());
}

void TServerSession::CheckRight(const TDataDirectory& directory, TDatabaseRight right) const {
  if ((RightsNow(directory) & right) == 0)
    RaiseError(QDB_REMOTENOTAUTH, {.UserName = UserName, .DatabaseName = directory.Name()});
  // A change made now would not belong to the transaction the client believes it is in.
  if ((right & ~static_cast<uint32_t>(drRead | drBackup)) != 0) CheckTransactionHeld(directory);
}

void TServerSession::CheckReplace(TDataDirectory& directory, const std::string& table,
                                  bool temporary) const {
  if (directory.DataTableExists(table, false, temporary)) CheckDrop(directory);
}

void TServerSession::CheckRightNumber(const TDataDirectory& directory,
                                      uint8_t rightToCheck) const {
  if (rightToCheck == static_cast<uint8_t>(TDatabaseRightNumber::drAnyWrite))
    CheckWrite(directory);
  else if (rightToCheck <= 10)
    CheckRight(directory, static_cast<TDatabaseRight>(1u << rightToCheck));
}

}  // namespace qdb

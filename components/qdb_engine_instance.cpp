/*
 * Keeps one engine and the sessions that work on it in step. Settings are edited as a copy in
 * ChangeSettings, pushed into the engine by ApplyToEngine and stored last, while the server
 * parameters and lock file name wait in settings_ until SetActive(true) passes them to Initialize.
 * Sessions sit in sessions_ as plain pointers in order of registration; ownedSessions_ holds just
 * those the holder must free. Stopping closes the sessions first and resets the engine after them.
 * Engine callbacks get the holder as client data, so they are registered in the constructor and
 * taken out in the destructor.
 */
#include "components/qdb_engine_instance.h"

#include <algorithm>

#include "components/component_messages.h"
#include "components/engine_text.h"
#include "components/qdb_functions.h"
#include "components/qdb_session.h"
#include "engine/base/string_routines.h"
#include "engine/remote/socket_channel.h"
#include "engine/storage/data_engine.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// The engine passes back the pointer registered with the callback, which must be the holder itself
// for this cast to be valid. BuildDefinitions fills the engine's array and its result becomes the
// count.
bool GetFunctionsAdapter(void* clientData, uint16_t& functionCount,
                         TFunctionDefinition* functionDefinitions) {
  auto* holder = static_cast<TQDBEngineInstance*>(clientData);
  functionCount = holder->Functions().BuildDefinitions(functionDefinitions);
  return true;
}

}  // namespace

// functions_ is built in the initialiser list, so the declarations exist before the callback that
// reads them is registered. SetDefaults comes last because it uses both the engine and functions_.
TQDBEngineInstance::TQDBEngineInstance(TDataEngine& engine)
    : engine_(engine), functions_(std::make_unique<TQDBFunctions>(nullptr)) {
  engine_.SetGetCustomFunctionsCallback(this, GetFunctionsAdapter);
  SetEventAdapters(true);
  SetRecordEventAdapters(true);
  SetProcedureAdapter(true);
  SetDefaults();
}

// The order matters: the engine is stopped while its adapters are still registered, then owned
// sessions are freed from the last back, and the adapters go before the members they read are
// destroyed.
TQDBEngineInstance::~TQDBEngineInstance() {
  try {
    SetActive(false);
  } catch (...) {
    // Shut-down goes on: the sessions below are freed whatever stopping the engine raised.
  }
  while (!ownedSessions_.empty()) ownedSessions_.pop_back();
  // Sessions still listed here belong to someone else and outlive the holder, so they are told
  // about it instead of being freed.
  for (TQDBSession* session : sessions_) session->HolderGone();
  engine_.SetGetCustomFunctionsCallback(nullptr, nullptr);
  SetEventAdapters(false);
  SetRecordEventAdapters(false);
  SetProcedureAdapter(false);
  ClearHooks();
}

// Goes straight to ApplyToEngine without the inactive check that ChangeSettings makes. OnStartup,
// OnShutdown and the transaction and SQL triggers keep their handlers.
void TQDBEngineInstance::SetDefaults() {
  TEngineSettings defaults;
  ApplyToEngine(defaults);
  settings_ = defaults;
  functions_->Clear();
  engine_.IsServer = false;
  // The hooks go with their handlers: an adapter left without one would hand the engine's
  // blocks back unciphered and its buffers uncompressed.
  ClearHooks();
  BeforeInsertTrigger = nullptr;
  AfterInsertTrigger = nullptr;
  BeforeUpdateTrigger = nullptr;
  AfterUpdateTrigger = nullptr;
  BeforeDeleteTrigger = nullptr;
  AfterDeleteTrigger = nullptr;
  OnInsertError = nullptr;
  OnUpdateError = nullptr;
  OnDeleteError = nullptr;
  OnServerStart = nullptr;
  OnServerStop = nullptr;
  OnServerLogEvent = nullptr;
  OnServerLogCount = nullptr;
  OnServerLogRecord = nullptr;
  OnServerConnect = nullptr;
  OnServerReconnect = nullptr;
  OnServerLogin = nullptr;
  OnServerLogout = nullptr;
  OnServerDisconnect = nullptr;
  OnServerScheduledEvent = nullptr;
  OnServerProcedure = nullptr;
}

bool TQDBEngineInstance::Active() const {
  std::lock_guard<std::mutex> lock(FSection);
  return engine_.Initialized();
}

void TQDBEngineInstance::CheckInactive() const {
  if (Active()) DatabaseError(msg::kEngineActive);
}

// FSection is released before the reference is returned, so the check holds for the moment of the
// call and does not keep the engine running afterwards.
TDataEngine& TQDBEngineInstance::ActiveHandle() const {
  if (!Active()) DatabaseError(msg::kEngineNotActive);
  return engine_;
}

// Setting a value to what it already is returns early and is therefore accepted while the engine
// runs; a real change is not. settings_ is replaced last, so an exception from the callback, the
// check or the conversion leaves the stored settings as they were.
void TQDBEngineInstance::ChangeSettings(const std::function<void(TEngineSettings&)>& change) {
  TEngineSettings changed = settings_;
  change(changed);
  if (changed == settings_) return;
  CheckInactive();
  ApplyToEngine(changed);
  settings_ = std::move(changed);
}

void TQDBEngineInstance::ApplyToEngine(const TEngineSettings& s) {
  // Every text is converted before anything is stored, so a refused character changes nothing.
  const std::string signature = ToEngineText(s.EngineSignature);
  // The slots run in groups of three, data, index and blob, for the live, backup, upgrade and
  // temporary files in turn. The blob upgrade extension is thus 3 * 2 + 2 = slot 8. The
  // assignments below rely on this order.
  const std::string extensions[12] = {
      ToEngineText(s.TableDataExtension),        ToEngineText(s.TableIndexExtension),
      ToEngineText(s.TableBlobExtension),        ToEngineText(s.TableDataBackupExtension),
      ToEngineText(s.TableIndexBackupExtension), ToEngineText(s.TableBlobBackupExtension),
      ToEngineText(s.TableDataUpgradeExtension), ToEngineText(s.TableIndexUpgradeExtension),
      ToEngineText(s.TableBlobUpgradeExtension), ToEngineText(s.TableDataTempExtension),
      ToEngineText(s.TableIndexTempExtension),   ToEngineText(s.TableBlobTempExtension)};
  (void)ServerParams(s);
  (void)ToEngineText(s.LockFileName);
  // The server parameters and lock file name were converted above just to have bad text refused
  // now; their results are dropped, and SetActive converts them again at start.
  engine_.IsServer = s.EngineType == etServer;
  if (engine_.Signature() != signature) engine_.SetSignature(signature);
  engine_.LargeFileSupport = s.LargeFileSupport;
  engine_.MaxDataBufferSize = s.MaxTableDataBufferSize;
  engine_.MaxDataBufferCount = s.MaxTableDataBufferCount;
  engine_.MaxIndexBufferSize = s.MaxTableIndexBufferSize;
  engine_.MaxIndexBufferCount = s.MaxTableIndexBufferCount;
  engine_.MaxBlobBufferSize = s.MaxTableBlobBufferSize;
  engine_.MaxBlobBufferCount = s.MaxTableBlobBufferCount;
  engine_.DataExtension = extensions[0];
  engine_.IndexExtension = extensions[1];
  engine_.BlobExtension = extensions[2];
  engine_.DataBackupExtension = extensions[3];
  engine_.IndexBackupExtension = extensions[4];
  engine_.BlobBackupExtension = extensions[5];
  engine_.DataUpgradeExtension = extensions[6];
  engine_.IndexUpgradeExtension = extensions[7];
  engine_.BlobUpgradeExtension = extensions[8];
  engine_.DataTempExtension = extensions[9];
  engine_.IndexTempExtension = extensions[10];
  engine_.BlobTempExtension = extensions[11];
  engine_.TempTablesInDataDirectory = s.CreateTempTablesInDatabase;
  engine_.FilterIndexThreshhold = s.TableFilterIndexThreshhold;
  engine_.ReadLockWaitTime = s.TableReadLockWaitTime;
  engine_.ReadLockRetries = s.TableReadLockRetryCount;
  engine_.WriteLockWaitTime = s.TableWriteLockWaitTime;
  engine_.WriteLockRetries = s.TableWriteLockRetryCount;
  engine_.TransLockWaitTime = s.TableTransLockWaitTime;
  engine_.TransLockRetries = s.TableTransLockRetryCount;
  engine_.MaxReadLockCount = s.TableMaxReadLockCount;
}

// Has two uses: a trial conversion in ApplyToEngine and the real parameters for Initialize. A text
// that cannot be converted raises before anything is returned.
TServerParams TQDBEngineInstance::ServerParams(const TEngineSettings& s) {
  TServerParams server;
  server.ServerName = ToEngineText(s.ServerName);
  server.ServerDescription = ToEngineText(s.ServerDescription);
  server.ServerMainAddress = ToEngineText(s.ServerMainAddress);
  server.ServerMainPort = s.ServerMainPort;
  server.ServerMainThreadCacheSize = s.ServerMainThreadCacheSize;
  server.ServerAdminAddress = ToEngineText(s.ServerAdminAddress);
  server.ServerAdminPort = s.ServerAdminPort;
  server.ServerAdminThreadCacheSize = s.ServerAdminThreadCacheSize;
  server.ServerEncryptedOnly = s.ServerEncryptedOnly;
  server.ServerEncryptionPassword = ToEngineText(s.ServerEncryptionPassword);
  server.ServerConfigFileName = ToEngineText(s.ServerConfigFileName);
  server.ServerConfigPassword = ToEngineText(s.ServerConfigPassword);
  return server;
}

// FSection is held for the whole change, including the OnStartup and OnShutdown handlers. The
// mutex is not recursive, so a handler must not call Active, CheckInactive, ActiveHandle or
// SetActive on the same thread.
void TQDBEngineInstance::SetActive(bool value) {
  std::lock_guard<std::mutex> lock(FSection);
  if (value == engine_.Initialized()) return;
  if (value) {
    // Runs before Initialize, so a handler that raises leaves the engine stopped.
    if (OnStartup) OnStartup();
    TEngineCall::Run([&] {
      // Remote sessions reach their servers through the protocol's socket channels.
      RegisterRemoteChannels(engine_);
      engine_.Initialize(ToEngineText(settings_.LockFileName), ServerParams(settings_));
    });
    return;
  }
  // From the last session to the first; the list is not held while one stops, since stopping an
  // engine session frees the session wrappers made for it, which leave the list.
  for (;;) {
    TQDBSession* next = nullptr;
    {
      std::lock_guard<std::mutex> sessionsLock(FSessionSection);
      // The search starts afresh on each round because the list may have shrunk and old iterators
      // would be invalid. Sessions with an acquired handle are passed over: with A, B and C active
      // and B acquired, C is stopped, then A, and B is left alone.
      auto it = std::find_if(sessions_.rbegin(), sessions_.rend(), [](TQDBSession* session) {
        return session->Active() && !session->AcquiredHandle();
      });
      if (it != sessions_.rend()) next = *it;
    }
    if (!next) break;
    // The loop ends only if this leaves the session inactive, since an active one would be picked
    // again. An exception here skips Reset and OnShutdown, so the engine stays initialized.
    next->SetActive(false);
  }
  engine_.Reset();
  if (OnShutdown) OnShutdown();
}

void TQDBEngineInstance::AddSession(TQDBSession* session) {
  std::lock_guard<std::mutex> lock(FSessionSection);
  sessions_.push_back(session);
}

// Removing a pointer that is not listed does nothing. When the first session goes, the next one
// becomes the default.
void TQDBEngineInstance::RemoveSession(TQDBSession* session) {
  std::lock_guard<std::mutex> lock(FSessionSection);
  std::erase(sessions_, session);
}

int TQDBEngineInstance::SessionCount() const {
  std::lock_guard<std::mutex> lock(FSessionSection);
  return static_cast<int>(sessions_.size());
}

// The lock covers the lookup alone; the caller must make sure the session is not freed while the
// pointer is in use.
TQDBSession* TQDBEngineInstance::GetSession(int index) const {
  std::lock_guard<std::mutex> lock(FSessionSection);
  if (index < 0 || index >= static_cast<int>(sessions_.size()))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return sessions_[static_cast<size_t>(index)];
}

TQDBSession* TQDBEngineInstance::DefaultSession() const {
  std::lock_guard<std::mutex> lock(FSessionSection);
  return sessions_.empty() ? nullptr : sessions_.front();
}

// The caller must hold FSessionSection; locking it here would deadlock with FindSession. If
// several names match without regard to case, the earliest registered session wins.
TQDBSession* TQDBEngineInstance::FindSessionLocked(const std::string& name) const {
  if (name.empty()) return sessions_.empty() ? nullptr : sessions_.front();
  for (TQDBSession* session : sessions_)
    if (SameText(session->SessionName(), name)) return session;
  return nullptr;
}

TQDBSession* TQDBEngineInstance::FindSession(const std::string& name) const {
  std::lock_guard<std::mutex> lock(FSessionSection);
  return FindSessionLocked(name);
}

// An empty name raises as well when no session is registered, since there is no default to return.
TQDBSession* TQDBEngineInstance::GetSessionByName(const std::string& name) const {
  TQDBSession* session = FindSession(name);
  if (!session) DatabaseError(FormatText(msg::kSessionNameInvalid, name.c_str()));
  return session;
}

// SessionName is read with the list locked, so it must not call back into the holder's session
// methods. The previous contents of the list are lost.
void TQDBEngineInstance::GetSessionNames(TStringList& list) const {
  std::lock_guard<std::mutex> lock(FSessionSection);
  list.BeginUpdate();
  list.Clear();
  for (TQDBSession* session : sessions_) list.Add(session->SessionName());
  list.EndUpdate();
}

// The result stays the property of the holder or of whoever registered it, so the caller must not
// delete it. A new session is handed to TakeSession before it is activated, and if activation
// raises it is still owned and freed with the holder.
TQDBSession* TQDBEngineInstance::OpenSession(const std::string& name) {
  TQDBSession* session = FindSession(name);
  if (!session) {
    auto made = std::make_unique<TQDBSession>(nullptr);
    made->SetSessionName(name);
    session = made.get();
    TakeSession(std::move(made));
  }
  session->SetActive(true);
  return session;
}

void TQDBEngineInstance::TakeSession(std::unique_ptr<TQDBSession> session) {
  ownedSessions_.push_back(std::move(session));
}

// Each index is a number and true means taken. With {true, false, true} the result is 1 and that
// slot is marked; with {true, true} the vector grows and the result is 2.
int TQDBEngineInstance::GetSessionNumber() {
  std::lock_guard<std::mutex> lock(FSessionSection);
  auto free = std::find(sessionNumbers_.begin(), sessionNumbers_.end(), false);
  // Computed before push_back, which may move the storage and invalidate the iterator.
  const int number = static_cast<int>(free - sessionNumbers_.begin());
  if (free == sessionNumbers_.end())
    sessionNumbers_.push_back(true);
  else
    *free = true;
  return number;
}

// The slot is only marked free and the vector never shrinks, so other numbers keep their places.
// Numbers beyond the end are ignored like negative ones.
void TQDBEngineInstance::FreeSessionNumber(int number) {
  std::lock_guard<std::mutex> lock(FSessionSection);
  if (number >= 0 && number < static_cast<int>(sessionNumbers_.size()))
    sessionNumbers_[static_cast<size_t>(number)] = false;
}

}  // namespace qdb

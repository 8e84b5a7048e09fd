/*
 * Wraps an engine session as a component and manages the databases used through it. Activation
 * creates and configures the engine session from the stored settings, while AdoptHandle takes over
 * an existing one and reads the settings from it. OpenDatabase finds a database by name or makes a
 * temporary one, and counts its uses; each successful call needs a matching CloseDatabase.
 * Automatic naming derives the session name from the component name and passes it to the data sets
 * and databases of the same owner.
 */
#include "components/qdb_session.h"

#include <algorithm>
#include <memory>

#include "components/component_messages.h"
#include "components/engine_settings.h"
#include "components/engine_text.h"
#include "components/qdb_database.h"
#include "components/qdb_db_dataset.h"
#include "components/qdb_engine.h"
#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/string_utils.h"

namespace qdb {

namespace {

// The engine calls back with the pointer that Start registered, which must be the TQDBSession
// itself for this cast to hold.
bool PasswordAdapter(void* clientData) {
  return static_cast<TQDBSession*>(clientData)->GetPassword();
}

}  // namespace

// Returns null when there is no engine instance.
TQDBSession* GetDefaultSession() {
  TQDBEngineInstance* holder = GetEngineInstance();
  return holder ? holder->DefaultSession() : nullptr;
}

// The base class is given no owner, and the session inserts itself only after the checks. A
// session refused because another one under the same owner uses automatic naming thus never enters
// the owner's list.
TQDBSession::TQDBSession(TComponent* owner)
    : TComponent(nullptr), holder_(GetEngineInstance()) {
  if (!holder_) throw EDatabaseError(msg::kNoEngine);
  if (owner) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TQDBSession*>(owner->Components(i));
      if (other && other->AutoSessionName()) DatabaseError(msg::kAutoSessionExists);
    }
    owner->InsertComponent(this);
  }
  privateDir_ = FromEngineText(GetTempDirectory());
  holder_->AddSession(this);
}

TQDBSession::~TQDBSession() {
  try {
    SetActive(false);
  } catch (...) {
    // A session being freed lets its engine session go whatever closing raised.
  }
  // Databases this session owns go first: they still reach the session while closing.
  DestroyComponents();
  // Loops over a copy, because a database leaving through RemoveDatabase would change databases_
  // during the loop.
  for (TQDBDatabase* database : std::vector<TQDBDatabase*>(databases_))
    database->SessionGone(this);
  if (holder_) {
    // A number is held only while automatic naming is on, so only then is there one to give back.
    if (autoSessionName_) holder_->FreeSessionNumber(sessionNumber_);
    holder_->RemoveSession(this);
  }
}

std::string TQDBSession::EngineVersion() const {
  return kEngineVersion;
}

// Asking for the handle starts an inactive session, so this can raise whatever Start raises.
TDataSession* TQDBSession::Handle() {
  SetActive(true);
  return handle_;
}

void TQDBSession::CheckInactive() const {
  if (Active()) DatabaseError(msg::kSessionActive);
}

void TQDBSession::SetActive(bool value) {
  if (value == Active()) return;
  TEngineCall::Run([&] { value ? Start() : Stop(); });
}

// Brings up the engine, then the default session, then this one. The texts are converted before
// the engine session exists, so a failure there leaves nothing to close.
void TQDBSession::Start() {
  holder_->SetActive(true);
  // The handler runs before the name check and can still supply a missing session name.
  if (OnStartup) OnStartup(this);
  if (sessionName_.empty()) DatabaseError(msg::kSessionNameMissing);
  TQDBSession* defaultSession = holder_->DefaultSession();
  if (defaultSession && defaultSession != this) defaultSession->SetActive(true);
  const std::string privateDir = ToEnginePath(privateDir_);
  // With component name "Main" and automatic number 0, GenerateName makes the session name
  // "Main_1", and the engine sees "Main_1_0".
  const std::string engineName = ToEngineText(sessionName_ + "_" + std::to_string(sessionNumber_));
  TDataEngine& engine = holder_->Handle();
  TDataSession* session = engine.StartDataSession();
  try {
    session->SetName(engineName);
    session->SetPrivateDirectory(privateDir);
    session->SetStrictChangeDetection(strictChangeDetection_);
    session->SetForceBufferFlush(forceBufferFlush_);
    session->SetLockRetries(lockRetryCount_);
    session->SetLockWait(lockWaitTime_);
    session->SetLockProtocol(lockProtocol_);
    session->SetProgress(progressSteps_);
    session->SetPasswordCallback(this, PasswordAdapter);
    if (sessionType_ == stRemote) StartRemote(*session);
  } catch (...) {
    // Any failure during setup closes the new engine session. As handle_ is assigned only after
    // this block, a half-configured session is never exposed.
    engine.CloseDataSession(session);
    throw;
  }
  handle_ = session;
  acquiredHandle_ = false;
}

// The settings flow from the engine session into the component, the reverse of Start. The acquired
// mark makes Stop leave the session open, since it belongs to someone else.
void TQDBSession::AdoptHandle(TDataSession& session) {
  CheckInactive();
  handle_ = &session;
  acquiredHandle_ = true;
  sessionName_ = FromEngineText(session.Name());
  privateDir_ = FromEngineText(session.PrivateDirectory());
  strictChangeDetection_ = session.StrictChangeDetection();
  forceBufferFlush_ = session.ForceBufferFlush();
  lockRetryCount_ = session.LockRetries();
  lockWaitTime_ = session.LockWait();
  lockProtocol_ = session.LockProtocol();
  progressSteps_ = session.Progress();
}

void TQDBSession::Stop() {
  // Works on a copy because freeing a temporary database takes it off databases_. Databases go in
  // reverse order of registration, and those with an acquired handle are left alone.
  const std::vector<TQDBDatabase*> databases(databases_);
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    TQDBDatabase* database = *it;
    if (database->AcquiredHandle()) continue;
    if (database->Temporary())
      FreeTemporaryDatabase(database);
    else
      database->Close();
  }
  TDataSession* session = handle_;
  // Cleared before the engine session is closed, so handle_ does not point at a closed session
  // even if closing raises.
  handle_ = nullptr;
  if (!acquiredHandle_) {
    if (session->IsRemote()) StopRemote(*session);
    holder_->Handle().CloseDataSession(session);
  }
  acquiredHandle_ = false;
  if (OnShutdown) OnShutdown(this);
}

// The name can change only while inactive, because the engine session receives it once, in Start.
// An empty name is accepted here but refused by Start.
void TQDBSession::SetSessionName(const std::string& value) {
  // GenerateName raises updatingAutoSessionName_ around its own call; other callers are turned
  // away while automatic naming is on.
  if (autoSessionName_ && !updatingAutoSessionName_) DatabaseError(msg::kAutoSessionActive);
  if (value == sessionName_) return;
  CheckInactive();
  TQDBSession* other = holder_->FindSession(value);
  if (!value.empty() && other && other != this)
    DatabaseError(FormatText(msg::kSessionNameExists, value.c_str()));
  (void)ToEngineText(value);
  sessionName_ = value;
}

void TQDBSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  CheckInactive();
  if (value) {
    // Automatic naming requires this to be the only session under its owner, since the owner's
    // components all take their session name from it.
    if (Owner()) {
      for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TQDBSession*>(Owner()->Components(i));
        if (other && other != this) DatabaseError(msg::kAutoSessionOnly);
      }
    }
    sessionNumber_ = holder_->GetSessionNumber();
    autoSessionName_ = true;
    GenerateName();
  } else {
    holder_->FreeSessionNumber(sessionNumber_);
    // Marks that no number is held. The last generated session name stays in place.
    sessionNumber_ = -1;
    autoSessionName_ = false;
  }
}

void TQDBSession::SetName(const std::string& name) {
  TComponent::SetName(name);
  if (autoSessionName_) GenerateName();
}

// The flag must drop on both paths; left up, it would let later outside calls to SetSessionName
// past the automatic naming check.
void TQDBSession::GenerateName() {
  updatingAutoSessionName_ = true;
  try {
    SetSessionName(Name() + "_" + std::to_string(sessionNumber_ + 1));
  } catch (...) {
    updatingAutoSessionName_ = false;
    throw;
  }
  updatingAutoSessionName_ = false;
  PassNameToOwnerComponents();
}

// Reaches components that already exist under the owner, while Notification handles those inserted
// later. Names differing only in case count as equal and are not set again.
void TQDBSession::PassNameToOwnerComponents() {
  if (!Owner()) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    TComponent* component = Owner()->Components(i);
    if (auto* dataset = dynamic_cast<TQDBDBDataSet*>(component)) {
      if (!SameText(dataset->SessionName(), sessionName_)) dataset->SetSessionName(sessionName_);
    } else if (auto* database = dynamic_cast<TQDBDatabase*>(component)) {
      if (!SameText(database->SessionName(), sessionName_)) database->SetSessionName(sessionName_);
    }
  }
}

void TQDBSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (!autoSessionName_ || operation != TOperation::opInsert || component == this) return;
  if (auto* dataset = dynamic_cast<TQDBDBDataSet*>(component))
    dataset->SetSessionName(sessionName_);
  else if (auto* database = dynamic_cast<TQDBDatabase*>(component))
    database->SetSessionName(sessionName_);
}

// Normalizing and converting come before the assignment, so a failure in either keeps the previous
// directory.
void TQDBSession::SetPrivateDir(const std::string& value) {
  const std::string normalized = NormalizedPath(value);
  const std::string engineText = ToEngineText(normalized);
  privateDir_ = normalized;
  Live([&](TDataSession& s) { s.SetPrivateDirectory(engineText); });
}

// As in the setters below, the stored value is what Start applies to a new engine session, and
// Live carries the change to an engine session.
void TQDBSession::SetForceBufferFlush(bool value) {
  forceBufferFlush_ = value;
  Live([&](TDataSession& s) { s.SetForceBufferFlush(value); });
}

void TQDBSession::SetStrictChangeDetection(bool value) {
  strictChangeDetection_ = value;
  Live([&](TDataSession& s) { s.SetStrictChangeDetection(value); });
}

void TQDBSession::SetLockRetryCount(uint8_t value) {
  lockRetryCount_ = value;
  Live([&](TDataSession& s) { s.SetLockRetries(value); });
}

void TQDBSession::SetLockWaitTime(uint16_t value) {
  lockWaitTime_ = value;
  Live([&](TDataSession& s) { s.SetLockWait(value); });
}

void TQDBSession::SetLockProtocol(TLockProtocol value) {
  lockProtocol_ = value;
  Live([&](TDataSession& s) { s.SetLockProtocol(value); });
}

void TQDBSession::SetProgressSteps(uint16_t value) {
  // An excessive value is ignored without an error and the old setting stays: 100 is taken, 101 is
  // not.
  if (value > 100) return;
  progressSteps_ = value;
  Live([&](TDataSession& s) { s.SetProgress(value); });
}

void TQDBSession::AddDatabase(TQDBDatabase* database) {
  // Adding the same database twice keeps one entry, so a single RemoveDatabase is enough.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TQDBSession::RemoveDatabase(TQDBDatabase* database) {
  std::erase(databases_, database);
}

namespace {

// A folder name compares as the engine compares paths, any other name without case.
bool SameDatabaseName(const std::string& a, const std::string& b) {
  // Only the second name, the one being looked for, decides how to compare. Memory database names
  // are excluded so that they are matched as plain names.
  if (IsPathName(b) && !IsMemoryDatabaseName(b))
    return SameText(TrimBackslashes(NormalizedPath(a)), TrimBackslashes(NormalizedPath(b)));
  return SameText(a, b);
}

}  // namespace

// Returns the first match in registration order. Unless everyDatabase is set, databases without a
// name are passed over if they are not temporary; FindDatabase skips them and OpenDatabase
// considers them.
TQDBDatabase* TQDBSession::FindDatabaseIn(const std::string& databaseName,
                                          bool everyDatabase) const {
  for (TQDBDatabase* database : databases_) {
    if (!everyDatabase && database->DatabaseName().empty() && !database->Temporary()) continue;
    if (SameDatabaseName(database->DatabaseName(), databaseName)) return database;
  }
  return nullptr;
}

// After a true result the database has been deleted and the pointer must not be used again.
bool TQDBSession::DropIdleTemporary(TQDBDatabase* database) {
  if (!database->Temporary() || database->UseCount() != 0) return false;
  FreeTemporaryDatabase(database);
  return true;
}

void TQDBSession::FreeTemporaryDatabase(TQDBDatabase* database) {
  // The session made it (OpenDatabase) and owns it; its destructor takes it off the list.
  delete database;
}

TQDBDatabase* TQDBSession::FindDatabase(const std::string& databaseName) const {
  return FindDatabaseIn(databaseName, false);
}

TQDBDatabase* TQDBSession::OpenDatabase(const std::string& databaseName) {
  return TEngineCall::Run([&] {
    SetActive(true);
    TQDBDatabase* database = FindDatabaseIn(databaseName, true);
    // Holds a new database until Open succeeds, so a failed open deletes it again. A database that
    // was found is not touched by this.
    std::unique_ptr<TQDBDatabase> made;
    if (!database) {
      made = std::make_unique<TQDBDatabase>(this);
      made->SetTemporary(true);
      made->SetDatabaseName(databaseName);
      if (sessionType_ == stRemote)
        made->SetRemoteDatabase(databaseName);
      else if (IsPathName(databaseName) && !IsMemoryDatabaseName(databaseName))
        made->SetDirectory(databaseName);
      made->SetKeepConnection(keepConnections_);
      database = made.get();
    }
    database->Open();
    // From here the session, passed as owner at construction, is responsible for the database.
    made.release();
    database->AddUse();
    return database;
  });
}

void TQDBSession::CloseDatabase(TQDBDatabase* database) {
  if (!database || database->UseCount() <= 0) return;
  // The use count drops even when the connection is kept. After two opens, the first close leaves
  // 1 and changes nothing else; the second reaches 0 and closes the database, or frees it if
  // temporary. The Destroying test prevents a second delete when the database is already being
  // destroyed.
  if (database->DropUse() == 0 && !database->KeepConnection()) {
    if (!database->Temporary())
      database->Close();
    else if (!database->Destroying())
      FreeTemporaryDatabase(database);
  }
}

// Frees temporary databases that stayed open at a use count of 0 because of KeepConnection. The
// copy is needed since each deletion shortens databases_.
void TQDBSession::DropConnections() {
  for (TQDBDatabase* database : std::vector<TQDBDatabase*>(databases_))
    DropIdleTemporary(database);
}

void TQDBSession::GetDatabaseNames(TStringList& list) const {
  std::vector<std::string> names;
  for (TQDBDatabase* database : databases_)
    if (!database->Temporary()) names.push_back(database->DatabaseName());
  // Plain string order is case-sensitive, so "Zoo" comes before "alpha".
  std::sort(names.begin(), names.end());
  list.BeginUpdate();
  list.Clear();
  for (const std::string& name : names) list.Add(name);
  list.EndUpdate();
}

void TQDBSession::GetTableNames(const std::string& databaseName, TStringList& list) {
  // Emptied before anything can fail, so an error while opening or listing does not leave the
  // names of another database behind.
  list.BeginUpdate();
  list.Clear();
  list.EndUpdate();
  TQDBDatabase* database = OpenDatabase(databaseName);
  // Returns the use taken by OpenDatabase on every way out, including an exception from the
  // listing. A temporary database made just for this call is freed then, unless connections are
  // kept.
  struct TGiveBack {
    TQDBSession* session;
    TQDBDatabase* database;
    ~TGiveBack() { session->CloseDatabase(database); }
  } giveBack{this, database};
  std::vector<std::string> names;
  TEngineCall::Run([&] { database->Handle()->ListTableNames(names); });
  list.BeginUpdate();
  for (const std::string& name : names) list.Add(FromEngineText(name));
  list.EndUpdate();
}

// Unlike Handle, this does not start the session but raises an error when it is inactive. The
// component keeps no copy of the password, so a newly started engine session has to be given it
// again.
void TQDBSession::AddPassword(const std::string& password) {
  if (!Active()) DatabaseError(msg::kSessionInactive);
  handle_->AddPassword(ToEngineText(password));
}

void TQDBSession::RemovePassword(const std::string& password) {
  if (!Active()) DatabaseError(msg::kSessionInactive);
  handle_->DeletePassword(ToEngineText(password));
}

void TQDBSession::RemoveAllPasswords() {
  if (!Active()) DatabaseError(msg::kSessionInactive);
  handle_->DeleteAllPasswords();
}

bool TQDBSession::GetPassword() {
  if (OnPassword) {
    // The answer is no unless the handler sets it to true; without a handler it is also no.
    bool goOn = false;
    OnPassword(this, goOn);
    return goOn;
  }
  return false;
}

}  // namespace qdb

/*
 * Keeps the server's settings, users, databases, procedures and events in memory behind one lock,
 * section_, and answers the questions asked about them at login and when something is opened. The
 * Add, Modify and Delete calls check first, edit the entry, and on success pass through Changed,
 * which writes the configuration while the lock is still held; a refused call returns false and
 * writes nothing. DatabaseGrants, ProcedureGrants, SetDatabasePath and Changed take no lock
 * themselves and are called with it held. Values leave by copy, so no caller outside keeps a
 * pointer into the lists.
 */
#include "server/configuration.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/base/locale_compare.h"
#include "engine/base/path_routines.h"
#include "engine/base/pattern_match.h"
#include "engine/remote/protocol_versions.h"
#include "engine/remote/secure_random.h"

namespace qdb {

namespace {

// The same matching as in TConfigGrants::Authorize, so address and user patterns follow one rule.
// The value goes first and the pattern second; swapped, a "*" in the value would act as the
// wildcard.
bool MatchesPattern(std::string_view value, std::string_view pattern) {
  return WildcardMatch(value, pattern, false, '\0', false);
}

// Null stands for a name the list does not hold. The list still owns the object, so the pointer is
// good only under the lock and until the entry is erased. A const list yields a changeable object,
// since unique_ptr does not pass constness on; const methods such as DatabaseGrants rely on that.
template <typename T>
T* Find(const TConfigList<T>& list, const std::string& name) {
  const auto it = list.find(name);
  return it == list.end() ? nullptr : it->second.get();
}

// Adds to what the vector already holds, in the list's sorted order; nothing is cleared first.
template <typename T>
void AppendNames(const TConfigList<T>& list, std::vector<std::string>& names) {
  for (const auto& entry : list) names.push_back(entry.first);
}

// "C:\dados" names a drive this system does not have.
bool HasDriveLetter(std::string_view path) {
  // The size test must come first, as it makes path[0] and path[1] exist. The cast keeps bytes
  // above 127 from reaching isalpha as negative values, which it does not accept.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// "/srv/data" is stored as "\srv\data"; FullPath passes the stored form through
// NormalizePathDelimiters before the file system sees it.
std::string StoredPathForm(std::string_view path) {
  std::string stored(path);
  for (char& c : stored) {
    if (c == '/') c = '\\';
  }
  return stored;
}

// A relative path is resolved against the process's current directory. lexically_normal then folds
// "." and ".." as text, without following links: "/srv/a/../b" gives "/srv/b". When absolute
// fails, the normalized input is returned and nothing is thrown for it.
std::string FullPath(std::string_view storedPath) {
  std::error_code error;
  const std::filesystem::path full =
      std::filesystem::absolute(NormalizePathDelimiters(storedPath), error);
  return error ? NormalizePathDelimiters(storedPath) : full.lexically_normal().string();
}

// The error_code overload reports a missing or unusable temporary directory without throwing;
// "/tmp" then takes its place.
std::string SystemTemporaryDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : path.string();
}

}  // namespace

// password_ has to be set before the key is made from it. A new object holds no users, so logins
// fail until some are loaded or SetDefault adds one.
TConfiguration::TConfiguration() : password_(kDefaultPassword) {
  key_ = std::make_unique<TCipherKey>(password_);
  ResetToEmpty();
}

TConfiguration::~TConfiguration() = default;

// Takes no lock: the constructor needs none and SetDefault already holds it. The password and its
// key, the file name, the log sink and the dirty mark survive the reset.
void TConfiguration::ResetToEmpty() {
  settings_ = TServerSettings{};
  settings_.TemporaryDirectory = SystemTemporaryDirectory();
  users_.clear();
  databases_.clear();
  procedures_.clear();
  events_.clear();
}

void TConfiguration::SetLogSink(TConfigurationLogSink sink) {
  TLock lock(section_);
  logSink_ = std::move(sink);
}

void TConfiguration::Log(const std::string& text) const {
  // Without a sink the text is dropped.
  if (!logSink_) return;
  TDataLogRecord record;
  record.DateTime = Now();
  record.Category = lcError;
  record.EventType = leConfiguration;
  record.Text = text;
  record.ServerVersion = kEngineVersion;
  CutLogRecordTexts(record);
  logSink_(record);
}

std::string TConfiguration::Password() const {
  TLock lock(section_);
  return password_;
}

void TConfiguration::SetPassword(const std::string& password) {
  TLock lock(section_);
  if (SameAnsiText(password, password_)) return;
  // The new key is made before either member changes, so if that throws, password_ and key_ still
  // belong together.
  auto key = std::make_unique<TCipherKey>(password);
  password_ = password;
  key_ = std::move(key);
}

std::string TConfiguration::ConfigFileName() const {
  TLock lock(section_);
  return fileName_;
}

void TConfiguration::SetConfigFileName(const std::string& fileName) {
  TLock lock(section_);
  fileName_ = fileName;
}

bool TConfiguration::IsDirty() const {
  TLock lock(section_);
  return isDirty_;
}

// Fills the configuration in memory only: unlike the administrative calls it neither sets the
// dirty mark nor writes the file.
void TConfiguration::SetDefault() {
  TLock lock(section_);
  ResetToEmpty();
  // CheckIPAddress refuses an address that no authorized pattern matches, so this entry is what
  // lets clients connect at all.
  settings_.AuthorizedAddresses.push_back("*");
  auto admin = std::make_unique<TConfigUser>();
  admin->FullName = "Server Administrator";
  // No password anybody knows: the host gives the administrator one at first start.
  admin->Password = SecureRandomHex(16);
  admin->Description =
      "Default Administrator - For security reasons please remove after establishing existing "
      "users and administrators";
  admin->Administrator = true;
  admin->MaxConnections = 100;
  // The list compares names without regard to case, so "ADMIN" finds this entry as well.
  users_.emplace("Admin", std::move(admin));
}

// Called under the lock, once the edit is complete in memory, since WriteToFile runs right away.
// Every accepted change therefore costs one write.
void TConfiguration::Changed() {
  isDirty_ = true;
  WriteToFile();
}

// Lets an edit and its write stand in one return statement: the argument is evaluated first, so
// the list is already changed when the file is written. Deleting a name that is not there gives
// false and no write.
bool TConfiguration::Commit(bool changed) {
  if (changed) Changed();
  return changed;
}

// ---- questions ----

bool TConfiguration::CheckIPAddress(const std::string& remoteIPAddress) const {
  TLock lock(section_);
  bool authorized = false;
  for (const std::string& pattern : settings_.AuthorizedAddresses) {
    if (MatchesPattern(remoteIPAddress, pattern)) {
      authorized = true;
      break;
    }
  }
  if (!authorized) return false;
  // A blocked pattern wins over an authorized one: with "*" authorized and one address blocked,
  // that address is refused and the others pass.
  for (const std::string& pattern : settings_.BlockedAddresses) {
    if (MatchesPattern(remoteIPAddress, pattern)) return false;
  }
  return true;
}

// The user name is found in any letter case, while the password must match exactly.
bool TConfiguration::LoginUser(const std::string& userName, const std::string& password) const {
  TLock lock(section_);
  const TConfigUser* user = Find(users_, userName);
  return user != nullptr && user->Password == password;
}

bool TConfiguration::LoginUserProof(const std::string& userName, const TLoginChallenge& challenge,
                                    const TLoginProof& proof) const {
  TLock lock(section_);
  const TConfigUser* user = Find(users_, userName);
  // A stand-in password for an unknown user: the proof is built and compared all the same.
  const std::string password = user != nullptr ? user->Password : std::string(16, '\0');
  // Worked out ahead of the return: inside its && the comparison would be skipped for an unknown
  // name, and the time taken could tell which names exist.
  const bool same = SameLoginProof(MakeLoginProof(userName, password, challenge), proof);
  // An unknown user fails here even if the proofs agree.
  return user != nullptr && same;
}

// Tests the limit and takes the connection under one hold of the lock, so two logins cannot both
// get the last place. Each true result has to be paired with one DisconnectUser, or the place
// stays taken.
bool TConfiguration::CheckUserMaxConnections(const std::string& userName) {
  TLock lock(section_);
  TConfigUser* user = Find(users_, userName);
  // The sum is an int, so a count of 65535 does not wrap to 0. With a limit of 100, a count of 99
  // passes and becomes 100, and the next login is refused; a limit of 0 refuses every login.
  if (user == nullptr || user->CurConnections + 1 > user->MaxConnections) return false;
  ++user->CurConnections;
  return true;
}

void TConfiguration::DisconnectUser(const std::string& userName) {
  TLock lock(section_);
  TConfigUser* user = Find(users_, userName);
  // The count can be 0 here: a user deleted and added again starts at 0 while sessions of the old
  // entry still disconnect. Without the test the 16-bit count would wrap to 65535 and block
  // further logins.
  if (user != nullptr && user->CurConnections > 0) --user->CurConnections;
}

// Takes the lock itself, yet GetDatabaseRights and others call it while holding it, so section_
// must let its owner enter again.
bool TConfiguration::CheckForAdministrator(const std::string& userName) const {
  TLock lock(section_);
  const TConfigUser* user = Find(users_, userName);
  return user != nullptr && user->Administrator;
}

// Requires a known user even where a grant to "*" would match the name. dataPath is written only
// on success and is the full path, ready to open.
bool TConfiguration::CheckForDatabase(const std::string& userName, const std::string& databaseName,
                                      std::string& dataPath) const {
  TLock lock(section_);
  const TConfigDatabase* database = Find(databases_, databaseName);
  if (database == nullptr || Find(users_, userName) == nullptr) return false;
  // Only the drRead bit opens a database: a grant of drInsert alone is 2, and 2 & 1 is 0, so the
  // user is refused.
  if (!CheckForAdministrator(userName) && (database->Grants.Authorize(userName) & drRead) == 0) {
    return false;
  }
  dataPath = FullPath(database->Path);
  return true;
}

uint32_t TConfiguration::GetDatabaseRights(const std::string& userName,
                                           const std::string& databaseName) const {
  TLock lock(section_);
  // Tested before the database is looked up, so an administrator gets 2047 whatever name is asked
  // for.
  if (CheckForAdministrator(userName)) return kAdminRights;
  // A deleted user's sessions may live on: a grant to a pattern it matched is none of theirs.
  const TConfigDatabase* database = Find(databases_, databaseName);
  if (database == nullptr || Find(users_, userName) == nullptr) return 0;
  return database->Grants.Authorize(userName);
}

bool TConfiguration::CheckForProcedure(const std::string& userName,
                                       const std::string& procedureName) const {
  TLock lock(section_);
  const TConfigProcedure* procedure = Find(procedures_, procedureName);
  // Comes before the rights, so even an administrator is refused a procedure the configuration
  // does not hold.
  if (procedure == nullptr) return false;
  return CheckForAdministrator(userName) || (procedure->Grants.Authorize(userName) & prExecute);
}

void TConfiguration::GetDatabaseList(const std::string& userName, bool checkForAdmin,
                                     std::vector<std::string>& list) const {
  TLock lock(section_);
  // With checkForAdmin false no rights are looked at and each database is listed, whoever the user
  // is. With true, a user who is no administrator sees only those whose matching grant holds
  // drRead.
  const bool everything = !checkForAdmin || CheckForAdministrator(userName);
  for (const auto& [name, database] : databases_) {
    if (everything || (database->Grants.Authorize(userName) & drRead)) list.push_back(name);
  }
}

void TConfiguration::GetProcedureList(const std::string& userName, bool checkForAdmin,
                                      std::vector<std::string>& list) const {
  TLock lock(section_);
  // Works as in GetDatabaseList, with prExecute deciding instead of drRead.
  const bool everything = !checkForAdmin || CheckForAdministrator(userName);
  for (const auto& [name, procedure] : procedures_) {
    if (everything || (procedure->Grants.Authorize(userName) & prExecute)) list.push_back(name);
  }
}

// ---- administration ----

void TConfiguration::GetUserList(std::vector<std::string>& list) const {
  TLock lock(section_);
  AppendNames(users_, list);
}

void TConfiguration::GetAllDatabaseList(std::vector<std::string>& list) const {
  TLock lock(section_);
  AppendNames(databases_, list);
}

void TConfiguration::GetAllProcedureList(std::vector<std::string>& list) const {
  TLock lock(section_);
  AppendNames(procedures_, list);
}

void TConfiguration::GetEventList(std::vector<std::string>& list) const {
  TLock lock(section_);
  AppendNames(events_, list);
}

bool TConfiguration::AddUser(const std::string& userName, const TUserSettings& settings) {
  TLock lock(section_);
  // Names differing only in case count as the same, so "ann" is refused once "Ann" exists.
  if (Find(users_, userName) != nullptr) return false;
  auto user = std::make_unique<TConfigUser>();
  user->Password = settings.Password;
  user->Description = settings.Description;
  user->Administrator = settings.Administrator;
  user->MaxConnections = settings.MaxConnections;
  users_.emplace(userName, std::move(user));
  Changed();
  return true;
}

// Works on the existing entry, so the count of open connections is kept. A lowered limit ends no
// session: with 8 connected and a new limit of 5, logins are refused until the count is down to 4.
bool TConfiguration::ModifyUser(const std::string& userName, const TUserSettings& settings) {
  TLock lock(section_);
  TConfigUser* user = Find(users_, userName);
  if (user == nullptr) return false;
  user->Password = settings.Password;
  user->Description = settings.Description;
  user->Administrator = settings.Administrator;
  user->MaxConnections = settings.MaxConnections;
  Changed();
  return true;
}

bool TConfiguration::ModifyUserPassword(const std::string& userName, const std::string& password) {
  TLock lock(section_);
  TConfigUser* user = Find(users_, userName);
  if (user == nullptr) return false;
  user->Password = password;
  Changed();
  return true;
}

// Ends no session, and the connection count goes with the entry. Grants naming the user stay in
// the databases and procedures, so adding the same name again brings their rights back.
bool TConfiguration::DeleteUser(const std::string& userName) {
  TLock lock(section_);
  return Commit(users_.erase(userName) > 0);
}

bool TConfiguration::GetUser(const std::string& userName, TUserSettings& settings) const {
  TLock lock(section_);
  const TConfigUser* user = Find(users_, userName);
  if (user == nullptr) return false;
  // Filled by position: the order here must follow the order of the fields in TUserSettings.
  settings = {user->Password, user->Description, user->Administrator, user->MaxConnections};
  return true;
}

// Makes sure the folder exists, creating it if need be, before it touches the entry, so a refused
// path leaves the old one in place. An empty path skips the checks and is stored as it is. Callers
// must clear directoryError first, since it is only ever set to true here.
bool TConfiguration::SetDatabasePath(TConfigDatabase& database, const std::string& dataPath,
                                     bool& directoryError) {
  if (!dataPath.empty()) {
    if (HasDriveLetter(dataPath)) {
      directoryError = true;
      return false;
    }
    std::error_code error;
    const std::filesystem::path full = FullPath(dataPath);
    if (!std::filesystem::is_directory(full, error)) {
      std::filesystem::create_directories(full, error);
      // Asks again for the directory itself instead of using the result of create_directories,
      // which is also false when the directory already exists, for instance because another
      // process has just made it.
      if (!std::filesystem::is_directory(full, error)) {
        directoryError = true;
        return false;
      }
    }
  }
  // The path is stored as entered, not in its full form, so a relative one is resolved again each
  // time CheckForDatabase hands it out.
  database.Path = StoredPathForm(dataPath);
  return true;
}

bool TConfiguration::AddDatabase(const std::string& databaseName, const std::string& description,
                                 const std::string& dataPath, bool& directoryError) {
  TLock lock(section_);
  // Cleared before any return, so the caller can tell the failures apart: false with
  // directoryError unset means the name is taken, with it set that the folder cannot be used.
  directoryError = false;
  if (Find(databases_, databaseName) != nullptr) return false;
  auto database = std::make_unique<TConfigDatabase>();
  // The entry is built aside and joins the list only once its folder is ready.
  if (!SetDatabasePath(*database, dataPath, directoryError)) return false;
  database->Description = description;
  databases_.emplace(databaseName, std::move(database));
  Changed();
  return true;
}

bool TConfiguration::ModifyDatabase(const std::string& databaseName, const std::string& description,
                                    const std::string& dataPath, bool& directoryError) {
  TLock lock(section_);
  directoryError = false;
  TConfigDatabase* database = Find(databases_, databaseName);
  // The path goes first because it can be refused; the description is then still the old one.
  if (database == nullptr || !SetDatabasePath(*database, dataPath, directoryError)) return false;
  database->Description = description;
  Changed();
  return true;
}

// Removes the entry and its grants only; the folder and the files in it are left alone.
bool TConfiguration::DeleteDatabase(const std::string& databaseName) {
  TLock lock(section_);
  return Commit(databases_.erase(databaseName) > 0);
}

// Gives the path in its stored form, with backslashes, for showing and editing; CheckForDatabase
// gives the one to open.
bool TConfiguration::GetDatabase(const std::string& databaseName, std::string& description,
                                 std::string& dataPath) const {
  TLock lock(section_);
  const TConfigDatabase* database = Find(databases_, databaseName);
  if (database == nullptr) return false;
  description = database->Description;
  dataPath = database->Path;
  return true;
}

// Null means no such database, which the grant helpers below turn into false. The pointer leads
// into the list, so the caller must hold the lock for as long as it uses it.
TConfigGrants* TConfiguration::DatabaseGrants(const std::string& databaseName) const {
  TConfigDatabase* database = Find(databases_, databaseName);
  return database == nullptr ? nullptr : &database->Grants;
}

TConfigGrants* TConfiguration::ProcedureGrants(const std::string& procedureName) const {
  TConfigProcedure* procedure = Find(procedures_, procedureName);
  return procedure == nullptr ? nullptr : &procedure->Grants;
}

namespace {

// False means the database or procedure is unknown; one without grants gives true and adds no
// names.
bool ListGrants(const TConfigGrants* grants, std::vector<std::string>& list) {
  if (grants == nullptr) return false;
  AppendNames(grants->AuthorizedUsers, list);
  return true;
}

// Patterns are compared here as plain names, not matched: "A*" and "Ann" can both be added, while
// a second "ANN" is refused and leaves the first grant's rights as they were.
bool AddGrant(TConfigGrants* grants, const std::string& pattern, uint32_t rights) {
  if (grants == nullptr || Find(grants->AuthorizedUsers, pattern) != nullptr) return false;
  grants->AuthorizedUsers.emplace(pattern, std::make_unique<TConfigGrant>(TConfigGrant{rights}));
  return true;
}

// Replaces the whole set instead of adding to it: a grant of 3, read and insert, changed to 1
// loses insert.
bool ModifyGrant(TConfigGrants* grants, const std::string& pattern, uint32_t rights) {
  TConfigGrant* grant = grants == nullptr ? nullptr : Find(grants->AuthorizedUsers, pattern);
  if (grant == nullptr) return false;
  grant->Rights = rights;
  return true;
}

// Erases the one entry with this very text; deleting "*" leaves the grants to other patterns in
// place.
bool DeleteGrant(TConfigGrants* grants, const std::string& pattern) {
  return grants != nullptr && grants->AuthorizedUsers.erase(pattern) > 0;
}

// Gives the rights stored under this pattern, not those a user ends up with, which Authorize
// decides. rights is untouched when the result is false.
bool GetGrant(const TConfigGrants* grants, const std::string& pattern, uint32_t& rights) {
  const TConfigGrant* grant = grants == nullptr ? nullptr : Find(grants->AuthorizedUsers, pattern);
  if (grant == nullptr) return false;
  rights = grant->Rights;
  return true;
}

}  // namespace

bool TConfiguration::GetDatabaseUserList(const std::string& databaseName,
                                         std::vector<std::string>& list) const {
  TLock lock(section_);
  return ListGrants(DatabaseGrants(databaseName), list);
}

// The pattern is not checked against the user list, so a grant may be made before any user matches
// it.
bool TConfiguration::AddDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                     uint32_t rights) {
  TLock lock(section_);
  return Commit(AddGrant(DatabaseGrants(databaseName), pattern, rights));
}

bool TConfiguration::ModifyDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                        uint32_t rights) {
  TLock lock(section_);
  return Commit(ModifyGrant(DatabaseGrants(databaseName), pattern, rights));
}

bool TConfiguration::DeleteDatabaseUser(const std::string& databaseName,
                                        const std::string& pattern) {
  TLock lock(section_);
  return Commit(DeleteGrant(DatabaseGrants(databaseName), pattern));
}

bool TConfiguration::GetDatabaseUser(const std::string& databaseName, const std::string& pattern,
                                     uint32_t& rights) const {
  TLock lock(section_);
  return GetGrant(DatabaseGrants(databaseName), pattern, rights);
}

bool TConfiguration::AddProcedure(const std::string& procedureName,
                                  const std::string& description) {
  TLock lock(section_);
  if (Find(procedures_, procedureName) != nullptr) return false;
  auto procedure = std::make_unique<TConfigProcedure>();
  procedure->Description = description;
  procedures_.emplace(procedureName, std::move(procedure));
  Changed();
  return true;
}

// Changes the description alone; the grants stay.
bool TConfiguration::ModifyProcedure(const std::string& procedureName,
                                     const std::string& description) {
  TLock lock(section_);
  TConfigProcedure* procedure = Find(procedures_, procedureName);
  if (procedure == nullptr) return false;
  procedure->Description = description;
  Changed();
  return true;
}

// The entry owns its grants, so they go with it.
bool TConfiguration::DeleteProcedure(const std::string& procedureName) {
  TLock lock(section_);
  return Commit(procedures_.erase(procedureName) > 0);
}

bool TConfiguration::GetProcedure(const std::string& procedureName,
                                  std::string& description) const {
  TLock lock(section_);
  const TConfigProcedure* procedure = Find(procedures_, procedureName);
  if (procedure == nullptr) return false;
  description = procedure->Description;
  return true;
}

bool TConfiguration::GetProcedureUserList(const std::string& procedureName,
                                          std::vector<std::string>& list) const {
  TLock lock(section_);
  return ListGrants(ProcedureGrants(procedureName), list);
}

// Shares the helpers of the database grants, which do not look at what the bits mean. The same
// number reads differently here: 1 is prExecute for a procedure and drRead for a database.
bool TConfiguration::AddProcedureUser(const std::string& procedureName, const std::string& pattern,
                                      uint32_t rights) {
  TLock lock(section_);
  return Commit(AddGrant(ProcedureGrants(procedureName), pattern, rights));
}

bool TConfiguration::ModifyProcedureUser(const std::string& procedureName,
                                         const std::string& pattern, uint32_t rights) {
  TLock lock(section_);
  return Commit(ModifyGrant(ProcedureGrants(procedureName), pattern, rights));
}

bool TConfiguration::DeleteProcedureUser(const std::string& procedureName,
                                         const std::string& pattern) {
  TLock lock(section_);
  return Commit(DeleteGrant(ProcedureGrants(procedureName), pattern));
}

bool TConfiguration::GetProcedureUser(const std::string& procedureName, const std::string& pattern,
                                      uint32_t& rights) const {
  TLock lock(section_);
  return GetGrant(ProcedureGrants(procedureName), pattern, rights);
}

// A new event starts with LastRun 0 and not in progress.
bool TConfiguration::AddEvent(const std::string& eventName, const TEventTimetable& timetable) {
  TLock lock(section_);
  if (Find(events_, eventName) != nullptr) return false;
  auto event = std::make_unique<TConfigEvent>();
  event->Timetable = timetable;
  events_.emplace(eventName, std::move(event));
  Changed();
  return true;
}

// Only the timetable is replaced; the last run and a run in progress are kept, so an edit does not
// make the event look as if it had never run.
bool TConfiguration::ModifyEvent(const std::string& eventName, const TEventTimetable& timetable) {
  TLock lock(section_);
  TConfigEvent* event = Find(events_, eventName);
  if (event == nullptr) return false;
  event->Timetable = timetable;
  Changed();
  return true;
}

bool TConfiguration::DeleteEvent(const std::string& eventName) {
  TLock lock(section_);
  return Commit(events_.erase(eventName) > 0);
}

bool TConfiguration::GetEvent(const std::string& eventName, TEventTimetable& timetable,
                              TDateTime& lastRun, bool& inProgress) const {
  TLock lock(section_);
  const TConfigEvent* event = Find(events_, eventName);
  if (event == nullptr) return false;
  timetable = event->Timetable;
  lastRun = event->LastRun;
  inProgress = event->InProgress;
  return true;
}

// Changes only fields that are never stored, hence no call to Changed.
bool TConfiguration::ModifyEventInProgress(const std::string& eventName, bool inProgress,
                                           TDateTime now) {
  TLock lock(section_);
  TConfigEvent* event = Find(events_, eventName);
  if (event == nullptr) return false;
  event->InProgress = inProgress;
  // Set at the start only: clearing the mark keeps StartRun, which ModifyEventLastRun still needs.
  if (inProgress) event->StartRun = now;
  return true;
}

// Meant for a run that has completed, after ModifyEventInProgress has noted its start. A run from
// 02:00 to 02:40 is recorded as 02:00. This one is stored, so it writes the file.
bool TConfiguration::ModifyEventLastRun(const std::string& eventName) {
  TLock lock(section_);
  TConfigEvent* event = Find(events_, eventName);
  if (event == nullptr) return false;
  event->LastRun = event->StartRun;
  Changed();
  return true;
}

// Returns a copy made under the lock, so the caller can read it at leisure and later changes do
// not reach it.
TServerSettings TConfiguration::GetServer() const {
  TLock lock(section_);
  return settings_;
}

// Replaces the settings as a whole: to change one value, start from what GetServer returns, or the
// others are lost.
void TConfiguration::ModifyServer(const TServerSettings& settings) {
  TLock lock(section_);
  settings_ = settings;
  Changed();
}

void TConfiguration::CheckTemporaryDirectory() {
  TLock lock(section_);
  std::error_code error;
  const std::string& folder = settings_.TemporaryDirectory;
  if (folder.empty()) {
    // Set in memory only; this call does not write the file.
    settings_.TemporaryDirectory = SystemTemporaryDirectory();
    return;
  }
  const std::filesystem::path path = NormalizePathDelimiters(folder);
  // The error_code overloads keep a failure from throwing, and the caller is not told of it.
  if (!std::filesystem::is_directory(path, error)) std::filesystem::create_directories(path, error);
}

// Resolved at each call, so a relative folder follows the current directory of the process.
std::string TConfiguration::TemporaryDirectoryPath() const {
  TLock lock(section_);
  return FullPath(settings_.TemporaryDirectory);
}

}  // namespace qdb

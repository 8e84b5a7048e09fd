// TConfiguration: the database server's configuration, in memory and in its file.
//
// It holds the server users, the server databases and procedures with the rights granted on
// them, the scheduled events, the allowed and blocked client address patterns and the server
// settings; it answers the connection threads' questions (may this address connect, is this
// login valid, which rights does this user have on this database), carries out the
// administrators' changes, and writes every successful change to the file at once. Connection,
// administration and timer threads share one configuration: every operation runs under one
// re-entrant lock, and operations that call others take it again on the same thread.
//
// Operations answer False for an unknown name, or a name that already exists for an Add, and
// never raise for them. Names of users, databases, procedures, events and grant patterns are
// unique whatever their letter case and kept in the platform's case-insensitive order.
//
// The file ("dbsrvr.scf" by default):
//
//   offset  width  content
//   0       8      int64 format version, version times 10,000 (44300), in clear
//   8       rest   the body image compressed at level 9, then enciphered in place with the
//                  configuration key in whole 8-byte blocks (a shorter tail stays as compressed)
//
// Body image, in order (string: int32 length and bytes; list: int32 count and entries):
//   1  authorized address patterns   list of strings, in entry order
//   2  blocked address patterns      list of strings, in entry order
//   3  DenyLogins                    1 byte
//   4  MaxConnections, 5 Timeout, 6 DeadSessionInterval, 7 DeadSessionExpires,
//   8  MaxDeadSessions               2 bytes each
//   9  TemporaryDirectory            string
//   10 users       list: name, full name, password, description (strings), administrator (1),
//                  MaxConnections (2)
//   11 databases   list: name, description, path (strings), grants (list: pattern (string),
//                  rights (4))
//   12 procedures  list: name, description (strings), grants (as for databases)
//   13 events      list: name, description (strings), run type (1), start date, end date, start
//                  time, end time (8 each), interval (2) followed by the first two day flags (1
//                  each), days (7), day of month (1), day of week (1), months (12), last run (8)
//
// Older files are read, never written: below 4.00 the body is plain and follows the version
// directly, holds items 1 to 11 with every text a scrambled short string, users without
// MaxConnections, databases without description and 1-byte rights; 4.00 to 4.04 have no
// procedures; a user's MaxConnections comes with 4.09, a database's description with 4.22 and a
// procedure's with 4.23. A file that cannot be read is logged and replaced by the defaults in
// memory; the file itself is left as it is.
//
// Writing copies the existing file to ".scb", writes a temporary file beside it, flushes it to
// the disk and renames it over the file, so a failure at any step leaves the old file whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/critical_section.h"
#include "engine/remote/cipher_key.h"
#include "engine/remote/data_log_record.h"
#include "engine/remote/login_proof.h"
#include "platform/rtl/exceptions.h"
#include "server/config_objects.h"

namespace qdb {

// Where the configuration's log entries go; the server installs it.
using TConfigurationLogSink = std::function<void(const TDataLogRecord&)>;

class TConfiguration : public TServerConfigStore {
 public:
  static constexpr const char* kDefaultPassword = "quintarobel";
  static constexpr int64_t kFileVersion = 44300;

  TConfiguration();
  ~TConfiguration();
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // The file name for a given one: trimmed, ".scf" appended unless it ends so (any case),
  // "dbsrvr.scf" for none.
  static std::string FileNameFor(const std::string& givenName);

  void SetLogSink(TConfigurationLogSink sink);

  // The configuration password; a text equal to the current one but for letter case changes
  // nothing, another one rebuilds the key.
  std::string Password() const;
  void SetPassword(const std::string& password);
  // The file; none keeps the configuration in memory only.
  std::string ConfigFileName() const;
  void SetConfigFileName(const std::string& fileName);
  bool IsDirty() const;

  // The defaults of a new object again, with the address "*" and the user "Admin".
  void SetDefault();
  // Reads the file; a missing file gives the defaults, a damaged one a log entry and the
  // defaults. Never dirty afterwards.
  void ReadFromFile();
  // Writes the file when something is unsaved; a failure is logged and leaves it dirty.
  void WriteToFile();
  // A temporary folder that does not exist is created; one that cannot even be tried becomes
  // the system's temporary folder.
  void CheckTemporaryDirectory();
  // The temporary folder as a full path.
  std::string TemporaryDirectoryPath() const;

  // The body image of the current contents, as the file holds it before compression.
  std::vector<uint8_t> BuildBodyImage() const;
  // Replaces the contents by a body image of the given file version; raises on damage.
  void LoadBodyImage(int64_t version, std::span<const uint8_t> image);

  // Whether the last ReadFromFile found no file, or one it could not read, and took the
  // defaults: a new configuration, whose administrator has a random password until given one.
  bool UsedDefaults() const;
  // Whether the last ReadFromFile found a file it could not read (another password, or damage):
  // such a file is never to be replaced by the defaults the configuration then holds.
  bool FileUnreadable() const;
  // Whether the last ReadFromFile found no file but its backup (BackupFileName), which holds the
  // users and databases the defaults would stand in for.
  bool OnlyBackupFound() const;
  // The copy of the file that writing keeps: ".scb" in place of ".scf".
  std::string BackupFileName() const;

  // Questions of the connection threads.
  bool CheckIPAddress(const std::string& remoteIPAddress) const;
  bool LoginUser(const std::string& userName, const std::string& password) const;
  // Whether the proof is the user's password's for the challenge. An unknown user costs the
  // same work as a known one, and the proofs compare in constant time.
  bool LoginUserProof(const std::string& userName, const TLoginChallenge& challenge,
                      const TLoginProof& proof) const;
  bool CheckUserMaxConnections(const std::string& userName);
  void DisconnectUser(const std::string& userName);
  bool CheckForAdministrator(const std::string& userName) const;
  static uint32_t GetAdminRights() { return kAdminRights; }
  bool CheckForDatabase(const std::string& userName, const std::string& databaseName,
                        std::string& dataPath) const;
  uint32_t GetDatabaseRights(const std::string& userName, const std::string& databaseName) const;
  bool CheckForProcedure(const std::string& userName, const std::string& procedureName) const;
  void GetDatabaseList(const std::string& userName, bool checkForAdmin,
                       std::vector<std::string>& list) const;
  void GetProcedureList(const std::string& userName, bool checkForAdmin,
                        std::vector<std::string>& list) const;

  TCriticalSection& Section() const override { return section_; }

  // Administration.
  void GetUserList(std::vector<std::string>& list) const override;
  void GetAllDatabaseList(std::vector<std::string>& list) const override;
  void GetAllProcedureList(std::vector<std::string>& list) const override;
  void GetEventList(std::vector<std::string>& list) const override;

  bool AddUser(const std::string& userName, const TUserSettings& user) override;
  bool ModifyUser(const std::string& userName, const TUserSettings& user) override;
  bool ModifyUserPassword(const std::string& userName, const std::string& password) override;
  bool DeleteUser(const std::string& userName) override;
  bool GetUser(const std::string& userName, TUserSettings& user) const override;

  // An empty path is stored as it is; another is made a full path and created when missing. A
  // drive-letter path, or a folder that can be neither found nor created, sets directoryError
  // and changes nothing.
  bool AddDatabase(const std::string& databaseName, const std::string& description,
                   const std::string& dataPath, bool& directoryError) override;
  bool ModifyDatabase(const std::string& databaseName, const std::string& description,
                      const std::string& dataPath, bool& directoryError) override;
  bool DeleteDatabase(const std::string& databaseName) override;
  // The description and the path as stored (with "\").
  bool GetDatabase(const std::string& databaseName, std::string& description,
                   std::string& dataPath) const override;
  bool GetDatabaseUserList(const std::string& databaseName, std::vector<std::string>& list) const override;
  bool AddDatabaseUser(const std::string& databaseName, const std::string& pattern,
                       uint32_t rights) override;
  bool ModifyDatabaseUser(const std::string& databaseName, const std::string& pattern,
                          uint32_t rights) override;
  bool DeleteDatabaseUser(const std::string& databaseName, const std::string& pattern) override;
  bool GetDatabaseUser(const std::string& databaseName, const std::string& pattern,
                       uint32_t& rights) const override;

  bool AddProcedure(const std::string& procedureName, const std::string& description) override;
  bool ModifyProcedure(const std::string& procedureName, const std::string& description) override;
  bool DeleteProcedure(const std::string& procedureName) override;
  bool GetProcedure(const std::string& procedureName, std::string& description) const override;
  bool GetProcedureUserList(const std::string& procedureName, std::vector<std::string>& list) const override;
  bool AddProcedureUser(const std::string& procedureName, const std::string& pattern,
                        uint32_t rights) override;
  bool ModifyProcedureUser(const std::string& procedureName, const std::string& pattern,
                           uint32_t rights) override;
  bool DeleteProcedureUser(const std::string& procedureName, const std::string& pattern) override;
  bool GetProcedureUser(const std::string& procedureName, const std::string& pattern,
                        uint32_t& rights) const override;

  bool AddEvent(const std::string& eventName, const TEventTimetable& timetable) override;
  // Replaces the timetable and the description; the last run stays.
  bool ModifyEvent(const std::string& eventName, const TEventTimetable& timetable) override;
  bool DeleteEvent(const std::string& eventName) override;
  bool GetEvent(const std::string& eventName, TEventTimetable& timetable, TDateTime& lastRun,
                bool& inProgress) const override;
  // Not saved; True also stamps the run's start with `now`.
  bool ModifyEventInProgress(const std::string& eventName, bool inProgress, TDateTime now);
  // The last run becomes the start of the current one; saved.
  bool ModifyEventLastRun(const std::string& eventName);

  TServerSettings GetServer() const override;
  void ModifyServer(const TServerSettings& settings) override;

 private:
  using TLock = std::lock_guard<TCriticalSection>;

  void ResetToEmpty();
  // Marks a change and writes the file.
  void Changed();
  // Changed() when `changed`; answers it.
  bool Commit(bool changed);
  void Log(const std::string& text) const;
  void ReadFile();
  void WriteFile();
  bool SetDatabasePath(TConfigDatabase& database, const std::string& dataPath,
                       bool& directoryError);
  TConfigGrants* DatabaseGrants(const std::string& databaseName) const;
  TConfigGrants* ProcedureGrants(const std::string& procedureName) const;
  void LoadOldBody(std::span<const uint8_t> image);

  mutable TCriticalSection section_;
  TConfigurationLogSink logSink_;
  std::string password_;
  std::unique_ptr<TCipherKey> key_;
  std::string fileName_;
  TServerSettings settings_;
  TConfigList<TConfigUser> users_;
  TConfigList<TConfigDatabase> databases_;
  TConfigList<TConfigProcedure> procedures_;
  TConfigList<TConfigEvent> events_;
  bool isDirty_ = false;
  bool usedDefaults_ = false;
  bool fileUnreadable_ = false;
  bool onlyBackupFound_ = false;
};

// Raised where a server would start on the defaults in place of the configuration it has: a file
// it cannot read, or a missing file whose backup is there. The files are left as they are.
class EConfigurationUnreadable : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace qdb

// TQDBEngine: the engine component, the face of the process's engine holder for forms and code.
//
// Every property and method reads or writes the holder (TQDBEngineInstance), so any number of
// engine components share one engine. The first one constructed creates the holder; the last one
// destroyed frees it, which stops the engine and frees the holder's sessions.
//
// Settings change only while the engine is inactive; each setter first compares, so setting the
// current value is harmless on a running engine.
#pragma once

#include <string>

#include "components/engine_settings.h"
#include "components/qdb_engine_instance.h"
#include "components/qdb_string_list.h"
#include "components/server_admin_types.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/component.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace qdb {

class TQDBEngine : public TComponent {
 public:
  explicit TQDBEngine(TComponent* owner = nullptr);
  ~TQDBEngine() override;

  TQDBEngineInstance& Instance() const;

  bool Active() const { return Instance().Active(); }
  void SetActive(bool value) { Instance().SetActive(value); }
  std::string EngineVersion() const { return kEngineVersion; }
  void SetEngineVersion(const std::string&) {}
  const TEngineSettings& Settings() const { return Instance().Settings(); }
  TQDBFunctions& Functions() const { return Instance().Functions(); }

  void SetEngineType(TEngineType value);
  void SetEngineSignature(const std::string& value);
  void SetLargeFileSupport(bool value);
  void SetFilterRecordCounts(bool value) { Instance().SetFilterRecordCounts(value); }
  void SetLockFileName(const std::string& value);
  void SetMaxTableDataBufferSize(int32_t value);
  void SetMaxTableDataBufferCount(int32_t value);
  void SetMaxTableIndexBufferSize(int32_t value);
  void SetMaxTableIndexBufferCount(int32_t value);
  void SetMaxTableBlobBufferSize(int32_t value);
  void SetMaxTableBlobBufferCount(int32_t value);
  // The twelve extensions: a leading "." is added when missing; an empty text is refused.
  void SetTableDataExtension(const std::string& value);
  void SetTableIndexExtension(const std::string& value);
  void SetTableBlobExtension(const std::string& value);
  void SetTableDataBackupExtension(const std::string& value);
  void SetTableIndexBackupExtension(const std::string& value);
  void SetTableBlobBackupExtension(const std::string& value);
  void SetTableDataUpgradeExtension(const std::string& value);
  void SetTableIndexUpgradeExtension(const std::string& value);
  void SetTableBlobUpgradeExtension(const std::string& value);
  void SetTableDataTempExtension(const std::string& value);
  void SetTableIndexTempExtension(const std::string& value);
  void SetTableBlobTempExtension(const std::string& value);
  void SetCreateTempTablesInDatabase(bool value);
  // A value above 100 is ignored.
  void SetTableFilterIndexThreshhold(uint8_t value);
  void SetTableReadLockWaitTime(uint16_t value);
  void SetTableReadLockRetryCount(uint16_t value);
  void SetTableWriteLockWaitTime(uint16_t value);
  void SetTableWriteLockRetryCount(uint16_t value);
  void SetTableTransLockWaitTime(uint16_t value);
  void SetTableTransLockRetryCount(uint16_t value);
  // 0 is ignored.
  void SetTableMaxReadLockCount(uint16_t value);
  void SetServerName(const std::string& value);
  void SetServerDescription(const std::string& value);
  void SetServerMainAddress(const std::string& value);
  void SetServerMainPort(int32_t value);
  void SetServerMainThreadCacheSize(int32_t value);
  void SetServerAdminAddress(const std::string& value);
  void SetServerAdminPort(int32_t value);
  void SetServerAdminThreadCacheSize(int32_t value);
  void SetServerEncryptedOnly(bool value);
  void SetServerEncryptionPassword(const std::string& value);
  void SetServerConfigFileName(const std::string& value);
  void SetServerConfigPassword(const std::string& value);

  // The engine's canonical texts of values ("yyyy-mm-dd", "." as decimal separator, "TRUE").
  static std::string DateToAnsiStr(TDateTime value);
  static std::string TimeToAnsiStr(TDateTime value, bool militaryTime);
  static std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime);
  static TDateTime AnsiStrToDate(const std::string& value);
  static TDateTime AnsiStrToTime(const std::string& value);
  static TDateTime AnsiStrToDateTime(const std::string& value);
  static std::string BooleanToAnsiStr(bool value);
  static bool AnsiStrToBoolean(const std::string& value);
  static std::string FloatToAnsiStr(double value);
  static double AnsiStrToFloat(const std::string& value);
  static std::string CurrToAnsiStr(Currency value);
  static Currency AnsiStrToCurr(const std::string& value);
  // The text as an SQL string literal: O'Hara gives 'O''Hara'.
  static std::string QuotedSQLStr(const std::string& value);

  // Full-text index words of a text, as the engine splits them: each character of spaceChars
  // ends a word, those of includeChars make it up, others are dropped (the host's token filter
  // may drop a word). The list is cleared first.
  void BuildWordList(const std::string& tableName, const std::string& fieldName,
                     const std::string& wordBuffer, TQDBStringList& wordList,
                     const std::string& spaceChars, const std::string& includeChars,
                     const TWordListOptions& options) const;
  // Adds the engine's default stop words to the list and answers its default space and include
  // characters in code order, whatever the two texts held.
  static void GetDefaultTextIndexParams(TQDBStringList& stopWordsList, std::string& textSpaceChars,
                                        std::string& textIncludeChars);

  // Locales of the engine's list, filled when the engine starts.
  static bool IsValidLocale(int32_t localeID);
  bool IsValidLocaleConstant(const std::string& localeConstant) const;
  int32_t ConvertLocaleConstantToID(const std::string& localeConstant) const;
  std::string ConvertIDToLocaleConstant(int32_t localeID) const;
  void GetLocaleNames(TStringList& list) const;

  int SessionCount() const { return Instance().SessionCount(); }
  TQDBSession* GetSession(int index) const { return Instance().GetSession(index); }
  TQDBSession* FindSession(const std::string& name) const { return Instance().FindSession(name); }
  TQDBSession* GetSessionByName(const std::string& name) const {
    return Instance().GetSessionByName(name);
  }
  void GetSessionNames(TStringList& list) const { Instance().GetSessionNames(list); }
  TQDBSession* OpenSession(const std::string& name) { return Instance().OpenSession(name); }

  // The database server's administration in this process, for an engine of type etServer (the
  // same operations a remote client has on TQDBSession). Each raises "Cannot perform this
  // operation when the engine is not active" on a stopped engine; on a client engine they change
  // nothing and answer empty lists, empty texts, 0 and False. Lists are cleared first.
  void GetServerUserNames(TStringList& List) const;
  void GetServerUser(const std::string& UserName, std::string& UserPassword,
                     std::string& UserDescription, bool& IsAdministrator,
                     uint16_t& MaxConnections) const;
  void AddServerUser(const std::string& UserName, const std::string& UserPassword,
                     const std::string& UserDescription, bool IsAdministrator,
                     uint16_t MaxConnections) const;
  void ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                        const std::string& UserDescription, bool IsAdministrator,
                        uint16_t MaxConnections) const;
  void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword) const;
  void DeleteServerUser(const std::string& UserName) const;
  void GetServerDatabaseNames(TStringList& List) const;
  void GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath) const;
  void AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath) const;
  void ModifyServerDatabase(const std::string& DatabaseName,
                            const std::string& DatabaseDescription,
                            const std::string& ServerPath) const;
  void DeleteServerDatabase(const std::string& DatabaseName) const;
  void GetServerDatabaseUserNames(const std::string& DatabaseName, TStringList& List) const;
  // A mask with no right the components know gives the empty set.
  void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights& UserRights) const;
  void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights RightsToAssign) const;
  void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                TDatabaseRights RightsToAssign) const;
  void DeleteServerDatabaseUser(const std::string& DatabaseName,
                                const std::string& AuthorizedUser) const;
  void GetServerProcedureNames(TStringList& List) const;
  void GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) const;
  void AddServerProcedure(const std::string& ProcedureName,
                          const std::string& ProcedureDescription) const;
  void ModifyServerProcedure(const std::string& ProcedureName,
                             const std::string& ProcedureDescription) const;
  void DeleteServerProcedure(const std::string& ProcedureName) const;
  void GetServerProcedureUserNames(const std::string& ProcedureName, TStringList& List) const;
  void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights& UserRights) const;
  void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights RightsToAssign) const;
  void ModifyServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser,
                                 TProcedureRights RightsToAssign) const;
  void DeleteServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser) const;
  void GetServerEventNames(TStringList& List) const;
  void GetServerEvent(const std::string& EventName, TEventSchedule& Event,
                      TDateTime& EventLastRun) const;
  void AddServerEvent(const std::string& EventName, const TEventSchedule& Event) const;
  void ModifyServerEvent(const std::string& EventName, const TEventSchedule& Event) const;
  void DeleteServerEvent(const std::string& EventName) const;
  // A ConnectTimeout below 60 is stored as 60.
  void GetServerConfig(TServerConfig& Config, TStringList& AuthorizedAddresses,
                       TStringList& BlockedAddresses) const;
  void ModifyServerConfig(const TServerConfig& Config, const TStringList& AuthorizedAddresses,
                          const TStringList& BlockedAddresses) const;
  // The host's log (OnServerLogCount, OnServerLogRecord): 0 and an all-zero record without them.
  int32_t GetServerLogCount() const;
  TLogRecord GetServerLogRecord(int32_t Number) const;
  void StartAdminServer() const;
  void StopAdminServer() const;
  void StartMainServer() const;
  void StopMainServer() const;
  TDateTime GetServerUTCDateTime() const;
  // Whole seconds since the main listener started, -1 while it is stopped.
  int64_t GetServerUpTime() const;
  double GetServerMemoryUsage() const;
  int32_t GetServerSessionCount() const;
  int32_t GetServerConnectedSessionCount() const;
  // The SessionNum-th session of the main listener, from 1; the three texts are set only when
  // there is one.
  bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, TDateTime& CreatedOn,
                            TDateTime& LastConnectedOn, std::string& UserName,
                            std::string& UserAddress, bool& Encrypted,
                            std::string& LastUserAddress) const;
  bool DisconnectServerSession(int32_t SessionID) const;
  bool RemoveServerSession(int32_t SessionID) const;

 private:
  template <typename T>
  void Change(T TEngineSettings::*field, T value) {
    Instance().ChangeSettings([&](TEngineSettings& s) { s.*field = std::move(value); });
  }
};

// The process's engine holder while an engine component exists, else null.
TQDBEngineInstance* GetEngineInstance();

}  // namespace qdb

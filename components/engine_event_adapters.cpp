// The holder's adapters for the engine's transaction and SQL triggers and the database server's
// notifications: engine arguments become component ones (UTF-8 texts, session and database
// wrappers), and the holder's event, when set, is called. Every adapter answers true.
#include <string>
#include <utility>

#include "components/engine_text.h"
#include "components/engine_wrappers.h"
#include "components/qdb_engine_instance.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace qdb {

namespace {

// The cast is right only because SetEventAdapters registers `this` of exactly this type as the
// client data. There is no null check, so an adapter must not be called with null data;
// SetEventAdapters withdraws the pointer and the function together.
TQDBEngineInstance& Holder(void* clientData) {
  return *static_cast<TQDBEngineInstance*>(clientData);
}

// Runs a trigger handler: a platform exception that is not an engine error becomes engine error
// `code` naming the database; engine errors and anything else pass unchanged.
template <typename F>
void RunTrigger(TDataEngine& engine, TDataDirectory& directory, uint16_t code, F handler) {
  // The first matching clause wins, so the engine error clause has to stay ahead of the general
  // one; otherwise an engine error would be wrapped a second time and lose its own code.
  try {
    handler();
  } catch (const EQDBEngineError&) {
    throw;
  } catch (const Exception& e) {
    // The handler's message goes back into engine text here, while the database name comes from
    // the directory and is passed as it is.
    engine.RaiseError(code, {.DatabaseName = directory.ProperDataDirectoryName(),
                             .Message = ToEngineTextOrMark(e.Message())});
  }
}

bool TransactionTriggerAdapter(void* clientData, uint8_t triggerType, TDataSession* dataSession,
                               TDataDirectory* dataDirectory,
                               const std::vector<std::string>* tables) {
  TQDBEngineInstance& holder = Holder(clientData);
  // One handler out of the three is enough to go on to the wrappers, whichever trigger fired, so
  // each case below tests its own handler again.
  if (!holder.StartTransactionTrigger && !holder.CommitTrigger && !holder.RollbackTrigger)
    return true;
  TQDBSession& session = SessionWrapper(*dataSession);
  TQDBDatabase& database = DatabaseWrapper(session, *dataDirectory);
  RunTrigger(holder.Handle(), *dataDirectory, QDB_TRANSTRIGGERERROR, [&] {
    switch (triggerType) {
      case 0:
        if (holder.StartTransactionTrigger) {
          TStringList names;
          // A null table list is kept apart from an empty one: the handler gets nullptr for the
          // first and an empty list for the second. The list is a local, so a handler that needs
          // the names later must copy them.
          if (tables)
            for (const std::string& name : *tables) names.Add(FromEngineText(name));
          holder.StartTransactionTrigger(&holder, &session, &database, tables ? &names : nullptr);
        }
        break;
      case 1:
        if (holder.CommitTrigger) holder.CommitTrigger(&holder, &session, &database);
        break;
      case 2:
        if (holder.RollbackTrigger) holder.RollbackTrigger(&holder, &session, &database);
        break;
      // A trigger type outside 0 to 2 calls no handler and still counts as success.
      default:
        break;
    }
  });
  return true;
}

// Leaves before any wrapper is looked up when no handler is set, so statements cost nothing more
// than the test in that case.
bool SQLTriggerAdapter(void* clientData, TDataSession* dataSession, TDataDirectory* dataDirectory,
                       uint8_t statementType, const std::string& sql, double executionTime,
                       int32_t rowsAffected) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (!holder.SQLTrigger) return true;
  TQDBSession& session = SessionWrapper(*dataSession);
  TQDBDatabase& database = DatabaseWrapper(session, *dataDirectory);
  RunTrigger(holder.Handle(), *dataDirectory, QDB_SQLTRIGGERERROR, [&] {
    // The text and statement kind are converted inside the handler passed to RunTrigger, so a
    // platform exception from a conversion is reported under the SQL trigger code as well.
    holder.SQLTrigger(&holder, &session, &database, ConvertStatementType(statementType),
                      FromEngineText(sql), executionTime, rowsAffected);
  });
  return true;
}

// The server notifications from here on run without RunTrigger: an exception from a handler leaves
// the adapter as it was thrown, with no engine code or database name added.
bool ServerStartAdapter(void* clientData) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerStart) holder.OnServerStart(&holder);
  return true;
}

bool ServerStopAdapter(void* clientData) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerStop) holder.OnServerStop(&holder);
  return true;
}

// The texts of a log record crossing the code page.
TLogRecord LogRecordAsUtf8(const TDataLogRecord& record) {
  // The engine's record is const, so the conversion works on a copy; fields other than the four
  // texts carry over unchanged.
  TLogRecord result = record;
  for (std::string* text : {&result.Text, &result.ClientAddress, &result.ClientUser,
                            &result.ClientRequestName})
    *text = FromEngineText(*text);
  return result;
}

// The way back from LogRecordAsUtf8, done in place. Both lists must name the same fields, or a
// text would cross the code page in one direction only.
void LogRecordToEngineText(TLogRecord& record) {
  for (std::string* text : {&record.Text, &record.ClientAddress, &record.ClientUser,
                            &record.ClientRequestName})
    *text = ToEngineTextOrMark(*text);
}

// The handler sees a temporary converted copy, so nothing it does to the record reaches the
// engine's own.
bool ServerLogEventAdapter(void* clientData, const TDataLogRecord& logRecord) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerLogEvent) holder.OnServerLogEvent(&holder, LogRecordAsUtf8(logRecord));
  return true;
}

// Without a handler the count stays as the engine passed it in.
bool ServerLogCountAdapter(void* clientData, int32_t& logCount) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerLogCount) holder.OnServerLogCount(&holder, logCount);
  return true;
}

bool ServerLogRecordAdapter(void* clientData, int32_t number, TDataLogRecord& logRecord) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (!holder.OnServerLogRecord) return true;
  // The handler starts from the engine's current contents, so fields it does not touch return with
  // their old values.
  TLogRecord record = LogRecordAsUtf8(logRecord);
  holder.OnServerLogRecord(&holder, number, record);
  // The texts must be in engine form before the move below, because the engine reads the record as
  // soon as the adapter returns. If the handler throws, the engine's record is left unmodified.
  LogRecordToEngineText(record);
  logRecord = std::move(record);
  return true;
}

bool ServerConnectAdapter(void* clientData, bool isEncrypted, const std::string& connectAddress,
                          void*& userData) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (!holder.OnServerConnect) return true;
  // A void* reference cannot bind to a typed pointer reference, so the handler works on a typed
  // local. Writing it back afterwards puts whatever pointer it holds into the engine's slot.
  auto* data = static_cast<TServerUserData*>(userData);
  holder.OnServerConnect(&holder, isEncrypted, FromEngineText(connectAddress), data);
  userData = data;
  return true;
}

// The user data comes by value here, unlike at connect, so a handler may change the object but
// cannot replace the pointer the engine holds.
bool ServerReconnectAdapter(void* clientData, bool isEncrypted, const std::string& connectAddress,
                            void* userData) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerReconnect)
    holder.OnServerReconnect(&holder, isEncrypted, FromEngineText(connectAddress),
                             static_cast<TServerUserData*>(userData));
  return true;
}

bool ServerLoginAdapter(void* clientData, const std::string& userName, void* userData) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerLogin)
    holder.OnServerLogin(&holder, FromEngineText(userName), static_cast<TServerUserData*>(userData));
  return true;
}

bool ServerLogoutAdapter(void* clientData, void*& userData) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (!holder.OnServerLogout) return true;
  // As at connect, the pointer goes through a typed local and is written back, so a change made at
  // logout reaches the engine's slot.
  auto* data = static_cast<TServerUserData*>(userData);
  holder.OnServerLogout(&holder, data);
  userData = data;
  return true;
}

// The user data comes by value, so this adapter has no way to hand a changed pointer back; it
// frees nothing itself.
bool ServerDisconnectAdapter(void* clientData, void* userData,
                             const std::string& lastConnectAddress) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerDisconnect)
    holder.OnServerDisconnect(&holder, static_cast<TServerUserData*>(userData),
                              FromEngineText(lastConnectAddress));
  return true;
}

// With no handler set, `completed` keeps the value the engine gave it.
bool ServerScheduledEventAdapter(void* clientData, const std::string& eventName,
                                 bool& completed) {
  TQDBEngineInstance& holder = Holder(clientData);
  if (holder.OnServerScheduledEvent)
    holder.OnServerScheduledEvent(&holder, FromEngineText(eventName), completed);
  return true;
}

}  // namespace

// Installs the adapters whether or not events are set, since each one tests its event when called;
// an event can therefore be assigned or cleared later without registering again. A new adapter
// needs its setter call here, which covers both installing and removing it.
void TQDBEngineInstance::SetEventAdapters(bool registered) {
  void* data = registered ? this : nullptr;
  // Each adapter, or none when the holder goes.
  auto adapter = [registered](auto function) { return registered ? function : nullptr; };
  engine_.SetTransactionTriggerCallback(data, adapter(TransactionTriggerAdapter));
  engine_.SetSQLTriggerCallback(data, adapter(SQLTriggerAdapter));
  engine_.SetServerStartCallback(data, adapter(ServerStartAdapter));
  engine_.SetServerStopCallback(data, adapter(ServerStopAdapter));
  engine_.SetServerLogEventCallback(data, adapter(ServerLogEventAdapter));
  engine_.SetServerLogCountCallback(data, adapter(ServerLogCountAdapter));
  engine_.SetServerLogRecordCallback(data, adapter(ServerLogRecordAdapter));
  engine_.SetServerConnectCallback(data, adapter(ServerConnectAdapter));
  engine_.SetServerReconnectCallback(data, adapter(ServerReconnectAdapter));
  engine_.SetServerLoginCallback(data, adapter(ServerLoginAdapter));
  engine_.SetServerLogoutCallback(data, adapter(ServerLogoutAdapter));
  engine_.SetServerDisconnectCallback(data, adapter(ServerDisconnectAdapter));
  engine_.SetServerScheduledEventCallback(data, adapter(ServerScheduledEventAdapter));
}

}  // namespace qdb

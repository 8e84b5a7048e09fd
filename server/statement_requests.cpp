// The SQL statement requests: a client creates a statement in one of its databases, prepares it,
// executes it any number of times with parameter values, saves its result to a table and frees
// it. The session's statement table names the statements; a SELECT's result cursor goes into the
// session's cursor table at preparation, so that the client reads it with the cursor requests,
// and leaves it when the statement is prepared again or freed (the query owns that cursor); it is
// listed under the statement's database, whose close frees the statement with it.
//
// The SQL text's length item must equal the text item. Errors of preparation and execution carry
// the statement's text into the server log. Files of SQL EXPORT and IMPORT stay in the database's
// folder unless the server allows any path, and an EXPORT's file follows the rule of every export
// (export_target.h). Statements check their rights through the session's
// check-rights callback; only SAVERESULT's drCreate on the statement's database is checked here.
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/expr/expression_packing.h"
#include "engine/remote/parameter_block.h"
#include "engine/remote/request_codes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_image.h"
#include "server/client_path.h"
#include "server/configuration.h"
#include "server/cursor_request_items.h"
#include "server/data_server.h"
#include "server/engine_callbacks.h"
#include "server/export_target.h"
#include "server/main_requests.h"
#include "server/server_session.h"
#include "server/table_definition_block.h"

namespace qdb {

namespace {

constexpr int64_t kVersionParametersCount = 40301;
constexpr int64_t kVersionTransactionTables = 40600;
constexpr int64_t kVersionSqlOffsets = 40900;
constexpr int64_t kVersionPlan = 41100;
constexpr int64_t kVersionResultDatabaseHandle = 42400;

struct TStatementTarget {
  TQueryStatement& Statement;
  TDataDirectory& Directory;
  int32_t Handle;
};

TStatementTarget FindStatement(TServerSession& session, int32_t handle) {
  TDataDirectory* directory = nullptr;
  TDirectoryStatement& member = session.FindQueryStatement(handle, &directory);
  auto* statement = dynamic_cast<TQueryStatement*>(&member);
  if (statement == nullptr || directory == nullptr)
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  return {*statement, *directory, handle};
}

TStatementTarget ReadStatement(TServerSession& session, TRequestItems& items) {
  return FindStatement(session, items.Integer());
}

// A use of the statement's database held while the statement's query is reset or freed. Once
// the client has closed that database, the query's source tables and result may hold its last
// uses, and dropping them would free the database, and the statement with it, from inside the
// statement. Given back afterwards, the last use frees the database, its handles forgotten first.
class TStatementDatabaseUse {
 public:
  TStatementDatabaseUse(TServerSession& session, TDataDirectory& database)
      : session_(session), database_(database) {
    database_.IncUseCount();
  }
  ~TStatementDatabaseUse() {
    try {
      if (database_.UseCount() <= 1) session_.ForgetDatabase(database_);
      session_.DataSession().CloseDataDirectory(&database_);
    } catch (...) {
      // The request's own outcome is what the client hears; a database that fails to close
      // goes with the session.
    }
  }
  TStatementDatabaseUse(const TStatementDatabaseUse&) = delete;
  TStatementDatabaseUse& operator=(const TStatementDatabaseUse&) = delete;

 private:
  TServerSession& session_;
  TDataDirectory& database_;
};

// A statement whose preparation failed, or that was never prepared, cannot run.
void CheckPrepared(TServerSession& session, const TQueryStatement& statement) {
  if (!statement.IsPrepared()) RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
}

// SQL EXPORT and IMPORT name a file of the server's machine: it passes the rule for the files
// clients name (client_path.h), and a plain name lies in the statement's database folder. The
// name is placed there when the statement is prepared and checked again before every run.
bool IsTransfer(const TQueryStatement& statement) {
  return (statement.StatementType == skExportTable || statement.StatementType == skImportTable) &&
         statement.DataQuery() != nullptr;
}

bool IsAbsolute(const std::string& name) {
  return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

void CheckExportOf(TServerSession& session, const TQueryStatement& statement) {
  if (statement.StatementType == skExportTable)
    CheckExportFile(session, statement.DataDirectory(), statement.DataQuery()->ResultFileName);
}

void PlaceTransferFile(TServerThread& thread, TServerSession& session,
                       TQueryStatement& statement) {
  if (!IsTransfer(statement)) return;
  std::string& name = statement.DataQuery()->ResultFileName;
  if (!ClientPathAllowed(name, thread.Server().PathPolicy()))
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  if (!IsAbsolute(name)) name = statement.DataDirectory().Directory() + name;
  CheckExportOf(session, statement);
}

void CheckTransferFile(TServerThread& thread, TServerSession& session,
                       const TQueryStatement& statement) {
  if (!IsTransfer(statement)) return;
  CheckExportOf(session, statement);
  const TClientPathPolicy policy = thread.Server().PathPolicy();
  if (policy == TClientPathPolicy::AllowAnyPath) return;
  const std::string& name = statement.DataQuery()->ResultFileName;
  const std::string folder = statement.DataDirectory().Directory();
  if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0 ||
      !ClientPathAllowed(std::string_view(name).substr(folder.size()), policy))
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
}

TDataCursor* ResultCursorOf(const TQueryStatement& statement) {
  return statement.DataQuery() != nullptr ? statement.DataQuery()->ResultTable : nullptr;
}

// Takes the statement's result cursor out of the session's cursor table, before the query frees
// or replaces it.
void ForgetResultCursor(TServerSession& session, const TQueryStatement& statement) {
  if (TDataCursor* result = ResultCursorOf(statement))
    if (const int32_t handle = session.Handles().CursorHandleOf(*result))
      session.Handles().RemoveDataCursor(handle);
}

// The rights the client holds on the result's database: all of them on a canned result in the
// session's own work folder, its own on a database of the server (a live result's, the table of
// a SELECT INTO, "Memory").
void SetResultRights(TServerSession& session, TDataCursor& result) {
  TDataDirectory& database = result.DataDirectory();
  const uint32_t rights = database.Name().empty() ? TConfiguration::GetAdminRights()
                                                  : session.GetRights(database.Name());
  database.SetServerRights(static_cast<int32_t>(rights));
}

void PutCursorDescription(TServerThread& thread, int32_t handle, const TDataCursor& cursor) {
  TRequestItems items(thread.Codec());
  items.PutInteger(handle);
  items.Put(cursor.TableName());
  items.PutBoolean(cursor.Exclusive());
  items.PutBoolean(cursor.Temporary());
  items.PutBoolean(cursor.ResultSet());
  items.PutBoolean(cursor.SourceTable());
}

// Each field of the cursor's own list, with the packed tree of an expression field (in the old
// node numbering for old clients; the server's own tree keeps its numbering).
void PutResultFields(TServerThread& thread, const TDataCursor& cursor) {
  TMessageCodec& codec = thread.Codec();
  codec.PackWord(cursor.FieldCount());
  std::vector<uint8_t> image(kFieldDefinitionSize);
  std::vector<uint8_t> packed;
  const TTokenNumbering numbering = TokenNumberingOf(thread.ClientVersion());
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    TFieldDefinition field = cursor.GetFieldDefinitionByPos(position);
    TExpToken* tree = cursor.ExpressionTree(field);
    field.ExpressionTokens = 0;
    std::fill(image.begin(), image.end(), 0);
    EncodeFieldDefinition(field, image.data(), true);
    codec.Pack(image.data(), static_cast<int32_t>(image.size()));
    if (field.ExpressionField) {
      packed.clear();
      const int32_t size = PackExpression(tree, packed, numbering);
      codec.PackInteger(size);
      codec.Pack(packed.data(), size);
    }
  }
}

void CreateStatement(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  auto* directory = static_cast<TDataDirectory*>(
      session.DataSession().DataDirectories().FindObject(items.Integer()));
  if (directory == nullptr) RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  TQueryStatement* statement = TQueryStatement::Create(*directory);
  int32_t handle = 0;
  try {
    handle = session.Handles().AddQueryStatement(*directory, *statement);
  } catch (...) {
    directory->FreeQueryStatement(statement);
    throw;
  }
  session.MeasureResult(handle, *statement);
  ReplyWith(thread, [&] { items.PutInteger(handle); });
}

void ReplyPrepared(TServerThread& thread, TServerSession& session, TQueryStatement& statement,
                   TDataDirectory& statementDirectory, TRequestItems& items) {
  TDataCursor* result = statement.StatementType == skSelect ? ResultCursorOf(statement) : nullptr;
  int32_t resultHandle = 0;
  if (result != nullptr) {
    SetResultRights(session, *result);
    // Listed under the statement's database: closing that database frees the statement and with
    // it the result cursor, so the handle must go with the database's own.
    resultHandle = session.Handles().AddDataCursor(statementDirectory, *result);
  }
  try {
    ReplyWith(thread, [&] {
      items.PutByte(statement.StatementType);
      items.PutBoolean(statement.IsLiveResult);
      items.PutBoolean(statement.InPlaceResult);
      items.PutBoolean(statement.SelectAllColumns);
      if (thread.ClientVersion() >= kVersionParametersCount)
        items.PutInteger(statement.ParametersCount);
      if (result == nullptr) {
        items.Put(statement.TableName);
        return;
      }
      TDataDirectory& database = result->DataDirectory();
      if (statement.IsLiveResult) {
        items.Put(database.Name());
        if (thread.ClientVersion() >= kVersionResultDatabaseHandle)
          items.PutInteger(database.Handle());
      }
      PutCursorDescription(thread, resultHandle, *result);
      const bool firstOpen =
          result->DataTable() != nullptr && result->DataTable()->ClientUseCount() == 1;
      if (!statement.IsLiveResult || firstOpen) PutTableDefinitionBlock(thread, *result, database);
      PutPosition(thread.Codec(), *result);
      items.PutByte(result->IndexPos());
      if (statement.IsLiveResult && !statement.SelectAllColumns) PutResultFields(thread, *result);
    });
  } catch (...) {
    if (resultHandle != 0) session.Handles().RemoveDataCursor(resultHandle);
    throw;
  }
}

void PrepareStatement(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const TStatementTarget target = ReadStatement(session, items);
  const int32_t length = items.Integer();
  const std::vector<uint8_t> text = ReadFixed(thread.Codec(), length);
  const std::string sql(text.begin(), text.end());
  const bool wantLive = items.Boolean();
  const int32_t maxRows = items.Integer();
  int32_t lineOffset = 1;
  int32_t columnOffset = 1;
  if (thread.ClientVersion() >= kVersionSqlOffsets) {
    lineOffset = items.Integer();
    columnOffset = items.Integer();
  }
  TQueryStatement& statement = target.Statement;
  const TStatementDatabaseUse use(session, target.Directory);
  try {
    ForgetResultCursor(session, statement);
    statement.WantLiveResult = wantLive;
    statement.SetMaxNumOfRows(maxRows);
    statement.PrepareStatement(sql, lineOffset, columnOffset);
    PlaceTransferFile(thread, session, statement);
    ReplyPrepared(thread, session, statement, target.Directory, items);
  } catch (const std::exception& error) {
    thread.ReplyWithException(error, session.UserName, sql);
  }
  session.MeasureResult(target.Handle, statement);
}

// The statement's callbacks for its kind, each set when its flag is 1 and removed when 0; the
// abort check of a SELECT, INSERT, UPDATE or DELETE is always there.
void SetStatementCallbacks(TServerThread& thread, TQueryStatement& statement, bool sendProgress,
                           bool sendDataLost, bool sendLog) {
  const uint8_t kind = statement.StatementType;
  void* to = CallbackData(thread);
  if (kind >= skSelect && kind <= skDelete) {
    // Asked or not, a run stops at its next progress check once its client is gone.
    statement.SetAbortProgressCallback(to,
                                       sendProgress ? ForwardAbortProgress : AbortWhenClientGone);
  } else if (kind == skAlterTable || kind == skCreateIndex) {
    statement.SetProgressCallback(sendProgress ? to : nullptr,
                                  sendProgress ? ForwardProgress : nullptr);
    statement.SetDataLostCallback(sendDataLost ? to : nullptr,
                                  sendDataLost ? ForwardDataLost : nullptr);
  } else if (kind >= skOptimizeTable && kind <= skImportTable) {
    statement.SetProgressCallback(sendProgress ? to : nullptr,
                                  sendProgress ? ForwardProgress : nullptr);
  } else if (kind >= skVerifyTable && kind <= skUpgradeTable) {
    statement.SetSteppedProgressCallback(sendProgress ? to : nullptr,
                                         sendProgress ? ForwardSteppedProgress : nullptr);
    statement.SetLogCallback(sendLog ? to : nullptr, sendLog ? ForwardLog : nullptr);
  }
}

void LogTransactionStatement(TServerThread& thread, TServerSession& session,
                             const TQueryStatement& statement) {
  std::string text;
  switch (statement.StatementType) {
    case skStartTransaction:
      if (thread.ClientVersion() < kVersionTransactionTables) return;
      text = statement.DataQuery() != nullptr && statement.DataQuery()->TransactionTables
                 ? "Restricted transaction started ["
                 : "Transaction started [";
      break;
    case skCommit:
      text = "Transaction committed [";
      break;
    case skRollback:
      text = "Transaction rolled back [";
      break;
    default:
      return;
  }
  thread.Server().LogEvent(lcInformation, leNone, text + statement.SQLText() + "]",
                           thread.LogClient(session.UserName));
}

// In a database whose transaction the server rolled back, only a SELECT runs; ROLLBACK ends the
// lost transaction and answers 11317, as the rollback request does. START TRANSACTION needs what
// the transaction request needs.
void CheckTransactionOf(TServerSession& session, const TQueryStatement& statement,
                        const TDataDirectory& directory) {
  if (statement.StatementType == skSelect) return;
  if (statement.StatementType == skRollback && session.EndLostTransaction(directory))
    RaiseError(QDB_REMOTETRANSLOST,
               {.UserName = session.UserName, .DatabaseName = directory.Name()});
  if (statement.StatementType == skStartTransaction)
    session.CheckTransactionStart(directory);
  else
    session.CheckTransactionHeld(directory);
}

// A result grows as its run adds rows: for as long as this lives, the run's progress checks ask
// whether the session is past its memory budget, and the first that finds it so stops the run,
// which is then refused (11016) rather than answered with the rows it made.
// The result is measured again when the run ends, however it ends.
class TRunMemoryCheck {
 public:
  TRunMemoryCheck(TServerThread& thread, TServerSession& session, int32_t handle,
                  const TQueryStatement& statement)
      : thread_(thread), session_(session), handle_(handle), statement_(statement) {
    // Only a SELECT's run keeps what it makes: a statement that changes rows is never stopped
    // halfway by the budget, which its stop would not bring down and whose rows it would leave
    // half changed.
    if (statement_.StatementType != skSelect) return;
    thread_.SetMemoryCheck([this] {
      stopped_ = stopped_ || session_.PastMemoryBudget(handle_, statement_);
      return stopped_;
    });
  }
  ~TRunMemoryCheck() {
    thread_.SetMemoryCheck(nullptr);
    session_.MeasureResult(handle_, statement_);
  }
  TRunMemoryCheck(const TRunMemoryCheck&) = delete;
  TRunMemoryCheck& operator=(const TRunMemoryCheck&) = delete;
  bool Stopped() const { return stopped_; }

 private:
  TServerThread& thread_;
  TServerSession& session_;
  int32_t handle_;
  const TQueryStatement& statement_;
  bool stopped_ = false;
};

void ExecuteStatement(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const TStatementTarget target = ReadStatement(session, items);
  const TParameterBlock parameters = UnpackParameters(thread.Codec());
  const bool genPlan = thread.ClientVersion() >= kVersionPlan ? items.Boolean() : false;
  const bool sendProgress = items.Boolean();
  const bool sendDataLost = items.Boolean();
  const bool sendLog = items.Boolean();
  TQueryStatement& statement = target.Statement;
  CheckPrepared(session, statement);
  CheckTransferFile(thread, session, statement);
  std::vector<const TFieldDefinition*> definitions;
  for (const TFieldDefinition& definition : parameters.Definitions)
    definitions.push_back(&definition);
  try {
    CheckTransactionOf(session, statement, target.Directory);
    SetStatementCallbacks(thread, statement, sendProgress, sendDataLost, sendLog);
    TDataCursor* resultSet = nullptr;
    std::string plan;
    {
      const TRunMemoryCheck budget(thread, session, target.Handle, statement);
      statement.ExecuteStatement(resultSet, {definitions, parameters.RecordBuffer}, genPlan, plan);
      // The stopping check measured the run's result afresh; the session's figure does not
      // have it yet, so the refusal cannot wait for CheckMemoryBudget to find it.
      if (budget.Stopped()) session.RefuseMemory();
    }
    LogTransactionStatement(thread, session, statement);
    TDataCursor* result = statement.StatementType == skSelect ? ResultCursorOf(statement) : nullptr;
    if (result != nullptr) SetResultRights(session, *result);
    ReplyWith(thread, [&] {
      TMessageCodec& codec = thread.Codec();
      const double seconds = statement.ExecutionTime;
      codec.Pack(&seconds, sizeof seconds);
      items.PutInteger(statement.RowsAffected);
      if (genPlan) {
        items.PutInteger(static_cast<int32_t>(plan.size()));
        items.Put(plan);
      }
      if (result != nullptr) {
        PutPosition(codec, *result);
      } else if (statement.StatementType == skStartTransaction &&
                 thread.ClientVersion() >= kVersionTransactionTables) {
        const auto* tables =
            statement.DataQuery() != nullptr ? statement.DataQuery()->TransactionTables.get()
                                             : nullptr;
        items.PutInteger(tables != nullptr ? static_cast<int32_t>(tables->size()) : 0);
        if (tables != nullptr)
          for (const std::string& name : *tables) items.Put(name);
      }
    });
  } catch (const std::exception& error) {
    thread.ReplyWithException(error, session.UserName, statement.SQLText());
  }
}

// A statement the sweep freed leaves only its handle, which goes now.
void FreeStatement(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const int32_t handle = items.Integer();
  if (session.Handles().DropRetiredStatement(handle)) return ReplyWith(thread, [] {});
  const TStatementTarget target = FindStatement(session, handle);
  ForgetResultCursor(session, target.Statement);
  session.Handles().RemoveQueryStatement(target.Handle);
  {
    const TStatementDatabaseUse use(session, target.Directory);
    target.Directory.FreeQueryStatement(&target.Statement);
  }
  ReplyWith(thread, [] {});
}

void SaveResult(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const TStatementTarget target = ReadStatement(session, items);
  session.CheckCreate(target.Directory);
  CheckPrepared(session, target.Statement);
  const std::string database = items.String();
  const std::string table = items.String();
  const bool sendProgress = items.Boolean();
  target.Statement.SetProgressCallback(sendProgress ? CallbackData(thread) : nullptr,
                                       sendProgress ? ForwardProgress : nullptr);
  target.Statement.SaveResultToTable(database, table, false);
  ReplyWith(thread, [] {});
}

}  // namespace

void RegisterStatementRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_CREATESTMT, CreateStatement);
  RegisterMainRequest(server, REQUEST_PREPARESTMT, PrepareStatement);
  RegisterMainRequest(server, REQUEST_EXECUTESTMT, ExecuteStatement);
  RegisterMainRequest(server, REQUEST_FREESTMT, FreeStatement);
  RegisterMainRequest(server, REQUEST_SAVERESULT, SaveResult);
}

}  // namespace qdb

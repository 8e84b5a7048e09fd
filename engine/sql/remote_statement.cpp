/*
 * Carries a statement's work to the server and mirrors the replies in the local handle. Each
 * operation holds a request scope, packs its arguments in a fixed order, sends them while serving
 * the server's callbacks, and unpacks the answer in the same order the server wrote it. Preparing
 * a SELECT also opens a local directory and cursor, which execution then refreshes and hands out.
 * Creation must come first, since later requests carry the identifier it obtains. The result
 * cursor belongs to this object and lasts until the next preparation, a free or destruction.
 */
#include "engine/sql/remote_statement.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_session.h"

namespace qdb {

namespace {

// Server versions that changed the statement requests.
constexpr int64_t kVersionTableName = 40100;
// Items are read by position, so a field must be packed or unpacked only when the server's version
// has it; otherwise everything after it would be misread.
constexpr int64_t kVersionParametersCount = 40301;
constexpr int64_t kVersionTransactionTables = 40600;
constexpr int64_t kVersionSqlOffsets = 40900;
constexpr int64_t kVersionPlan = 41100;
constexpr int64_t kVersionResultDatabaseHandle = 42400;

constexpr uint16_t kCallbackProgress = 2;
constexpr uint16_t kCallbackAbortProgress = 3;
constexpr uint16_t kCallbackDataLost = 6;

// Bounds a count taken from the reply: 65535 is accepted, 65536 raises an error.
constexpr int32_t kMaxParameterCount = 65535;

// One fixed-width item of the reply; an item of another width raises 15002.
template <typename T>
T Exact(TRemoteSession& remote) {
  T value{};
  // Comparing the unpacked length with the type's size catches a reply that is out of step before
  // a partly filled value is used.
  if (remote.Channel().Unpack(&value, sizeof value) != static_cast<int32_t>(sizeof value))
    RaiseError(QDB_UNCOMPRESS);
  return value;
}

bool ExactBoolean(TRemoteSession& remote) {
  return Exact<uint8_t>(remote) != 0;
}

}  // namespace

TRemoteStatement::TRemoteStatement(TQueryStatement& statement)
    : statement_(statement), remote_(statement.DataDirectory().DataSession()->Remote()) {
  TRemoteSession::TRequest request(remote_);
  remote_.BeginRequest(REQUEST_CREATESTMT);
  remote_.PackInteger(statement_.DataDirectory().RemoteID());
  SendAndReceive();
  remoteID_ = Exact<int32_t>(remote_);
}

// Only local objects are released here. Telling the server is left to Free, which must be called
// beforehand.
TRemoteStatement::~TRemoteStatement() {
  ReleaseResult();
}

void TRemoteStatement::SendAndReceive() {
  remote_.SendReceiveServing([this](uint16_t type) { return ServeCallback(type); });
}

// Called while a reply is awaited. Each case must unpack exactly the items sent with its type, in
// order, and the cases that call AnswerCallback must do so before returning. False means the type
// is not handled here.
bool TRemoteStatement::ServeCallback(uint16_t type) {
  switch (type) {
    case kCallbackProgress:
      statement_.DoProgress(Exact<uint16_t>(remote_));
      return true;
    case kCallbackAbortProgress: {
      const uint16_t percent = Exact<uint16_t>(remote_);
      const bool asked = ExactBoolean(remote_);
      // When the abort flag arrives already set, the local callback is not asked and the answer
      // stays 1.
      const uint8_t abort = asked || statement_.DoAbortProgress(percent) ? 1 : 0;
      remote_.AnswerCallback({&abort, 1});
      return true;
    }
    case kCallbackSteppedProgress: {
      // Unpacked in its own statement, because the order in which function arguments are evaluated
      // is not fixed and the text precedes the percentage.
      const std::string step = remote_.UnpackString();
      statement_.DoSteppedProgress(step, Exact<uint16_t>(remote_));
      return true;
    }
    case kCallbackLog:
      statement_.DoLog(remote_.UnpackString());
      return true;
    case kCallbackDataLost: {
      const auto cause = static_cast<TDataLossCause>(Exact<uint8_t>(remote_));
      const std::string context = remote_.UnpackString();
      // The defaults come from the server and are sent back unchanged when no local callback is
      // set. An answer of {1, 0} means continue and ask again next time.
      bool keepGoing = ExactBoolean(remote_);
      bool stopAsking = ExactBoolean(remote_);
      statement_.DoDataLost(cause, context, keepGoing, stopAsking);
      const uint8_t answer[2] = {static_cast<uint8_t>(keepGoing ? 1 : 0),
                                 static_cast<uint8_t>(stopAsking ? 1 : 0)};
      remote_.AnswerCallback(answer);
      return true;
    }
    default:
      return false;
  }
}

void TRemoteStatement::Prepare(const std::string& sqlText, int32_t lineOffset,
                               int32_t columnOffset) {
  TRemoteSession::TRequest request(remote_);
  // The previous result goes before the new request is built, so a failed preparation leaves no
  // stale cursor to be handed out.
  ReleaseResult();
  remote_.BeginRequest(REQUEST_PREPARESTMT);
  // The server's version as the connection (perhaps just made again) gave it.
  const int64_t version = remote_.RemoteEngineVersion();
  remote_.PackInteger(remoteID_);
  // The length sent is the text's size in bytes, and the same number of bytes follows.
  remote_.PackInteger(static_cast<int32_t>(sqlText.size()));
  remote_.Channel().Pack(sqlText.data(), static_cast<int32_t>(sqlText.size()));
  remote_.PackByte(statement_.WantLiveResult ? 1 : 0);
  remote_.PackInteger(statement_.MaxNumOfRows);
  if (version >= kVersionSqlOffsets) {
    remote_.PackInteger(lineOffset);
    remote_.PackInteger(columnOffset);
  }
  SendAndReceive();
  statement_.StatementType = Exact<uint8_t>(remote_);
  statement_.IsLiveResult = ExactBoolean(remote_);
  statement_.InPlaceResult = ExactBoolean(remote_);
  statement_.SelectAllColumns = ExactBoolean(remote_);
  // A server too old to report the count leaves it at 0.
  statement_.ParametersCount = 0;
  if (version >= kVersionParametersCount) {
    const int32_t count = Exact<int32_t>(remote_);
    if (count < 0 || count > kMaxParameterCount) RaiseError(QDB_UNCOMPRESS);
    statement_.ParametersCount = count;
  }
  statement_.TableName.clear();
  if (statement_.StatementType == skSelect) {
    ReadResultSet();
  } else if (version >= kVersionTableName) {
    statement_.TableName = remote_.UnpackString();
  }
}

void TRemoteStatement::ReadResultSet() {
  // A live result reads a table in a real database, whose name the server sends. Other results use
  // the fixed result database name, and no name is unpacked for them.
  const bool live = statement_.IsLiveResult;
  std::string databaseName = kResultDatabaseName;
  if (live) databaseName = remote_.UnpackString();
  if (databaseName.empty()) RaiseError(QDB_UNCOMPRESS);
  resultDirectory_ = remote_.OpenLocalDataDirectory(databaseName);
  try {
    if (live && remote_.RemoteEngineVersion() >= kVersionResultDatabaseHandle) {
      // The handle is unpacked even when it is not needed, to keep the following items aligned. It
      // is adopted only if the local directory has no remote identifier yet, and adoptedHandle_
      // records that for ReleaseResult.
      const int32_t handle = Exact<int32_t>(remote_);
      if (resultDirectory_->RemoteID() == 0) {
        resultDirectory_->SetRemoteState(handle, resultDirectory_->ReadOnly());
        adoptedHandle_ = true;
      }
    }
    result_ = TDataCursor::Create(*resultDirectory_);
    // The cursor has to receive its description from the reply before it can be opened.
    result_->UnpackResultSetInfo();
    result_->OpenCursor();
    if (live) {
      // With all columns selected, the default mapping suffices; otherwise the field list is still
      // waiting in the reply.
      if (statement_.SelectAllColumns)
        result_->SetDefaultFieldMapping();
      else
        result_->UnpackResultSetFields();
    }
  } catch (...) {
    // A failure may leave the directory open with or without a cursor; ReleaseResult copes with
    // both.
    ReleaseResult();
    throw;
  }
}

void TRemoteStatement::ReleaseResult() {
  // The members are cleared before anything is closed, so a repeated call finds nulls and does
  // nothing.
  TDataCursor* result = std::exchange(result_, nullptr);
  TDataDirectory* directory = std::exchange(resultDirectory_, nullptr);
  const bool adopted = std::exchange(adoptedHandle_, false);
  if (result != nullptr) {
    try {
      result->CloseCursor(true);
    } catch (...) {
      // Closing asks nothing of the server; the cursor goes in every case.
    }
    // The cursor belongs to the directory, so it must be freed before the directory is closed.
    directory->FreeDataCursor(result);
  }
  if (directory == nullptr) return;
  // The server opened that database for the statement, not for this session's client: its handle
  // goes with the last use here, unclosed.
  if (adopted && directory->UseCount() <= 1) directory->SetRemoteState(0, directory->ReadOnly());
  directory->DataSession()->CloseDataDirectory(directory);
}

void TRemoteStatement::Execute(TDataCursor*& resultSet, const TStatementParameterValues& values,
                               bool genPlan, std::string& planText) {
  resultSet = nullptr;
  std::vector<TFieldDefinition> definitions;
  definitions.reserve(values.Definitions.size());
  // PackParameters takes definitions by value in a vector, so the caller's pointers are
  // dereferenced; none of them may be null.
  for (const TFieldDefinition* definition : values.Definitions) definitions.push_back(*definition);
  const uint8_t kind = statement_.StatementType;
  TRemoteSession::TRequest request(remote_);
  remote_.BeginRequest(REQUEST_EXECUTESTMT);
  const int64_t version = remote_.RemoteEngineVersion();
  remote_.PackInteger(remoteID_);
  remote_.Channel().PackParameters(definitions, values.RecordBuffer);
  if (version >= kVersionPlan) remote_.PackByte(genPlan ? 1 : 0);
  // These flags tell the server which local callbacks exist; the calls come back through
  // ServeCallback while the reply is awaited.
  remote_.PackByte(statement_.HasProgressCallbacks() ? 1 : 0);
  remote_.PackByte(statement_.HasDataLostCallback() ? 1 : 0);
  remote_.PackByte(statement_.HasLogCallback() ? 1 : 0);
  try {
    SendAndReceive();
  } catch (const EQDBEngineError& error) {
    // A ROLLBACK of a transaction the server rolled back while the connection was lost ends it
    // and answers 11317: it is over here too.
    TDataDirectory& directory = statement_.DataDirectory();
    if (kind == skRollback && error.ErrorCode() == QDB_REMOTETRANSLOST && directory.InTransaction())
      directory.MirrorRemoteTransaction(false, false);
    throw;
  }
  statement_.ExecutionTime = Exact<double>(remote_);
  statement_.RowsAffected = Exact<int32_t>(remote_);
  // The plan is in the reply only if it was requested from a server that knows the option, so the
  // condition mirrors the packing above.
  if (genPlan && version >= kVersionPlan) {
    const int32_t length = Exact<int32_t>(remote_);
    std::string plan;
    // A negative length raises before anything is unpacked, and otherwise the text must match the
    // announced length. planText is assigned only after both checks.
    if (length < 0 || remote_.Channel().UnpackString(plan) != length) RaiseError(QDB_UNCOMPRESS);
    planText = std::move(plan);
  }
  TDataDirectory& directory = statement_.DataDirectory();
  switch (kind) {
    case skSelect:
      // The cursor was built by Prepare; execution only refreshes its position data and lends it
      // to the caller.
      if (result_ == nullptr) RaiseError(QDB_UNCOMPRESS);
      result_->UnpackResultSetCursorInfo();
      resultSet = result_;
      break;
    case skStartTransaction: {
      std::vector<std::string> tables;
      if (version >= kVersionTransactionTables) remote_.UnpackStrings(tables);
      // Two table names in the reply give (true, true), while an empty list, or a server too old
      // to send one, gives (true, false). A transaction already mirrored is left alone.
      if (!directory.InTransaction()) directory.MirrorRemoteTransaction(true, !tables.empty());
      break;
    }
    case skCommit:
    case skRollback:
      if (directory.InTransaction()) directory.MirrorRemoteTransaction(false, false);
      break;
    default:
      break;
  }
}

void TRemoteStatement::Free() {
  // The identifier is given up before the request, so a second call sends nothing even if the
  // first one failed.
  const int32_t id = std::exchange(remoteID_, 0);
  if (id != 0 && remote_.Connected()) {
    try {
      TRemoteSession::TRequest request(remote_);
      remote_.BeginRequest(REQUEST_FREESTMT);
      remote_.PackInteger(id);
      SendAndReceive();
    } catch (...) {
      // The server frees the statement with its database or session in any case.
    }
  }
  // Local objects are released whether or not the server could be reached.
  ReleaseResult();
}

void TRemoteStatement::SaveResultToTable(const std::string& newDataDirectoryName,
                                         const std::string& newTableName, bool sendProgress) {
  TRemoteSession::TRequest request(remote_);
  remote_.BeginRequest(REQUEST_SAVERESULT);
  remote_.PackInteger(remoteID_);
  remote_.PackString(newDataDirectoryName);
  remote_.PackString(newTableName);
  remote_.PackByte(sendProgress ? 1 : 0);
  // The server writes the table itself. Progress arrives as callbacks during this call, and no
  // reply items are read afterwards.
  SendAndReceive();
}

}  // namespace qdb

// TRemoteStatement: the remote half of a TQueryStatement whose database belongs to a remote
// session. The server parses, prepares and runs the statement; each operation here is one
// request (create, prepare, execute, free, save the result) under the session's request lock.
//
// A SELECT's result is a cursor that reads the server's result cursor: a canned result lives on
// the local database object "Remote_Query" (no server handle), a live one on the local object of
// its source's database; both are opened from the prepare reply without a request of their own
// and are given up without one, since the server's statement owns the cursor they stand for.
//
// While a request runs the server may call back: progress, abort progress (answered with the
// abort flag), stepped progress, log lines and data-lost questions (answered with the continue
// and stop-asking flags) reach the statement's callbacks; an unset callback is skipped and the
// question answered as asked. START TRANSACTION, COMMIT and ROLLBACK are mirrored on the local
// database object without a request.
//
// Every count and length of a reply is checked before use: a reply that does not hold what it
// claims raises 15002, and a result half read is given up.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;
class TRemoteSession;
struct TStatementParameterValues;

class TRemoteStatement {
 public:
  // The local database object that holds canned results.
  static constexpr const char* kResultDatabaseName = "Remote_Query";

  // Creates the statement on the server in the statement's database.
  explicit TRemoteStatement(TQueryStatement& statement);
  // Gives the result up (no request); the server's statement is freed by Free or with its
  // database or session.
  ~TRemoteStatement();
  TRemoteStatement(const TRemoteStatement&) = delete;
  TRemoteStatement& operator=(const TRemoteStatement&) = delete;

  // Sets the statement's kind, flags, parameter count and table name from the reply; a SELECT
  // gets its result cursor.
  void Prepare(const std::string& sqlText, int32_t lineOffset, int32_t columnOffset);
  // One run with the values; a SELECT answers its result cursor at its new position. A plan is
  // read only when asked for (planText is left alone otherwise).
  void Execute(TDataCursor*& resultSet, const TStatementParameterValues& values, bool genPlan,
               std::string& planText);
  // Frees the server's statement (a failure, or a lost connection, is not the caller's) and gives
  // the result up; nothing more is sent afterwards.
  void Free();
  // The server reports its progress to the statement's progress callback when `sendProgress`.
  void SaveResultToTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                         bool sendProgress);

  int32_t RemoteID() const { return remoteID_; }
  TDataCursor* ResultCursor() const { return result_; }

 private:
  // Reads the result described by the rest of the prepare reply.
  void ReadResultSet();
  void ReleaseResult();
  void SendAndReceive();
  // Reads one callback's items and answers it; false for a kind a statement does not serve.
  bool ServeCallback(uint16_t type);

  TQueryStatement& statement_;
  TRemoteSession& remote_;
  int32_t remoteID_ = 0;
  TDataCursor* result_ = nullptr;
  TDataDirectory* resultDirectory_ = nullptr;
  // The result's database object took the server's handle from the prepare reply.
  bool adoptedHandle_ = false;
};

}  // namespace qdb

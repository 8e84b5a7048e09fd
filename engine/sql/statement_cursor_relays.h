// What the definition and maintenance statements share around their statement cursor (the
// query's ResultTable): the flags set before an operation, the question whether the table exists,
// the relays that pass the cursor's progress, stepped-progress, data-lost and log events on to the
// statement's own callbacks, and the close that follows the operations which open the table.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_management.h"

namespace qdb {

class TQueryStatement;

// The cursor's open flags of a statement's operation: never a temporary table or a result set.
// SystemOpen is left as it is unless the statement sets it.
void SetStatementCursorFlags(TDataCursor& cursor, bool exclusive);

// Whether the statement cursor's database has a table of that name: an open one, or one whose
// files exist (a temporary table does not count).
bool StatementTableExists(TDataCursor& cursor);

// Sets the chosen relays on the cursor for one operation and takes them off again on every way
// out; the cursor keeps this object as its callbacks' client data, so it stays where it was made.
class TStatementCursorRelays {
 public:
  struct TChoice {
    bool Progress = false;
    bool SteppedProgress = false;
    bool DataLost = false;
    bool Log = false;
    // A data-lost question the statement has no callback for is answered with a stop instead of
    // the cursor's default, the loss: a statement removes no rows unless its caller agreed.
    bool StopLossWithoutCallback = false;
  };

  TStatementCursorRelays(TQueryStatement& statement, TDataCursor& cursor, const TChoice& choice);
  ~TStatementCursorRelays();
  TStatementCursorRelays(const TStatementCursorRelays&) = delete;
  TStatementCursorRelays& operator=(const TStatementCursorRelays&) = delete;

  // Whether a data-lost answer stopped the operation, and the cause and context of that question
  // (for a key violation the index's name).
  bool Stopped() const { return stopped_; }
  TDataLossCause StoppedCause() const { return stoppedCause_; }
  const std::string& StoppedContext() const { return stoppedContext_; }

 private:
  static bool RelayProgress(void* clientData, uint16_t percentDone);
  static bool RelaySteppedProgress(void* clientData, const std::string& status,
                                   uint16_t percentDone);
  static void RelayDataLost(void* clientData, TDataLossCause cause, const std::string& contextInfo,
                            bool& keepGoing, bool& stopAsking);
  static bool RelayLog(void* clientData, const std::string& logMessage);

  TQueryStatement& statement_;
  TDataCursor& cursor_;
  TChoice choice_;
  bool stopped_ = false;
  TDataLossCause stoppedCause_ = TDataLossCause::dlUnknown;
  std::string stoppedContext_;
};

// Closes the statement cursor when the scope ends. Close() passes a failure on; the close at the
// end of a failed operation swallows its own, so that the operation's error is the one reported.
class TStatementCursorCloser {
 public:
  TStatementCursorCloser(TDataCursor& cursor, bool freeIfTemporary)
      : cursor_(cursor), freeIfTemporary_(freeIfTemporary) {}
  ~TStatementCursorCloser();
  TStatementCursorCloser(const TStatementCursorCloser&) = delete;
  TStatementCursorCloser& operator=(const TStatementCursorCloser&) = delete;

  void Close() { cursor_.CloseCursor(freeIfTemporary_); }

 private:
  TDataCursor& cursor_;
  bool freeIfTemporary_;
};

}  // namespace qdb

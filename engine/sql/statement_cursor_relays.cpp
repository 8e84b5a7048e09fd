/*
 * Passes the events of a statement's cursor on to the statement for the length of one operation.
 * The constructor hooks the chosen static relays into the cursor with this object as their client
 * data; a relay casts that pointer back and calls the statement, and the destructor unhooks them.
 * The data-lost relay also notes the first refusal, for the operation to read afterwards.
 */
#include "engine/sql/statement_cursor_relays.h"

#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb {

void SetStatementCursorFlags(TDataCursor& cursor, bool exclusive) {
  cursor.SetExclusive(exclusive);
  cursor.SetTemporary(false);
  cursor.SetResultSet(false);
}

bool StatementTableExists(TDataCursor& cursor) {
  return cursor.DataDirectory().DataTableExists(cursor.TableName(), false, false);
}

TStatementCursorRelays::TStatementCursorRelays(TQueryStatement& statement, TDataCursor& cursor,
                                               const TChoice& choice)
    : statement_(statement), cursor_(cursor), choice_(choice) {
  if (choice_.Progress) cursor_.SetProgressCallback(this, RelayProgress);
  if (choice_.SteppedProgress) cursor_.SetSteppedProgressCallback(this, RelaySteppedProgress);
  if (choice_.DataLost) cursor_.SetDataLostCallback(this, RelayDataLost);
  if (choice_.Log) cursor_.SetLogCallback(this, RelayLog);
}

// Clears only what the constructor set, so a callback set elsewhere for an event not chosen here
// survives. The cursor must still be alive.
TStatementCursorRelays::~TStatementCursorRelays() {
  if (choice_.Progress) cursor_.SetProgressCallback(nullptr, nullptr);
  if (choice_.SteppedProgress) cursor_.SetSteppedProgressCallback(nullptr, nullptr);
  if (choice_.DataLost) cursor_.SetDataLostCallback(nullptr, nullptr);
  if (choice_.Log) cursor_.SetLogCallback(nullptr, nullptr);
}

bool TStatementCursorRelays::RelayProgress(void* clientData, uint16_t percentDone) {
  return static_cast<TStatementCursorRelays*>(clientData)->statement_.DoProgress(percentDone);
}

bool TStatementCursorRelays::RelaySteppedProgress(void* clientData, const std::string& status,
                                                  uint16_t percentDone) {
  return static_cast<TStatementCursorRelays*>(clientData)->statement_.DoSteppedProgress(
      status, percentDone);
}

void TStatementCursorRelays::RelayDataLost(void* clientData, TDataLossCause cause,
                                           const std::string& contextInfo, bool& keepGoing,
                                           bool& stopAsking) {
  auto& relays = *static_cast<TStatementCursorRelays*>(clientData);
  if (relays.choice_.StopLossWithoutCallback && !relays.statement_.HasDataLostCallback())
    keepGoing = false;
  else
    relays.statement_.DoDataLost(cause, contextInfo, keepGoing, stopAsking);
  // Only the first stop is kept: a later one would otherwise replace the cause and context that
  // the operation reports.
  if (keepGoing || relays.stopped_) return;
  relays.stopped_ = true;
  relays.stoppedCause_ = cause;
  relays.stoppedContext_ = contextInfo;
}

bool TStatementCursorRelays::RelayLog(void* clientData, const std::string& logMessage) {
  static_cast<TStatementCursorRelays*>(clientData)->statement_.DoLog(logMessage);
  return true;
}

// A destructor is noexcept by default, so an error leaving it would end the process. Close() does
// not disarm it: CloseCursor is called here once more after an explicit close.
TStatementCursorCloser::~TStatementCursorCloser() {
  try {
    cursor_.CloseCursor(freeIfTemporary_);
  } catch (...) {
    // Only after a failure of the operation, whose error is already on its way.
  }
}

}  // namespace qdb

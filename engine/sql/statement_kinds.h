// The names of the statement kinds (TStatementKind) and the database right each needs on a
// database server. The components translate the kinds into their own numbering; the server's
// check-rights callback receives the right as its number (TDataSession::DoCheckRights).
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

// Database rights by number, in the order of the server's rights sets.
enum class TDatabaseRightNumber : uint8_t {
  drRead = 0,
  drInsert = 1,
  drUpdate = 2,
  drDelete = 3,
  drCreate = 4,
  drAlter = 5,
  drDrop = 6,
  drRename = 7,
  drMaintain = 8,
  drBackup = 9,
  drRestore = 10,
};

struct TStatementKindInfo {
  const char* Name;
  // Transactions and unknown kinds need no right.
  bool NeedsRight;
  TDatabaseRightNumber Right;
  // What TableName holds after preparation.
  enum TTableNameSource : uint8_t { tnNone, tnFirstSourceTable, tnResultCursor } TableNameSource;
};

// Any code above 22 is the "UNKNOWN" kind.
const TStatementKindInfo& StatementKindInfo(uint8_t kind);
inline std::string StatementKindName(uint8_t kind) {
  return StatementKindInfo(kind).Name;
}

}  // namespace qdb

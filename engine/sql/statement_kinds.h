// The names of the statement kinds (TStatementKind) and the database right each needs on a
// database server. The components translate the kinds into their own numbering; the server's
// check-rights callback receives the right as its number (TDataSession::DoCheckRights).
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/database_rights.h"

namespace qdb {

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

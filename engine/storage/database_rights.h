// Database rights by number, in the order of the server's rights sets: the number a session's
// check-rights callback receives (TDataSession::DoCheckRights).
#pragma once

#include <cstdint>

namespace qdb {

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
  // No bit of the set: any of drInsert, drUpdate and drDelete. What a hold that makes writers wait
  // or fail needs (an exclusive open, a lock, a transaction), so that a reader stops nobody.
  drAnyWrite = 11,
};

}  // namespace qdb

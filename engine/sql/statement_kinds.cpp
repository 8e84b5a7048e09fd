/*
 * Holds one fixed row per statement kind: its name, the right it needs and where its table name
 * comes from. The kind's number is the index, so rows must stay in the order of the kinds. The
 * array's size is written out, and a row left off the end would be filled with a null name, from
 * which StatementKindName cannot build a string.
 */
#include "engine/sql/statement_kinds.h"

#include <array>

namespace qdb {

namespace {

using R = TDatabaseRightNumber;
using S = TStatementKindInfo;

// clang-format off
constexpr std::array<TStatementKindInfo, 23> kKinds = {{
    {"UNKNOWN", false, R::drRead, S::tnNone},
    {"SELECT", true, R::drRead, S::tnNone},
    {"INSERT", true, R::drInsert, S::tnFirstSourceTable},
    {"UPDATE", true, R::drUpdate, S::tnFirstSourceTable},
    {"DELETE", true, R::drDelete, S::tnFirstSourceTable},
    {"CREATE TABLE", true, R::drCreate, S::tnResultCursor},
    {"ALTER TABLE", true, R::drAlter, S::tnResultCursor},
    {"EMPTY TABLE", true, R::drDelete, S::tnResultCursor},
    {"OPTIMIZE TABLE", true, R::drMaintain, S::tnResultCursor},
    {"EXPORT TABLE", true, R::drRead, S::tnResultCursor},
    {"IMPORT TABLE", true, R::drInsert, S::tnResultCursor},
    {"VERIFY TABLE", true, R::drMaintain, S::tnResultCursor},
    {"REPAIR TABLE", true, R::drMaintain, S::tnResultCursor},
    {"UPGRADE TABLE", true, R::drMaintain, S::tnResultCursor},
    {"DROP TABLE", true, R::drDrop, S::tnResultCursor},
    {"RENAME TABLE", true, R::drRename, S::tnResultCursor},
    {"CREATE INDEX", true, R::drCreate, S::tnResultCursor},
    {"DROP INDEX", true, R::drDrop, S::tnResultCursor},
    {"START TRANSACTION", false, R::drRead, S::tnNone},
    {"ROLLBACK", false, R::drRead, S::tnNone},
    {"COMMIT", false, R::drRead, S::tnNone},
    {"BACKUP", true, R::drBackup, S::tnNone},
    {"RESTORE", true, R::drRestore, S::tnNone},
}};
// clang-format on

}  // namespace

// Codes 0 to 22 pick their own row, so 2 gives INSERT; 23 and above get row 0, which needs no
// right.
const TStatementKindInfo& StatementKindInfo(uint8_t kind) {
  return kind < kKinds.size() ? kKinds[kind] : kKinds[0];
}

}  // namespace qdb

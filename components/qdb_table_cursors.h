// What the table component's operations share: the engine cursor of an operation on the table
// itself (TQDBTable::TTableInfoCursor) and the database use held for the length of one operation
// (TDBFlagScope). Both give back what they took on every path.
#pragma once

#include "components/engine_text.h"
#include "components/qdb_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "platform/data/db_errors.h"

namespace qdb {

// A cursor on the table made on the borrowed database's directory, exclusive or not, with the
// table's ReadOnly flag; opened only when records or definitions are needed. Closed and freed
// when it goes.
class TQDBTable::TTableInfoCursor {
 public:
  TTableInfoCursor(TQDBTable& table, bool exclusive) {
    TDataDirectory* directory = table.DBHandle();
    if (directory == nullptr) DatabaseError(dbmsg::kNotConnected, &table);
    cursor_ = TDataCursor::Create(*directory);
    try {
      cursor_->SetTableName(ToEngineText(table.TableName()));
    } catch (...) {
      directory->FreeDataCursor(cursor_);
      throw;
    }
    cursor_->SetExclusive(exclusive);
    cursor_->SetReadOnly(table.ReadOnly());
  }
  ~TTableInfoCursor() {
    try {
      cursor_->CloseCursor(true);
    } catch (...) {
      // The cursor is freed whatever closing it raised.
    }
    cursor_->DataDirectory().FreeDataCursor(cursor_);
  }
  TTableInfoCursor(const TTableInfoCursor&) = delete;
  TTableInfoCursor& operator=(const TTableInfoCursor&) = delete;

  // The cursor as made, not opened.
  TDataCursor& Cursor() { return *cursor_; }
  TDataCursor& Open() {
    cursor_->OpenCursor();
    return *cursor_;
  }

 private:
  TDataCursor* cursor_ = nullptr;
};

// Holds a database use of the table (TQDBDBDataSet::SetDBFlag) for the length of one operation;
// a use already held stays held.
class TDBFlagScope {
 public:
  TDBFlagScope(TQDBDBDataSet& dataset, int flag) : dataset_(dataset), flag_(flag) {
    wasSet_ = dataset_.SetDBFlag(flag_, true);
  }
  ~TDBFlagScope() {
    if (wasSet_) return;
    try {
      dataset_.SetDBFlag(flag_, false);
    } catch (...) {
      // Giving the database back must not hide the operation's own outcome.
    }
  }
  TDBFlagScope(const TDBFlagScope&) = delete;
  TDBFlagScope& operator=(const TDBFlagScope&) = delete;

 private:
  TQDBDBDataSet& dataset_;
  int flag_;
  bool wasSet_ = false;
};

}  // namespace qdb

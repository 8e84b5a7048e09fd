// The work tables of optimise, copy and alter: the database they are written in and the cursor
// that writes them, each given back by its guard on every path.
#pragma once

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace qdb {

// The database a work table for Source's table goes to, held open for the guard's life: the
// in-memory database for an in-memory table, else the table's own folder when the engine's
// TempTablesInDataDirectory is set, else the session's private folder.
class TWorkDirectory {
 public:
  explicit TWorkDirectory(TDataCursor& Source);
  ~TWorkDirectory();
  TWorkDirectory(const TWorkDirectory&) = delete;
  TWorkDirectory& operator=(const TWorkDirectory&) = delete;

  TDataDirectory& Directory() const { return *FDirectory; }

 private:
  TDataSession& FSession;
  TDataDirectory* FDirectory;
};

// A new cursor of a database, closed and freed with the guard.
class TWorkCursor {
 public:
  explicit TWorkCursor(TDataDirectory& Directory);
  ~TWorkCursor();
  TWorkCursor(const TWorkCursor&) = delete;
  TWorkCursor& operator=(const TWorkCursor&) = delete;

  TDataCursor& operator*() const { return *FCursor; }
  TDataCursor* operator->() const { return FCursor; }

 private:
  TDataDirectory& FDirectory;
  TDataCursor* FCursor;
};

// Closes a cursor on every path (a normal path closes it first, to see its errors).
class TCursorCloser {
 public:
  explicit TCursorCloser(TDataCursor& Cursor) : FCursor(Cursor) {}
  ~TCursorCloser();
  TCursorCloser(const TCursorCloser&) = delete;
  TCursorCloser& operator=(const TCursorCloser&) = delete;

 private:
  TDataCursor& FCursor;
};

// The settings of the open Source's table, for a work table of the same kind.
TNewTableSettings SettingsOfTable(TDataCursor& Source, std::vector<std::string>& StopWords);

}  // namespace qdb

/*
 * Picks the database for a work table and opens it through the source cursor's session. A second
 * guard makes the cursor that writes there, and the source's settings are gathered so that the new
 * table matches it. The cursor guard keeps a reference to the directory and hands its cursor back
 * to it on destruction, so a TWorkDirectory must be declared before the TWorkCursor that uses it
 * and outlive it.
 */
#include "engine/cursor/table_work_tables.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

TDataDirectory* OpenWorkDirectory(TDataCursor& Source) {
  TDataSession& session = Source.DataSession();
  TDataDirectory& own = Source.DataDirectory();
  if (own.InMemory()) {
    return session.OpenDataDirectory(TDataDirectory::kMemoryName, "Temp", false, true);
  }
  if (session.DataEngine()->TempTablesInDataDirectory) {
    return session.OpenDataDirectory(own.Name(), own.Directory(), false, false);
  }
  const std::string path = session.PrivateDirectory();
  return session.OpenDataDirectory(path, path, false, false);
}

}  // namespace

TWorkDirectory::TWorkDirectory(TDataCursor& Source)
    : FSession(Source.DataSession()), FDirectory(OpenWorkDirectory(Source)) {}

TWorkDirectory::~TWorkDirectory() {
  FSession.CloseDataDirectory(FDirectory);
}

TWorkCursor::TWorkCursor(TDataDirectory& Directory)
    : FDirectory(Directory), FCursor(TDataCursor::Create(Directory)) {}

// An exception leaving a destructor would end the program, so it is caught. The free stands after
// the catch, so a cursor whose close failed is still given back.
TWorkCursor::~TWorkCursor() {
  try {
    FCursor->CloseCursor(false);
  } catch (...) {
    // The failure that ended the operation is the one to report.
  }
  FDirectory.FreeDataCursor(FCursor);
}

TCursorCloser::~TCursorCloser() {
  try {
    FCursor.CloseCursor(false);
  } catch (...) {
    // The failure that ended the operation is the one to report.
  }
}

TNewTableSettings SettingsOfTable(TDataCursor& Source, std::vector<std::string>& StopWords) {
  Source.GetTextIndexParams();
  StopWords = Source.TextStopWords();
  TNewTableSettings settings;
  settings.LocaleID = Source.LocaleID();
  settings.UserMajorVersion = Source.UserMajorVersion();
  settings.UserMinorVersion = Source.UserMinorVersion();
  settings.Encrypted = Source.Encrypted();
  settings.Password = Source.Password();
  settings.Description = Source.Description();
  settings.IndexPageSize = Source.IndexPageSize();
  settings.BlobBlockSize = Source.BlobBlockSize();
  settings.LastAutoIncID = Source.LastAutoIncID();
  // Only the address is stored, so the caller's StopWords must live as long as the settings are in
  // use.
  settings.TextIndexStopWords = &StopWords;
  settings.TextIndexSpaceChars = Source.TextSpaceChars();
  settings.TextIndexIncludeChars = Source.TextIncludeChars();
  settings.OverwriteExisting = true;
  settings.LeaveOpen = true;
  return settings;
}

}  // namespace qdb

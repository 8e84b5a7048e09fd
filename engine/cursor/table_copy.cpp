// Copying a cursor's visible records, or only its structure, into a new table of this or another
// database.
#include <optional>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/base/path_routines.h"
#include "engine/base/progress_steps.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_maintenance.h"
#include "engine/cursor/table_work.h"
#include "engine/cursor/table_work_tables.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"

namespace qdb {

namespace {

// The database a copy goes to, held open for the copy: "" the source's own, "Memory" the
// in-memory one, else the folder named. On a database server the name is a database of the
// server, never a folder: the session's callbacks give its folder and the user's rights there,
// which must hold the create right, and the delete right as well to replace a table.
class TTargetDirectory {
 public:
  TTargetDirectory(TDataCursor& Source, const std::string& Name) : FSession(Source.DataSession()) {
    const std::string name = RemoveTrailingBackslashes(Name);
    TDataDirectory& own = Source.DataDirectory();
    if (FSession.IsServer()) {
      OpenServerDatabase(name.empty() ? own.Name() : TrimBackslashes(name));
    } else if (name.empty()) {
      FDirectory = own.InMemory()
                       ? FSession.OpenDataDirectory(TDataDirectory::kMemoryName, "", false, true)
                       : FSession.OpenDataDirectory(own.Name(), own.Directory(), false, false);
    } else if (SameAnsiText(TrimBackslashes(name), TDataDirectory::kMemoryName)) {
      FDirectory = FSession.OpenDataDirectory(TDataDirectory::kMemoryName, "", false, true);
    } else {
      FDirectory = FSession.OpenDataDirectory(name, name, false, false);
    }
  }
  ~TTargetDirectory() { FSession.CloseDataDirectory(FDirectory); }
  // On a server, a copy over an existing table deletes it first.
  void CheckReplace(const std::string& TableName) {
    if (FSession.IsServer()) FSession.CheckReplaceRight(FDirectory, TableName);
  }
  TTargetDirectory(const TTargetDirectory&) = delete;
  TTargetDirectory& operator=(const TTargetDirectory&) = delete;
  TDataDirectory& Directory() const { return *FDirectory; }

 private:
  void OpenServerDatabase(const std::string& Database) {
    std::string path;
    FSession.DoGetPath(Database, path);
    FDirectory = FSession.OpenDataDirectory(Database, path, false,
                                            !SameAnsiText(Database, TDataDirectory::kMemoryName));
    try {
      int32_t rights = 0;
      FSession.DoGetRights(Database, rights);
      FDirectory->SetServerRights(rights);
      FSession.DoCheckRights(FDirectory, static_cast<uint8_t>(TDatabaseRightNumber::drCreate));
    } catch (...) {
      FSession.CloseDataDirectory(FDirectory);
      throw;
    }
  }

  TDataSession& FSession;
  TDataDirectory* FDirectory = nullptr;
};

class TTableReadLock {
 public:
  explicit TTableReadLock(TDataCursor& Cursor) : FCursor(Cursor) { FCursor.ReadLockTable(); }
  ~TTableReadLock() {
    try {
      FCursor.ReadUnlockTable();
    } catch (...) {
      // A lock the lock file cannot release is given up with the table's close.
    }
  }
  TTableReadLock(const TTableReadLock&) = delete;
  TTableReadLock& operator=(const TTableReadLock&) = delete;

 private:
  TDataCursor& FCursor;
};

bool IsPseudoKeyField(uint16_t FieldNum) {
  return FieldNum == kRecordIDFieldNum || FieldNum == kRecordHashFieldNum;
}

}  // namespace

void TDataCursor::CopyTable(const std::string& NewDataDirectoryName,
                            const std::string& NewTableName, const TCopyTableOptions& Options) {
  TableWork().CopyTable(NewDataDirectoryName, NewTableName, Options);
}

void TTableMaintenance::Copy(const std::string& NewDataDirectoryName,
                             const std::string& NewTableName,
                             const TDataCursor::TCopyTableOptions& Options) {
  FCursor.CheckTransaction();
  // A closed cursor is opened for the copy and closed again.
  std::optional<TCursorCloser> closer;
  if (!FCursor.IsOpen()) {
    FCursor.OpenCursor();
    closer.emplace(FCursor);
  }
  TTableReadLock readLock(FCursor);
  TTargetDirectory target(FCursor, NewDataDirectoryName);

  // Every field that is not hidden, computed ones as stored fields.
  std::vector<TFieldDefinition> fields;
  std::vector<uint16_t> sourceFields;
  for (uint16_t i = 1; i <= FCursor.FieldCount(); ++i) {
    TFieldDefinition field = FCursor.GetFieldDefinitionByPos(i);
    if (field.Hidden) continue;
    field.ExpressionField = false;
    field.ExpressionTokens = 0;
    field.FieldNum = static_cast<uint16_t>(fields.size() + 1);
    fields.push_back(field);
    sourceFields.push_back(i);
  }

  TIndexDefinitionSlots indexes{};
  uint8_t numberOfIndexes = 0;
  if (Options.CopyIndexes) {
    int kept = 0;
    for (uint8_t i = 0; i <= FCursor.IndexCount(); ++i) {
      const TIndexDefinition& index = *FCursor.GetIndexDefinition(i);
      bool within = true;
      for (int k = 0; k < kMaxKeyFields && index.KeyFields[k] != 0; ++k) {
        if (!IsPseudoKeyField(index.KeyFields[k]) && index.KeyFields[k] > FCursor.FieldCount())
          within = false;
      }
      if (within) indexes[kept++] = index;
    }
    numberOfIndexes = static_cast<uint8_t>(std::max(kept - 1, 0));
    indexes[kTextIndexSlot] = *FCursor.GetIndexDefinition(kTextIndexSlot);
  }

  std::vector<std::string> stopWords;
  TNewTableSettings settings = SettingsOfTable(FCursor, stopWords);
  settings.LeaveOpen = Options.CopyData;

  target.CheckReplace(NewTableName);
  TWorkCursor copy(target.Directory());
  copy->SetTableName(NewTableName);
  copy->SetErrorTableName(FCursor.TableName());
  copy->SetExclusive(true);
  copy->CreateTable(settings, fields, numberOfIndexes, indexes);
  if (!Options.CopyData) return;
  copy->SetSuppressRecordIDs(true);
  copy->SetSuppressTriggers(true);
  copy->SetCurrentIndex(kPhysicalOrderPos);
  TProgressSteps progress(FCursor.DataSession().ProgressPercent());
  CopyVisibleRecords(*copy, sourceFields, progress);
  if (progress.Last() != 100) FCursor.DoProgress(100);
  copy->SetLastAutoIncID(FCursor.LastAutoIncID());
  copy->SetLastRecordID(FCursor.LastRecordID());
  copy->CloseCursor(false);
}

}  // namespace qdb

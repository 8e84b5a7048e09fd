#include "engine/storage/data_directory.h"

#include <algorithm>
#include <cstdlib>

#include "engine/base/engine_error.h"
#include "engine/base/locale_compare.h"
#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/file_registry.h"

namespace qdb {

TDataDirectory::TDataDirectory(TDataSession* owner, const std::string& NewName,
                               const std::string& NewDirectory)
    : FDataSession(owner), FName(NewName.substr(0, kMaxNameLength)), FDirectory(NewDirectory) {
  FLocks = std::make_unique<TDataDirectoryLocks>(this);
  FLocks->Open();
  FReadOnly = FLocks->ReadOnly();
}

TDataDirectory::~TDataDirectory() {
  try {
    Reset(false);
  } catch (...) {
    // Freeing goes on: closing the lock file below releases whatever the failed reset held.
  }
  FreeMembers();
}

void TDataDirectory::FreeMembers() {
  FFreeing = true;
  while (!FQueryStatementList.empty()) {
    TDirectoryStatement* statement = FQueryStatementList.back();
    FQueryStatementList.pop_back();
    delete statement;
  }
  while (!FDataCursorList.empty()) {
    TDirectoryCursor* cursor = FDataCursorList.back();
    FDataCursorList.pop_back();
    delete cursor;
  }
  FTransactionDataTableList.clear();
  while (!FDataTableList.empty()) {
    TDataTable* table = FDataTableList.back();
    FDataTableList.pop_back();
    delete table;
  }
  FLocks.reset();
}

void TDataDirectory::Reset(bool ResetCursors) {
  FResetting = true;
  struct TClearResetting {
    bool& flag;
    ~TClearResetting() { flag = false; }
  } clearResetting{FResetting};

  FCallbackDatabaseObject.reset();
  RollbackTransaction();
  for (TDirectoryStatement* statement : std::vector(FQueryStatementList)) statement->Reset();
  if (ResetCursors)
    for (TDirectoryCursor* cursor : std::vector(FDataCursorList)) cursor->Reset();
}

void TDataDirectory::AddDataCursor(TDirectoryCursor* Cursor) {
  FDataCursorList.push_back(Cursor);
}

void TDataDirectory::RemoveDataCursor(TDirectoryCursor* Cursor) {
  if (FFreeing) return;
  std::erase(FDataCursorList, Cursor);
}

void TDataDirectory::AddQueryStatement(TDirectoryStatement* Statement) {
  FQueryStatementList.push_back(Statement);
}

void TDataDirectory::RemoveQueryStatement(TDirectoryStatement* Statement) {
  if (FFreeing) return;
  std::erase(FQueryStatementList, Statement);
}

std::string TDataDirectory::ProperDataDirectoryName() const {
  if (FDataSession->IsServer()) return FName;
  return RemoveTrailingBackslash(FDirectory);
}

bool TDataDirectory::InMemory() const {
  return SameAnsiText(FName, kMemoryName);
}

uint16_t TDataDirectory::ProgressPercent() const {
  return FDataSession->ProgressPercent();
}

void TDataDirectory::CheckNotReadOnly(const std::string& TableName) const {
  if (FReadOnly) RaiseError(11013, {.TableName = TableName});
}

std::string TDataDirectory::BareTableName(const std::string& TableName, bool IsTemporary) const {
  const TDataEngine& engine = *FDataSession->DataEngine();
  return ExtractBaseName(TableName, IsTemporary ? engine.DataTempExtension : engine.DataExtension)
      .substr(0, kMaxNameLength);
}

bool TDataDirectory::DataTableExists(const std::string& SearchTableName, bool OpenOnly,
                                     bool IsTemporary) {
  const std::string name = BareTableName(SearchTableName, IsTemporary);
  size_t index = 0;
  if (FindDataTable(name, index)) return true;
  if (OpenOnly) return false;
  const TDataEngine& engine = *FDataSession->DataEngine();
  const std::string& extension = IsTemporary ? engine.DataTempExtension : engine.DataExtension;
  return FileRegistry(InMemory())
      .FileExists(FDirectory + ForceFileExt(SearchTableName, extension, extension), false);
}

std::string TDataDirectory::GetTempDataTableName() {
  const std::string prefix =
      std::to_string(std::llabs(static_cast<long long>(GetThreadIdentifier()))).substr(0, 5);
  const std::string& extension = FDataSession->DataEngine()->DataTempExtension;
  for (uint32_t counter = 0;; counter = (counter + 1) & 0xFFFF) {
    std::string candidate = prefix + std::to_string(counter) + extension;
    if (!DataTableExists(candidate, false, true)) return candidate;
  }
}

void TDataDirectory::ListTableNames(std::vector<std::string>& TableNameList) {
  TableNameList.clear();
  const std::string& extension = FDataSession->DataEngine()->DataExtension;
  const bool inMemory = InMemory();
  std::vector<std::string> names;
  FileRegistry(inMemory).GetFileNames(FDirectory + "*" + extension, inMemory, true, names);
  for (std::string name : names) {
    if (inMemory) {
      // The mask's "*" also matches the files of the folders below this one.
      if (name.size() < FDirectory.size() ||
          !SameAnsiText(std::string_view(name).substr(0, FDirectory.size()), FDirectory))
        continue;
      name.erase(0, FDirectory.size());
      if (name.find_first_of("/\\") != std::string::npos) continue;
    }
    TableNameList.push_back(RemoveFileExt(name, extension));
  }
}

// ---- callbacks ----

void TDataDirectory::SetSteppedProgressCallback(void* ClientData,
                                                pSteppedProgressCallback Callback) {
  FSteppedProgressClientData = ClientData;
  FSteppedProgressCallback = Callback;
}

void TDataDirectory::SetLogCallback(void* ClientData, pLogCallback Callback) {
  FLogClientData = ClientData;
  FLogCallback = Callback;
}

void TDataDirectory::CheckCallbacks(void* NewClientData) {
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  for (TDirectoryCursor* cursor : FDataCursorList) cursor->CheckCallbacks(NewClientData);
  for (TDirectoryStatement* statement : FQueryStatementList)
    statement->CheckCallbacks(NewClientData);
}

void TDataDirectory::DoLog(const std::string& LogMessage) {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, LogMessage);
}

void TDataDirectory::DoCopyProgress(const std::string& FileName, uint16_t PercentDone) {
  if (FSteppedProgressCallback == nullptr) return;
  const TDataEngine& engine = *FDataSession->DataEngine();
  const std::string path = NormalizePathDelimiters(FileName);
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return;
  const std::string extension = path.substr(dot);
  std::string step = ExtractBaseName(path, extension);
  if (SameAnsiText(extension, engine.DataExtension))
    step += " (data)";
  else if (SameAnsiText(extension, engine.IndexExtension))
    step += " (indexes)";
  else if (SameAnsiText(extension, engine.BlobExtension))
    step += " (BLOBs)";
  else
    return;
  FSteppedProgressCallback(FSteppedProgressClientData, step, PercentDone);
}

}  // namespace qdb

/*
 * Manages the lifetime of an open database and answers questions about its names and files.
 * Opening a local database takes the lock file first, then the journal, then completes interrupted
 * file replacements; closing resets the database and frees its members in dependency order. Table
 * lookups reduce a name to its bare form and try the open tables before the server or the file
 * registry. Walks over cursors and statements use a snapshot of the list, since a member may leave
 * it meanwhile. Remote databases have neither lock file nor journal, so several methods branch on
 * that early.
 */
#include "engine/storage/data_directory.h"

#include <algorithm>
#include <cstdlib>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/file_swap.h"
#include "engine/storage/journal_format.h"
#include "engine/storage/plain_names.h"
#include "engine/storage/rollback_journal.h"

namespace qdb {

TDataDirectory::TDataDirectory(TDataSession* owner, const std::string& NewName,
                               const std::string& NewDirectory)
    : FDataSession(owner), FName(NewName.substr(0, kMaxNameLength)), FDirectory(NewDirectory) {
  if (IsRemote()) return;
  FLocks = std::make_unique<TDataDirectoryLocks>(this);
  FLocks->Open();
  FReadOnly = FLocks->ReadOnly();
  // The journal is built on the open lock file object and needs a folder that can be written, so a
  // read-only or in-memory database has none and skips both repairs below.
  if (!FReadOnly && !InMemory()) {
    FJournal = std::make_unique<TRollbackJournal>(
        *FLocks, FDirectory, JournalFileName(FDataSession->DataEngine()->LockFileName));
    try {
      FJournal->RecoverIfHot();
    } catch (const EQDBEngineError&) {
      // Tried again, and raised, when a table is opened.
    }
    // A replacement of table files that a kill or a power cut left half-way is completed before
    // anyone lists or opens the tables.
    FinishFileSwaps(FDirectory);
  }
}

// Cursors are not reset here because FreeMembers deletes them straight afterwards. An exception
// from the reset is swallowed, as one leaving a destructor would end the process.
TDataDirectory::~TDataDirectory() {
  try {
    Reset(false);
  } catch (...) {
    // Freeing goes on: closing the lock file below releases whatever the failed reset held.
  }
  FreeMembers();
}

namespace {

// Frees the members of a list from the last, each taken off the list before it goes, so that
// whatever its destructor asks of the database sees the list without it.
template <typename T>
void FreeFromLast(std::vector<std::unique_ptr<T>>& list) {
  while (!list.empty()) {
    std::unique_ptr<T> member = std::move(list.back());
    list.pop_back();
    member.reset();
  }
}

// Takes one member off a list and hands it over; nothing when it is not there.
template <typename T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* member) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const std::unique_ptr<T>& held) { return held.get() == member; });
  if (it == list.end()) return nullptr;
  std::unique_ptr<T> taken = std::move(*it);
  list.erase(it);
  return taken;
}

// Plain pointers to the members, so that a walk survives members leaving the list.
template <typename T>
std::vector<T*> Members(const std::vector<std::unique_ptr<T>>& list) {
  std::vector<T*> members;
  members.reserve(list.size());
  for (const std::unique_ptr<T>& member : list) members.push_back(member.get());
  return members;
}

}  // namespace

// The order matters. Statements and cursors use the tables, so they go first; the transaction list
// holds plain pointers into the table list and is emptied before those tables are freed; the
// journal was built on *FLocks and goes before it.
void TDataDirectory::FreeMembers() {
  FreeFromLast(FQueryStatementList);
  FreeFromLast(FDataCursorList);
  FTransactionDataTableList.clear();
  FreeFromLast(FDataTableList);
  FJournal.reset();
  FLocks.reset();
}

std::vector<TDataTable*> TDataDirectory::DataTableList() const {
  return Members(FDataTableList);
}

void TDataDirectory::Reset(bool ResetCursors) {
  FResetting = true;
  // Clears FResetting however Reset ends, including when a rollback or a member's reset throws.
  struct TClearResetting {
    bool& flag;
    ~TClearResetting() { flag = false; }
  } clearResetting{FResetting};

  FCallbackDatabaseObject.reset();
  // A remote database's transaction ends on the server with the database's last close (or with
  // the session); here only its mirror is cleared.
  if (IsRemote()) {
    FInTransaction = false;
  } else {
    RollbackTransaction();
  }
  for (TDirectoryStatement* statement : Members(FQueryStatementList)) statement->Reset();
  if (ResetCursors)
    for (TDirectoryCursor* cursor : Members(FDataCursorList)) cursor->Reset();
}

// The vector may move its unique_ptrs as it grows, but the cursor itself stays where it is, so the
// returned pointer remains valid.
TDirectoryCursor* TDataDirectory::AddDataCursor(std::unique_ptr<TDirectoryCursor> Cursor) {
  FDataCursorList.push_back(std::move(Cursor));
  return FDataCursorList.back().get();
}

// The cursor leaves the list first and is destroyed when the unused result of TakeOut goes away at
// the end of the statement. One that is not listed is left alone.
void TDataDirectory::FreeDataCursor(TDirectoryCursor* Cursor) {
  TakeOut(FDataCursorList, Cursor);
}

TDirectoryStatement* TDataDirectory::AddQueryStatement(
    std::unique_ptr<TDirectoryStatement> Statement) {
  FQueryStatementList.push_back(std::move(Statement));
  return FQueryStatementList.back().get();
}

void TDataDirectory::FreeQueryStatement(TDirectoryStatement* Statement) {
  TakeOut(FQueryStatementList, Statement);
}

std::string TDataDirectory::ProperDataDirectoryName() const {
  if (FDataSession->IsServer()) return FName;
  return RemoveTrailingBackslash(FDirectory);
}

// The name alone decides, not the folder, and it selects which file registry the lookups below
// use.
bool TDataDirectory::InMemory() const {
  return SameNameText(FName, kMemoryName);
}

uint16_t TDataDirectory::ProgressPercent() const {
  return FDataSession->ProgressPercent();
}

// The lock file check comes first because it raises the more specific error. The general one is
// reached when the database is read-only for another reason, such as a remote database the server
// reported so.
void TDataDirectory::CheckNotReadOnly(const std::string& TableName) const {
  if (!FReadOnly) return;
  CheckLockFileWritable(TableName);
  RaiseError(QDB_OSEACCES, {.TableName = TableName});
}

// FLocks is null for a remote database, which therefore never raises this error.
void TDataDirectory::CheckLockFileWritable(const std::string& TableName) const {
  if (FLocks == nullptr || !FLocks->ReadOnly() || InMemory()) return;
  RaiseError(QDB_LOCKFILEREADONLY, {.DatabaseName = ProperDataDirectoryName(),
                                    .TableName = TableName,
                                    .Message = FLocks->LockFile().FileName()});
}

std::string TDataDirectory::BareTableName(const std::string& TableName, bool IsTemporary) const {
  const TDataEngine& engine = *FDataSession->DataEngine();
  return ExtractBaseName(TableName, IsTemporary ? engine.DataTempExtension : engine.DataExtension)
      .substr(0, kMaxNameLength);
}

// Tests run from cheapest to dearest: the open tables, then the server or the files. OpenOnly
// stops before either of the latter. The server receives the name as the caller gave it, not the
// bare one.
bool TDataDirectory::DataTableExists(const std::string& SearchTableName, bool OpenOnly,
                                     bool IsTemporary) {
  const std::string name = BareTableName(SearchTableName, IsTemporary);
  size_t index = 0;
  if (FindDataTable(name, index)) return true;
  if (OpenOnly) return false;
  if (IsRemote()) return RemoteTableExists(SearchTableName);
  const TDataEngine& engine = *FDataSession->DataEngine();
  const std::string& extension = IsTemporary ? engine.DataTempExtension : engine.DataExtension;
  // The bare name, as a cursor opens it: a folder part given with the name reaches no other file.
  return FileRegistry(InMemory()).FileExists(FDirectory + name + extension, false);
}

// Thread 1234567 with the counter at 12 tries "1234512" plus the extension. If that is free, the
// next search starts at 13; after 65535 the counter returns to 0.
std::string TDataDirectory::GetTempDataTableName(bool ForTemporaryTable) {
  const std::string prefix =
      std::to_string(std::llabs(static_cast<long long>(GetThreadIdentifier()))).substr(0, 5);
  const std::string& extension = FDataSession->DataEngine()->DataTempExtension;
  size_t index = 0;
  for (uint32_t counter = FNextTempCounter;; counter = (counter + 1) & 0xFFFF) {
    std::string candidate = prefix + std::to_string(counter) + extension;
    // The open tables are searched as well as the files. BareTableName takes the extension off
    // first, since listed names carry none.
    const bool taken = ForTemporaryTable
                           ? FindDataTable(BareTableName(candidate, true), index) ||
                                 FileRegistry(InMemory()).NameTaken(FDirectory + candidate)
                           : DataTableExists(candidate, false, true);
    if (taken) continue;
    FNextTempCounter = (counter + 1) & 0xFFFF;
    return candidate;
  }
}

void TDataDirectory::ListTableNames(std::vector<std::string>& TableNameList) {
  TableNameList.clear();
  if (IsRemote()) return RemoteListTableNames(TableNameList);
  const std::string& extension = FDataSession->DataEngine()->DataExtension;
  const bool inMemory = InMemory();
  std::vector<std::string> names;
  // In-memory names are requested with their path, because only the path shows which database a
  // file belongs to.
  FileRegistry(inMemory).GetFileNames(FDirectory + "*" + extension,
                                      {.IncludePath = inMemory, .IncludeExtensions = true}, names);
  for (std::string name : names) {
    if (inMemory) {
      // The mask's "*" also matches the files of the folders below this one.
      if (name.size() < FDirectory.size() ||
          !SameAnsiText(std::string_view(name).substr(0, FDirectory.size()), FDirectory))
        continue;
      name.erase(0, FDirectory.size());
      // With a directory of "db/", "db/T1" is now "T1" and stays, while "db/sub/T1" is "sub/T1"
      // and is skipped.
      if (name.find_first_of("/\\") != std::string::npos) continue;
    }
    // The name loses its extension here, so the list holds names in the bare form the table
    // methods use.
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

// The progress datum changes only while a progress callback is installed, and the log callback
// keeps its own. Cursors and statements are told in either case.
void TDataDirectory::CheckCallbacks(void* NewClientData) {
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  for (TDirectoryCursor* cursor : Members(FDataCursorList)) cursor->CheckCallbacks(NewClientData);
  for (TDirectoryStatement* statement : Members(FQueryStatementList))
    statement->CheckCallbacks(NewClientData);
}

// The callback's result is ignored, so it cannot stop the work being logged.
void TDataDirectory::DoLog(const std::string& LogMessage) {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, LogMessage);
}

// Turns a file name into a step text: if the data extension were ".dat", "db/T1.dat" would report
// "T1 (data)". The callback's answer is dropped.
void TDataDirectory::DoCopyProgress(const std::string& FileName, uint16_t PercentDone) {
  if (FSteppedProgressCallback == nullptr) return;
  const TDataEngine& engine = *FDataSession->DataEngine();
  const std::string path = NormalizePathDelimiters(FileName);
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: in "a.b/file" the dot is at 1 and the slash
  // at 3, so the file has no extension and nothing is reported.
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

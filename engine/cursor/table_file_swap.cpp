#include "engine/cursor/table_file_swap.h"

#include <array>
#include <utility>
#include <vector>

#include "engine/base/disk_file.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_error.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_registry.h"

namespace qdb {

namespace {

// Staged copies carry an extension no table file has, so a copy a crash leaves behind is never
// taken for a table.
constexpr const char* kStagedExtension = ".swp";

// The files of a table in the order they come in: the data file last.
enum TFileKind : size_t { fkBlob = 0, fkIndex = 1, fkData = 2 };
constexpr std::array<TFileKind, 3> kComingIn = {fkBlob, fkIndex, fkData};

struct TTableFileNames {
  bool InMemory = false;
  std::string Folder;
  std::array<std::string, 3> Names;
  std::array<std::string, 3> Backups;
};

TTableFileNames FileNamesOf(const TTableLocation& Location,
                            TSetAside SetAside = TSetAside::Backup) {
  const TDataEngine& engine = *Location.Directory.DataSession()->DataEngine();
  TTableFileNames files;
  files.InMemory = Location.Directory.InMemory();
  files.Folder = Location.Directory.Directory();
  const std::string base = files.Folder + Location.TableName;
  files.Names = {base + engine.BlobExtension, base + engine.IndexExtension,
                 base + engine.DataExtension};
  if (SetAside == TSetAside::Upgrade)
    files.Backups = {base + engine.BlobUpgradeExtension, base + engine.IndexUpgradeExtension,
                     base + engine.DataUpgradeExtension};
  else
    files.Backups = {base + engine.BlobBackupExtension, base + engine.IndexBackupExtension,
                     base + engine.DataBackupExtension};
  return files;
}

TEngineFile& Named(TEngineFile& File, bool InMemory, const std::string& Name) {
  File.SetInMemory(InMemory);
  File.SetFileName(Name);
  return File;
}

bool FileExists(bool InMemory, const std::string& Name) {
  TEngineFile file;
  return Named(file, InMemory, Name).Exists();
}

void DeleteNamedFile(bool InMemory, const std::string& Name) {
  TEngineFile file;
  Named(file, InMemory, Name).DeleteFile();
}

void RenameNamedFile(bool InMemory, const std::string& From, const std::string& To) {
  TEngineFile file;
  Named(file, InMemory, From).RenameFile(To);
}

// Flushes an open disk file's data to the disk; a failure raises 9218 with the system's error.
void FlushToDisk(TEngineFile& File) {
  if (File.InMemory()) return;
  if (!File.BaseFile()->Flush(File.Handle())) {
    SetPendingOSError(OSError());
    RaiseError(QDB_WRITEERR, {.TableName = File.FileName()});
  }
}

void FlushNamedFile(bool InMemory, const std::string& Name) {
  if (InMemory) return;
  TEngineFile file;
  Named(file, InMemory, Name).SetExclusive(true);
  file.OpenFile();
  FlushToDisk(file);
  file.CloseFile();
}

void FlushFolder(const TTableFileNames& Files) {
  if (Files.InMemory) return;
  if (!FlushDiskFolder(Files.Folder)) {
    SetPendingOSError(OSError());
    RaiseError(QDB_WRITEERR, {.TableName = Files.Folder});
  }
}

bool SameFileSystem(const TTableFileNames& A, const TTableFileNames& B) {
  if (A.InMemory || B.InMemory) return A.InMemory && B.InMemory;
  return SameDiskVolume(A.Folder, B.Folder);
}

// A copy of a work file under a free staged name of the table's folder, on disk before it is
// answered.
std::string StageCopy(const TTableFileNames& Work, const std::string& WorkName,
                      const TTableFileNames& Table) {
  const std::string staged =
      FileRegistry(Table.InMemory).GetTempFileName(Table.Folder, kStagedExtension, false);
  TEngineFile source;
  Named(source, Work.InMemory, WorkName).SetExclusive(true);
  source.OpenFile();
  TEngineFile target;
  Named(target, Table.InMemory, staged);
  target.CreateFile();
  try {
    source.CopyTo(target, 0);
    FlushToDisk(target);
  } catch (...) {
    target.CloseFile();
    DeleteNamedFile(Table.InMemory, staged);
    throw;
  }
  target.CloseFile();
  source.CloseFile();
  return staged;
}

// The renames made so far, undone in reverse order when a later step fails.
class TRenameJournal {
 public:
  explicit TRenameJournal(bool InMemory) : FInMemory(InMemory) {}
  TRenameJournal(const TRenameJournal&) = delete;
  TRenameJournal& operator=(const TRenameJournal&) = delete;
  ~TRenameJournal() {
    for (auto it = FDone.rbegin(); it != FDone.rend(); ++it) {
      try {
        RenameNamedFile(FInMemory, it->second, it->first);
      } catch (...) {
        // The failure that started the undo is the one to report.
      }
    }
  }

  void Rename(const std::string& From, const std::string& To) {
    RenameNamedFile(FInMemory, From, To);
    FDone.emplace_back(From, To);
  }
  void Keep() { FDone.clear(); }

 private:
  bool FInMemory;
  std::vector<std::pair<std::string, std::string>> FDone;
};

// Staged files deleted unless kept.
class TStagedFiles {
 public:
  explicit TStagedFiles(bool InMemory) : FInMemory(InMemory) {}
  TStagedFiles(const TStagedFiles&) = delete;
  TStagedFiles& operator=(const TStagedFiles&) = delete;
  ~TStagedFiles() {
    for (const std::string& name : FNames) {
      try {
        if (FileExists(FInMemory, name)) DeleteNamedFile(FInMemory, name);
      } catch (...) {
        // A leftover staged copy is never taken for a table.
      }
    }
  }
  void Add(const std::string& Name) { FNames.push_back(Name); }
  void Keep() { FNames.clear(); }

 private:
  bool FInMemory;
  std::vector<std::string> FNames;
};

// Undoes step 2 unless kept: each backup whose table file is missing is renamed back.
class TAsideUndo {
 public:
  explicit TAsideUndo(const TTableFileNames& Table) : FTable(Table) {}
  TAsideUndo(const TAsideUndo&) = delete;
  TAsideUndo& operator=(const TAsideUndo&) = delete;
  ~TAsideUndo() {
    if (FKept) return;
    for (TFileKind kind : kComingIn) {
      try {
        if (FileExists(FTable.InMemory, FTable.Backups[kind]) &&
            !FileExists(FTable.InMemory, FTable.Names[kind])) {
          RenameNamedFile(FTable.InMemory, FTable.Backups[kind], FTable.Names[kind]);
        }
      } catch (...) {
        // The failure that started the undo is the one to report.
      }
    }
  }
  void Keep() { FKept = true; }

 private:
  const TTableFileNames& FTable;
  bool FKept = false;
};

// Step 1: the name each work file comes in from, empty for a file the work table lacks.
std::array<std::string, 3> StageWorkFiles(const TTableFileNames& Work, const TTableFileNames& Table,
                                          TStagedFiles& Staged) {
  std::array<std::string, 3> from;
  const bool byRename = SameFileSystem(Work, Table);
  for (TFileKind kind : kComingIn) {
    if (!FileExists(Work.InMemory, Work.Names[kind])) continue;
    if (byRename) {
      FlushNamedFile(Work.InMemory, Work.Names[kind]);
      from[kind] = Work.Names[kind];
    } else {
      from[kind] = StageCopy(Work, Work.Names[kind], Table);
      Staged.Add(from[kind]);
    }
  }
  if (from[fkData].empty()) RaiseError(QDB_OSENOENT, {.TableName = Work.Names[fkData]});
  return from;
}

// Step 3.
void RenameIn(const std::array<std::string, 3>& From, const TTableFileNames& Table,
              TRenameJournal& Journal) {
  for (TFileKind kind : kComingIn) {
    if (From[kind].empty()) continue;
    Journal.Rename(From[kind], Table.Names[kind]);
  }
}

// Work files left in their own folder after a staged copy came in.
void DeleteWorkFiles(const TTableFileNames& Work) {
  for (TFileKind kind : kComingIn) {
    try {
      if (FileExists(Work.InMemory, Work.Names[kind]))
        DeleteNamedFile(Work.InMemory, Work.Names[kind]);
    } catch (...) {
      // The swap is done; a work file left behind is a temporary table nobody names.
    }
  }
}

// Step 2 of an upgrade, data file first.
void SetAsideForUpgrade(const TTableFileNames& Table, TRenameJournal& Journal) {
  for (TFileKind kind : {fkData, fkIndex, fkBlob}) {
    if (!FileExists(Table.InMemory, Table.Names[kind])) continue;
    if (FileExists(Table.InMemory, Table.Backups[kind]))
      DeleteNamedFile(Table.InMemory, Table.Backups[kind]);
    Journal.Rename(Table.Names[kind], Table.Backups[kind]);
  }
}

}  // namespace

void BackupTableFiles(const TTableLocation& Table) {
  // The database renames the files data first and takes a listed table off its list.
  Table.Directory.RenameDataTable(Table.TableName, &Table.Directory, Table.TableName, true);
}

void MoveTableFilesIn(const TTableLocation& Work, const TTableLocation& Table) {
  const TTableFileNames work = FileNamesOf(Work);
  const TTableFileNames table = FileNamesOf(Table);
  TStagedFiles staged(table.InMemory);
  const std::array<std::string, 3> from = StageWorkFiles(work, table, staged);
  TRenameJournal journal(table.InMemory);
  RenameIn(from, table, journal);
  FlushFolder(table);
  journal.Keep();
  staged.Keep();
  if (!SameFileSystem(work, table)) DeleteWorkFiles(work);
}

void SwapTableFiles(const TTableLocation& Work, const TTableLocation& Table, bool SuppressBackups,
                    TSetAside SetAside) {
  const TTableFileNames work = FileNamesOf(Work);
  const TTableFileNames table = FileNamesOf(Table, SetAside);
  TStagedFiles staged(table.InMemory);
  const std::array<std::string, 3> from = StageWorkFiles(work, table, staged);
  // The new files may be written by whoever may write the old ones, whoever made them.
  for (TFileKind kind : kComingIn)
    if (!table.InMemory && !from[kind].empty() && FileExists(false, table.Names[kind]))
      ShareDiskFileMode(ResolveDiskFileName(from[kind]), ResolveDiskFileName(table.Names[kind]));
  {
    // Declared first so that the old files come back after the new ones went out again.
    TAsideUndo aside(table);
    TRenameJournal upgradeAside(table.InMemory);
    if (SetAside == TSetAside::Upgrade) {
      // Only the renames made here are undone: an upgrade file left by an earlier upgrade of a
      // file this table lacks must not come in.
      aside.Keep();
      SetAsideForUpgrade(table, upgradeAside);
    } else {
      BackupTableFiles(Table);
    }
    TRenameJournal in(table.InMemory);
    RenameIn(from, table, in);
    FlushFolder(table);
    in.Keep();
    upgradeAside.Keep();
    aside.Keep();
  }
  staged.Keep();
  if (!SameFileSystem(work, table)) DeleteWorkFiles(work);
  if (!SuppressBackups) return;
  for (TFileKind kind : kComingIn) {
    if (FileExists(table.InMemory, table.Backups[kind])) {
      DeleteNamedFile(table.InMemory, table.Backups[kind]);
    }
  }
  FlushFolder(table);
}

}  // namespace qdb

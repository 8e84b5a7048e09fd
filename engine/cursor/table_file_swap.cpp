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
#include "engine/storage/file_swap.h"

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

bool SameFileSystem(const TTableFileNames& A, const TTableFileNames& B) {
  if (A.InMemory || B.InMemory) return A.InMemory && B.InMemory;
  return SameDiskVolume(A.Folder, B.Folder);
}

// A copy of a work file under a free staged name of the table's folder; the swap flushes it.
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
  } catch (...) {
    target.CloseFile();
    DeleteNamedFile(Table.InMemory, staged);
    throw;
  }
  target.CloseFile();
  source.CloseFile();
  return staged;
}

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

// Step 1: the name each work file comes in from, empty for a file the work table lacks.
std::array<std::string, 3> StageWorkFiles(const TTableFileNames& Work, const TTableFileNames& Table,
                                          TStagedFiles& Staged) {
  std::array<std::string, 3> from;
  const bool byRename = SameFileSystem(Work, Table);
  for (TFileKind kind : kComingIn) {
    if (!FileExists(Work.InMemory, Work.Names[kind])) continue;
    if (byRename) {
      from[kind] = Work.Names[kind];
    } else {
      from[kind] = StageCopy(Work, Work.Names[kind], Table);
      Staged.Add(from[kind]);
    }
  }
  if (from[fkData].empty()) RaiseError(QDB_OSENOENT, {.TableName = Work.Names[fkData]});
  return from;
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

// An in-memory table outlives no process: its files are renamed in turn, and a failure renames
// back what was renamed.
void SwapInMemory(const std::vector<TFileMove>& Moves) {
  std::vector<std::pair<std::string, std::string>> done;
  try {
    for (const TFileMove& move : Moves) {
      const bool old = FileExists(true, move.To);
      if (old && move.Aside.empty()) {
        DeleteNamedFile(true, move.To);
      } else if (old) {
        if (FileExists(true, move.Aside)) DeleteNamedFile(true, move.Aside);
        RenameNamedFile(true, move.To, move.Aside);
        done.emplace_back(move.To, move.Aside);
      }
      if (move.From.empty()) continue;
      RenameNamedFile(true, move.From, move.To);
      done.emplace_back(move.From, move.To);
    }
  } catch (...) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        RenameNamedFile(true, it->second, it->first);
      } catch (...) {
        // The failure that started the undo is the one to report.
      }
    }
    throw;
  }
}

// Steps 1 to 4: each new file replaces the old one of its kind, which goes to Backups (or is
// dropped); an old file the work table lacks goes the same way.
void ReplaceFiles(const TTableLocation& Work, const TTableLocation& Table, bool DropOld,
                  TSetAside SetAside) {
  const TTableFileNames work = FileNamesOf(Work);
  const TTableFileNames table = FileNamesOf(Table, SetAside);
  TStagedFiles staged(table.InMemory);
  const std::array<std::string, 3> from = StageWorkFiles(work, table, staged);
  // A listed table would keep the old files' state.
  Table.Directory.ForgetDataTable(Table.TableName);
  std::vector<TFileMove> moves;
  for (TFileKind kind : kComingIn)
    moves.push_back({from[kind], table.Names[kind], DropOld ? std::string() : table.Backups[kind]});
  if (table.InMemory)
    SwapInMemory(moves);
  else
    SwapFiles(TableSwapMarkName(table.Folder, Table.TableName), moves, table.Names[fkData]);
  staged.Keep();
  if (!SameFileSystem(work, table)) DeleteWorkFiles(work);
}

}  // namespace

void BackupTableFiles(const TTableLocation& Table) {
  // The database renames the files data first and takes a listed table off its list.
  Table.Directory.RenameDataTable(Table.TableName, &Table.Directory, Table.TableName, true);
}

void MoveTableFilesIn(const TTableLocation& Work, const TTableLocation& Table) {
  ReplaceFiles(Work, Table, true, TSetAside::Backup);
}

void SwapTableFiles(const TTableLocation& Work, const TTableLocation& Table, bool SuppressBackups,
                    TSetAside SetAside) {
  ReplaceFiles(Work, Table, SuppressBackups, SetAside);
}

}  // namespace qdb

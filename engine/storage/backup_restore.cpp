// Backup and restore files of an open database.
//
// Backup file layout (little-endian; a string is a length byte, 0..255, then 8-bit characters):
//
//   offset  size  field
//   0       16    signature: the digest of the engine's signature text
//   16      8     engine version, fixed-point with four decimals (44300 for 4.43)
//   24      8     date and time of the backup (double, days since 1899-12-30)
//   32      str   description
//   ...     4     N: number of tables
//   ...     N str the table names, without folder and data extension
//
// then N sections, one per table in the same order: the data file's name (without folder), the
// table's BLOB field count (4 bytes), the data file's size (8 bytes) and its copy; the index
// file's name, size and copy; and, with BLOB fields, the BLOB file's name, size and copy. A copy
// is the file's bytes, or a compressed copy (compressed_copy.h) whose size is the size recorded.
//
// A backup is written into a new work file beside its target, which takes the target's place
// only once whole (a file at the target's name is replaced in one step, never written into): a
// failed backup removes its work file and leaves every other file as it was. A target named as one
// of the engine's own files (engine_file_names.h) is refused before anything is written.
//
// Backup holds the database's transaction lock, so nobody writes while it reads; restore holds
// the transaction write lock as well, so nobody reads while it writes. Both report progress and
// log lines to the database's callbacks and never raise: a failure logs a line and answers False.
//
// A restore reads every section before it touches a table: the named tables are restored into
// temporary files, which replace the tables' files only when the whole backup has been read, all
// in one swap (file_swap.h): flushed, renamed over the tables' files and made durable with the
// folder before Restore answers, so that a kill or a power cut leaves every table as it was or
// every one restored (the next open of the folder completes a swap cut half-way). A
// backup cut off inside a copy, or one naming anything but a plain table file (a folder, "..", an
// absolute name, another extension), therefore restores nothing; nor does one whose tables are
// held open elsewhere, since every table file is tried exclusively before the first is replaced.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/base/canonical_text.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/base/os_error.h"
#include "engine/base/path_routines.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_file_names.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/file_swap.h"
#include "engine/storage/index_file.h"
#include "engine/storage/stored_layout.h"
#include "engine/storage/table_file_format.h"

namespace qdb {

namespace {

constexpr int64_t kBackupEngineVersion = 44300;
constexpr int32_t kMaxBackupTables = 65535;
constexpr const char* kRestoreTempExtension = ".rst";
constexpr const char* kBackupWorkExtension = ".bkw";

std::string NowText() {
  return DateTimeToAnsiStr(Now(), true);
}

std::string FileNameOnly(const std::string& path) {
  const std::string normalized = NormalizePathDelimiters(path);
  const size_t slash = normalized.rfind('/');
  return slash == std::string::npos ? normalized : normalized.substr(slash + 1);
}

[[noreturn]] void RaiseNotValid(const std::string& name) {
  RaiseError(QDB_BADSIGNATURE, {.TableName = name});
}

void WriteInt32(TEngineFile& file, int32_t value) {
  uint8_t bytes[4];
  PutInt32LE(bytes, value);
  file.Write(bytes, 4);
}

void WriteInt64(TEngineFile& file, int64_t value) {
  uint8_t bytes[8];
  PutInt64LE(bytes, value);
  file.Write(bytes, 8);
}

int32_t ReadInt32(TEngineFile& file) {
  uint8_t bytes[4];
  file.Read(bytes, 4);
  return GetInt32LE(bytes);
}

int64_t ReadInt64(TEngineFile& file) {
  uint8_t bytes[8];
  file.Read(bytes, 8);
  return GetInt64LE(bytes);
}

// A backup file is always on disk, even for the in-memory database, and used by one operation.
void BackupFileNamed(TEngineFile& backup, const std::string& name) {
  backup.SetFileName(name);
  backup.SetExclusive(true);
}

// A new file beside the backup's target that the backup is written into, made here so that no
// other file is ever written or removed by a backup: it takes the target's place once whole.
std::string NewBackupWorkFile(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  TFileRegistry& registry = FileRegistry(false);
  for (;;) {
    const std::string name = registry.GetTempFileName(folder, kBackupWorkExtension, false);
    if (CreateNewDiskFile(name)) return name;
    const uint16_t code = OSErrorToEngineError();
    // Another file took the name first: the next free one is tried.
    if (!DiskNameExists(name)) RaiseError(code, {.TableName = target});
  }
}

// A file made on the disk for a database takes the permission bits of a table file of it.
void ShareModeOfTable(const std::string& name, const std::string& tableFile) {
  ShareDiskFileMode(ResolveDiskFileName(name), ResolveDiskFileName(tableFile));
}

// Reads the header up to the table names; a foreign signature raises 12036.
void ReadBackupHeader(TEngineFile& backup, const TDataEngine& engine, std::string& description,
                      TDateTime& dateTime, std::vector<std::string>& tables) {
  uint8_t signature[16];
  backup.Read(signature, 16);
  const TMD5Digest digest = MD5DigestFromBytes(signature);
  if (digest != engine.SignatureDigest() && digest != DefaultSignatureDigest())
    RaiseNotValid(backup.FileName());
  ReadInt64(backup);
  uint8_t date[8];
  backup.Read(date, 8);
  dateTime = GetDoubleLE(date);
  backup.ReadString(description);
  const int32_t count = ReadInt32(backup);
  if (count < 0 || count > kMaxBackupTables) RaiseNotValid(backup.FileName());
  tables.clear();
  for (int32_t i = 0; i < count; ++i) {
    std::string name;
    backup.ReadString(name);
    tables.push_back(name);
  }
}

// Progress of one file copy, reported under the name of the table file it stands for.
struct TCopyStep {
  TDataDirectory* Directory;
  std::string FileName;
};

bool ReportCopyStep(void* clientData, const std::string&, uint16_t percentDone) {
  auto* step = static_cast<TCopyStep*>(clientData);
  step->Directory->DoCopyProgress(step->FileName, percentDone);
  return true;
}

bool ReportCopyFile(void* clientData, const std::string& fileName, uint16_t percentDone) {
  static_cast<TDataDirectory*>(clientData)->DoCopyProgress(fileName, percentDone);
  return true;
}

// A restored file waiting in its temporary file for the end of the restore.
struct TRestoredFile {
  std::string TempName;
  std::string FileName;
};

// Only a plain name of a table file may be written into the folder.
void CheckRestoredName(const std::string& name, const std::string& base,
                       const std::string& extension) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos || name == "." ||
      name == ".." || base.empty() || base == "." || base == ".." ||
      !SameAnsiText(name, base + extension))
    RaiseNotValid(name);
}

// One restore: the named tables' sections go to temporary files, which take the tables' places
// only when the whole backup has been read.
class TRestoreRun {
 public:
  TRestoreRun(TDataDirectory& directory, const std::string& backupName,
              const std::vector<std::string>& backupTables)
      : Engine(*directory.DataSession()->DataEngine()),
        FDirectory(directory),
        FInMemory(directory.InMemory()),
        FRegistry(FileRegistry(FInMemory)),
        FBackupName(backupName),
        FBackupTables(backupTables) {}

  // One table's section: its named files go to temporary files, the others are skipped.
  void ReadSection(TEngineFile& backup) {
    std::string dataName;
    backup.ReadString(dataName);
    const int32_t blobFields = ReadInt32(backup);
    const std::string tableName = RemoveFileExt(dataName, Engine.DataExtension);
    CheckRestoredName(dataName, tableName, Engine.DataExtension);
    if (blobFields < 0 || blobFields > kMaxBlobFieldCount) RaiseNotValid(FBackupName);
    const bool named =
        std::any_of(FBackupTables.begin(), FBackupTables.end(), [&](const std::string& entry) {
          return SameAnsiText(ExtractBaseName(entry, Engine.DataExtension), tableName);
        });
    if (named) FDirectory.DoLog("Starting restore of table " + tableName);

    struct TPart {
      const std::string* Extension;
      const char* Kind;
    };
    std::vector<TPart> parts{{&Engine.DataExtension, " (data) "},
                             {&Engine.IndexExtension, " (indexes) "}};
    if (blobFields > 0) parts.push_back({&Engine.BlobExtension, " (BLOBs) "});
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string fileName = dataName;
      if (i > 0) backup.ReadString(fileName);
      CheckRestoredName(fileName, tableName, *parts[i].Extension);
      const int64_t size = ReadInt64(backup);
      if (size < 0) RaiseNotValid(FBackupName);
      if (named) {
        FDirectory.DoLog("Restoring table " + tableName + parts[i].Kind + std::to_string(size) +
                         " bytes");
        RestoreFile(backup, fileName, size);
      } else {
        backup.SkipFrom(backup, size);
      }
    }
    if (named) FDirectory.DoLog("Restore of table " + tableName + " completed");
  }

  // Every section has been read: the restored files take the tables' places. A table file that
  // someone holds open refuses the restore before the first file is swapped, so a restore never
  // leaves some tables from the backup and others as they were; so does, on a server, a table
  // file there at all when the session may not drop tables, since replacing a table removes it.
  void ReplaceTables() {
    for (const TRestoredFile& file : FRestored) {
      TEngineFile target;
      target.SetInMemory(FInMemory);
      target.SetFileName(file.FileName);
      if (!target.Exists()) continue;
      FDirectory.DataSession()->DoCheckRights(&FDirectory,
                                              static_cast<uint8_t>(TDatabaseRightNumber::drDrop));
      target.SetExclusive(true);
      target.OpenFile();
      target.CloseFile();
    }
    if (FInMemory) {
      for (const TRestoredFile& file : FRestored) {
        TEngineFile target;
        target.SetInMemory(true);
        target.SetFileName(file.FileName);
        if (target.Exists()) target.DeleteFile();
        TEngineFile temp;
        temp.SetInMemory(true);
        temp.SetFileName(file.TempName);
        temp.RenameFile(file.FileName);
      }
    } else {
      // All the tables in one swap: a cut leaves every one as it was or every one restored.
      std::vector<TFileMove> moves;
      for (const TRestoredFile& file : FRestored) moves.push_back({file.TempName, file.FileName, {}});
      SwapFiles(RestoreSwapMarkName(FDirectory.Directory()), moves);
    }
    FRestored.clear();
  }

  void DeleteTemporaryFiles() {
    for (const TRestoredFile& file : FRestored) FRegistry.DeleteFile(file.TempName);
    FRestored.clear();
  }

  const TDataEngine& Engine;

 private:
  void RestoreFile(TEngineFile& backup, const std::string& fileName, int64_t size) {
    TEngineFile target;
    target.SetInMemory(FInMemory);
    target.SetExclusive(true);
    target.SetFileName(
        FRegistry.GetTempFileName(FDirectory.Directory(), kRestoreTempExtension, false));
    target.CreateFile();
    FRestored.push_back({target.FileName(), FDirectory.Directory() + fileName});
    if (!FInMemory && DiskFileExists(ResolveDiskFileName(FRestored.back().FileName)))
      ShareModeOfTable(target.FileName(), FRestored.back().FileName);
    TCopyStep step{&FDirectory, FRestored.back().FileName};
    target.CopyFrom(backup, size, {&step, ReportCopyStep, FDirectory.ProgressPercent()});
    target.CloseFile();
  }

  TDataDirectory& FDirectory;
  const bool FInMemory;
  TFileRegistry& FRegistry;
  const std::string& FBackupName;
  const std::vector<std::string>& FBackupTables;
  std::vector<TRestoredFile> FRestored;
};

// Runs an action whose own failure must not hide the failure being reported.
template <typename Action>
void Quietly(Action action) {
  try {
    action();
  } catch (...) {
    // By contract: this action's own failure must not hide the one being reported.
  }
}

// Lock, Body, then Unlock in every case.
template <typename Lock, typename Unlock, typename Body>
void Holding(Lock lock, Unlock unlock, Body body) {
  lock();
  try {
    body();
  } catch (...) {
    Quietly(unlock);
    throw;
  }
  unlock();
}

// A backup or a restore with its log lines: a failure becomes the line "Error during <operation>
// of database <name> - <message>" and the result False.
template <typename Body>
bool RunLogged(TDataDirectory& directory, const std::string& Operation,
               const std::string& operation, Body body) {
  const std::string databaseName = directory.ProperDataDirectoryName();
  try {
    directory.CheckTransaction();
    directory.DoLog(Operation + " of database " + databaseName + " started at " + NowText());
    body();
    directory.DoLog(Operation + " of database " + databaseName + " completed at " + NowText());
    return true;
  } catch (const std::exception& e) {
    directory.DoLog("Error during " + operation + " of database " + databaseName + " - " +
                    e.what());
    return false;
  }
}

}  // namespace

bool TDataDirectory::Backup(const std::string& BackupName, const std::string& BackupDescription,
                            uint8_t Compression, const std::vector<std::string>& BackupTables) {
  if (IsRemote()) return RemoteBackup(BackupName, BackupDescription, Compression, BackupTables);
  const TDataEngine& engine = *FDataSession->DataEngine();
  auto writeTable = [&](TEngineFile& backup, const std::string& name) {
    DoLog("Starting backup of table " + name);
    TDataTable* table = OpenDataTable(name, name);
    try {
      const uint16_t blobFields = table->BlobFieldCount();
      struct TPart {
        TEngineFile* File;
        const char* Kind;
      };
      std::vector<TPart> parts{{table->DataFile(), " (data) "}, {table->IndexFile(), " (index) "}};
      if (blobFields > 0) parts.push_back({table->BlobFile(), " (BLOBs) "});
      for (size_t i = 0; i < parts.size(); ++i) {
        TEngineFile& file = *parts[i].File;
        backup.WriteString(FileNameOnly(file.FileName()));
        if (i == 0) WriteInt32(backup, blobFields);
        const int64_t size = file.GetSize();
        WriteInt64(backup, size);
        DoLog("Backing up table " + name + parts[i].Kind + std::to_string(size) + " bytes");
        file.CopyTo(backup, Compression, {this, ReportCopyFile, ProgressPercent()});
      }
      DoLog("Backup of table " + name + " completed");
    } catch (...) {
      CloseDataTable(table);
      throw;
    }
    CloseDataTable(table);
  };

  return RunLogged(*this, "Backup", "backup", [&] {
    const std::string target = ResolveDiskFileName(BackupName);
    // A backup never takes the place of a table's or a database's own file.
    if (IsEngineFileName(engine, FileNameOnly(target)))
      RaiseError(QDB_OSEACCES, {.TableName = target});
    Holding([&] { FLocks->TransLockDataDirectory(); }, [&] { FLocks->TransUnlockDataDirectory(); },
            [&] {
              TEngineFile backup;
              BackupFileNamed(backup, NewBackupWorkFile(target));
              try {
                backup.OpenFile();
                if (!InMemory() && !BackupTables.empty())
                  ShareModeOfTable(
                      backup.FileName(),
                      Directory() + ExtractBaseName(BackupTables.front(), engine.DataExtension) +
                          engine.DataExtension);
                DoLog("Backup file " + BackupName + " created");
                const std::array<uint8_t, 16> signature =
                    MD5DigestToBytes(engine.SignatureDigest());
                backup.Write(signature.data(), 16);
                WriteInt64(backup, kBackupEngineVersion);
                uint8_t date[8];
                PutDoubleLE(date, Now());
                backup.Write(date, 8);
                backup.WriteString(BackupDescription);
                WriteInt32(backup, static_cast<int32_t>(BackupTables.size()));
                for (const std::string& name : BackupTables)
                  backup.WriteString(ExtractBaseName(name, engine.DataExtension));
                for (const std::string& name : BackupTables) writeTable(backup, name);
                backup.Flush();
                backup.CloseFile();
                if (!ReplaceDiskFile(backup.FileName(), target))
                  RaiseError(OSErrorToEngineError(), {.TableName = target});
              } catch (...) {
                backup.CloseFile();
                Quietly([&] { backup.DeleteFile(); });
                throw;
              }
            });
  });
}

bool TDataDirectory::BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                                TDateTime& BackupDateTime, std::vector<std::string>& BackupTables) {
  BackupTables.clear();
  if (IsRemote())
    return RemoteBackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
  try {
    TEngineFile backup;
    BackupFileNamed(backup, BackupName);
    backup.OpenFile();
    ReadBackupHeader(backup, *FDataSession->DataEngine(), BackupDescription, BackupDateTime,
                     BackupTables);
    return true;
  } catch (const std::exception&) {
    BackupTables.clear();
    return false;
  }
}

bool TDataDirectory::Restore(const std::string& BackupName,
                             const std::vector<std::string>& BackupTables) {
  if (IsRemote()) return RemoteRestore(BackupName, BackupTables);
  TRestoreRun run(*this, BackupName, BackupTables);
  return RunLogged(*this, "Restore", "restore", [&] {
    try {
      Holding([&] { FLocks->TransLockDataDirectory(); },
              [&] { FLocks->TransUnlockDataDirectory(); },
              [&] {
                TEngineFile backup;
                BackupFileNamed(backup, BackupName);
                backup.OpenFile();
                DoLog("Backup file " + BackupName + " read");
                Holding([&] { FLocks->TransWriteLockDataDirectory(); },
                        [&] { FLocks->TransWriteUnlockDataDirectory(); },
                        [&] {
                          std::string description;
                          TDateTime dateTime = 0;
                          std::vector<std::string> names;
                          ReadBackupHeader(backup, run.Engine, description, dateTime, names);
                          for (size_t i = 0; i < names.size(); ++i) run.ReadSection(backup);
                          run.ReplaceTables();
                        });
                backup.CloseFile();
              });
    } catch (...) {
      run.DeleteTemporaryFiles();
      throw;
    }
  });
}

}  // namespace qdb

#include "engine/storage/file_registry.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/base/disk_file.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/base/pattern_match.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/disk_file_name.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/plain_names.h"

namespace qdb {

namespace {

using SectionGuard = std::lock_guard<TCriticalSection>;
using SectionLock = std::unique_lock<TCriticalSection>;

// WildcardMatch of a name against a mask, in plain mode and letter case aside. The mask's
// characters before its first "*" each match one character of the name, compared as
// WildcardMatch compares them, so a name of another folder is passed over at its first differing
// character: a listing of one folder, under the registry's section, costs little more than a
// look at each name, however many files other folders hold.
bool MatchesMask(std::string_view name, std::string_view mask) {
  const size_t head = std::min(mask.find('*'), mask.size());
  if (name.size() < head) return false;
  for (size_t i = 0; i < head; ++i)
    if (name[i] != mask[i] && CompareWildcardChars(name[i], mask[i], false) != 0) return false;
  return WildcardMatch(name, mask, false, 0, false);
}

}  // namespace

std::unique_ptr<TBaseFile> TFileRegistry::NewFileObject() const {
  if (FMaker) return FMaker();
  if (FIsMemory) return std::make_unique<TMemoryFile>();
  return std::make_unique<TPhysicalFile>();
}

bool TFileRegistry::TNameOrder::operator()(const std::string& a, const std::string& b) const {
  return ComparePathNames(a, b) < 0;
}

bool TFileRegistry::FindFile(const std::string& value) const {
  return FFiles.find(value) != FFiles.end();
}

void TFileRegistry::Insert(std::unique_ptr<TBaseFile> file) {
  const TBaseFile* object = file.get();
  std::string name = file->FileName();
  // Room in the index for the entries out of it while their files are deleted as well, so that
  // one whose delete raises goes back without the index growing.
  const size_t room = FEntries.size() + FDeleting.size() + 1;
  if (static_cast<float>(room) >
      FEntries.max_load_factor() * static_cast<float>(FEntries.bucket_count()))
    FEntries.reserve(room);
  const auto entry = FFiles.emplace(std::move(name), std::move(file)).first;
  try {
    FEntries.emplace(object, entry);
  } catch (...) {
    // Out of memory: the object leaves the list again and is freed here, as it would have been
    // had the list not taken it.
    file = std::move(entry->second);
    FFiles.erase(entry);
    throw;
  }
}

TFileRegistry::TTakenEntry TFileRegistry::TakeOut(TFileList::iterator entry) {
  TEntryIndex::node_type index = FEntries.extract(entry->second.get());
  return {.File = FFiles.extract(entry), .Index = std::move(index)};
}

void TFileRegistry::PutBack(TTakenEntry& taken) {
  const auto placed = FFiles.insert(std::move(taken.File)).position;
  taken.Index.mapped() = placed;
  try {
    FEntries.insert(std::move(taken.Index));
  } catch (...) {
    taken.File = FFiles.extract(placed);
    throw;
  }
}

TFileRegistry::TFileList::iterator TFileRegistry::EntryOf(const TBaseFile* file) {
  const auto found = FEntries.find(file);
  return found == FEntries.end() ? FFiles.end() : found->second;
}

bool TFileRegistry::BeingDeleted(const std::string& value) const {
  for (const std::string& name : FDeleting)
    if (ComparePathNames(name, value) == 0) return true;
  return false;
}

int32_t TFileRegistry::DeleteOutside(SectionLock& guard, std::unique_ptr<TBaseFile>& file) {
  const std::string name = file->FileName();
  FDeleting.push_back(name);
  // However the delete ends, the name is given back with the section taken again.
  struct TGiveBack {
    SectionLock& guard;
    std::vector<std::string>& deleting;
    const std::string& name;
    ~TGiveBack() {
      guard.lock();
      deleting.erase(std::find(deleting.begin(), deleting.end(), name));
    }
  } giveBack{guard, FDeleting, name};
  guard.unlock();
  const int32_t result = file->Delete();
  file.reset();
  return result;
}

int32_t TFileRegistry::DeleteEntry(SectionLock& guard, TFileList::iterator entry) {
  TTakenEntry taken = TakeOut(entry);
  try {
    return DeleteOutside(guard, taken.File.mapped());
  } catch (...) {
    // A delete that raised (out of memory) leaves the file as it was: still registered, so that
    // an in-memory file keeps its contents and a caller's later close finds its object. No other
    // object took the name meanwhile, the name being taken all along.
    PutBack(taken);
    throw;
  }
}

bool TFileRegistry::FileExists(const std::string& value, bool) {
  SectionGuard guard(FSection);
  if (FindFile(value) || BeingDeleted(value)) return true;
  if (FIsMemory) return false;
  TDiskEntry entry;
  ResolveDiskFileName(value, entry);
  return entry.Exists && !entry.Folder;
}

bool TFileRegistry::NameTaken(const std::string& value) {
  SectionGuard guard(FSection);
  if (FindFile(value) || BeingDeleted(value)) return true;
  return !FIsMemory && ExamineDiskName(value).Exists;
}

int32_t TFileRegistry::CreateFile(const std::string& value, TBaseFile*& newFile, bool isTemporary,
                                  bool isHidden) {
  SectionGuard guard(FSection);
  newFile = nullptr;
  if (BeingDeleted(value)) return -QDB_OSEACCES;
  if (const auto found = FFiles.find(value); found != FFiles.end()) {
    TBaseFile* file = found->second.get();
    if (file->UseCount() > 0) return -QDB_OSEACCES;
    file->SetExclusive(true);
    file->SetTemporary(isTemporary);
    file->SetHidden(isHidden);
    newFile = file;
    return file->CreateNew();
  }
  std::unique_ptr<TBaseFile> file = NewFileObject();
  file->SetFileName(value);
  file->SetExclusive(true);
  file->SetTemporary(isTemporary);
  file->SetHidden(isHidden);
  const int32_t result = file->CreateNew();
  if (result < 0) return result;
  newFile = file.get();
  Insert(std::move(file));
  return result;
}

int32_t TFileRegistry::OpenFile(const std::string& value, TBaseFile*& newFile,
                                bool& isMarkedReadOnly, bool& isReadOnly, bool isExclusive,
                                bool isTemporary, bool isHidden) {
  SectionGuard guard(FSection);
  newFile = nullptr;
  if (BeingDeleted(value)) return -QDB_OSEACCES;
  int32_t result = 0;
  TBaseFile* file = nullptr;
  if (const auto found = FFiles.find(value); found != FFiles.end()) {
    file = found->second.get();
    if (file->UseCount() == 0) {
      file->SetExclusive(isExclusive);
      file->SetTemporary(isTemporary);
      file->SetHidden(isHidden);
      file->SetReadOnly(isReadOnly);
    } else {
      if (file->Exclusive() || isExclusive) return -QDB_OSEACCES;
      file->SetReadOnly(isReadOnly);
    }
    result = file->Open();
  } else {
    if (FIsMemory) return -QDB_OSENOENT;
    std::unique_ptr<TBaseFile> made = NewFileObject();
    made->SetFileName(value);
    made->SetExclusive(isExclusive);
    made->SetTemporary(isTemporary);
    made->SetHidden(isHidden);
    made->SetReadOnly(isReadOnly);
    result = made->Open();
    if (result >= 0) {
      file = made.get();
      Insert(std::move(made));
    } else {
      // The object's own answer about the attribute still counts for the caller.
      isMarkedReadOnly = made->MarkedReadOnly();
      isReadOnly = made->ReadOnly();
      return result;
    }
  }
  isMarkedReadOnly = file->MarkedReadOnly();
  isReadOnly = file->ReadOnly();
  if (result >= 0) newFile = file;
  return result;
}

int32_t TFileRegistry::CloseFile(TBaseFile* existingFile, int32_t fileHandle) {
  SectionLock guard(FSection);
  const auto entry = EntryOf(existingFile);
  if (entry == FFiles.end() || existingFile->UseCount() == 0) return -QDB_OSENOENT;
  existingFile->Close(fileHandle);
  if (existingFile->UseCount() == 0) {
    if (existingFile->Temporary()) {
      DeleteEntry(guard, entry);
    } else if (!FIsMemory) {
      TakeOut(entry);
    }
  }
  return 0;
}

int32_t TFileRegistry::RenameFile(const std::string& value, const std::string& newName) {
  SectionGuard guard(FSection);
  if (BeingDeleted(value) || BeingDeleted(newName)) return -QDB_OSEACCES;
  if (FindFile(newName)) return -QDB_OSEACCES;
  if (const auto found = FFiles.find(value); found != FFiles.end()) {
    if (found->second->UseCount() > 0) return -QDB_OSEACCES;
    // The entry's new key is made before the object changes, so that the entry then moves
    // without taking memory.
    std::string key = newName;
    const int32_t result = found->second->Rename(newName);
    if (result >= 0) {
      TTakenEntry taken = TakeOut(found);
      taken.File.key() = std::move(key);
      PutBack(taken);
    }
    return result;
  }
  if (FIsMemory) return -QDB_OSENOENT;
  TPhysicalFile transient;
  transient.SetFileName(value);
  return transient.Rename(newName);
}

int32_t TFileRegistry::DeleteFile(const std::string& value) {
  SectionLock guard(FSection);
  if (BeingDeleted(value)) return -QDB_OSEACCES;
  if (const auto found = FFiles.find(value); found != FFiles.end()) {
    if (found->second->UseCount() > 0) return -QDB_OSEACCES;
    return DeleteEntry(guard, found);
  }
  if (FIsMemory) return -QDB_OSENOENT;
  // A disk file no one has open (the usual case: a table is closed before it is deleted) is
  // deleted outside the section too, its name taken the same way meanwhile.
  std::unique_ptr<TBaseFile> transient = NewFileObject();
  transient->SetFileName(value);
  return DeleteOutside(guard, transient);
}

void TFileRegistry::GetFileNames(const std::string& dirMask, const TNameListing& listing,
                                 std::vector<std::string>& names) {
  names.clear();
  if (!FIsMemory) {
    ListDiskFiles(names, dirMask, listing.IncludeExtensions);
    return;
  }
  SectionGuard guard(FSection);
  for (const auto& [key, file] : FFiles) {
    const std::string& name = file->FileName();
    if (!MatchesMask(name, dirMask)) continue;
    std::string shown = listing.IncludePath ? name : name.substr(name.find_last_of("/\\") + 1);
    if (!listing.IncludeExtensions) shown = RemoveFileExt(shown);
    names.push_back(shown);
  }
}

int64_t TFileRegistry::MemoryBytes(const std::string& dirMask) {
  if (!FIsMemory) return 0;
  SectionGuard guard(FSection);
  int64_t bytes = 0;
  for (const auto& [key, file] : FFiles)
    if (MatchesMask(file->FileName(), dirMask)) bytes += file->GetFileSize();
  return bytes;
}

std::string TFileRegistry::GetTempFileName(const std::string& tempDirectory,
                                           const std::string& extension, bool isHidden) {
  const std::string threadDigits =
      std::to_string(std::llabs(static_cast<long long>(GetThreadIdentifier()))).substr(0, 5);
  const std::string prefix =
      (tempDirectory.empty() ? std::string() : AddTrailingBackslash(tempDirectory)) + threadDigits;
  // The counter is not bounded: past 65,535 names simply grow longer.
  for (uint64_t n = 0;; ++n) {
    const std::string name = prefix + std::to_string(n) + extension;
    if (!FileExists(name, isHidden)) return name;
  }
}

void TFileRegistry::Reset() {
  SectionGuard guard(FSection);
  FEntries.clear();
  // The last first, as a list emptied from its end.
  while (!FFiles.empty()) FFiles.erase(std::prev(FFiles.end()));
}

size_t TFileRegistry::Count() {
  SectionGuard guard(FSection);
  return FFiles.size();
}

TFileRegistry& FileRegistry(bool isMemory) {
  return GetDataEngine().Files(isMemory);
}

}  // namespace qdb

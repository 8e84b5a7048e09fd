// The registry of the process's file objects, one for disk files and one for in-memory files.
//
// A registry keeps exactly one TBaseFile per file name, sorted by name with names compared
// trimmed and whatever their letter case, so every table, cursor and session that opens a name
// shares one object and one set of byte-range locks. Finding, adding and dropping an entry, by
// its name or by its object, take a time that grows with the logarithm of the number of files
// registered: a session holding thousands of files open slows no other session's opens and
// closes. A disk file object lives while it has open
// handles; an in-memory file object lives from its creation until it is deleted or the registry is
// reset, so in-memory tables keep their contents while they are closed.
//
// Every operation that returns int32_t gives 0 or a handle on success and a negated engine error
// code on failure: -11010 (does not exist) and -11013 (access denied, in use) from the registry
// itself, others from the file object. Nothing is raised here except what the file objects raise
// (out of memory), which frees a newly made object and propagates.
//
// Thread-safe: each operation holds the registry's section from start to end, including the file
// object's own work (and so the operating-system calls of opening, creating, closing and
// renaming), except a file's deletion (DeleteFile, whether or not the name is registered, and the
// last close of a temporary file): a registered object leaves the list under the section and the
// file is deleted outside it, so that a slow delete on the disk does not hold up every other open
// and close of the process; its name stays taken until the delete has ended (FileExists and
// NameTaken say so, and creating, opening, renaming or deleting it answers -11013 meanwhile). A
// delete that raises leaves a registered object registered, as it found it. FindFile expects its
// caller to hold the section.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/critical_section.h"
#include "engine/storage/base_file.h"

namespace qdb {

// How TFileRegistry::GetFileNames shows each name.
struct TNameListing {
  // In memory only: the name with its path.
  bool IncludePath = false;
  bool IncludeExtensions = false;
};

class TFileRegistry {
 public:
  // Makes the object of a file the registry does not hold yet; by default the kind the registry
  // is for (a test gives its own).
  using TFileMaker = std::function<std::unique_ptr<TBaseFile>()>;
  explicit TFileRegistry(bool isMemory, TFileMaker maker = {})
      : FIsMemory(isMemory), FMaker(std::move(maker)) {}
  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  bool IsMemory() const { return FIsMemory; }

  // Whether the name is registered. The caller holds the section.
  bool FindFile(const std::string& value) const;

  // True when the name is registered; for a disk name that is not, when the file exists on disk
  // (a directory does not count).
  bool FileExists(const std::string& value, bool isHidden);
  // True when the name is registered or, for a disk name, anything of exactly this name exists
  // on disk; the folder is not listed for the name in another letter case.
  bool NameTaken(const std::string& value);

  // Creates (or empties) the file, always for exclusive use.
  int32_t CreateFile(const std::string& value, TBaseFile*& newFile, bool isTemporary,
                     bool isHidden);

  // Opens a file. IsReadOnly is the request on entry and the outcome on return.
  int32_t OpenFile(const std::string& value, TBaseFile*& newFile, bool& isMarkedReadOnly,
                   bool& isReadOnly, bool isExclusive, bool isTemporary, bool isHidden);

  // Closes one handle. At the last close a temporary file is deleted and dropped, a disk file is
  // dropped, and an in-memory file stays registered with its contents. An object no longer
  // registered (freed by its last close or a reset) answers -11010; it is not read.
  int32_t CloseFile(TBaseFile* existingFile, int32_t fileHandle);

  int32_t RenameFile(const std::string& value, const std::string& newName);
  int32_t DeleteFile(const std::string& value);

  // The names that match a mask ("*" any run of characters, letter case ignored). In memory:
  // registered names, with their path (ending in "/") when includePath. On disk: the files the
  // operating system lists, never with a path.
  void GetFileNames(const std::string& dirMask, const TNameListing& listing,
                    std::vector<std::string>& names);

  // A name that is free at the time of the call: the directory, the first five digits of the
  // calling thread's identifier, a counter from 0, and the extension.
  std::string GetTempFileName(const std::string& tempDirectory, const std::string& extension,
                              bool isHidden);

  // Frees every registered object.
  void Reset();

  // Number of registered objects.
  size_t Count();
  // In memory: the bytes the files whose names match the mask (as GetFileNames matches) hold.
  int64_t MemoryBytes(const std::string& dirMask);

  void LockRegistry() { FSection.lock(); }
  void UnlockRegistry() { FSection.unlock(); }

 private:
  // Names compared as FindFile compares them.
  struct TNameOrder {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using TFileList = std::map<std::string, std::unique_ptr<TBaseFile>, TNameOrder>;
  using TEntryIndex = std::unordered_map<const TBaseFile*, TFileList::iterator>;
  // An entry out of the lists in the nodes it had there, its object with it: put back, it takes
  // no memory, so that a rename or a delete that ran out of memory cannot lose the file on the way.
  struct TTakenEntry {
    TFileList::node_type File;
    TEntryIndex::node_type Index;
  };

  std::unique_ptr<TBaseFile> NewFileObject() const;
  // Registers the object under its name, which no entry has.
  void Insert(std::unique_ptr<TBaseFile> file);
  // Takes the entry out of the lists; the object goes when the result goes.
  TTakenEntry TakeOut(TFileList::iterator entry);
  // Registers a taken entry again under its key, which no entry has. Raises only when a
  // comparison of names runs out of memory (the index keeps room for every entry taken out for a
  // delete); the entry is then left out of both lists.
  void PutBack(TTakenEntry& taken);
  // The entry of a registered object, found by its address alone (FFiles.end() when it is not
  // registered): a caller may close an object the registry has already freed, which must answer
  // "not registered" without being read.
  TFileList::iterator EntryOf(const TBaseFile* file);
  // Whether a file of that name is being deleted outside the section. The caller holds it.
  bool BeingDeleted(const std::string& value) const;
  // Deletes the file and frees its object with the section given up (guard holds it, once or
  // again by the same thread), the name taken meanwhile; the delete's result. The section is held
  // again on return, and when the delete raises, with file still holding its object then.
  int32_t DeleteOutside(std::unique_lock<TCriticalSection>& guard,
                        std::unique_ptr<TBaseFile>& file);
  // Takes the entry out of the list and deletes it (DeleteOutside); a delete that raises puts the
  // entry back.
  int32_t DeleteEntry(std::unique_lock<TCriticalSection>& guard, TFileList::iterator entry);

  const bool FIsMemory;
  const TFileMaker FMaker;
  TCriticalSection FSection;
  TFileList FFiles;
  // Each registered object's entry in FFiles.
  TEntryIndex FEntries;
  // The names of the files being deleted now (few: one a deleting thread).
  std::vector<std::string> FDeleting;
};

// The registry of the process's engine (GetDataEngine), for disk or in-memory files.
TFileRegistry& FileRegistry(bool isMemory);

}  // namespace qdb

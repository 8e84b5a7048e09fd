// TVqFindFile: lists the files of a folder, and with foRecursiveDir of its subfolders, whose
// names match a mask, reporting each through OnFound as it is found.
//
// A mask has '*' (any run of characters) and '?' (one character) and matches whatever the case;
// "*.*" and "*" match every name. Plain files are taken, and among the others only those the
// options allow: a read-only file (no write permission for anyone) with foReadOnlyFiles, a
// hidden one (a name starting with '.') with foHiddenFiles, and one that is not a regular file
// (a device, socket or pipe) with foSysFiles. A hidden subfolder is searched only with
// foHiddenFiles, and a link to a folder is not followed.
//
// Names come in name order within each folder, a folder's files before its subfolders. Each
// name carries its folder with foIncludePath ("folder/name"). The search stops after MaxFiles
// names (0: no limit) or at the next name after Abort; between names pending window messages
// are handled.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/enum_set.h"
#include "platform/rtl/string_list.h"

enum TVqFindOption { foIncludePath, foRecursiveDir, foReadOnlyFiles, foHiddenFiles, foSysFiles };
using TVqFindOptions = EnumSet<TVqFindOption>;

// Whether `name` matches `mask` ('*' and '?', ignoring case).
bool MatchesFileMask(std::string_view name, std::string_view mask);

class TVqFindFile {
 public:
  using FoundEvent = std::function<void(TVqFindFile* sender, const std::string& file_name)>;
  using SearchDirEvent = std::function<void(TVqFindFile* sender, const std::string& directory)>;

  const std::string& FileToSearch() const { return file_to_search_; }
  void SetFileToSearch(const std::string& value) { file_to_search_ = value; }
  const std::string& InitialDir() const { return initial_dir_; }
  // Backslashes become slashes, and one slash at the end is dropped.
  void SetInitialDir(const std::string& value);
  int MaxFiles() const { return max_files_; }
  void SetMaxFiles(int value) { max_files_ = value; }
  TVqFindOptions Options() const { return options_; }
  void SetOptions(TVqFindOptions value) { options_ = value; }

  FoundEvent OnFound;
  SearchDirEvent OnSearchDir;

  // The names found by the last Execute.
  const TStringList& Files() const { return files_; }
  // Searches anew; false when Abort ended the search.
  bool Execute();
  void Abort() { aborted_ = true; }

 private:
  void SearchFolder(const std::string& folder);
  bool MayGoOn() const;

  std::string file_to_search_;
  std::string initial_dir_;
  int max_files_ = 0;
  TVqFindOptions options_{foIncludePath, foRecursiveDir, foReadOnlyFiles, foHiddenFiles,
                          foSysFiles};
  TStringList files_;
  bool aborted_ = false;
};

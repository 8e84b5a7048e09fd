/*
 * Walks a folder tree depth first. Execute clears the results and starts SearchFolder, which lists
 * a folder once, filters its files and then calls itself for the subfolders. The levels share
 * files_ and aborted_, and MayGoOn reads both before each entry, so a handler that calls Abort, or
 * a full list, stops the whole walk.
 */
#include "app/widgets/find_file.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/rtl/string_utils.h"

namespace fs = std::filesystem;

namespace {

// UTF-32 gives one element per code point, so '?' stands for an accented letter that takes two
// bytes in UTF-8.
std::u32string Folded(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .toCaseFolded()
      .toStdU32String();
}

// Both statuses are needed for a link to a folder: the first keeps it out of the files, the second
// out of the recursion.
struct Entry {
  std::string name;
  fs::file_status status;       // what the entry leads to
  fs::file_status link_status;  // the entry itself
};

// The entries of `folder` in name order; an unreadable folder has none.
std::vector<Entry> ListFolder(const fs::path& folder) {
  std::vector<Entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from `error`, so an entry whose status cannot be read does not end the listing;
    // it then counts as not existing and SearchFolder passes over it.
    std::error_code status_error;
    Entry entry{it->path().filename().string(), it->status(status_error),
                it->symlink_status(status_error)};
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const int by_case = CompareText(a.name, b.name);
    // Names that differ only in case are ordered by their bytes, so the result does not depend on
    // the order the file system delivers.
    return by_case != 0 ? by_case < 0 : a.name < b.name;
  });
  return entries;
}

bool IsHidden(const std::string& name) {
  return !name.empty() && name[0] == '.';
}

bool IsReadOnly(const fs::file_status& status) {
  constexpr auto kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // One write bit for anyone is enough to make a file writable here: mode 0444 is read-only, 0464
  // is not.
  return (status.permissions() & kWrite) == fs::perms::none;
}

// The folder as the start of the paths inside it.
std::string Inside(const std::string& folder) {
  return folder.ends_with('/') ? folder : folder + "/";
}

}  // namespace

bool MatchesFileMask(std::string_view name, std::string_view mask) {
  // Taken literally this mask would demand a dot and miss a name such as "README".
  if (mask == "*.*") return true;
  const std::u32string n = Folded(name);
  const std::u32string m = Folded(mask);
  // Greedy match that goes back to the last '*' on a mismatch: at most length x length steps.
  size_t i = 0, j = 0;
  // `star` is the place of the last '*' in the mask, `resume` the place in the name where the text
  // after it is being tried. For "aab" and "*ab", the 'b' fails on the second 'a'; resume goes
  // from 0 to 1 and "ab" then fits.
  size_t star = std::u32string::npos, resume = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == U'?' || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == U'*') {
      star = j++;
      resume = i;
    } else if (star != std::u32string::npos) {
      j = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == U'*') ++j;
  return j == m.size();
}

void TVqFindFile::SetInitialDir(const std::string& value) {
  std::string dir = value;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  // A lone "/" is kept, since dropping it would turn the root into the current folder.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  initial_dir_ = dir;
}

bool TVqFindFile::Execute() {
  aborted_ = false;
  files_.Clear();
  SearchFolder(initial_dir_.empty() ? std::string(".") : initial_dir_);
  // A search that ends at the MaxFiles limit still counts as complete. An Abort made before
  // Execute has no effect, as the flag is cleared at the start.
  return !aborted_;
}

bool TVqFindFile::MayGoOn() const {
  return !aborted_ && (max_files_ <= 0 || files_.Count() < max_files_);
}

void TVqFindFile::SearchFolder(const std::string& folder) {
  if (OnSearchDir) OnSearchDir(this, folder);
  // Lets a click handler run and call Abort; the loops below notice it at their next MayGoOn.
  QCoreApplication::processEvents();
  const std::string prefix = options_.Contains(foIncludePath) ? Inside(folder) : std::string();
  const std::vector<Entry> entries = ListFolder(folder);
  for (const Entry& entry : entries) {
    if (!MayGoOn()) break;
    if (!fs::exists(entry.status) || fs::is_directory(entry.status) ||
        !MatchesFileMask(entry.name, file_to_search_))
      continue;
    if (IsHidden(entry.name) && !options_.Contains(foHiddenFiles)) continue;
    if (!fs::is_regular_file(entry.status) && !options_.Contains(foSysFiles)) continue;
    if (IsReadOnly(entry.status) && !options_.Contains(foReadOnlyFiles)) continue;
    files_.Add(prefix + entry.name);
    if (OnFound) OnFound(this, prefix + entry.name);
    QCoreApplication::processEvents();
  }
  if (!options_.Contains(foRecursiveDir)) return;
  for (const Entry& entry : entries) {
    // Checked here as well, so that a stop deep in the tree unwinds through each level above it.
    if (!MayGoOn()) break;
    // Uses the entry's own status: following a link to a parent folder could lead the search round
    // in circles.
    if (!fs::is_directory(entry.link_status)) continue;
    if (IsHidden(entry.name) && !options_.Contains(foHiddenFiles)) continue;
    SearchFolder(Inside(folder) + entry.name);
  }
}

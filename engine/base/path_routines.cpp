/*
 * Edits paths as plain text, without asking the file system whether they exist. The routines that
 * edit folders or extensions first pass their input through TrimPath, so after it they need to
 * look for "/" only. Extension work rests on ExtensionStart, and the extensions passed in must
 * carry their ".".
 */
#include "engine/base/path_routines.h"

#include "engine/base/locale_compare.h"

namespace qdb {
namespace {

// Blanks and control characters off both ends, delimiters turned into "/".
std::string TrimPath(std::string_view path) {
  while (!path.empty() && static_cast<unsigned char>(path.front()) <= ' ') path.remove_prefix(1);
  while (!path.empty() && static_cast<unsigned char>(path.back()) <= ' ') path.remove_suffix(1);
  return NormalizePathDelimiters(path);
}

// The position of the extension's "." in a path, npos when the file name has no extension.
size_t ExtensionStart(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return dot;
  size_t delimiter = name.find_last_of("/\\");
  // A "." in a folder name is no extension: in "/data.v1/orders" the dot is at 5 and the last
  // delimiter at 8.
  if (delimiter != std::string_view::npos && delimiter > dot) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string NormalizePathDelimiters(std::string_view s) {
  std::string result(s);
  for (char& c : result)
    if (c == '\\') c = kPathDelimiter;
  return result;
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string result = TrimPath(path);
  // An empty path stays empty; a delimiter added here would turn it into the root folder.
  if (!result.empty() && result.back() != kPathDelimiter) result += kPathDelimiter;
  return result;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  std::string result = TrimPath(path);
  if (!result.empty() && result.back() == kPathDelimiter) result.pop_back();
  return result;
}

std::string RemoveLeadingBackslash(std::string_view path) {
  std::string result = TrimPath(path);
  if (!result.empty() && result.front() == kPathDelimiter) result.erase(0, 1);
  return result;
}

std::string RemoveTrailingBackslashes(std::string_view path) {
  std::string result = TrimPath(path);
  while (!result.empty() && result.back() == kPathDelimiter) {
    result.pop_back();
    // Removing a delimiter can bare a blank that hides another one: "db/ /" becomes "db/ ", then
    // "db/", then "db".
    result = TrimPath(result);
  }
  return result;
}

std::string RemoveLeadingBackslashes(std::string_view path) {
  std::string result = TrimPath(path);
  while (!result.empty() && result.front() == kPathDelimiter) {
    result.erase(0, 1);
    result = TrimPath(result);
  }
  return result;
}

std::string TrimBackslashes(std::string_view path) {
  std::string result = TrimPath(path);
  size_t first = result.find_first_not_of(kPathDelimiter);
  // A path of delimiters alone ends here; substr would throw with npos as its start.
  if (first == std::string::npos) return {};
  size_t last = result.find_last_not_of(kPathDelimiter);
  // Blanks are trimmed only once, before the delimiters: "/ /db/" gives " /db", where
  // RemoveLeadingBackslashes would go on to "db/".
  return result.substr(first, last - first + 1);
}

std::string RemoveFileExt(std::string_view name, std::string_view ext) {
  std::string result = TrimPath(name);
  size_t dot = ExtensionStart(result);
  if (dot == std::string::npos) return result;
  // The compared part starts at the ".": "orders.dat" loses its extension for ".DAT" and stays
  // whole for ".idx".
  if (!ext.empty() && !SameAnsiText(std::string_view(result).substr(dot), ext)) return result;
  result.erase(dot);
  return result;
}

std::string ForceFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt) {
  std::string result = TrimPath(name);
  size_t dot = ExtensionStart(result);
  if (dot != std::string::npos && SameAnsiText(std::string_view(result).substr(dot), oldExt))
    result.erase(dot);
  // From ".dat" to ".idx", "orders.dat" becomes "orders.idx", but "orders.bak" becomes
  // "orders.bak.idx".
  return result + std::string(newExt);
}

std::string ExtractBaseName(std::string_view path, std::string_view ext) {
  std::string trimmed = TrimPath(path);
  size_t delimiter = trimmed.rfind(kPathDelimiter);
  // A path ending in a delimiter has an empty file name, so "db/" gives an empty result.
  return RemoveFileExt(delimiter == std::string::npos ? trimmed : trimmed.substr(delimiter + 1),
                       ext);
}

bool IsPathName(std::string_view name) {
  // Looks for both delimiters because the name has not been normalized here.
  return name.find_first_of(":/\\") != std::string_view::npos;
}

bool IsMemoryDatabaseName(std::string_view name) {
  return SameAnsiText(TrimBackslashes(name), "Memory");
}

}  // namespace qdb

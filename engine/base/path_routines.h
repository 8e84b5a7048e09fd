// Path rules for database folders and table file names.
//
// Paths use "/" as their delimiter inside the engine; "\" is accepted wherever a path is read
// (stored or typed paths from the desktop original) and turned into "/". Every routine that reads
// a path trims surrounding blanks first. A database folder carries a trailing delimiter; the
// name "Memory" (with or without delimiters around it) is the in-memory database.
#pragma once

#include <string>
#include <string_view>

namespace qdb {

constexpr char kPathDelimiter = '/';

inline bool IsPathDelimiter(char c) {
  return c == '/' || c == '\\';
}

// Every "\" replaced by "/".
std::string NormalizePathDelimiters(std::string_view s);

// Trimmed; a delimiter appended when not empty and not already ending in one.
std::string AddTrailingBackslash(std::string_view path);
// Trimmed; one trailing / leading delimiter removed.
std::string RemoveTrailingBackslash(std::string_view path);
std::string RemoveLeadingBackslash(std::string_view path);
// Trailing / leading delimiters removed repeatedly, trimming again each time.
std::string RemoveTrailingBackslashes(std::string_view path);
std::string RemoveLeadingBackslashes(std::string_view path);
// Leading, then trailing delimiters removed.
std::string TrimBackslashes(std::string_view path);

// The extension removed when Name has one (its last "." after its last delimiter); when `ext`
// is not empty, only when the extension (with its ".") equals `ext` case-insensitively.
std::string RemoveFileExt(std::string_view name, std::string_view ext = {});
// Trimmed name with its extension replaced by newExt when it equals oldExt, else newExt appended.
std::string ForceFileExt(std::string_view name, std::string_view oldExt, std::string_view newExt);
// The file-name part of a path with RemoveFileExt applied.
std::string ExtractBaseName(std::string_view path, std::string_view ext = {});

// A database or table name that contains ":" or a delimiter is a path.
bool IsPathName(std::string_view name);
// The name, with its leading and trailing delimiters removed, is "Memory" (any case).
bool IsMemoryDatabaseName(std::string_view name);

}  // namespace qdb

// Case rules for the names and keywords of expressions.
//
// Keywords, function names, column names and aliases are matched without regard to case under
// the engine's own 8-bit text rules (Windows-1252), never the user's locale, so that a filter or
// statement means the same thing on every machine.
#pragma once

#include <string>

namespace qdb {

// Upper-cases an 8-bit name.
std::string UpperName(const std::string& name);
// True when two 8-bit names are equal ignoring case.
bool SameName(const std::string& left, const std::string& right);

}  // namespace qdb

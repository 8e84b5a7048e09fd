// Case rules for the keywords and names of expressions.
//
// Keywords and built-in function names are plain ASCII words and match an identifier whatever
// its case under the engine's 8-bit rules (no Windows-1252 letter outside ASCII changes case into
// ASCII). Column names and aliases compare as the engine compares every name of a table or
// column: case-insensitively in the engine's language-neutral collation, never the user's
// locale, so a filter or statement means the same thing on every machine.
#pragma once

#include <string_view>

namespace qdb {

// True when `text` is the ASCII word `keyword`, ignoring case.
bool SameKeyword(std::string_view text, std::string_view keyword);
// True when two 8-bit names are equal ignoring case.
bool SameName(std::string_view left, std::string_view right);

}  // namespace qdb

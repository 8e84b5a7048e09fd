// The SQL LIKE matcher and the wildcard matcher of the server's user, address and file-mask
// patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qdb {

// SQL LIKE on zero-terminated 8-bit texts: "%" any run, "_" one character, `escape` (0 for none)
// takes the next pattern character literally. Characters compare through the locale's collation,
// case-sensitively; callers that want case-insensitive LIKE upper-case both texts first. One
// backtracking point, the last "%", as a "%" cannot need more: each return to it gives it one more
// value character, so a match takes value length x pattern length steps at most.
bool StrLike(int32_t localeID, const char* value, const char* pattern, char escape);

// StrLike's answer for a pattern "%text%" whose text holds no "%", "_" or escape character: the
// text's characters, one class of equal characters each under the locale, sought anywhere in the
// value (up to its first zero) without backtracking. Nothing for any other pattern, or for a text
// whose tail the locale finds equal to a lone "%" (where StrLike answers otherwise). The pattern
// is read once per thread (CachedLikePattern). With upperValue, the value is read as UPPER would
// make it, without that copy being made.
std::optional<bool> ContainsLike(int32_t localeID, std::string_view value, std::string_view pattern,
                                 char escape, bool upperValue = false);

// Wildcard match: plain mode "*" any run; SQL mode "%" any run and "_" one character. `escape`
// (0 for none) takes the next pattern character literally. Characters compare through the user's
// locale, case-sensitively or not as asked. Time and memory grow with value length x pattern
// length at most, whatever the pattern.
bool WildcardMatch(std::string_view value, std::string_view pattern, bool sqlMode, char escape,
                   bool caseSensitive);
// The character comparison of WildcardMatch: the two as one-character strings.
int CompareWildcardChars(char c1, char c2, bool caseSensitive);

}  // namespace qdb

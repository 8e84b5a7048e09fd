// Padding, cutting and searching of 8-bit strings, and the in-place routines behind the SQL
// string functions (TRIM, LEFT, RIGHT, REPEAT, POS, OCCURS, REPLACE).
//
// Positions and counts are in characters, which in Windows-1252 are bytes; positions are
// 1-based and 0 means absent. The buffer routines work on zero-terminated buffers the caller
// sized: Dest must hold the result and its terminating zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

std::string PadLeftStr(std::string_view s, int length, char ch);
std::string PadRightStr(std::string_view s, int length, char ch);
std::string RepeatStr(std::string_view s, int count);
std::string LeftStr(std::string_view s, int count);
std::string RightStr(std::string_view s, int count);
std::string MidStr(std::string_view s, int start, int count);
int PosStr(std::string_view sub, std::string_view s);
int LastPosStr(std::string_view sub, std::string_view s);

// item := the text before the first separator, s := the text after it; with no separator
// item := s and s := empty.
void ExtractFirstItem(std::string& s, std::string_view separator, std::string& item);
// The items of `text` taken one by one with ExtractFirstItem ("a;b;" gives two items).
std::vector<std::string> StrToList(std::string_view text, std::string_view separator);

std::string RemoveLineBreaks(std::string_view s);
// Each doubled quote becomes single: only "''" when quoteChar is "'", only a doubled '"' when it
// is '"', both kinds for any other quoteChar.
std::string UndoubleQuotes(char quoteChar, std::string_view s);
// `s` as an SQL string literal: O'Hara gives 'O''Hara', a tab between a and b 'a'+#9+'b'.
std::string QuoteSQLStr(std::string_view s);

std::string IntegerToStr(int32_t value);
std::string LargeIntToStr(int64_t value);

// Zero-terminated buffer routines.
void StrTrimLeftChar(char* s, char ch);
void StrTrimRightChar(char* s, char ch);
void StrTrimChar(char* s, char ch);
// Dest := at most `count` leading characters of source.
void StrLeftCopy(const char* source, int count, char* dest);
// Dest := the last `count` characters of source; empty when source is shorter than `count`.
void StrRightCopy(const char* source, int count, char* dest);
// Dest := source written `count` times, at least once.
void StrRepeatCopy(const char* source, int count, char* dest);
int StrPosition(const char* sub, const char* s);
// Non-overlapping occurrences, each search resuming after the previous match.
int StrOccurs(const char* sub, const char* s);
// strlen(s) + occurrences x (strlen(replace) - strlen(find)).
int64_t StrReplacedLength(const char* find, const char* replace, const char* s);
void StrReplaceAll(const char* find, const char* replace, const char* s, char* dest);

}  // namespace qdb

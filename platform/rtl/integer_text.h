// Integer texts of the run-time library: reading a decimal integer with range checking.
//
// Readers accept blanks around the number and an optional sign, nothing else. The Try* forms
// report bad text or a value out of range by returning false; the others raise EConvertError
// "'<text>' is not a valid integer value".
#pragma once

#include <cstdint>
#include <string>

bool TryStrToInt(const std::string& text, int32_t& value);
int32_t StrToInt(const std::string& text);
bool TryStrToInt64(const std::string& text, int64_t& value);
int64_t StrToInt64(const std::string& text);

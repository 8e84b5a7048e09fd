// Conversion between ICU's UTF-16 strings and 8-bit engine text (Windows-1252).
//
// Internal to engine/base, which alone links ICU.
#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace qdb {

// False (and `out` unspecified) when the text holds a character Windows-1252 cannot hold.
bool IcuToAnsi(const icu::UnicodeString& text, std::string& out);

icu::UnicodeString AnsiToIcu(std::string_view text);

// Whether ICU offers the locale: its name without keywords ("de_DE" of
// "de_DE@collation=phonebook") is one of ICU's available locales.
bool IsIcuLocaleAvailable(const char* icuName);

}  // namespace qdb

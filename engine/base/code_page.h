// The engine's 8-bit character set, Windows-1252, and its conversion to and from Unicode.
//
// Engine text is held in std::string as Windows-1252 bytes; the layers above speak UTF-8. The
// byte-to-code-point table is built once from ICU's windows-1252 converter. The five bytes that
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same
// number, so every byte has a code point and a round trip through Unicode loses nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qdb {

// The Unicode code point of a Windows-1252 byte.
char16_t AnsiCharToUnicode(unsigned char c);

// The Windows-1252 byte of a code point; false when the code page cannot hold it.
bool UnicodeToAnsiChar(char32_t codePoint, unsigned char& c);

// The byte's other case in the code page (upper or lower, by the Unicode simple case mapping,
// which no language changes): "\xE7" and "\xC7", "\xFF" and "\x9F"; the byte itself when it
// has none the code page holds ("\xB5", "\xDF").
unsigned char AnsiCharCase(unsigned char c, bool upper);

// UTF-8 text of 8-bit engine text.
std::string AnsiToUtf8(std::string_view text);

// The first `room` bytes (at most) of AnsiToUtf8(text), written to `out`; how many were written.
// A character that does not fit whole is cut where the room ends, as a prefix of the string is.
// The room's bytes past the written ones may be overwritten; nothing past the room is.
size_t AnsiToUtf8Into(std::string_view text, char* out, size_t room);

// 8-bit engine text of UTF-8 text; false (and `out` unspecified) when the text is not valid
// UTF-8 or holds a character Windows-1252 cannot hold.
bool TryUtf8ToAnsi(std::string_view text, std::string& out);

// As TryUtf8ToAnsi, raising EConvertError naming the first character that cannot be held.
std::string Utf8ToAnsi(std::string_view text);

}  // namespace qdb

#include "engine/base/code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rtl/exceptions.h"

namespace qdb {
namespace {

// A byte's character written in UTF-8, one to three bytes, with its length in the fourth byte
// so that the conversion stores all four at once and keeps Length of them.
struct TUtf8Char {
  char Bytes[3] = {};
  uint8_t Length = 0;
};
static_assert(sizeof(TUtf8Char) == 4);

TUtf8Char EncodeUtf8(char16_t cp) {
  TUtf8Char u;
  if (cp < 0x80) {
    u.Bytes[u.Length++] = static_cast<char>(cp);
    return u;
  }
  if (cp < 0x800) {
    u.Bytes[u.Length++] = static_cast<char>(0xC0 | (cp >> 6));
  } else {
    u.Bytes[u.Length++] = static_cast<char>(0xE0 | (cp >> 12));
    u.Bytes[u.Length++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  u.Bytes[u.Length++] = static_cast<char>(0x80 | (cp & 0x3F));
  return u;
}

// Bytes 0x00..0x7F and 0xA0..0xFF are their own code points in Windows-1252; only the row
// 0x80..0x9F differs, so the table is built once from ICU's converter for that row. Each
// byte's UTF-8 is kept beside its code point for the conversion of every text read.
struct TCodePageTable {
  std::array<char16_t, 256> ToUnicode{};
  std::array<TUtf8Char, 256> Utf8{};

  TCodePageTable() {
    ReadWindowsRow();
    for (int b = 0; b < 256; ++b) Utf8[b] = EncodeUtf8(ToUnicode[b]);
  }

  void ReadWindowsRow() {
    for (int b = 0; b < 256; ++b) ToUnicode[b] = static_cast<char16_t>(b);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("windows-1252", &status);
    if (U_FAILURE(status)) return;  // the identity row still maps every byte somewhere
    for (int b = 0x80; b < 0xA0; ++b) {
      char in = static_cast<char>(b);
      UChar out[2];
      status = U_ZERO_ERROR;
      ucnv_reset(converter);
      int32_t n = ucnv_toUChars(converter, out, 2, &in, 1, &status);
      if (U_SUCCESS(status) && n == 1 && out[0] != 0xFFFD) ToUnicode[b] = out[0];
    }
    ucnv_close(converter);
  }
};

const TCodePageTable& CodePage() {
  static const TCodePageTable table;
  return table;
}

// Decodes one UTF-8 sequence at text[i]; false on a malformed, overlong or surrogate sequence.
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& cp) {
  unsigned char c = text[i];
  int extra;
  if (c < 0x80) {
    cp = c;
    extra = 0;
  } else if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    extra = 1;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    extra = 2;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (i + extra >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    unsigned char t = text[i + k];
    if ((t & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (t & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

// The first character of `text` that TryUtf8ToAnsi refuses, for the error message.
std::string FirstRefusedCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t cp;
    unsigned char c;
    if (!DecodeUtf8(text, i, cp))
      return FormatText("byte 0x%02X", static_cast<unsigned char>(text[start]));
    if (!UnicodeToAnsiChar(cp, c)) return FormatText("U+%04X", static_cast<unsigned>(cp));
  }
  return {};
}

}  // namespace

char16_t AnsiCharToUnicode(unsigned char c) {
  return CodePage().ToUnicode[c];
}

unsigned char AnsiCharCase(unsigned char c, bool upper) {
  const UChar32 wide = AnsiCharToUnicode(c);
  unsigned char mapped;
  if (UnicodeToAnsiChar(static_cast<char32_t>(upper ? u_toupper(wide) : u_tolower(wide)), mapped))
    return mapped;
  return c;
}

bool UnicodeToAnsiChar(char32_t codePoint, unsigned char& c) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    c = static_cast<unsigned char>(codePoint);
    return true;
  }
  const auto& table = CodePage().ToUnicode;
  for (int b = 0x80; b < 0xA0; ++b) {
    if (table[b] == codePoint) {
      c = static_cast<unsigned char>(b);
      return true;
    }
  }
  return false;
}

std::string AnsiToUtf8(std::string_view text) {
  // Sized first, from each byte's UTF-8 length, and written in place.
  const auto& table = CodePage().Utf8;
  size_t size = 0;
  for (const unsigned char c : text) size += table[c].Length;
  std::string out(size, '\0');
  AnsiToUtf8Into(text, out.data(), size);
  return out;
}

size_t AnsiToUtf8Into(std::string_view text, char* out, size_t room) {
  const TCodePageTable& table = CodePage();
  char* p = out;
  char* const end = out + room;
  const char* in = text.data();
  const char* const last = in + text.size();
  // Each character's four table bytes are stored and only its own kept, with no branch on its
  // value or its length, while the room has four bytes left. Sixteen bytes that are all ASCII
  // (their own UTF-8) are copied whole; sixteen with any other character among them are all
  // stored from the table, so that the only branch taken on the text is one per sixteen bytes.
  // Where the room is short, its end is written with care.
  auto store = [&](unsigned char c) {
    const TUtf8Char& u = table.Utf8[c];
    std::memcpy(p, &u, sizeof u);
    p += u.Length;
  };
  auto storeRun = [&](ptrdiff_t count) {
#pragma GCC unroll 16
    for (ptrdiff_t k = 0; k < count; ++k) store(static_cast<unsigned char>(in[k]));
    in += count;
  };
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  constexpr ptrdiff_t kBlock = 16;
  while (last - in >= kBlock && end - p >= kBlock * 3 + 1) {
    uint64_t low, high;
    std::memcpy(&low, in, 8);
    std::memcpy(&high, in + 8, 8);
    if (((low | high) & kHighBits) == 0) {
      std::memcpy(p, in, kBlock);
      p += kBlock;
      in += kBlock;
      continue;
    }
    storeRun(kBlock);
  }
  // Fewer than sixteen left with room for every character's four bytes: by eight, four, two
  // and one, branching on the text's length only.
  const ptrdiff_t rest = last - in;
  if (rest < kBlock && end - p >= rest * 3 + 1) {
    if (rest & 8) storeRun(8);
    if (rest & 4) storeRun(4);
    if (rest & 2) storeRun(2);
    if (rest & 1) store(static_cast<unsigned char>(*in++));
    return static_cast<size_t>(p - out);
  }
  while (in != last && end - p >= 4) store(static_cast<unsigned char>(*in++));
  while (in != last) {
    const TUtf8Char& u = table.Utf8[static_cast<unsigned char>(*in++)];
    const size_t left = static_cast<size_t>(end - p);
    if (left < u.Length) {  // the room ends inside this character: as much of it as fits
      std::memcpy(p, u.Bytes, left);
      return room;
    }
    std::memcpy(p, u.Bytes, u.Length);
    p += u.Length;
  }
  return static_cast<size_t>(p - out);
}

bool TryUtf8ToAnsi(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    unsigned char c;
    if (!DecodeUtf8(text, i, cp) || !UnicodeToAnsiChar(cp, c)) return false;
    out += static_cast<char>(c);
  }
  return true;
}

std::string Utf8ToAnsi(std::string_view text) {
  std::string out;
  if (!TryUtf8ToAnsi(text, out))
    throw EConvertError("The text holds a character the 8-bit character set cannot hold (" +
                        FirstRefusedCharacter(text) + ")");
  return out;
}

}  // namespace qdb

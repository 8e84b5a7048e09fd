#include "engine/base/code_page.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qdb {
namespace {

// The code points of the bytes 0x80..0x9F, written out here; the undefined five stand for the
// C1 control of their own number. Every other byte is its own code point.
constexpr std::array<char16_t, 32> kWindowsRow = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// UTF-8 of 8-bit text one byte at a time, apart from the conversion's own tables.
std::string PlainUtf8(std::string_view ansi) {
  std::string out;
  for (const unsigned char c : ansi) {
    const char32_t cp = c >= 0x80 && c < 0xA0 ? kWindowsRow[c - 0x80] : c;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The conversion into ample room, read from `ansi` placed `offset` bytes into a buffer.
std::string Converted(std::string_view ansi, size_t offset) {
  std::string in(offset, '#');
  in += ansi;
  std::string out(ansi.size() * 3 + 64, '#');
  const size_t written =
      AnsiToUtf8Into(std::string_view(in).substr(offset), out.data(), out.size());
  return out.substr(0, written);
}

// Every byte 0..255, alone, at every place of runs of ASCII of every length up to 40, and all of them in a row starting
// at every byte and every alignment, reads as the plain conversion of one byte at a time.
TEST(CodePage, EveryByteAloneAndInRunsAtEveryPlaceConvertsAsOneAtATime) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(testing::Message() << "byte " << b);
    ASSERT_EQ(AnsiCharToUnicode(static_cast<unsigned char>(b)),
              b >= 0x80 && b < 0xA0 ? kWindowsRow[b - 0x80] : static_cast<char16_t>(b));
    ASSERT_EQ(Converted(std::string_view(&c, 1), 0), PlainUtf8(std::string_view(&c, 1)));
    for (size_t length = 2; length <= 40; ++length)
      for (size_t at = 0; at < length; ++at) {
        std::string run(length, 'q');
        run[at] = c;
        const std::string plain = PlainUtf8(run);
        ASSERT_EQ(Converted(run, at % 8), plain) << "at " << at << " of " << length;
        ASSERT_EQ(AnsiToUtf8(run), plain) << "at " << at << " of " << length;
      }
  }
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  for (size_t lead = 0; lead <= 17; ++lead)
    for (size_t first = 0; first < 256; first += 15)
      for (size_t offset = 0; offset < 8; ++offset) {
        const std::string text = std::string(lead, 'a') + every.substr(first) +
                                 every.substr(0, first) + std::string(lead, 'z');
        const std::string plain = PlainUtf8(text);
        ASSERT_EQ(Converted(text, offset), plain)
            << "lead " << lead << ", first " << first << ", offset " << offset;
        if (offset == 0) {
          ASSERT_EQ(AnsiToUtf8(text), plain) << "lead " << lead;
        }
      }
}

// Texts of one, two and three UTF-8 bytes a character, alone and mixed, at both ends of a text.
TEST(CodePage, EightBitTextBecomesUtf8OfOneToThreeBytesACharacter) {
  const struct {
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"Livro 12", "Livro 12"},
      {"Concei\xE7\xE3o", "Concei\xC3\xA7\xC3\xA3o"},
      {"\x80", "\xE2\x82\xAC"},                           // the euro sign
      {"\x9F", "\xC5\xB8"},                               // Y with diaeresis
      {"\x81\x8D", "\xC2\x81\xC2\x8D"},                   // undefined: their C1 controls
      {"\xFF", "\xC3\xBF"},
      {"\x93" "a\x80" "b\xE9\x94", "\xE2\x80\x9C" "a\xE2\x82\xAC" "b\xC3\xA9\xE2\x80\x9D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  }
}

TEST(CodePage, EveryByteComesBackFromItsUtf8) {
  std::string every;
  size_t utf8Size = 0;
  for (int b = 1; b < 256; ++b) {
    every.push_back(static_cast<char>(b));
    const char16_t cp = AnsiCharToUnicode(static_cast<unsigned char>(b));
    utf8Size += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
  }
  const std::string utf8 = AnsiToUtf8(every);
  EXPECT_EQ(utf8.size(), utf8Size);
  EXPECT_EQ(Utf8ToAnsi(utf8), every);
}

// Written into a room of every size, the text is the string's prefix, characters of two and
// three bytes cut where the room ends, and nothing written past the room; long runs of ASCII
// with other characters among them, at their ends and at every distance from a room's end,
// read the same.
TEST(CodePage, TextWrittenIntoARoomIsThePrefixOfItsUtf8) {
  std::vector<std::string> texts = {
      "", "ab", "a\xE7\x80z", "\x80\x80", "abcdefghijklmnopqrstuvwxyz0123456789",
      "Hist\xF3ria do Brasil col\xF4nia \x80 edi\xE7\xE3o revista", "abcdefgh\xE9",
      "\xE1" "abcdefghijklmnop\x93", "abcdefg\x80" "abcdefgh\xE7" "abcdefghi",
      "\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80q\x80"};
  // Other characters at every place of a run of eight, alone and two or three apart.
  for (size_t at = 0; at < 12; ++at)
    for (const size_t apart : {size_t{0}, size_t{2}, size_t{3}}) {
      std::string text(24, 'q');
      text[at] = '\xE7';
      if (apart != 0) text[at + apart] = '\x80';
      texts.push_back(text);
    }
  for (const std::string& ansi : texts) {
    // Character by character, each conversion alone.
    std::string whole;
    for (const char& c : std::string_view(ansi)) whole += AnsiToUtf8(std::string_view(&c, 1));
    EXPECT_EQ(AnsiToUtf8(ansi), whole);
    for (size_t room = 0; room <= whole.size() + 3; ++room) {
      SCOPED_TRACE(testing::Message() << whole << " in " << room);
      std::string out(room + 1, '#');
      const size_t written = AnsiToUtf8Into(ansi, out.data(), room);
      EXPECT_EQ(out.substr(0, written), whole.substr(0, room));
      EXPECT_EQ(out[room], '#');  // nothing past the room
    }
  }
}

}  // namespace
}  // namespace qdb

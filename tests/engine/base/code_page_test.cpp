#include "engine/base/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdb {
namespace {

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
      "\xE1" "abcdefghijklmnop\x93", "abcdefg\x80" "abcdefgh\xE7" "abcdefghi"};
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

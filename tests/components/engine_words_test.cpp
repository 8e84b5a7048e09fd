// The engine component's full-text word lists, default word separators and SQL string literals,
// with the text crossing into Windows-1252 and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/qdb_engine.h"
#include "engine/base/code_page.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/exceptions.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

using EngineWordsTest = ComponentsTest;

// Writes each entry as word@number with a trailing space. The number is the one stored beside the
// word, an offset or, with Occurrences, a count.
std::string Listed(const TQDBStringList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i)
    text += list.Word(i) + "@" + std::to_string(list.Objects(i)) + " ";
  return text;
}

TEST_F(EngineWordsTest, BuildWordListSplitsUtf8TextAsTheEngineDoes) {
  TQDBStringList stopWords;
  std::string space, include;
  // Only the separator and include sets are used below; the stop words are not passed to
  // BuildWordList.
  TQDBEngine::GetDefaultTextIndexParams(stopWords, space, include);
  // Words come out sorted, not in text order. In the first case "e" is at 10 because "Conceição"
  // counts as nine characters, although it takes eleven bytes in UTF-8. The asterisk separates
  // words unless PartialWords keeps it, and the apostrophe, in neither set, is dropped without
  // splitting "don't".
  const struct {
    const char* text;
    TWordListOptions options;
    const char* words;  // word@offset (or @count), in list order
  } cases[] = {
      // Offsets count the engine's one byte per character.
      {"Conceição e-mail (olá)", {}, "Conceição@0 e@10 mail@12 olá@18 "},
      {"data* base", {}, "base@6 data@0 "},
      {"data* base", {.PartialWords = true}, "base@6 data*@0 "},
      {"a b a", {.Occurrences = true}, "a@2 b@1 "},
      {"!? ()", {}, ""},
      {"don't", {}, "dont@0 "},
  };
  for (const auto& c : cases) {
    TQDBStringList words;
    // An entry already in the list must be gone afterwards, since no expected result contains it.
    words.Add("velha");
    Engine().BuildWordList("Livros", "Titulo", c.text, words, space, include, c.options);
    EXPECT_EQ(Listed(words), c.words) << c.text;
  }
  TQDBStringList words;
  // An overlong word is cut to 61 characters, not split or left out.
  Engine().BuildWordList("Livros", "Titulo", std::string(70, 'x'), words, space, include, {});
  ASSERT_EQ(words.Count(), 1);
  EXPECT_EQ(words.Word(0), std::string(61, 'x'));
  EXPECT_THROW(Engine().BuildWordList("Livros", "Titulo", "Łódź", words, space, include, {}),
               EConvertError);
}

TEST_F(EngineWordsTest, TheHostsFiltersSeeUtf8) {
  TQDBEngineInstance& holder = Engine().Instance();
  std::string seen;
  // The filter is asked word by word in text order and gets UTF-8 names and words. Refusing "e"
  // leaves it out of the list, while "Ana" keeps its offset of 12 in the full text.
  holder.SetOnTextIndexTokenFilter([&](TQDBEngineInstance*, const std::string& table,
                                       const std::string& field, const std::string& word,
                                       bool& include) {
    seen += table + "." + field + ":" + word + " ";
    include = word != "e";
  });
  TQDBStringList stopWords, words;
  std::string space, include;
  TQDBEngine::GetDefaultTextIndexParams(stopWords, space, include);
  Engine().BuildWordList("Livros", "Título", "Conceição e Ana", words, space, include, {});
  EXPECT_EQ(seen, "Livros.Título:Conceição Livros.Título:e Livros.Título:Ana ");
  EXPECT_EQ(Listed(words), "Ana@12 Conceição@0 ");

  // Appends text the engine can hold, except for the input "x", where the addition has no
  // Windows-1252 form.
  holder.SetOnTextIndexFilter([](TQDBEngineInstance*, const std::string&, const std::string&,
                                 std::string& text) { text += text == "x" ? " Łódź" : " São"; });
  // Calling the engine directly shows both conversions: Windows-1252 bytes go in, the filter works
  // on UTF-8, and bytes come back.
  TDataEngine& engine = holder.Handle();
  EXPECT_EQ(engine.TextIndexFilter("Livros", "Titulo", "Concei\xE7\xE3o"),
            "Concei\xE7\xE3o S\xE3o");
  // A text the engine cannot hold leaves the field's text as it was.
  EXPECT_EQ(engine.TextIndexFilter("Livros", "Titulo", "x"), "x");
  // Setting a null handler must also remove the engine's own hook, not leave one that calls
  // nothing.
  holder.SetOnTextIndexFilter(nullptr);
  holder.SetOnTextIndexTokenFilter(nullptr);
  EXPECT_FALSE(engine.Hooks().TextIndexFilter);
  EXPECT_FALSE(engine.Hooks().TextIndexTokenFilter);
}

TEST_F(EngineWordsTest, DefaultTextIndexParamsAreTheEngineSetsInCodeOrder) {
  TQDBStringList stopWords;
  // The list and both strings start with other contents to show that the call replaces them
  // instead of adding to them.
  stopWords.Add("PALAVRA");
  std::string space = "whatever", include = "ç";
  TQDBEngine::GetDefaultTextIndexParams(stopWords, space, include);
  EXPECT_EQ(stopWords.Count(), 23);
  std::string expectedSpace;
  // The separators are codes 1 to 32 followed by punctuation in ascending code order.
  for (int c = 1; c <= 32; ++c) expectedSpace.push_back(static_cast<char>(c));
  expectedSpace += "*+,-./:;<=>\\`";
  EXPECT_EQ(space, expectedSpace);
  std::string expectedInclude = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  // The upper range stops at 254, so code 255 is not in the include set.
  for (int c = 128; c <= 254; ++c) expectedInclude.push_back(static_cast<char>(c));
  // Characters above 127 come back as UTF-8, "ç" among them.
  EXPECT_EQ(include, AnsiToUtf8(expectedInclude));
  EXPECT_NE(include.find("ç"), std::string::npos);
}

// An apostrophe is doubled, and a control character is taken out of the quotes as its code, so a
// tab becomes #9 joined with plus signs. An empty value still gives a pair of quotes.
TEST(EngineText, QuotedSQLStrMakesALiteral) {
  const struct {
    const char* value;
    const char* literal;
  } cases[] = {
      {"O'Hara", "'O''Hara'"},
      {"Conceição", "'Conceição'"},
      {"a\tb", "'a'+#9+'b'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(TQDBEngine::QuotedSQLStr(c.value), c.literal) << c.value;
  EXPECT_THROW(TQDBEngine::QuotedSQLStr("Łódź"), EConvertError);
}

}  // namespace
}  // namespace qdb

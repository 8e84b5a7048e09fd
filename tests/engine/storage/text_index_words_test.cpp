/*
 * Checks how the engine splits a text into index words, and how host callbacks steer that and
 * other engine work. Build feeds a text to BuildWordList and turns the filled list into pairs that
 * can be compared whole, so a failure shows words and numbers together. The later tests register
 * hooks for custom functions, triggers and errors, then check what the engine hands over, what it
 * takes back and what remains when a hook raises or none is set.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/base/locale_string_list.h"
#include "engine/storage/custom_function_definition.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb {
namespace {

using TWords = std::vector<std::pair<std::string, intptr_t>>;

// The number beside a word is what BuildWordList stored as its object: the zero-based offset in
// the text, or the count when occurrences are asked for.
TWords Words(const TLocaleStringList& list) {
  TWords words;
  for (int i = 0; i < list.Count(); ++i) words.emplace_back(list.Strings(i), list.Objects(i));
  return words;
}

// A new engine for every test, so a filter callback set in one cannot reach the next.
class TextIndexWordsTest : public ::testing::Test {
 protected:
  TWords Build(const std::string& text, bool occurrences = false, bool partial = false) {
    TLocaleStringList list;
    engine_.BuildWordList("T09_ACER", "T09_Titulo", text.data(), static_cast<int32_t>(text.size()),
                          list, TDataEngine::GetDefaultTextIndexSpaceChars(),
                          TDataEngine::GetDefaultTextIndexIncludeChars(),
                          {.Occurrences = occurrences, .PartialWords = partial});
    return Words(list);
  }

  TDataEngine engine_;
};

TEST_F(TextIndexWordsTest, DefaultSetsAndStopWords) {
  const TCharSet space = TDataEngine::GetDefaultTextIndexSpaceChars();
  const TCharSet include = TDataEngine::GetDefaultTextIndexIncludeChars();
  // These are edges: 32 is in and 33 is out, 42 is in and 41 is out, 47 is in and 48 is out, 62 is
  // in and 63 is out.
  for (int c : {1, 32, 42, 47, 58, 62, 92, 96}) EXPECT_TRUE(space.Contains(c)) << c;
  for (int c : {0, 33, 41, 48, 63, 255}) EXPECT_FALSE(space.Contains(c)) << c;
  for (int c : {int{'0'}, int{'9'}, int{'A'}, int{'z'}, int{'_'}, 128, 254})
    EXPECT_TRUE(include.Contains(c)) << c;
  // The characters ! (33) and ? (63) are in neither set, so they neither split a word nor become
  // part of one.
  for (int c : {0, int{'!'}, int{'?'}, int{'@'}, int{'['}, int{'{'}, 127, 255})
    EXPECT_FALSE(include.Contains(c)) << c;

  TLocaleStringList stopWords;
  // A word put in beforehand shows that the list is replaced: had it stayed, the count would be
  // 24.
  stopWords.Add("ZEBRA");
  TCharSet spaceChars;
  TCharSet includeChars;
  TDataEngine::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
  EXPECT_EQ(stopWords.Count(), 23) << "the list is not cleared first";
  EXPECT_GE(stopWords.IndexOf("which"), 0);
  EXPECT_EQ(spaceChars, space);
  EXPECT_EQ(includeChars, include);
}

TEST_F(TextIndexWordsTest, SplittingWithTheDefaultSets) {
  EXPECT_EQ(Build("e-mail"), (TWords{{"e", 0}, {"mail", 2}}));
  // The offset is that of the first character kept, 1, not that of the dropped parenthesis.
  EXPECT_EQ(Build("(hello)"), (TWords{{"hello", 1}}));
  // The apostrophe is dropped without ending the word, whereas the hyphen above splits e-mail in
  // two.
  EXPECT_EQ(Build("don't"), (TWords{{"dont", 0}}));
  EXPECT_EQ(Build("!?-(). ,"), TWords{});
  // The list is in word order, not text order: be, at offset 3, comes before to, at 0.
  EXPECT_EQ(Build("to be"), (TWords{{"be", 3}, {"to", 0}}));
  EXPECT_EQ(Build("data*"), (TWords{{"data", 0}}));
  // With partial words the asterisk stays in the word instead of ending it; base starts at 6,
  // after four letters, the asterisk and the space.
  EXPECT_EQ(Build("data* base", false, true), (TWords{{"base", 6}, {"data*", 0}}));
  // A word is cut at 61 characters, and the nine left over do not become a second word.
  EXPECT_EQ(Build(std::string(70, 'x')), (TWords{{std::string(61, 'x'), 0}}));
}

TEST_F(TextIndexWordsTest, OccurrencesAreCountedInADuplicateIgnoringList) {
  EXPECT_EQ(Build("a b a", true), (TWords{{"a", 2}, {"b", 1}}));
}

TEST_F(TextIndexWordsTest, TheTokenFilterDecidesAndItsAnswerCarriesOver) {
  struct TFilter {
    std::vector<std::pair<std::string, bool>> seen;  // each word with the Include it came with
  } filter;
  // The filter has no captures, so its record travels through the data pointer.
  engine_.SetTextIndexTokenFilterCallback(
      &filter, [](void* data, const std::string&, const std::string&, const std::string& token,
                  bool& include) {
        // Recorded before the answer changes, so seen holds the value each word arrived with.
        static_cast<TFilter*>(data)->seen.emplace_back(token, include);
        if (token == "drop") include = false;
        if (token == "keep") include = true;
        if (token == "boom") throw std::runtime_error("filter failed");
        return true;
      });
  // The words start at 0, 5, 10, 15 and 20. The answer true for keep carries to the first same,
  // which is listed at 5; the false for drop carries to the second, at 15, which adds nothing. An
  // exception from the filter does not escape and lets the word in: boom is listed although it
  // arrived with false.
  EXPECT_EQ(Build("keep same drop same boom"), (TWords{{"boom", 20}, {"keep", 0}, {"same", 5}}));
  const std::vector<std::pair<std::string, bool>> expected = {
      {"keep", false}, {"same", true}, {"drop", true}, {"same", false}, {"boom", false}};
  EXPECT_EQ(filter.seen, expected);
}

TEST_F(TextIndexWordsTest, TheTextFilterRewritesOrLeavesTheText) {
  EXPECT_EQ(engine_.TextIndexFilter("T", "F", "sem filtro"), "sem filtro");
  engine_.SetTextIndexFilterCallback(
      nullptr, [](void*, const std::string&, const std::string& field, std::string& text) {
        if (field == "ruim") throw std::runtime_error("filter failed");
        text = "[" + text + "]";
        return true;
      });
  EXPECT_EQ(engine_.TextIndexFilter("T", "F", "abc"), "[abc]");
  // A text filter that raises is swallowed too, and the text comes back as it was given.
  EXPECT_EQ(engine_.TextIndexFilter("T", "ruim", "abc"), "abc");
}

// ---- custom functions ----

bool TwoFunctions(void*, uint16_t& count, TFunctionDefinition* definitions) {
  // The host fills an array the engine provides and reports through count how many entries it
  // used.
  definitions[0].SetName("MyFunc");
  definitions[0].ResultType = 6;
  definitions[1].SetName("Other");
  definitions[1].ParamCount = 1;
  count = 2;
  return true;
}

TEST(CustomFunctionsTest, DefinitionsComeFromTheHostAtInitialize) {
  TDataEngine engine;
  engine.SetGetCustomFunctionsCallback(nullptr, TwoFunctions);
  // Setting the callback does not call it; the definitions are fetched by Initialize.
  EXPECT_EQ(engine.FunctionCount(), 0);
  engine.Initialize("qdb.lck");
  ASSERT_EQ(engine.FunctionCount(), 2);
  // Lookup by name ignores case: the host declared MyFunc.
  ASSERT_NE(engine.GetFunctionDefinitionByName("MYFUNC"), nullptr);
  EXPECT_EQ(engine.GetFunctionDefinitionByName("MYFUNC")->ResultType, 6);
  EXPECT_EQ(engine.GetFunctionDefinitionByName("nothing"), nullptr);
  // Positions count from 1, so with two functions both 0 and 3 give null.
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(2)->Name(), "Other");
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(engine.GetFunctionDefinitionByPos(3), nullptr);
  engine.Reset();
  EXPECT_EQ(engine.FunctionCount(), 0);
  EXPECT_EQ(engine.GetFunctionDefinitionByName("MyFunc"), nullptr);
}

TEST(CustomFunctionsTest, CallsGoToTheHook) {
  TDataEngine engine;
  int32_t size = 7;
  // Starts non-null, so that the check below proves the call cleared it.
  void* result = &size;
  engine.CustomFunction("MyFunc", 0, nullptr, nullptr, 6, 0, size, result);
  EXPECT_EQ(result, nullptr) << "without the hook the result stays empty";

  // Static because the hook has no captures and hands out this address, which must still be valid
  // after it returns.
  static int32_t answer = 42;
  engine.SetCustomFunctionCallback(
      nullptr, [](void*, const std::string& name, uint16_t, TFieldDefinition* const*, const void*,
                  uint8_t, uint8_t, int32_t& resultSize, void*& resultBuffer) {
        if (name != "MyFunc") return false;
        resultSize = 4;
        resultBuffer = &answer;
        return true;
      });
  engine.CustomFunction("MyFunc", 0, nullptr, nullptr, 6, 0, size, result);
  EXPECT_EQ(result, &answer);
  EXPECT_EQ(size, 4);
}

// ---- triggers ----

TEST(EngineTriggersTest, WithoutHooksNothingHappens) {
  TDataEngine engine;
  TDataSession session(&engine);
  // A value other than zero shows that Error leaves the response alone when no hook is set.
  uint8_t response = 2;
  engine.Error(0, &session, nullptr, nullptr, -1, nullptr, std::runtime_error("x"), response);
  EXPECT_EQ(response, 2);
  engine.Trigger(0, &session, nullptr, nullptr, -1, nullptr, nullptr);
  engine.TransactionTrigger(0, &session, nullptr, nullptr);
  engine.SQLTrigger(&session, nullptr, 1, "select 1", 0, 0);
  EXPECT_FALSE(session.InsideEngine());
}

TEST(EngineTriggersTest, HooksRunInsideTheEngine) {
  TDataEngine engine;
  TDataSession session(&engine);
  struct TSeen {
    std::vector<bool> inside;
    bool raise = false;
  } seen;
  // Both hooks write to the same record, so inside holds their calls in the order they ran.
  engine.SetTriggerCallback(&seen, [](void* data, uint8_t, TDataSession* s, TDataDirectory*,
                                      TDataCursor*, int32_t, void*, void*) {
    auto* self = static_cast<TSeen*>(data);
    // Noted before the throw, so the raising call is counted as well.
    self->inside.push_back(s->InsideEngine());
    if (self->raise) throw std::runtime_error("handler failed");
    return true;
  });
  engine.SetErrorCallback(
      &seen, [](void* data, uint8_t, TDataSession* s, TDataDirectory*, TDataCursor*, int32_t, void*,
                const std::exception&, uint8_t& response) {
        static_cast<TSeen*>(data)->inside.push_back(s->InsideEngine());
        response = 1;
        return true;
      });

  engine.Trigger(1, &session, nullptr, nullptr, 5, nullptr, nullptr);
  uint8_t response = 0;
  engine.Error(1, &session, nullptr, nullptr, 5, nullptr, std::runtime_error("x"), response);
  EXPECT_EQ(response, 1);
  EXPECT_FALSE(session.InsideEngine());

  seen.raise = true;
  // Unlike the text index filters, a trigger hook that raises passes its exception on to the
  // caller.
  EXPECT_THROW(engine.Trigger(3, &session, nullptr, nullptr, 5, nullptr, nullptr),
               std::runtime_error);
  EXPECT_FALSE(session.InsideEngine()) << "cleared again after a raising hook";

  // Stands for a call made while the engine is already at work: the trigger must restore the
  // earlier flag, not simply clear it.
  session.SetInsideEngine(true);
  seen.raise = false;
  engine.Trigger(3, &session, nullptr, nullptr, 5, nullptr, nullptr);
  EXPECT_TRUE(session.InsideEngine()) << "a flag set before stays set";
  // Four calls reached a hook: the first trigger, the error, the raising trigger and the one made
  // with the flag already set.
  EXPECT_EQ(seen.inside, (std::vector<bool>{true, true, true, true}));
}

}  // namespace
}  // namespace qdb

// The full-text index's word splitting, its default parameters and the host's two text filters.
#include <algorithm>
#include <cstdint>

#include "engine/base/char_classes.h"
#include "engine/base/locale_string_list.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

constexpr const char* kDefaultStopWords[] = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

constexpr size_t kMaxWordLength = 61;
constexpr intptr_t kMaxOccurrences = 65535;
constexpr unsigned char kAsterisk = '*';

}  // namespace

// Byte 0 is in neither default set, so with the defaults BuildWordList skips it without ending the
// word.
TCharSet TDataEngine::GetDefaultTextIndexSpaceChars() {
  TCharSet set;
  for (int c = 1; c <= 32; ++c) set.Include(static_cast<unsigned char>(c));
  // The counter is an int because an unsigned char could never pass 255 and the loop would not
  // end.
  for (int c = 33; c <= 255; ++c)
    if (IsDefaultSpaceChar(static_cast<unsigned char>(c)))
      set.Include(static_cast<unsigned char>(c));
  return set;
}

TCharSet TDataEngine::GetDefaultTextIndexIncludeChars() {
  TCharSet set;
  for (int c = 33; c <= 255; ++c)
    if (IsIdentChar(static_cast<unsigned char>(c))) set.Include(static_cast<unsigned char>(c));
  return set;
}

// The stop words are added to whatever the list already holds, while the two character sets are
// replaced.
void TDataEngine::GetDefaultTextIndexParams(TLocaleStringList& StopWordsList,
                                            TCharSet& TextSpaceChars, TCharSet& TextIncludeChars) {
  for (const char* word : kDefaultStopWords) StopWordsList.Add(word);
  TextSpaceChars = GetDefaultTextIndexSpaceChars();
  TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

// Splits the buffer in one pass. A space character ends the word, an include character extends it,
// and a byte in neither set is dropped without ending it. With a blank as the only space character
// and letters as the include characters, "don't go" gives "dont" at offset 0 and "go" at offset 6.
void TDataEngine::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                const char* WordBuffer, int32_t WordBufferSize,
                                TLocaleStringList& WordList, const TCharSet& SpaceChars,
                                const TCharSet& IncludeChars,
                                const TWordListOptions& Options) const {
  WordList.Clear();
  std::string word;
  int32_t start = -1;
  // The token filter's answer carries over from one word to the next.
  bool include = false;

  auto addWord = [&]() {
    if (!word.empty() && word.front() != '\0') {
      TextIndexTokenFilter(TableName, FieldName, word, include);
      if (include) {
        // With Occurrences the entry's object is a count that stops at 65535; otherwise it is the
        // byte offset where the word starts in the buffer.
        if (Options.Occurrences) {
          const int index = WordList.Add(word);
          WordList.SetObject(index, std::min(WordList.Objects(index) + 1, kMaxOccurrences));
        } else {
          WordList.Add(word, start);
        }
      }
    }
    word.clear();
    start = -1;
  };

  for (int32_t i = 0; i < WordBufferSize; ++i) {
    const auto c = static_cast<unsigned char>(WordBuffer[i]);
    // With PartialWords an asterisk stays in the word even when the space set contains it.
    const bool partialMark = c == kAsterisk && Options.PartialWords;
    if (SpaceChars.Contains(c) && !partialMark) {
      addWord();
    } else if (IncludeChars.Contains(c) || partialMark) {
      if (start == -1) start = i;
      // Bytes after the 61st are dropped but the word runs on to its separator, so the tail of a
      // long word does not become a word of its own.
      if (word.size() < kMaxWordLength) word += static_cast<char>(c);
    }
  }
  // The last word has no separator after it when the text ends with it.
  addWord();
}

// The hook edits a copy, so when it throws halfway the caller still gets the text unchanged.
std::string TDataEngine::TextIndexFilter(const std::string& TableName, const std::string& FieldName,
                                         const std::string& TextToIndex) const {
  if (!hooks_.TextIndexFilter) return TextToIndex;
  std::string text = TextToIndex;
  try {
    hooks_.TextIndexFilter(TableName, FieldName, text);
  } catch (...) {
    return TextToIndex;
  }
  return text;
}

// A word is kept when there is no hook or when the hook throws. A hook that leaves Include alone
// gets the value the caller passed in.
void TDataEngine::TextIndexTokenFilter(const std::string& TableName, const std::string& FieldName,
                                       const std::string& TextIndexToken, bool& Include) const {
  if (!hooks_.TextIndexTokenFilter) {
    Include = true;
    return;
  }
  try {
    hooks_.TextIndexTokenFilter(TableName, FieldName, TextIndexToken, Include);
  } catch (...) {
    Include = true;
  }
}

}  // namespace qdb

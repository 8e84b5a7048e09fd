// TEXTSEARCH and TEXTOCCURS evaluated on one value, with the table's full-text parameters.
//
// The search text is split with "*" kept as the mark of a partial word and without the host's
// text filter; the value is split after the filter. A search word that is a stop word is ignored
// by TEXTSEARCH and counts nothing in TEXTOCCURS; a partial word is never taken for a stop word.
#include <algorithm>
#include <string>

#include "engine/base/locale_compare.h"
#include "engine/base/locale_string_list.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"

namespace qdb {

namespace {

// The beginning a partial search word stands for; false for a whole word.
bool PartialWord(const std::string& word, std::string& beginning) {
  if (word.empty() || word.back() != '*') return false;
  beginning = word.substr(0, word.size() - 1);
  return true;
}

}  // namespace

bool TDataCursor::TextSearch(uint16_t /*fieldNumber*/, const std::string& fieldName,
                             std::string_view search, std::string_view text) {
  TLocaleStringList searchWords;
  BuildTextWordList(fieldName, search, {.PartialWords = true}, searchWords);
  TLocaleStringList valueWords;
  ValueWords(fieldName, text, {}, valueWords);
  TLocaleStringList stopWords;
  TextStopWordList(stopWords);
  std::string beginning;
  for (int i = 0; i < searchWords.Count(); ++i) {
    const std::string& word = searchWords.Strings(i);
    int index = 0;
    if (PartialWord(word, beginning)) {
      if (!valueWords.FindPartial(beginning, index, static_cast<uint16_t>(beginning.size())))
        return false;
    } else if (stopWords.IndexOf(word) < 0 && !valueWords.Find(word, index)) {
      return false;
    }
  }
  return true;
}

int32_t TDataCursor::TextOccurs(uint16_t /*fieldNumber*/, const std::string& fieldName,
                                std::string_view search, std::string_view text) {
  TLocaleStringList searchWords;
  BuildTextWordList(fieldName, search, {.PartialWords = true}, searchWords);
  TLocaleStringList valueWords;
  ValueWords(fieldName, text, {.Occurrences = true}, valueWords);
  TLocaleStringList stopWords;
  TextStopWordList(stopWords);
  int64_t count = 0;
  std::string beginning;
  for (int i = 0; i < searchWords.Count(); ++i) {
    const std::string& word = searchWords.Strings(i);
    if (PartialWord(word, beginning)) {
      for (int v = 0; v < valueWords.Count(); ++v)
        if (CompareLocaleStrings(FLocaleID, valueWords.Strings(v).c_str(), beginning.c_str(),
                                 static_cast<uint16_t>(beginning.size()), true) == 0)
          count += valueWords.Objects(v);
    } else if (stopWords.IndexOf(word) < 0) {
      int index = 0;
      if (valueWords.Find(word, index)) count += valueWords.Objects(index);
    }
  }
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

}  // namespace qdb

// TEXTSEARCH conditions of filters answered from the full-text index: each search word that is no
// stop word becomes the range of its word keys (a word ending in "*" the range of the words it
// begins), and the records of every word's range are intersected.
//
// A record whose field holds only stop words has no key, so a search made only of stop words
// finds nothing here, while TEXTSEARCH on one value ignores them and answers true.
#include <algorithm>
#include <climits>
#include <string>

#include "engine/base/locale_string_list.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_header.h"

namespace qdb {

namespace {

// Range lengths of PadRangeKeyLow/High on the full-text slot: a beginning of n characters keeps
// n + 1 (the presence byte, the field number and the n characters stay), a whole word keeps all
// of its 61 bytes and only the record ID is padded.
constexpr uint16_t kWholeWordLength = 62;

bool IsTrueConstant(const TExpToken& token) {
  return !token.IsNull && token.DataType == kTypeBoolean && token.ValueBufferSize() >= 2 &&
         (token.Value()[0] != 0 || token.Value()[1] != 0);
}

}  // namespace

const TExpToken* TDataCursor::TextSearchCondition(const TExpToken& Condition) const {
  if (Condition.TokenType != etBINARY) return nullptr;
  const TExpToken* call = Condition.Left();
  const TExpToken* constant = Condition.Right();
  if (call == nullptr || !call->IsTextSearchFunction() || constant == nullptr ||
      constant->TokenType != etCONST || constant->IsNull || constant->DataType != kTypeBoolean)
    return nullptr;
  // Only the records where the search holds come from the keys; its negation is read record by
  // record.
  const bool wanted = IsTrueConstant(*constant);
  if (!((Condition.TokenOperator == eoEQ && wanted) ||
        (Condition.TokenOperator == eoNE && !wanted)))
    return nullptr;
  if (call->ArgumentCount() < 2) return nullptr;
  const TExpToken* search = call->GetArgumentExpToken(0);
  const TExpToken* field = call->GetArgumentExpToken(1);
  if (search == nullptr || search->TokenType != etCONST || search->IsNull || field == nullptr ||
      field->TokenType != etFIELD || !IsTextIndexField(field->FieldNumber))
    return nullptr;
  return call;
}

std::vector<TKeyRange> TDataCursor::TextSearchRanges(uint16_t FieldNum,
                                                     const std::string& FieldName,
                                                     std::string_view SearchText, bool& Prefix) {
  Prefix = false;
  std::vector<TKeyRange> ranges;
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  if (field == nullptr) return ranges;
  TLocaleStringList words;
  BuildTextWordList(FieldName, SearchText, {.PartialWords = true}, words);
  TLocaleStringList stopWords;
  TextStopWordList(stopWords);
  for (int i = 0; i < words.Count(); ++i) {
    std::string word = words.Strings(i);
    // A beginning is never taken for a stop word.
    if (stopWords.IndexOf(word) >= 0) continue;
    const bool beginning = !word.empty() && word.back() == '*';
    if (beginning) word.pop_back();
    Prefix = Prefix || beginning;
    TKeyRange range;
    BuildWordKey(*field, word, 0, range.Begin.data());
    range.End = range.Begin;
    const auto length = static_cast<uint16_t>(
        beginning ? std::min<size_t>(word.size(), kWholeWordLength - 1) + 1 : kWholeWordLength);
    PadRangeKeyLow(range.Begin.data(), length);
    PadRangeKeyHigh(range.End.data(), length);
    ranges.push_back(range);
  }
  return ranges;
}

int32_t TDataCursor::GetTextSearchOptimizationCount(uint16_t FieldNum,
                                                    const std::string& FieldName,
                                                    std::string_view SearchText) {
  TIndexPosRestore restore(*this);
  SetCurrentIndex(kTextIndexSlot);
  // Without key statistics the pages' key counts number keys within their leaf only.
  if (FNoKeyStatistics) return 0;
  bool prefix = false;
  const std::vector<TKeyRange> ranges = TextSearchRanges(FieldNum, FieldName, SearchText, prefix);
  if (ranges.empty()) return 0;
  int32_t smallest = INT32_MAX;
  for (const TKeyRange& range : ranges) smallest = std::min(smallest, CountKeysInRange(range));
  return smallest;
}

void TDataCursor::TextSearchScan(TDataBitmap& Bitmap, uint16_t FieldNum,
                                 const std::string& FieldName, std::string_view SearchText,
                                 TExpToken* Condition) {
  TIndexPosRestore restore(*this);
  SetCurrentIndex(kTextIndexSlot);
  bool prefix = false;
  const std::vector<TKeyRange> ranges = TextSearchRanges(FieldNum, FieldName, SearchText, prefix);
  if (ranges.empty()) {
    Bitmap.ClearBits();
    return;
  }
  TDataBitmap result;
  for (size_t i = 0; i < ranges.size(); ++i) {
    TDataBitmap work;
    work.Assign(Bitmap);
    ScanKeyRange(ranges[i], work);
    if (i == 0) {
      result.Assign(work);
    } else {
      result.AndBits(work);
    }
  }
  Bitmap.Assign(result);
  // Under a locale the range of a beginning is wider than the beginning, as with a prefix
  // comparison: the search decides on the records found.
  if (prefix && FLocaleID != 0 && Condition != nullptr)
    EvaluateFilterRecords(Bitmap, {Condition}, eoAND);
}

}  // namespace qdb

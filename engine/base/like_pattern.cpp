#include "engine/base/like_pattern.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/base/pattern_match.h"

namespace qdb {

namespace {

// Texts up to this size are copied for the general matcher on the stack.
constexpr size_t kStackText = 256;

}  // namespace

TLikePattern::TLikePattern(int32_t localeID, std::string_view pattern, char escape)
    : localeID_(localeID), escape_(escape), pattern_(pattern.substr(0, TextLength(pattern))) {
  Analyse();
  if (kind_ == TKind::Contains || kind_ == TKind::Prefix || kind_ == TKind::Exact) {
    BuildTables(plain_, false);
    BuildTables(upper_, true);
  }
}

void TLikePattern::Analyse() {
  const std::string_view p = pattern_;
  const size_t size = p.size();
  if (escape_ == '%') return;
  if (size > 0 && p.find_first_not_of('%') == std::string_view::npos) {
    kind_ = TKind::Anything;
    return;
  }
  // The literal text and where it stands.
  size_t begin = 0;
  size_t end = size;
  TKind kind = TKind::Exact;
  if (size >= 3 && p.front() == '%' && p.back() == '%') {
    kind = TKind::Contains;
    begin = 1;
    end = size - 1;
  } else if (size >= 2 && p.front() != '%' && p.back() == '%') {
    kind = TKind::Prefix;
    end = size - 1;
  }
  const std::string_view text = p.substr(begin, end - begin);
  if (text.size() > 255) return;
  for (const char c : text)
    if (c == '%' || c == '_' || (escape_ != '\0' && c == escape_)) return;
  // StrLike answers True wherever the rest of the pattern compares equal to "%" under the
  // locale: the closing "%" is the one place a fast form may meet that.
  if (localeID_ != 0) {
    const size_t asked = kind == TKind::Exact ? size : size - 1;
    for (size_t at = 0; at < asked; ++at)
      if (CompareLocaleStrings(localeID_, pattern_.c_str() + at, "%", 0, false) == 0) return;
    // An exact pattern's end is asked too.
    if (kind == TKind::Exact && CompareLocaleStrings(localeID_, "", "%", 0, false) == 0) return;
  }
  const std::array<unsigned char, 256>& classes = LikeCharClasses(localeID_);
  text_.clear();
  for (const char c : text)
    text_.push_back(static_cast<char>(classes[static_cast<unsigned char>(c)]));
  kind_ = kind;
}

void TLikePattern::BuildTables(TValueTables& tables, bool upper) {
  const std::array<unsigned char, 256>& classes = LikeCharClasses(localeID_);
  // Every byte but zero mapped at once (the mapping goes byte by byte).
  char mapped[256];
  for (int c = 1; c < 256; ++c) mapped[c - 1] = static_cast<char>(c);
  mapped[255] = 0;
  if (upper) TextStrUpper(localeID_, mapped);
  tables.Classes[0] = classes[0];
  for (int c = 1; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(mapped[c - 1]);
    if (byte == 0) upperFast_ = false;
    tables.Classes[c] = classes[byte];
  }
  // The text as the search's window ends: how far the window may move on when its last byte is
  // of a class, the distance from the class's last place before the text's end (the whole
  // length when it has none).
  const size_t m = text_.size();
  std::array<unsigned char, 256> classShift;
  classShift.fill(static_cast<unsigned char>(std::max<size_t>(m, 1)));
  for (size_t i = 0; i + 1 < m; ++i)
    classShift[static_cast<unsigned char>(text_[i])] = static_cast<unsigned char>(m - 1 - i);
  for (int c = 0; c < 256; ++c) tables.Shifts[c] = classShift[tables.Classes[c]];
}

bool TLikePattern::Match(std::string_view value, bool upper) const {
  if (kind_ == TKind::Anything) return true;
  if (kind_ == TKind::General || (upper && !upperFast_)) return MatchGeneral(value, upper);
  const TValueTables& tables = upper ? upper_ : plain_;
  if (kind_ == TKind::Contains) return Contains(value, tables);
  const size_t length = TextLength(value);
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  const size_t m = text_.size();
  switch (kind_) {
    case TKind::Prefix:
      return length >= m && SameStart(bytes, tables);
    case TKind::Exact:
      // UPPER of an empty text is NULL: no match, even of an empty pattern.
      if (upper && length == 0) return false;
      return length == m && SameStart(bytes, tables);
    default:
      return false;
  }
}

bool TLikePattern::SameStart(const unsigned char* bytes, const TValueTables& tables) const {
  const size_t m = text_.size();
  for (size_t i = 0; i < m; ++i)
    if (tables.Classes[bytes[i]] != static_cast<unsigned char>(text_[i])) return false;
  return true;
}

bool TLikePattern::MatchGeneral(std::string_view value, bool upper) const {
  const size_t length = TextLength(value);
  char local[kStackText];
  std::vector<char> heap;
  char* copy = local;
  if (length + 1 > kStackText) {
    heap.resize(length + 1);
    copy = heap.data();
  }
  std::memcpy(copy, value.data(), length);
  copy[length] = 0;
  if (upper) {
    TextStrUpper(localeID_, copy);
    // UPPER makes an empty text NULL, which matches nothing.
    if (copy[0] == 0) return false;
  }
  return StrLike(localeID_, copy, pattern_.c_str(), escape_);
}

namespace {

// The patterns a thread asked last.
class TPatternCache {
 public:
  const std::shared_ptr<const TLikePattern>& Find(int32_t localeID, std::string_view pattern,
                                                  char escape) {
    pattern = pattern.substr(0, TLikePattern::TextLength(pattern));
    const auto same = [&](const TEntry& entry) {
      return entry.Made && entry.LocaleID == localeID && entry.Escape == escape &&
             entry.Pattern == pattern;
    };
    // The pattern asked last, the usual one, first.
    if (same(entries_[last_])) return entries_[last_].Made;
    for (size_t i = 0; i < kEntries; ++i)
      if (same(entries_[i])) {
        last_ = i;
        return entries_[i].Made;
      }
    last_ = next_;
    TEntry& entry = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    entry.Made.reset();
    entry.LocaleID = localeID;
    entry.Escape = escape;
    entry.Pattern.assign(pattern);
    entry.Made = std::make_shared<const TLikePattern>(localeID, pattern, escape);
    return entry.Made;
  }

 private:
  struct TEntry {
    int32_t LocaleID = 0;
    char Escape = 0;
    std::string Pattern;
    std::shared_ptr<const TLikePattern> Made;
  };
  static constexpr size_t kEntries = 4;
  std::array<TEntry, kEntries> entries_;
  size_t next_ = 0;
  size_t last_ = 0;
};

TPatternCache& ThreadPatterns() {
  thread_local TPatternCache cache;
  return cache;
}

}  // namespace

const TLikePattern& CachedLikePattern(int32_t localeID, std::string_view pattern, char escape) {
  return *ThreadPatterns().Find(localeID, pattern, escape);
}

std::shared_ptr<const TLikePattern> SharedLikePattern(int32_t localeID, std::string_view pattern,
                                                      char escape) {
  return ThreadPatterns().Find(localeID, pattern, escape);
}

}  // namespace qdb

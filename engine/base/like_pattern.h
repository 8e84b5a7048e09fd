// TLikePattern: a LIKE pattern read once and asked of many texts (a filter or a walk asks one
// pattern of every record), with StrLike's answers.
//
// The usual forms are matched without the general matcher: "%text%" as a search for the text
// (one class of equal characters a byte under the locale; the shift after a mismatch is read from
// a table of the text's last bytes), "text%" as a compare of the value's start, and "text" as a
// compare of the whole value. A form is taken only where StrLike cannot answer otherwise: no
// "_", no escape character, and no place in the pattern whose rest the locale finds equal to a
// lone "%" (StrLike ends with a match there). Any other pattern goes to StrLike on a copy of the
// value, kept on the stack for the usual sizes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qdb {

class TLikePattern {
 public:
  // The pattern is read up to its first zero byte, as StrLike reads it.
  TLikePattern(int32_t localeID, std::string_view pattern, char escape);

  // A run of "%" alone (not the escape character): the SQL LIKE holds for any value, NULL
  // included, without reading it.
  bool MatchesAnything() const { return kind_ == TKind::Anything; }
  // Whether the pattern is "%text%" matched by the search (what ContainsLike answers for).
  bool IsContains() const { return kind_ == TKind::Contains; }

  // StrLike's answer for the text of `value` up to its first zero byte (the whole view when it
  // has none).
  // A walk asks one pattern of every record: "%text%" is searched for here, in the caller.
  bool Matches(std::string_view value) const {
    if (kind_ == TKind::Contains) return Contains(value, plain_);
    return Match(value, false);
  }
  // The answer for UPPER of that text, a value that is not NULL: the text read through the
  // locale's upper-case table without the copy being made. UPPER makes an empty text NULL,
  // which no pattern but a run of "%" matches.
  bool MatchesUpper(std::string_view value) const {
    if (kind_ == TKind::Contains && upperFast_) return Contains(value, upper_);
    return Match(value, true);
  }

  // The length of a value's text: up to its first zero byte, else the whole view.
  static size_t TextLength(std::string_view value) {
    const char* zero = std::char_traits<char>::find(value.data(), value.size(), '\0');
    return zero != nullptr ? static_cast<size_t>(zero - value.data()) : value.size();
  }

 private:
  enum class TKind : uint8_t { Anything, Contains, Prefix, Exact, General };
  // The byte classes of the value and the search's shifts, for the text as it is or upper-cased.
  struct TValueTables {
    std::array<unsigned char, 256> Classes{};
    std::array<unsigned char, 256> Shifts{};
  };

  void Analyse();
  void BuildTables(TValueTables& tables, bool upper);
  bool Match(std::string_view value, bool upper) const;
  bool Contains(std::string_view value, const TValueTables& tables) const {
    return Search(reinterpret_cast<const unsigned char*>(value.data()), TextLength(value), tables);
  }
  // The search for the text in `length` bytes; the shift after a mismatch is read from a table
  // of the text's last bytes.
  bool Search(const unsigned char* bytes, size_t length, const TValueTables& tables) const {
    const size_t m = text_.size();
    if (length < m) return false;
    const auto* text = reinterpret_cast<const unsigned char*>(text_.data());
    const unsigned char last = text[m - 1];
    for (size_t at = 0; at + m <= length;) {
      const unsigned char end = bytes[at + m - 1];
      if (tables.Classes[end] == last) {
        size_t i = 0;
        while (i + 1 < m && tables.Classes[bytes[at + i]] == text[i]) ++i;
        if (i + 1 >= m) return true;
      }
      at += tables.Shifts[end];
    }
    return false;
  }
  bool SameStart(const unsigned char* bytes, const TValueTables& tables) const;
  bool MatchGeneral(std::string_view text, bool upper) const;

  int32_t localeID_;
  char escape_;
  std::string pattern_;
  TKind kind_ = TKind::General;
  // The literal text of the fast forms, each byte as its class; at most 255 bytes.
  std::string text_;
  TValueTables plain_;
  TValueTables upper_;
  // False when the upper-case table maps a byte to zero (cutting the text): UPPER's text is then
  // made and matched by the general route.
  bool upperFast_ = true;
};

// The pattern made for these arguments, kept per thread with the last few others asked: an
// evaluator asks one pattern of every record a filter or a walk reads. The reference holds until
// the thread's next call; the shared form for as long as its holder keeps it.
const TLikePattern& CachedLikePattern(int32_t localeID, std::string_view pattern, char escape);
std::shared_ptr<const TLikePattern> SharedLikePattern(int32_t localeID, std::string_view pattern,
                                                      char escape);

}  // namespace qdb

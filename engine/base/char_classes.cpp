/*
 * Converts a TCharSet to and from text; repeated characters set the same bit, so "baa" comes back
 * as "ab".
 */
#include "engine/base/char_classes.h"

namespace qdb {

std::string CharSetToStr(const TCharSet& set) {
  std::string result;
  for (int c = 1; c < 256; ++c)
    if (set.Contains(static_cast<unsigned char>(c))) result += static_cast<char>(c);
  return result;
}

TCharSet StrToCharSet(std::string_view s) {
  TCharSet set;
  for (char c : s) set.Include(static_cast<unsigned char>(c));
  return set;
}

}  // namespace qdb

#include "engine/expr/value_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qdb {
namespace {

// A text token whose declared size may cut its text short (a text filling its size has no
// terminator inside it) or be 0 (no bytes at all). Beyond its terminator the buffer keeps the
// `stale` bytes of an earlier, longer value.
TExpTokenPtr Text(const std::string& text, int32_t dataSize, char stale) {
  auto token = std::make_unique<TExpToken>();
  token->DataType = kTypeString;
  token->SetValueString(std::string(8, stale));
  token->SetValueString(text);
  token->SetDataSize(dataSize);
  return token;
}

TEST(ValueAccess, SameTokenTextsComparesTheTextsTokenTextReads) {
  const char* const texts[] = {"", "a", "ab", "abc", "abd", "abcdef"};
  const int32_t sizes[] = {0, 2, 3, 4, 7};
  const size_t lengths[] = {0, 1, 2, 3, 5, SIZE_MAX};
  for (const char* leftText : texts) {
    for (const char* rightText : texts) {
      for (int32_t leftSize : sizes) {
        for (int32_t rightSize : sizes) {
          const TExpTokenPtr left = Text(leftText, leftSize, 'x');
          const TExpTokenPtr right = Text(rightText, rightSize, 'y');
          for (size_t length : lengths) {
            EXPECT_EQ(SameTokenTexts(*left, *right, length),
                      TokenText(*left, length) == TokenText(*right, length))
                << "'" << leftText << "' size " << leftSize << ", '" << rightText << "' size "
                << rightSize << ", length " << length;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qdb

#include "engine/storage/plain_names.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/locale_compare.h"

namespace qdb {
namespace {

// The quick answer must be the collation's own, for plain names and for every other kind.
TEST(PlainNames, SameTextAsTheCollationSays) {
  const struct {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"T09_ACER", "t09_acer", true},
      {"T09_ACER", "T09_ACE", false},
      {"T09_ACER", "T09-ACER", false},
      {"T09_ACER", "T09ACER", false},
      {"Memory", "MEMORY", true},
      {"Memory", "Mem0ry", false},
      {"", "", true},
      {"", "_", false},
      {"a1", "A1", true},
      {"a1", "a2", false},
      {"Empr\xE9stimos", "EMPR\xC9STIMOS", true},
      {"Emprestimos", "Empr\xE9stimos", false},
      {"Leitores ", "LEITORES ", true},
      {"Leitores", "Leitores ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " / " + c.B);
    EXPECT_EQ(SameAnsiText(c.A, c.B), c.Same) << "the table itself is wrong";
    EXPECT_EQ(SameNameText(c.A, c.B), c.Same);
    EXPECT_EQ(SameNameText(c.B, c.A), c.Same);
  }
}

TEST(PlainNames, OnlyPlainNamesHaveAKey) {
  std::string key = "left over";
  EXPECT_TRUE(PlainNameKey("t09_Acer1", key));
  EXPECT_EQ(key, "T09_ACER1");
  EXPECT_FALSE(PlainNameKey("T09 ACER", key));
  EXPECT_EQ(key, "");
  EXPECT_FALSE(PlainNameKey("Empr\xE9stimos", key));
  EXPECT_TRUE(PlainNameKey("", key));
  EXPECT_EQ(key, "");
}

}  // namespace
}  // namespace qdb

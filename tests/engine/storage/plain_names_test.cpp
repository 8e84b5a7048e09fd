#include "engine/storage/plain_names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/base/ordering_comparisons.h"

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

// The quick order of paths must be the collation's, both ways round: for a table of the names
// the registries hold and of names with other characters, and for many random paths made of the
// plain path characters, their cases mixed, most sharing a long beginning.
TEST(PlainNames, PathsOrderAsTheCollationSays) {
  std::vector<std::string> names = {
      "",
      "/tmp/qdb/Abertura/T01_Obras.dat",
      "/tmp/qdb/abertura/t01_obras.DAT",
      "/tmp/qdb/Abertura/T01_Obras.idx",
      "/tmp/qdb/Abertura2/T01_Obras.dat",
      "/tmp/qdb/Abertura/T01_Obras.dat.lck",
      "/tmp/qdb/Abertura/T01-Obras.dat",
      "/tmp/qdb/Abertura/T01Obras.dat",
      " /tmp/qdb/Abertura/T01_Obras.dat ",
      "/tmp/qdb/Abertura/T01 Obras.dat",
      "/tmp/qdb/Abertura/Empr\xE9stimos.dat",
      "/tmp/qdb/Abertura/EMPR\xC9STIMOS.dat",
      "/tmp/qdb/Abertura/Emprestimos.dat",
      "c:\\dados\\t09_acer.dat",
      "Memory/T09_ACER.dat",
      "memory/t9_acer.dat",
      "t10.dat",
      "t9.dat",
  };
  std::mt19937 random(20261212);
  const std::string pathChars = "_./-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (int n = 0; n < 300; ++n) {
    std::string name = n % 3 == 0 ? "" : "/srv/Biblioteca/";
    const size_t length = random() % 12;
    for (size_t i = 0; i < length; ++i) name.push_back(pathChars[random() % pathChars.size()]);
    names.push_back(name);
  }
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      ASSERT_EQ(ComparePathNames(a, b), CompareFileEntryName(a, b)) << a << " / " << b;
    }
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

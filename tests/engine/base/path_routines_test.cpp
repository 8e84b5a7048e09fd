/*
 * Tests path helpers that work purely on text and turn backslashes into forward slashes in what
 * they return. Further cases cover blanks around a name, extensions matched without regard to
 * case, and telling a path or the in-memory database from a plain name.
 */
#include "engine/base/path_routines.h"

#include <gtest/gtest.h>

namespace qdb {
namespace {

TEST(PathRoutines, DelimitersAreNormalisedToSlash) {
  // The routines share one signature, so a single table can drive them through function pointers.
  struct Case {
    std::string (*routine)(std::string_view);
    const char* input;
    const char* expected;
  } cases[] = {
      {NormalizePathDelimiters, "C:\\data/x\\", "C:/data/x/"},
      {AddTrailingBackslash, " C:\\data ", "C:/data/"},
      {AddTrailingBackslash, "/data/", "/data/"},
      {AddTrailingBackslash, "  ", ""},
      {RemoveTrailingBackslash, "/data//", "/data/"},
      {RemoveLeadingBackslash, "\\\\data", "/data"},
      {RemoveTrailingBackslashes, "/data/ / ", "/data"},
      {RemoveLeadingBackslashes, " \\ /data", "data"},
      {TrimBackslashes, "\\\\data\\x//", "data/x"},
      {TrimBackslashes, "///", ""},
  };
  // The singular routines remove one delimiter, "/data//" becoming "/data/", while the plural ones
  // strip a whole mixed run of slashes and blanks. A blank path stays empty when a delimiter is to
  // be added; a lone "/" would name the root.
  for (const Case& c : cases) EXPECT_EQ(c.routine(c.input), c.expected) << c.input;
}

TEST(PathRoutines, Extensions) {
  // The dot belongs to the folder, before the last delimiter, so there is no extension to remove.
  EXPECT_EQ(RemoveFileExt("C:\\data.dir\\table"), "C:/data.dir/table");
  EXPECT_EQ(RemoveFileExt("/data/t09_acer.dat"), "/data/t09_acer");
  EXPECT_EQ(RemoveFileExt("/data/t09_acer.dat", ".DAT"), "/data/t09_acer");
  // When an extension is named, a different one stays in place.
  EXPECT_EQ(RemoveFileExt("/data/t09_acer.idx", ".dat"), "/data/t09_acer.idx");
  EXPECT_EQ(ForceFileExt(" t09_acer.dat ", ".DAT", ".idx"), "t09_acer.idx");
  // ".bak" is not the extension to be replaced, so it counts as part of the name and the new one
  // is appended.
  EXPECT_EQ(ForceFileExt("t09_acer.bak", ".dat", ".idx"), "t09_acer.bak.idx");
  EXPECT_EQ(ForceFileExt("t09_acer", ".dat", ".idx"), "t09_acer.idx");
  EXPECT_EQ(ExtractBaseName("C:\\data\\T09_ACER.DAT"), "T09_ACER");
  EXPECT_EQ(ExtractBaseName("/data.dir/T09_ACER", ".dat"), "T09_ACER");
}

TEST(PathRoutines, NamesThatArePathsAndTheMemoryDatabase) {
  // A drive colon is enough to make a path, even with no slash after it.
  EXPECT_TRUE(IsPathName("C:data"));
  EXPECT_TRUE(IsPathName("\\data"));
  EXPECT_TRUE(IsPathName("/data"));
  EXPECT_FALSE(IsPathName("T09_ACER"));
  // Surrounding delimiters and case are ignored, but the rest must match completely: "memory2" is
  // an ordinary name.
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("/MEMORY"));
  EXPECT_FALSE(IsMemoryDatabaseName("memory2"));
}

}  // namespace
}  // namespace qdb

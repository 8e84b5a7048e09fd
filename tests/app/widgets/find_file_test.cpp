// The file finder on a folder made for the test: masks, the options that let hidden, read-only
// and special files in, subfolders, the limit and Abort.
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/widgets/find_file.h"
#include "tests/platform/ui/ui_fixture.h"

namespace fs = std::filesystem;

namespace {

// Checks the mask matching by itself, then runs whole searches over a small folder tree that the
// fixture builds anew for each test. A search is set up with a folder, a mask and options, and
// Execute then fills Files and calls the handlers as it goes. The results are compared as ordered
// lists, so the order of the search is tested along with its contents.
TEST(FileMask, MatchesWhateverTheCase) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"a.eti", "*.eti", true},      {"B.ETI", "*.eti", true}, {"modelo.Car", "*.CAR", true},
      {"noext", "*.*", true},        {"noext", "*", true},     {"a.etix", "*.eti", false},
      {"ab.eti", "?.eti", false},    {"a.eti", "?.ETI", true}, {"a.eti", "", false},
      {"aaa", "a*a*a", true},        {"aa", "a*a*a", false},   {"çÃo.eti", "ÇãO.*", true},
      {"x.eti.bak", "*.eti", false},
  };
  // The mask *.* also takes a name without a dot, an empty mask takes nothing, and case is ignored
  // for accented letters too. The mask a*a*a needs three separate letters, so aa fails.
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

class FindFileTest : public UiTest {
 protected:
  FindFileTest() {
    root = dir.path().toStdString();
    for (const char* name : {"a.eti", "B.ETI", "c.car", "noext", "notes.txt", ".hidden.eti",
                             "ro.eti", "sub/d.eti", "sub/deeper/e.eti", ".dotdir/f.eti"}) {
      fs::create_directories(fs::path(root + "/" + name).parent_path());
      std::ofstream(root + "/" + name) << "x";
    }
    // Without a write bit the file counts as read-only. The temporary folder can still be removed,
    // since deleting a file needs write permission on its folder and not on the file.
    fs::permissions(root + "/ro.eti", fs::perms::owner_read | fs::perms::group_read);
    // A named pipe stands for the special files.
    EXPECT_EQ(mkfifo((root + "/fifo.eti").c_str(), 0600), 0);
    // If the search followed this link, d.eti and e.eti would turn up a second time under link.
    fs::create_directory_symlink(root + "/sub", root + "/link");
  }
  std::vector<std::string> Find(const std::string& mask, TVqFindOptions options) {
    TVqFindFile find;
    find.SetInitialDir(root);
    find.SetFileToSearch(mask);
    // Replaces the default options as a whole, so an empty set switches all of them off, including
    // the one that puts the folder before each name.
    find.SetOptions(options);
    EXPECT_TRUE(find.Execute());
    return find.Files().Lines();
  }

  QTemporaryDir dir;
  std::string root;
};

TEST_F(FindFileTest, DefaultOptionsFindEveryMatchInEveryFolder) {
  TVqFindFile find;
  find.SetInitialDir(root + "/");
  EXPECT_EQ(find.InitialDir(), root);
  find.SetInitialDir(root + "\\");
  EXPECT_EQ(find.InitialDir(), root);
  find.SetFileToSearch("*.eti");
  std::vector<std::string> found, folders;
  find.OnFound = [&](TVqFindFile*, const std::string& name) { found.push_back(name); };
  find.OnSearchDir = [&](TVqFindFile*, const std::string& folder) { folders.push_back(folder); };
  EXPECT_TRUE(find.Execute());
  // A folder's own matches come before those of its subfolders, and names sort without regard to
  // case: by bytes B.ETI would come before a.eti.
  const std::vector<std::string> expected = {root + "/.hidden.eti", root + "/a.eti",
                                             root + "/B.ETI",       root + "/fifo.eti",
                                             root + "/ro.eti",      root + "/.dotdir/f.eti",
                                             root + "/sub/d.eti",   root + "/sub/deeper/e.eti"};
  EXPECT_EQ(find.Files().Lines(), expected);
  EXPECT_EQ(found, expected);
  // The link to a folder is not followed.
  EXPECT_EQ(folders, (std::vector<std::string>{root, root + "/.dotdir", root + "/sub",
                                               root + "/sub/deeper"}));
}

TEST_F(FindFileTest, OptionsLetInTheirKindOfFile) {
  struct Case {
    TVqFindOptions options;
    std::vector<std::string> names;
  } cases[] = {
      {{}, {"a.eti", "B.ETI"}},
      {{foHiddenFiles}, {".hidden.eti", "a.eti", "B.ETI"}},
      {{foReadOnlyFiles}, {"a.eti", "B.ETI", "ro.eti"}},
      {{foSysFiles}, {"a.eti", "B.ETI", "fifo.eti"}},
      {{foRecursiveDir}, {"a.eti", "B.ETI", "d.eti", "e.eti"}},
      {{foRecursiveDir, foHiddenFiles},
       {".hidden.eti", "a.eti", "B.ETI", "f.eti", "d.eti", "e.eti"}},
  };
  // With foRecursiveDir alone f.eti stays out, because its folder .dotdir is itself hidden. Adding
  // foHiddenFiles opens that folder, which sorts before sub.
  for (const Case& c : cases) EXPECT_EQ(Find("*.eti", c.options), c.names) << c.options.Bits();
  EXPECT_EQ(Find("*.*", {}),
            (std::vector<std::string>{"a.eti", "B.ETI", "c.car", "noext", "notes.txt"}));
  EXPECT_EQ(Find("", {}), std::vector<std::string>{});
}

TEST_F(FindFileTest, MaxFilesStopsTheSearchAndAbortFailsIt) {
  TVqFindFile find;
  find.SetInitialDir(root);
  find.SetFileToSearch("*.eti");
  int reported = 0;
  find.OnFound = [&](TVqFindFile*, const std::string&) { ++reported; };
  find.SetMaxFiles(3);
  // Reaching the limit is a normal end, so Execute still returns true.
  EXPECT_TRUE(find.Execute());
  EXPECT_EQ(find.Files().Count(), 3);
  EXPECT_EQ(reported, 3);

  // Zero means no limit.
  find.SetMaxFiles(0);
  find.OnFound = [&](TVqFindFile* sender, const std::string&) {
    // A file is in the list before its handler runs, so aborting at a count of 2 leaves exactly
    // two files.
    if (sender->Files().Count() == 2) sender->Abort();
  };
  EXPECT_FALSE(find.Execute());
  EXPECT_EQ(find.Files().Count(), 2);
  // The next search starts afresh.
  find.OnFound = nullptr;
  EXPECT_TRUE(find.Execute());
  EXPECT_EQ(find.Files().Count(), 8);
}

}  // namespace

#include "engine/base/disk_file.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/os_error.h"
#include "engine/base/os_process.h"
#include "tests/support/child_process.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

// The lock helper run as a second process; it holds its file until this object ends.
class HelperProcess : public test_support::TChildProcess {
 public:
  explicit HelperProcess(std::vector<std::string> arguments)
      : TChildProcess(OS_LOCK_HELPER_PATH, std::move(arguments)) {}

  // The helper's report line, or "timeout" when none comes within 10 seconds.
  std::string Report() {
    std::string line;
    if (ReadLine(line, std::chrono::seconds(10)) == TLineEnd::Timeout) return "timeout";
    return line;
  }
};

class DiskFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = GetTempDirectory() + "qdb_disk_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    name_ = folder_ + "T01_USUA.DAT";
    std::ofstream(name_) << "0123456789";
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Contents(const std::string& name) {
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
  std::string name_;
};

TEST_F(DiskFileTest, RangeLockedByAnotherProcessMakesThisAttemptFailAtOnce) {
  HelperProcess helper({"lock", name_, "1000", "10"});
  ASSERT_EQ(helper.Report(), "ok");
  const int handle = OpenDiskFile(name_, false, false);
  ASSERT_GE(handle, 0);

  EXPECT_EQ(LockDiskFile(handle, 1009, 5), TLockResult::Busy);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(LockDiskFile(handle, 1010, 5), TLockResult::Locked);

  helper.Finish();
  EXPECT_EQ(LockDiskFile(handle, 1000, 10), TLockResult::Locked);
  EXPECT_TRUE(CloseDiskFile(handle));
}

TEST_F(DiskFileTest, ExclusiveUsesFailWhileAnotherProcessHasTheFileOpen) {
  HelperProcess helper({"open", name_, "shared"});
  ASSERT_EQ(helper.Report(), "ok");

  EXPECT_EQ(OpenDiskFile(name_, false, true), -11013);
  EXPECT_EQ(OpenDiskFile(name_, true, true), -11013);
  EXPECT_EQ(CreateDiskFile(name_), -11013);
  EXPECT_FALSE(DeleteDiskFile(name_));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(RenameDiskFile(name_, folder_ + "OTHER.DAT"));
  EXPECT_EQ(Contents(name_), "0123456789");
  const int shared = OpenDiskFile(name_, false, false);
  EXPECT_GE(shared, 0);
  CloseDiskFile(shared);

  helper.Finish();
  const int handle = OpenDiskFile(name_, false, true);
  ASSERT_GE(handle, 0);
  HelperProcess second({"open", name_, "readonly"});
  EXPECT_EQ(second.Report(), "fail 11013");
  CloseDiskFile(handle);
}

TEST_F(DiskFileTest, TwoOpensInOneProcessExcludeEachOtherLikeTwoProcesses) {
  const int first = OpenDiskFile(name_, false, false);
  const int second = OpenDiskFile(name_, false, false);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);

  EXPECT_EQ(LockDiskFile(first, 200, 10), TLockResult::Locked);
  EXPECT_EQ(LockDiskFile(second, 209, 1), TLockResult::Busy);
  EXPECT_EQ(OpenDiskFile(name_, false, true), -11013);
  EXPECT_TRUE(UnlockDiskFile(first, 200, 10));
  EXPECT_EQ(LockDiskFile(second, 209, 1), TLockResult::Locked);

  CloseDiskFile(first);
  CloseDiskFile(second);
  const int exclusive = OpenDiskFile(name_, false, true);
  ASSERT_GE(exclusive, 0);
  EXPECT_EQ(OpenDiskFile(name_, true, false), -11013);
  EXPECT_FALSE(DeleteDiskFile(name_));
  CloseDiskFile(exclusive);
  EXPECT_TRUE(DeleteDiskFile(name_));
  EXPECT_FALSE(DiskFileExists(name_));
}

TEST_F(DiskFileTest, ReadOnlyHandlesLockExclusivelyToo) {
  const int first = OpenDiskFile(name_, true, false);
  const int second = OpenDiskFile(name_, true, false);
  const int writable = OpenDiskFile(name_, false, false);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(writable, 0);

  EXPECT_EQ(LockDiskFile(first, 50, 2), TLockResult::Locked);
  EXPECT_EQ(LockDiskFile(second, 51, 1), TLockResult::Busy);
  EXPECT_EQ(LockDiskFile(writable, 50, 1), TLockResult::Busy);
  EXPECT_TRUE(UnlockDiskFile(first, 50, 2));
  EXPECT_EQ(LockDiskFile(writable, 50, 1), TLockResult::Locked);
  EXPECT_EQ(LockDiskFile(second, 50, 1), TLockResult::Busy);

  for (int handle : {first, second, writable}) CloseDiskFile(handle);
}

TEST_F(DiskFileTest, LockFailuresThatRetryingCannotMendAreErrors) {
  const int handle = OpenDiskFile(name_, false, false);
  ASSERT_GE(handle, 0);
  struct Case {
    int handle;
    int64_t offset;
    int64_t length;
    uint16_t code;
  } cases[] = {
      {handle, 10, 0, 11047},  // a length of 0 would lock to the end of all
      {handle, -1, 5, 11047},
      {handle, kPresenceByte - 4, 5, 11047},  // reaches the presence byte
      {handle, kPresenceByte, 1, 11047},
      {-1, 10, 1, 11014},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(LockDiskFile(c.handle, c.offset, c.length), TLockResult::Error);
    EXPECT_EQ(OSErrorToEngineError(), c.code);
  }
  // The highest byte below the presence byte is still a lockable position.
  EXPECT_EQ(LockDiskFile(handle, kPresenceByte - 5, 5), TLockResult::Locked);
  CloseDiskFile(handle);
}

TEST_F(DiskFileTest, HandlesAreNotInheritedAndTransfersWork) {
  const int handle = OpenDiskFile(name_, false, false);
  ASSERT_GE(handle, 0);
  EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);

  char buffer[16] = {};
  EXPECT_EQ(SeekDiskFile(handle, 2, -4), 6);
  EXPECT_EQ(ReadDiskFile(handle, buffer, 16), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(SeekDiskFile(handle, 0, 2), 2);
  EXPECT_EQ(WriteDiskFile(handle, "ab", 2), 2);
  EXPECT_EQ(SeekDiskFile(handle, 1, 1), 5);
  EXPECT_TRUE(TruncateDiskFile(handle));
  EXPECT_TRUE(FlushDiskFile(handle));
  EXPECT_EQ(SeekDiskFile(handle, 3, 0), -1);
  EXPECT_TRUE(CloseDiskFile(handle));
  EXPECT_EQ(Contents(name_), "01ab4");
  EXPECT_FALSE(CloseDiskFile(handle));
  EXPECT_EQ(OSErrorToEngineError(), 11014);
}

TEST_F(DiskFileTest, CreateTruncatesAndRenameRefusesAnExistingName) {
  const int handle = CreateDiskFile(name_);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(SeekDiskFile(handle, 2, 0), 0);
  CloseDiskFile(handle);

  const std::string other = folder_ + "T02_ACER.DAT";
  std::ofstream(other) << "x";
  EXPECT_FALSE(RenameDiskFile(name_, other));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_TRUE(DeleteDiskFile(other));
  EXPECT_TRUE(RenameDiskFile(name_, other));
  EXPECT_TRUE(DiskFileExists(other));
  EXPECT_FALSE(DiskFileExists(name_));
  EXPECT_EQ(OpenDiskFile(name_, false, false), -11010);
  EXPECT_FALSE(DeleteDiskFile(name_));
  EXPECT_EQ(OSErrorToEngineError(), 11010);
}

// Whether every byte of a file is still only in memory, its blocks not yet placed on the disk
// (the file system's delayed allocation); nullopt when the file system cannot tell.
std::optional<bool> HeldInMemoryOnly(const std::string& name) {
  const int handle = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  constexpr uint32_t kExtents = 32;
  std::vector<uint64_t> buffer((sizeof(fiemap) + kExtents * sizeof(fiemap_extent)) / 8 + 1);
  auto* map = new (buffer.data()) fiemap{};
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_extent_count = kExtents;
  const bool told = ioctl(handle, FS_IOC_FIEMAP, map) == 0;
  close(handle);
  if (!told || map->fm_mapped_extents == 0) return std::nullopt;
  for (uint32_t i = 0; i < map->fm_mapped_extents; ++i)
    if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC) == 0) return false;
  return true;
}

// A file made afresh is not cut: a cut to nothing has the file system write the file out at its
// first close, so a result table made, read and deleted in a moment would wait for the disk.
TEST_F(DiskFileTest, AFileMadeAfreshIsNotWrittenOutAtItsClose) {
  struct statfs system {};
  ASSERT_EQ(statfs(folder_.c_str(), &system), 0);
  constexpr decltype(system.f_type) kExt4 = 0xEF53;
  if (system.f_type != kExt4) GTEST_SKIP() << "the temporary folder is not on ext4";
  const std::string block(64 * 1024, 'r');
  const std::string made = folder_ + "1234567.dat";
  const int handle = CreateDiskFile(made);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(WriteDiskFile(handle, block.data(), static_cast<int32_t>(block.size())),
            static_cast<int32_t>(block.size()));
  ASSERT_TRUE(CloseDiskFile(handle));
  // The same bytes written the plain way show whether the file system delays its writes here.
  const std::string plain = folder_ + "plain.dat";
  std::ofstream(plain) << block;
  const std::optional<bool> plainHeld = HeldInMemoryOnly(plain);
  if (plainHeld != true) GTEST_SKIP() << "the file system writes these bytes out at once";
  EXPECT_EQ(HeldInMemoryOnly(made), true);

  // A file that had bytes is still cut.
  std::ofstream(name_) << "0123456789";
  const int again = CreateDiskFile(name_);
  ASSERT_GE(again, 0);
  EXPECT_EQ(SeekDiskFile(again, 2, 0), 0);
  CloseDiskFile(again);
}

// A name that leads to a pipe or a device is refused, as the cut of a file made anew always
// refused it: the engine would otherwise write a table's pages into it.
TEST_F(DiskFileTest, CreateRefusesANameThatIsNoPlainFile) {
  const std::string pipe = folder_ + "T03_PIPE.DAT";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  const std::string device = folder_ + "T04_NULL.DAT";
  ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  for (const std::string& name : {pipe, device}) {
    SCOPED_TRACE(name);
    const int handle = CreateDiskFile(name);
    EXPECT_LT(handle, 0);
    if (handle >= 0) {
      CloseDiskFile(handle);
      continue;
    }
    // The pipe is the folder's own and nothing else can hold its lock: the cut's own error is
    // kept. The device is the system's, which another process may hold at that moment.
    if (name == pipe) {
      EXPECT_EQ(GetLastOSError(), EINVAL);
    }
  }
}

TEST_F(DiskFileTest, AttributesAgeAndListing) {
  EXPECT_EQ(DiskFileIsReadOnly(name_), 0);
  chmod(name_.c_str(), 0444);
  EXPECT_EQ(DiskFileIsReadOnly(name_), 1);
  EXPECT_EQ(DiskFileIsReadOnly(folder_ + "NONE.DAT"), -1);
  EXPECT_EQ(GetLastOSError(), ENOENT);

  const int32_t age = DiskFileAge(name_);
  ASSERT_NE(age, -1);
  EXPECT_GE((age >> 25) & 0x7F, 2020 - 1980);  // the year field of the DOS date
  EXPECT_EQ(DiskFileAge(folder_), -1);
  EXPECT_FALSE(DiskFileExists(folder_));
  EXPECT_TRUE(DiskFileExists(name_));

  std::ofstream(folder_ + "t02_acer.dat") << "";
  std::ofstream(folder_ + "T03_LEIT.IDX") << "";
  std::ofstream(folder_ + ".hidden.dat") << "";
  fs::create_directory(folder_ + "folder.dat");
  std::vector<std::string> list = {"stale"};
  ListDiskFiles(list, folder_ + "*.dat", false);
  EXPECT_EQ(list, (std::vector<std::string>{"T01_USUA", "t02_acer"}));
  ListDiskFiles(list, folder_ + "*.*", true);
  EXPECT_EQ(list, (std::vector<std::string>{"T01_USUA.DAT", "T03_LEIT.IDX", "t02_acer.dat"}));
  ListDiskFiles(list, folder_ + "missing/*.*", true);
  EXPECT_TRUE(list.empty());
}

// Tables shared by the members of a group (0660, the library's group) stay so for a file made by
// a member whose own group is another: the made file takes the model's group with its mode.
TEST_F(DiskFileTest, AFileGivenAModelsModeTakesItsGroupToo) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file a group of one's choice needs root";
  constexpr gid_t kLibraryGroup = 4321;
  ASSERT_EQ(chown(name_.c_str(), 0, kLibraryGroup), 0);
  ASSERT_EQ(chmod(name_.c_str(), 0660), 0);
  const std::string made = folder_ + "T01_USUA.IDX";
  std::ofstream(made) << "";
  ASSERT_EQ(chown(made.c_str(), 0, 0), 0);
  EXPECT_TRUE(ShareDiskFileMode(made, name_));
  struct stat info {};
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);
  EXPECT_EQ(info.st_gid, kLibraryGroup);
}

// Engine names are Windows-1252; on disk they are UTF-8 both ways, folders included.
TEST_F(DiskFileTest, NamesReachTheSystemInUtf8AndComeBackInTheCodePage) {
  const std::string systemFolder = folder_ +
                                   "Bibliot\xC3\xA9"
                                   "ca/";
  const std::string folder = folder_ +
                             "Bibliot\xE9"
                             "ca/";
  fs::create_directory(systemFolder);
  const std::string loans = folder + "Empr\xE9stimos.dat";

  ASSERT_TRUE(CreateNewDiskFile(loans));
  EXPECT_FALSE(CreateNewDiskFile(loans));
  EXPECT_TRUE(DiskFileExists(loans));
  EXPECT_TRUE(DiskNameExists(folder));
  std::vector<std::string> onDisk;
  for (const auto& entry : fs::directory_iterator(systemFolder))
    onDisk.push_back(entry.path().filename().string());
  EXPECT_EQ(onDisk, (std::vector<std::string>{"Empr\xC3\xA9stimos.dat"}));

  const int handle = OpenDiskFile(loans, false, true);
  ASSERT_GE(handle, 0);
  CloseDiskFile(handle);
  const std::string returns = folder +
                              "Devolu\xE7\xF5"
                              "es.dat";
  ASSERT_TRUE(RenameDiskFile(loans, returns));
  EXPECT_TRUE(fs::exists(systemFolder + "Devolu\xC3\xA7\xC3\xB5"
                                        "es.dat"));
  EXPECT_EQ(DiskFileIsReadOnly(returns), 0);
  EXPECT_NE(DiskFileAge(returns), -1);

  // Names the code page cannot hold, or that are not UTF-8, have no engine name to list.
  std::ofstream(systemFolder + "\xE6\x97\xA5.dat") << "";
  std::ofstream(systemFolder + "\xFF.dat") << "";
  std::vector<std::string> list;
  ListDiskFiles(list, folder + "*.DAT", true);
  EXPECT_EQ(list, (std::vector<std::string>{"Devolu\xE7\xF5"
                                            "es.dat"}));
  ListDiskFiles(list,
                folder +
                    "devolu\xE7\xF5"
                    "es.*",
                false);
  EXPECT_EQ(list, (std::vector<std::string>{"Devolu\xE7\xF5"
                                            "es"}));
  ListDiskFolder(list, folder);
  EXPECT_EQ(list, (std::vector<std::string>{"Devolu\xE7\xF5"
                                            "es.dat"}));

  EXPECT_TRUE(DeleteDiskFile(returns));
  EXPECT_FALSE(fs::exists(systemFolder + "Devolu\xC3\xA7\xC3\xB5"
                                         "es.dat"));
}

// ASCII passes unchanged; a single byte above it, wherever it stands, is converted.
TEST(SystemFileName, ConvertsEveryByteAboveAscii) {
  const struct {
    std::string Engine;
    std::string System;
  } cases[] = {{"/tmp/T09_ACER.dat", "/tmp/T09_ACER.dat"},
               {"a\x7F", "a\x7F"},
               {"\x80", "\xE2\x82\xAC"},
               {"/tmp/Acervo/Empr\xE9stimos.dat", "/tmp/Acervo/Empr\xC3\xA9stimos.dat"},
               {"/tmp/Acervo.d\xE1", "/tmp/Acervo.d\xC3\xA1"}};
  for (const auto& c : cases) EXPECT_EQ(SystemFileName(c.Engine), c.System) << c.Engine;
}

TEST_F(DiskFileTest, TheTemporaryFolderComesInTheCodePage) {
  const std::string systemFolder = folder_ + "Tempor\xC3\xA1rio";
  fs::create_directory(systemFolder);
  const char* saved = std::getenv("TMPDIR");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("TMPDIR", systemFolder.c_str(), 1);
  const std::string temporary = GetTempDirectory();
  setenv("TMPDIR", (folder_ + "\xE6\x97\xA5").c_str(), 1);
  fs::create_directory(folder_ + "\xE6\x97\xA5");
  const std::string unnamed = GetTempDirectory();
  if (saved != nullptr)
    setenv("TMPDIR", restore.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(temporary, folder_ + "Tempor\xE1rio/");
  EXPECT_EQ(unnamed, "/tmp/");
}

}  // namespace
}  // namespace qdb

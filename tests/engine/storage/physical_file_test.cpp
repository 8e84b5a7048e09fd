/*
 * Checks files on disk as the engine opens them: range locks, read-only files, names in another
 * case, seeks, transfers and cuts. A TEngineFile is given its name, then opened or created, and
 * objects opened on the same file share one base file with its descriptor, position and list of
 * locked ranges. Locks and sizes also have to hold against other processes, so forked children
 * open the same file for themselves and report through their exit status or a pipe. Each test
 * works in a scratch folder of its own.
 */
#include "engine/storage/physical_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/base/disk_file.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_registry.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

class PhysicalFileTest : public ::testing::Test {
 protected:
  void MakeDiskFile(const std::string& name, const std::string& contents) {
    std::ofstream(dir_ + name) << contents;
  }

  // SetFileName has to come before OpenFile. The caller keeps ownership of the object; the pointer
  // returned is the one passed in.
  TEngineFile* OpenShared(TEngineFile& file, const std::string& name) {
    file.SetFileName(dir_ + name);
    file.OpenFile();
    return &file;
  }

  // Whether another process can lock the range of the file right now.
  bool OtherProcessCanLock(const std::string& name, int64_t offset, int64_t length) {
    // The question is put by a child with a descriptor of its own, since the parent's own range
    // list would otherwise answer first. A lock the child gets ends with the child, so the probe
    // leaves nothing locked.
    const pid_t child = fork();
    if (child == 0) {
      const int handle = OpenDiskFile(dir_ + name, false, false);
      const bool locked =
          handle >= 0 && LockDiskFile(handle, offset, length) == TLockResult::Locked;
      // _exit ends the child at once, without running the test program's exit handlers or flushing
      // output buffers copied from the parent. An open that failed also counts as not locked.
      _exit(locked ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Whether another process can open the file exclusively right now.
  bool OtherProcessHoldsAlone(const std::string& name) {
    const pid_t child = fork();
    // The exclusive open is the whole test; the child's exit closes it again, so the file is not
    // kept from later steps.
    if (child == 0) _exit(OpenDiskFile(dir_ + name, false, true) >= 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  TScratchFolder scratch_;
  // Initialised from scratch_, which therefore has to be declared before it. File names are
  // appended to it directly.
  const std::string dir_ = scratch_.Path();
};

TEST_F(PhysicalFileTest, TheRangeListStandsInFrontOfTheOperatingSystem) {
  MakeDiskFile("T15_RESE.DAT", "x");
  TEngineFile a;
  TEngineFile b;
  OpenShared(a, "T15_RESE.DAT");
  OpenShared(b, "t15_rese.dat");  // the same file whatever the case
  ASSERT_EQ(a.BaseFile(), b.BaseFile());

  EXPECT_TRUE(a.LockRegion(100, 10));
  // a already holds bytes 100 to 109, and 105 to 114 overlaps them: even the holder itself is
  // refused.
  EXPECT_FALSE(a.LockRegion(105, 10));
  EXPECT_FALSE(b.LockRegion(105, 10));  // one descriptor, yet refused in the process
  EXPECT_TRUE(b.LockRegion(110, 10));
  // An unlock is matched by where a range starts. 105 lies inside a's range but starts none, so
  // nothing is released.
  EXPECT_FALSE(a.UnlockRegion(105, 10));
  EXPECT_FALSE(OtherProcessCanLock("T15_RESE.DAT", 100, 1));
  // 119 is the last byte of b's range, 110 to 119, which shows that the lock reached the system at
  // its full length.
  EXPECT_FALSE(OtherProcessCanLock("T15_RESE.DAT", 119, 1));

  EXPECT_TRUE(a.UnlockRegion(100, 1));  // whatever the length given
  // The whole range 100 to 109 is free although the unlock gave a length of 1, while b's
  // neighbouring range stays locked.
  EXPECT_TRUE(OtherProcessCanLock("T15_RESE.DAT", 100, 10));
  EXPECT_FALSE(OtherProcessCanLock("T15_RESE.DAT", 110, 10));
}

TEST_F(PhysicalFileTest, AClosedHandleLeavesNoRangeBehind) {
  MakeDiskFile("T13_MOVM.DAT", "x");
  TEngineFile a;
  TEngineFile b;
  OpenShared(a, "T13_MOVM.DAT");
  OpenShared(b, "T13_MOVM.DAT");
  // 4294967288, far past the end of a file of one byte: a lock needs no data under it, and the
  // offset does not fit in 32 signed bits.
  const int64_t recordLock = 4294967295LL - 7;
  ASSERT_TRUE(a.LockRegion(recordLock, 1));
  ASSERT_TRUE(a.LockRegion(200, 50));
  ASSERT_TRUE(b.LockRegion(300, 10));
  TBaseFile* shared = a.BaseFile();
  a.CloseFile();  // b keeps the file, and the descriptor, open

  // Of the three ranges only b's is left. Closing a has to release a's ranges one by one, because
  // the shared descriptor stays open and the system would go on holding them.
  EXPECT_EQ(shared->LockedRangeCount(), 1u);
  EXPECT_TRUE(OtherProcessCanLock("T13_MOVM.DAT", recordLock, 1));
  EXPECT_TRUE(OtherProcessCanLock("T13_MOVM.DAT", 200, 50));
  EXPECT_FALSE(OtherProcessCanLock("T13_MOVM.DAT", 300, 10));
  EXPECT_TRUE(b.LockRegion(200, 50));
}

TEST_F(PhysicalFileTest, ARangeHeldByAnotherProcessIsRefusedAndNotKept) {
  MakeDiskFile("T05_AUTO.DAT", "x");
  // Two pipes keep the processes in step: the child says when its lock is taken, then holds it
  // until the parent writes back. Without them the parent could try before the lock exists or
  // after it is gone.
  int pipeToParent[2];
  int pipeToChild[2];
  ASSERT_EQ(pipe(pipeToParent), 0);
  ASSERT_EQ(pipe(pipeToChild), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int handle = OpenDiskFile(dir_ + "T05_AUTO.DAT", false, false);
    const char ready = LockDiskFile(handle, 500, 10) == TLockResult::Locked ? 'y' : 'n';
    (void)!write(pipeToParent[1], &ready, 1);
    char done = 0;
    (void)!read(pipeToChild[0], &done, 1);
    _exit(0);
  }
  char ready = 0;
  // Blocks until the child has tried its lock; 'n' would mean that there is nothing to test
  // against.
  ASSERT_EQ(read(pipeToParent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');

  TEngineFile file;
  OpenShared(file, "T05_AUTO.DAT");
  EXPECT_FALSE(file.LockRegion(505, 1));
  // The system refused the range, so it must not stay in the list in front of it; left there, it
  // would make the last lock of this test fail within the process.
  EXPECT_EQ(file.BaseFile()->LockedRangeCount(), 0u);
  // The child holds 500 to 509, so 510 is the first byte free.
  EXPECT_TRUE(file.LockRegion(510, 1));

  const char done = 'x';
  (void)!write(pipeToChild[1], &done, 1);
  int status = 0;
  // Waits for the child to end, since its lock on 505 is certain to be gone only then.
  waitpid(child, &status, 0);
  EXPECT_TRUE(file.LockRegion(505, 1));
}

TEST_F(PhysicalFileTest, AFileMarkedReadOnlyOpensReadOnly) {
  MakeDiskFile("T03_CONF.DAT", "config");
  ASSERT_EQ(chmod((dir_ + "T03_CONF.DAT").c_str(), 0444), 0);
  TEngineFile file;
  OpenShared(file, "T03_CONF.DAT");
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.MarkedReadOnly());

  // A later open of the same object shares its read-only descriptor and says so.
  TEngineFile second;
  OpenShared(second, "T03_CONF.DAT");
  EXPECT_TRUE(second.ReadOnly());
  // Its locks still keep out other processes, through a descriptor that cannot write.
  EXPECT_TRUE(second.LockRegion(3, 2));
  // The lock covers bytes 3 and 4, so 4 is refused and 5 is free.
  EXPECT_FALSE(OtherProcessCanLock("T03_CONF.DAT", 4, 1));
  EXPECT_TRUE(OtherProcessCanLock("T03_CONF.DAT", 5, 1));
  char byte = 'z';
  try {
    second.Write(&byte, 1);
    FAIL() << "wrote through a read-only descriptor";
  } catch (const EQDBEngineError& e) {
    EXPECT_NE(e.ErrorCode(), 0);
  }
}

// The name is opened as given and looked for in another case only when missing; the read-only
// attribute comes from the file opened, whichever way its name was found, shared or exclusive.
TEST_F(PhysicalFileTest, ANameInAnotherCaseOrMarkedReadOnlyOpensAsOnDisk) {
  struct Case {
    const char* onDisk;
    const char* asked;
    mode_t mode;
    bool exclusive;
  };
  // Exact and differing case, writable and marked, shared and exclusive: the two exclusive cases
  // are both marked read-only, once under the exact name and once under another spelling.
  const Case cases[] = {
      {"T01_ACAS.DAT", "T01_ACAS.DAT", 0644, false},
      {"T02_BCAS.DAT", "t02_bcas.dat", 0644, false},
      {"T03_CCAS.DAT", "t03_ccas.dat", 0444, false},
      {"T04_DCAS.DAT", "T04_DCAS.DAT", 0444, true},
      {"T05_ECAS.DAT", "t05_ecas.DAT", 0444, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    MakeDiskFile(c.onDisk, "contents");
    ASSERT_EQ(chmod((dir_ + c.onDisk).c_str(), c.mode), 0);
    // Marked means that no write bit is set for anyone: 0444 & 0222 is 0, while 0644 & 0222 leaves
    // 0200.
    const bool marked = (c.mode & 0222) == 0;
    TEngineFile file;
    file.SetFileName(dir_ + c.asked);
    // Set before the open, which is when the way of holding the file is decided.
    file.SetExclusive(c.exclusive);
    file.OpenFile();
    EXPECT_EQ(file.ReadOnly(), marked);
    EXPECT_EQ(file.MarkedReadOnly(), marked);
    char bytes[8] = {};
    EXPECT_EQ(file.ReadAtPosition(0, bytes, 8, false), 8);
    EXPECT_EQ(std::string(bytes, 8), "contents");
    // Held as asked: another process cannot hold the file alone.
    EXPECT_FALSE(OtherProcessHoldsAlone(c.onDisk));
    // The write is tried on the shared cases only, and has to fail exactly when the file is
    // marked. It comes after the contents were compared, as it overwrites the first byte.
    if (!c.exclusive) {
      char byte = 'z';
      bool wrote = true;
      try {
        file.WriteAtPosition(0, &byte, 1);
      } catch (const EQDBEngineError&) {
        wrote = false;
      }
      EXPECT_EQ(wrote, !marked);
    }
    file.CloseFile();
  }

  TEngineFile missing;
  missing.SetFileName(dir_ + "t09_none.dat");
  try {
    missing.OpenFile();
    FAIL() << "opened a file that is not there";
  } catch (const EQDBEngineError& e) {
    // With no file of that name in any case, the open raises the engine's own code for a missing
    // file.
    EXPECT_EQ(e.ErrorCode(), QDB_OSENOENT);
  }
}

TEST_F(PhysicalFileTest, TransfersAndTruncationOnDisk) {
  TEngineFile file;
  file.SetFileName(dir_ + "T16_TURM.DAT");
  file.CreateFile();
  std::string text(1000, 'q');
  file.Write(text.data(), 1000);
  file.Seek(-8, TBaseFile::kFromEnd);
  // A write of no bytes ends the file at the position: 8 before the end of 1000 is 992.
  file.Write(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 992);
  EXPECT_EQ(std::filesystem::file_size(dir_ + "T16_TURM.DAT"), 992u);
  file.Seek(950, TBaseFile::kFromStart);
  char buffer[100];
  // 100 bytes are asked for and 992 - 950 = 42 are left; the position moves by what was read, not
  // by what was asked.
  EXPECT_EQ(file.Read(buffer, 100, true), 42);
  EXPECT_EQ(file.GetPos(), 992);
  file.CloseFile();
  // Closing the only object open on the file also has to take the file out of the registry.
  EXPECT_EQ(FileRegistry(false).Count(), 0u);
}

// Every open of the object shares one position; a seek answers as the operating system's would
// and a size is always asked of the file, never remembered.
TEST_F(PhysicalFileTest, OneSharedPositionThatSeeksAnswerForLikeTheSystem) {
  MakeDiskFile("T10_AUAC.DAT", "0123456789");
  TEngineFile first;
  TEngineFile second;
  OpenShared(first, "T10_AUAC.DAT");
  OpenShared(second, "T10_AUAC.DAT");
  char buffer[8] = {};

  EXPECT_EQ(first.Seek(4, TBaseFile::kFromStart), 4);
  // second reads from where first sought, taking bytes 4 and 5 and leaving the shared position at
  // 6.
  EXPECT_EQ(second.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(first.Seek(-1, TBaseFile::kFromCurrent), 5);
  // Overwrites bytes 5 and 6, so the position both objects see becomes 7.
  first.Write("ab", 2);
  EXPECT_EQ(second.GetPos(), 7);

  // Each is tried from position 7 in a file of 10 bytes: 7 - 8 and 10 - 11 both fall before the
  // start, INT64_MAX + 7 would overflow, and the last gives an origin that is none of the three.
  const struct {
    int64_t Position;
    uint16_t From;
    int64_t Answer;
  } refused[] = {{-1, TBaseFile::kFromStart, -1},
                 {-8, TBaseFile::kFromCurrent, -1},
                 {-11, TBaseFile::kFromEnd, -1},
                 {INT64_MAX, TBaseFile::kFromCurrent, -1},
                 {0, 7, -1}};
  for (const auto& c : refused) {
    EXPECT_EQ(first.Seek(c.Position, c.From), c.Answer) << c.Position << " from " << c.From;
    EXPECT_EQ(first.GetPos(), 7) << "a refused seek leaves the position";
  }

  // Another process grows the file: the end is where the file ends now.
  const pid_t child = fork();
  if (child == 0) {
    const int handle = OpenDiskFile(dir_ + "T10_AUAC.DAT", false, false);
    // Written at offset 10 through the child's own descriptor, which takes the file from 10 to 13
    // bytes without touching the parent's position.
    _exit(handle >= 0 && WriteDiskFileAt(handle, 10, "XYZ", 3) == 3 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(second.GetSize(), 13);
  EXPECT_EQ(second.GetPos(), 7) << "asking the size does not move the position";
  // 13 - 4 = 9, reckoned from the grown size; the old size of 10 would have given 6.
  EXPECT_EQ(first.Seek(-4, TBaseFile::kFromEnd), 9);
  EXPECT_EQ(second.Read(buffer, 8, true), 4);
  EXPECT_EQ(std::string(buffer, 4), "9XYZ");
  EXPECT_EQ(first.Read(buffer, 8, true), 0) << "at the end nothing more is read";
  EXPECT_EQ(first.GetPos(), 13);

  first.Seek(3, TBaseFile::kFromStart);
  // The position set through first is where the cut made through second falls.
  second.Write(nullptr, 0);
  EXPECT_EQ(std::filesystem::file_size(dir_ + "T10_AUAC.DAT"), 3u);
  first.Seek(0, TBaseFile::kFromStart);
  EXPECT_EQ(second.Read(buffer, 8, true), 3);
  EXPECT_EQ(std::string(buffer, 3), "012");
}

// A file held alone remembers the size its own writes and cuts left, to spare a cut that changes
// nothing; every way of writing must move what it remembers, and a shared file, which another
// process may grow meanwhile, is always cut.
TEST_F(PhysicalFileTest, EveryCutLeavesTheFileAtItsPositionHeldAloneOrShared) {
  const std::string block(64, 'r');
  TEngineFile alone;
  alone.SetFileName(dir_ + "T19_RESU.DAT");
  alone.CreateFile();
  // The size is asked of the file system, not of the object under test, whose remembered size
  // could be wrong and still agree with itself.
  const auto sizeOf = [&](const std::string& name) {
    return std::filesystem::file_size(dir_ + name);
  };
  const auto cutAt = [](TEngineFile& file, int64_t position) {
    file.Seek(position, TBaseFile::kFromStart);
    file.Write(nullptr, 0);
  };
  // The steps run in order, each on the file the one before it left. The cut to 16 after the
  // positioned write is the telling one: that write ends at 40 + 8 = 48, and if the remembered
  // size were still 16 the cut would be skipped and the file stay at 48. The write at the position
  // is checked likewise, from 16 + 10 = 26 back to 16.
  const struct {
    const char* Step;
    std::function<void()> Run;
    uintmax_t Size;
  } steps[] = {
      {"a write from the start", [&] { alone.Write(block.data(), 64); }, 64},
      {"a cut", [&] { cutAt(alone, 16); }, 16},
      {"the same cut again", [&] { cutAt(alone, 16); }, 16},
      {"a positioned write past the end", [&] { alone.WriteAtPosition(40, block.data(), 8); }, 48},
      {"a cut where the last one was", [&] { cutAt(alone, 16); }, 16},
      {"a write at the position", [&] { alone.Write(block.data(), 10); }, 26},
      {"a cut where the last one was", [&] { cutAt(alone, 16); }, 16},
      {"a cut at a positioned write of nothing", [&] { alone.WriteAtPosition(4, nullptr, 0); }, 4},
      {"a cut further on, which grows it", [&] { cutAt(alone, 30); }, 30},
      {"a cut back", [&] { cutAt(alone, 4); }, 4},
  };
  for (const auto& step : steps) {
    step.Run();
    EXPECT_EQ(sizeOf("T19_RESU.DAT"), step.Size) << step.Step;
  }
  alone.CloseFile();

  MakeDiskFile("T20_SHAR.DAT", "0123456789");
  TEngineFile shared;
  OpenShared(shared, "T20_SHAR.DAT");
  cutAt(shared, 3);
  ASSERT_EQ(sizeOf("T20_SHAR.DAT"), 3u);
  const pid_t child = fork();
  if (child == 0) {
    const int handle = OpenDiskFile(dir_ + "T20_SHAR.DAT", false, false);
    _exit(handle >= 0 && WriteDiskFileAt(handle, 3, "XYZ", 3) == 3 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The same position as the last cut, but the child has made the file 6 bytes long; a cut skipped
  // as changing nothing would leave it at 6.
  cutAt(shared, 3);
  EXPECT_EQ(sizeOf("T20_SHAR.DAT"), 3u) << "another process grew the file since the last cut";
}

}  // namespace
}  // namespace qdb

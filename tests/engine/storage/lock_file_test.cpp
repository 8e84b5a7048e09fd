#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/fault_point.h"
#include "engine/storage/lock_retry.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/storage/database_test_support.h"

namespace qdb {
namespace {

using storage_testing::AppendRecord;
using storage_testing::CreateTestTable;
using storage_testing::PrepareEngine;
using storage_testing::PrepareSession;

class LockFileTest : public ::testing::Test {
 protected:
  void SetUp() override { PrepareEngine(); }

  // A session of its own: two of them behave as two processes.
  std::unique_ptr<TDataSession> NewSession() {
    auto session = std::make_unique<TDataSession>(&GetDataEngine());
    PrepareSession(*session);
    return session;
  }

  TDataDirectory* Open(TDataSession& session, const std::string& path = "") {
    return session.OpenDataDirectory("Dados", path.empty() ? folder_.Path() : path, false, false);
  }

  static std::vector<std::string> ListNames(TDataDirectoryLocks& locks) {
    std::vector<std::string> names;
    for (const auto& entry : locks.DataTableLocksList()) names.push_back(entry->TableName());
    return names;
  }

  TScratchFolder folder_;
};

TEST_F(LockFileTest, AFreshFolderListsItsTablesOnce) {
  {
    auto maker = NewSession();
    TDataDirectory* directory = Open(*maker);
    CreateTestTable(*directory, "T01_USUA");
    CreateTestTable(*directory, "T02_ACES");
  }
  std::filesystem::remove(folder_.Path() + "qdb.lck");

  auto session = NewSession();
  TDataDirectoryLocks& locks = *Open(*session)->Locks();
  EXPECT_EQ(ListNames(locks), (std::vector<std::string>{"T01_USUA", "T02_ACES"}));
  // A list written from nothing counts on from a random count (see the count's tests).
  const std::vector<uint8_t> bytes = ReadFileBytes(folder_.Path() + "qdb.lck");
  std::vector<uint8_t> expected = {0,   0,   0,   0,   22,  0,   0,   0,   8,
                                   'T', '0', '1', '_', 'U', 'S', 'U', 'A', 8,
                                   'T', '0', '2', '_', 'A', 'C', 'E', 'S'};
  ASSERT_EQ(bytes.size(), expected.size());
  std::copy(bytes.begin(), bytes.begin() + 4, expected.begin());
  EXPECT_EQ(bytes, expected);

  auto other = NewSession();
  TDataDirectoryLocks& otherLocks = *Open(*other)->Locks();
  EXPECT_EQ(ListNames(otherLocks), ListNames(locks));
  EXPECT_EQ(otherLocks.AddDataTable("t02_aces")->TableID(), 2) << "names compare without case";
  EXPECT_EQ(ReadFileBytes(folder_.Path() + "qdb.lck"), expected) << "a known name writes nothing";
}

TEST_F(LockFileTest, NewTablesGetTheNextIDsInEveryHandle) {
  auto first = NewSession();
  auto second = NewSession();
  TDataDirectoryLocks& a = *Open(*first)->Locks();
  TDataDirectoryLocks& b = *Open(*second)->Locks();
  const int32_t firstCount = GetInt32LE(ReadFileBytes(folder_.Path() + "qdb.lck").data());
  EXPECT_EQ(a.AddDataTable("T09_ACER")->TableID(), 1);
  EXPECT_EQ(b.AddDataTable("T04_LEIT")->TableID(), 2);
  EXPECT_EQ(a.AddDataTable("T04_LEIT")->TableID(), 2);
  const std::string sixty(60, 'N');
  EXPECT_EQ(b.AddDataTable(sixty)->TableID(), 3);
  EXPECT_EQ(a.AddDataTable(sixty)->TableName(), sixty);
  const std::vector<uint8_t> bytes = ReadFileBytes(folder_.Path() + "qdb.lck");
  EXPECT_EQ(GetInt32LE(bytes.data()), firstCount + 3) << "one rewrite per new table";
  EXPECT_EQ(bytes[8 + 9 + 9], 60);
}

// Files of this process may not grow beyond Bytes while the object lives (a full disk, in
// effect); writes past it are cut short instead of raising the signal.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FSaved);
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = FSaved;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    signal(SIGXFSZ, FOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FSaved{};
  sighandler_t FOldHandler = SIG_DFL;
};

TEST_F(LockFileTest, AListWrittenOnlyInPartLeavesTheOldListReadable) {
  auto first = NewSession();
  TDataDirectoryLocks& a = *Open(*first)->Locks();
  a.AddDataTable("T09_ACER");
  const std::string path = folder_.Path() + "qdb.lck";
  const auto size = std::filesystem::file_size(path);
  const int32_t count = GetInt32LE(ReadFileBytes(path).data());
  {
    TFileSizeLimit limit(size + 4);  // the longer list does not fit
    EXPECT_NE(ErrorCodeOf([&] { a.AddDataTable("T04_LEIT"); }), 0);
  }
  EXPECT_EQ(GetInt32LE(ReadFileBytes(path).data()), count) << "the count of the list on disk";

  auto second = NewSession();
  TDataDirectoryLocks& b = *Open(*second)->Locks();
  EXPECT_FALSE(b.ReadOnly());
  EXPECT_EQ(ListNames(b), std::vector<std::string>{"T09_ACER"});
  EXPECT_EQ(a.AddDataTable("T04_LEIT")->TableID(), 2);
  EXPECT_EQ(b.AddDataTable("T16_TURM")->TableID(), 3);
}

TEST_F(LockFileTest, AnEmptyLockFileIsCompletedNotTruncatedLater) {
  {
    auto maker = NewSession();
    CreateTestTable(*Open(*maker), "T03_CONF");
  }
  // A creator that died before writing its list leaves an empty file.
  WriteFileBytes(folder_.Path() + "qdb.lck", {});
  auto session = NewSession();
  TDataDirectoryLocks& locks = *Open(*session)->Locks();
  EXPECT_EQ(ListNames(locks), std::vector<std::string>{"T03_CONF"});
  EXPECT_EQ(locks.AddDataTable("T16_TURM")->TableID(), 2);
  // A later opener finds the list, whatever the state of the folder.
  auto later = NewSession();
  EXPECT_EQ(ListNames(*Open(*later)->Locks()), (std::vector<std::string>{"T03_CONF", "T16_TURM"}));
}

// A list of a few hundred tables runs past the opening read of the file: the rest is read after
// it, and a list cut short in that rest is as damaged as one cut short anywhere.
TEST_F(LockFileTest, AListLongerThanItsFirstReadIsReadWhole) {
  auto writer = NewSession();
  TDataDirectoryLocks& a = *Open(*writer)->Locks();
  for (int i = 1; i <= 500; ++i) a.AddDataTable("T" + std::to_string(1000000000 + i));
  const std::string path = folder_.Path() + "qdb.lck";
  ASSERT_GT(std::filesystem::file_size(path), 5000u);

  auto reader = NewSession();
  TDataDirectoryLocks& b = *Open(*reader)->Locks();
  EXPECT_FALSE(b.ReadOnly());
  EXPECT_EQ(ListNames(b), ListNames(a));
  EXPECT_EQ(b.AddDataTable("T1000000500")->TableID(), 500);
  EXPECT_EQ(b.AddDataTable("T16_TURM")->TableID(), 501);
  EXPECT_EQ(a.AddDataTable("T16_TURM")->TableID(), 501);

  std::vector<std::string> listed = ListNames(a);
  writer.reset();
  reader.reset();
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);
  auto late = NewSession();
  TDataDirectory* directory = Open(*late);
  EXPECT_FALSE(directory->ReadOnly());
  // Written anew, keeping every entry still whole at its place: 492 names of 12 bytes.
  listed.resize(492);
  EXPECT_EQ(ListNames(*directory->Locks()), listed);
}

// The opening read of the list asks for no more than the file held when this process opened it:
// a list another process made longer since is still read whole, whether it outgrew the size at
// the open by a few names or by more than the first read holds.
TEST_F(LockFileTest, AListAnotherProcessLengthenedSinceTheOpenIsReadWhole) {
  for (const int added : {2, 400}) {
    SCOPED_TRACE(added);
    TScratchFolder folder;
    auto session = NewSession();
    TDataDirectoryLocks& locks = *Open(*session, folder.Path())->Locks();
    locks.AddDataTable("T01_USUA");
    locks.AddDataTable("T02_ACES");
    session.reset();
    session = NewSession();
    TDataDirectoryLocks& reopened = *Open(*session, folder.Path())->Locks();
    ASSERT_EQ(reopened.DataTableLocksList().size(), 2u);

    storage_testing::THelperProcess other(folder.Path());
    for (int i = 1; i <= added; ++i) other.Send("add T" + std::to_string(1000000000 + i));
    for (int i = 1; i <= added; ++i) ASSERT_EQ(other.Answer(), "id " + std::to_string(2 + i));

    EXPECT_EQ(reopened.AddDataTable("T" + std::to_string(1000000000 + added))->TableID(),
              2 + added);
    EXPECT_EQ(reopened.AddDataTable("T16_TURM")->TableID(), 3 + added);
  }
}

// A lock file deleted or replaced while the database is open no longer excludes the processes that
// open the folder afterwards, which make or find another. Every lock taken to write (a table's
// write lock, a record lock, a transaction of one table or of all, the journal's owner lock, the
// commit of a transaction begun before) is then refused with 10249, naming the lock file, and
// nothing reaches the table's files.
TEST_F(LockFileTest, ALockFileRemovedOrReplacedRefusesEveryLockThatWrites) {
  using TStep = std::function<void(TDataDirectory&, TDataTable&)>;
  const TStep commit = [](TDataDirectory& directory, TDataTable&) {
    directory.CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
  };
  const struct {
    const char* Name;
    TStep Before;  // before the lock file changes
    TStep After;
  } locks[] = {
      {"a table's write lock", nullptr, [](TDataDirectory&, TDataTable& t) { AppendRecord(t); }},
      {"a record lock", nullptr, [](TDataDirectory&, TDataTable& t) { t.LockRecord(1); }},
      {"a transaction of the table", nullptr,
       [](TDataDirectory& d, TDataTable&) { d.StartTransaction({"T13_MOVM"}); }},
      {"a transaction", nullptr, [](TDataDirectory& d, TDataTable&) { d.StartTransaction(); }},
      {"the journal's owner lock", nullptr,
       [](TDataDirectory& d, TDataTable&) { d.Locks()->LockJournal(false); }},
      {"the commit of a transaction of the table",
       [](TDataDirectory& d, TDataTable& t) {
         d.StartTransaction({"T13_MOVM"});
         AppendRecord(t);
       },
       commit},
      {"the commit of a transaction",
       [](TDataDirectory& d, TDataTable& t) {
         d.StartTransaction();
         AppendRecord(t);
       },
       commit},
  };
  for (const TFileSwap& swap : FileSwaps()) {
    for (const auto& lock : locks) {
      SCOPED_TRACE(std::string(swap.Name) + ", then " + lock.Name);
      TScratchFolder folder;
      auto session = NewSession();
      TDataDirectory* directory = Open(*session, folder.Path());
      CreateTestTable(*directory, "T13_MOVM");
      TDataTable* table = directory->OpenDataTable("T13_MOVM", "T13_MOVM", {});
      AppendRecord(*table);
      if (lock.Before) lock.Before(*directory, *table);
      const std::string lockFile = folder.Path() + "qdb.lck";
      const std::vector<uint8_t> data = ReadFileBytes(folder.Path() + "T13_MOVM.dat");
      const std::vector<uint8_t> index = ReadFileBytes(folder.Path() + "T13_MOVM.idx");
      swap.Swap(lockFile);

      uint16_t code = 0;
      std::string message;
      try {
        lock.After(*directory, *table);
      } catch (const EQDBEngineError& e) {
        code = e.ErrorCode();
        message = e.Message();
      }
      EXPECT_EQ(code, QDB_LOCKFILEREPLACED);
      EXPECT_NE(message.find("'" + lockFile + "'"), std::string::npos) << message;
      EXPECT_EQ(ErrorCodeOf([&] { AppendRecord(*table); }), QDB_LOCKFILEREPLACED)
          << "and every later write";
      if (directory->InTransaction()) directory->RollbackTransaction();
      EXPECT_TRUE(ReadFileBytes(folder.Path() + "T13_MOVM.dat") == data) << "nothing written";
      EXPECT_TRUE(ReadFileBytes(folder.Path() + "T13_MOVM.idx") == index) << "nothing written";
      directory->CloseDataTable(table);
    }
  }
}

// A lock waited on while the lock file is removed is had on a file no newcomer opens: it is
// refused once had, and given back, whatever the look before the wait found.
TEST_F(LockFileTest, ALockFileRemovedDuringAWaitRefusesTheLockOnceHad) {
  auto holder = NewSession();
  auto waiter = NewSession();
  TDataTableLocks* held = Open(*holder)->Locks()->AddDataTable("T13_MOVM");
  TDataTableLocks* waiting = Open(*waiter)->Locks()->AddDataTable("T13_MOVM");
  ASSERT_FALSE(held->WriteLock(false));
  uint16_t code = 0;
  std::thread thread([&] { code = ErrorCodeOf([&] { waiting->WriteLock(true); }); });
  // The waiter holds the table's transaction byte while it waits for the write region: by then
  // its look before the wait is done.
  const int64_t transByte = GetDataEngine().TransLockByte() - held->TableID();
  int64_t first = 0;
  int64_t count = 0;
  while (!held->DataDirectoryLocks()->LockFile().FindLockedRange(transByte, 1, first, count))
    std::this_thread::yield();
  std::filesystem::remove(folder_.Path() + "qdb.lck");
  held->WriteUnlock(false);
  thread.join();
  EXPECT_EQ(code, QDB_LOCKFILEREPLACED);
  EXPECT_TRUE(waiting->LockStates().Empty());
  const TDataEngine& engine = GetDataEngine();
  EXPECT_FALSE(held->DataDirectoryLocks()->LockFile().FindLockedRange(
      engine.WriteLockByte() - held->TableID() * engine.WriteLockRange(), engine.WriteLockRange(),
      first, count))
      << "its write region is given back";
  EXPECT_FALSE(held->DataDirectoryLocks()->LockFile().FindLockedRange(transByte, 1, first, count))
      << "and its transaction byte";
}

// The folder of the damage tests: a list of 600 names of tables no longer there, then the sixteen
// tables of the folder in the reverse of the folder's order, so that a list written anew in the
// folder's order would give them other IDs; the lock file's bytes.
std::vector<uint8_t> MakeLongListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (int i = 1; i <= 600; ++i) names.push_back("F" + std::to_string(1000000 + i));
  for (int i = 16; i >= 1; --i) names.push_back((i < 10 ? "T0" : "T") + std::to_string(i) + "_TAB");
  names[600 + 16 - 13] = "T13_MOVM";
  std::vector<uint8_t> bytes(8, 0);
  for (const std::string& name : names) {
    bytes.push_back(static_cast<uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  PutInt32LE(bytes.data(), 7);
  PutInt32LE(bytes.data() + 4, static_cast<int32_t>(bytes.size() - 4));
  WriteFileBytes(folder + "qdb.lck", bytes);
  TDataSession maker(&GetDataEngine());
  PrepareSession(maker);
  TDataDirectory* directory = maker.OpenDataDirectory("Dados", folder, false, false);
  for (size_t i = 600; i < names.size(); ++i) CreateTestTable(*directory, names[i]);
  maker.CloseDataDirectory(directory);
  return ReadFileBytes(folder + "qdb.lck");
}

// A table's lock ID is its place in the list, and every handle keeps the IDs it read. The list
// damaged under running workstations (one holding T13_MOVM's write lock, one idle), the workstation
// that opens the folder next writes it anew: the table must keep an ID under which the held lock
// still keeps the newcomer out, as with no damage. The workstations already in take their IDs
// anew before their next lock: the idle one is kept out by the newcomer's read lock, and the
// holder, once it let go, takes its lock again where the newcomer sees it.
TEST_F(LockFileTest, AListDamagedUnderHeldLocksStillKeepsANewcomerOut) {
  const auto zero = [](std::vector<uint8_t>& bytes, size_t from, size_t to) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())), 0);
  };
  // T13_MOVM's entry starts at 8 + 600 x 9 + 3 x 8.
  const struct {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } damages[] = {
      {"none", [](std::vector<uint8_t>&) {}},
      {"its size past its end", [](std::vector<uint8_t>& b) { PutInt32LE(b.data() + 4, 90000); }},
      {"its header zeroed", [&](std::vector<uint8_t>& b) { zero(b, 0, 8); }},
      {"its names zeroed", [&](std::vector<uint8_t>& b) { zero(b, 8, b.size()); }},
      {"the names around the table's zeroed",
       [&](std::vector<uint8_t>& b) { zero(b, 8 + 598 * 9, 8 + 606 * 9); }},
      {"its first page zeroed", [&](std::vector<uint8_t>& b) { zero(b, 0, 4096); }},
      {"its second page zeroed", [&](std::vector<uint8_t>& b) { zero(b, 4096, 8192); }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.Name);
    TScratchFolder folder;
    std::vector<uint8_t> bytes = MakeLongListFolder(folder.Path());
    storage_testing::THelperProcess holder(folder.Path());
    storage_testing::THelperProcess idle(folder.Path());
    ASSERT_EQ(holder.Ask("writelock T13_MOVM"), "ok");
    ASSERT_EQ(idle.Ask("add T13_MOVM"), "id 604");
    damage.Damage(bytes);
    WriteFileBytes(folder.Path() + "qdb.lck", bytes);

    auto newcomer = NewSession();
    TDataDirectory* directory = Open(*newcomer, folder.Path());
    ASSERT_FALSE(directory->ReadOnly());
    TDataTableLocks* table = directory->Locks()->AddDataTable("T13_MOVM");
    EXPECT_EQ(ErrorCodeOf([&] { table->ReadLock(); }), QDB_READLOCK);
    EXPECT_EQ(ErrorCodeOf([&] { table->WriteLock(true); }), QDB_WRITELOCK);
    EXPECT_TRUE(table->LockStates().Empty());

    ASSERT_EQ(holder.Ask("writeunlock T13_MOVM"), "ok");
    ASSERT_TRUE(table->ReadLock());
    EXPECT_EQ(idle.Ask("append T13_MOVM"), "error 10227");
    table->ReadUnlock();
    ASSERT_EQ(holder.Ask("writelock T13_MOVM"), "ok");
    EXPECT_EQ(ErrorCodeOf([&] { table->ReadLock(); }), QDB_READLOCK);
    ASSERT_EQ(holder.Ask("writeunlock T13_MOVM"), "ok");
    EXPECT_EQ(idle.Ask("append T13_MOVM"), "ok");

    // Every table still has one entry, and a later workstation reads the same IDs.
    auto later = NewSession();
    TDataDirectoryLocks& laterLocks = *Open(*later, folder.Path())->Locks();
    for (const char* name : {"T13_MOVM", "T01_TAB", "T16_TAB"})
      EXPECT_EQ(laterLocks.AddDataTable(name)->LockIDs(),
                directory->Locks()->AddDataTable(name)->LockIDs())
          << name;
  }
}

// A newcomer that writes a damaged list anew can die part-way through, leaving the new count with
// the names written only in part: the next newcomer still finds the held table kept out, at every
// point the first one could have stopped.
TEST_F(LockFileTest, ARebuildTornPartWayStillKeepsANewcomerOut) {
  TScratchFolder folder;
  std::vector<uint8_t> damaged = MakeLongListFolder(folder.Path());
  storage_testing::THelperProcess holder(folder.Path());
  ASSERT_EQ(holder.Ask("writelock T13_MOVM"), "ok");
  std::fill(damaged.begin() + 8 + 598 * 9, damaged.begin() + 8 + 606 * 9, 0);
  const std::string path = folder.Path() + "qdb.lck";
  WriteFileBytes(path, damaged);
  {
    auto first = NewSession();
    Open(*first, folder.Path());
  }
  const std::vector<uint8_t> rebuilt = ReadFileBytes(path);
  ASSERT_GT(rebuilt.size(), 8u);
  size_t from = 8;
  while (from < std::min(rebuilt.size(), damaged.size()) && rebuilt[from] == damaged[from]) ++from;
  ASSERT_LT(from, rebuilt.size());
  for (size_t cut = from; cut <= rebuilt.size(); ++cut) {
    SCOPED_TRACE(cut);
    // The count moved first, then the names up to the cut.
    std::vector<uint8_t> torn = damaged;
    PutInt32LE(torn.data(), GetInt32LE(damaged.data()) + 1);
    if (torn.size() < cut) torn.resize(cut, 0);
    std::copy(rebuilt.begin() + 8, rebuilt.begin() + static_cast<std::ptrdiff_t>(cut),
              torn.begin() + 8);
    WriteFileBytes(path, torn);
    auto next = NewSession();
    TDataTableLocks* table = Open(*next, folder.Path())->Locks()->AddDataTable("T13_MOVM");
    ASSERT_EQ(ErrorCodeOf([&] { table->ReadLock(); }), QDB_READLOCK);
  }
}

// A lock file cut short in place (its count lost with it) is written anew by the next
// workstation; an idle workstation that read the old list must still take its IDs anew, even when
// its count was the one a list written from nothing starts at.
TEST_F(LockFileTest, AListCutShortUnderAnIdleWorkstationIsReadAnewByIt) {
  for (const size_t cut : {0, 3, 6}) {
    SCOPED_TRACE(cut);
    TScratchFolder folder;
    std::vector<uint8_t> bytes = MakeLongListFolder(folder.Path());
    const std::string path = folder.Path() + "qdb.lck";
    PutInt32LE(bytes.data(), 1);
    WriteFileBytes(path, bytes);
    auto idle = NewSession();
    TDataTableLocks* idleTable = Open(*idle, folder.Path())->Locks()->AddDataTable("T13_MOVM");
    std::filesystem::resize_file(path, cut);

    auto newcomer = NewSession();
    TDataTableLocks* table = Open(*newcomer, folder.Path())->Locks()->AddDataTable("T13_MOVM");
    ASSERT_TRUE(table->WriteLock(true));
    EXPECT_EQ(ErrorCodeOf([&] { idleTable->WriteLock(true); }), QDB_WRITELOCK);
    table->WriteUnlock(true);
    ASSERT_TRUE(idleTable->WriteLock(true));
    EXPECT_EQ(idleTable->LockIDs(), table->LockIDs());
    idleTable->WriteUnlock(true);
  }
}

TEST_F(LockFileTest, UpdateCountWrapsToOne) {
  WriteFileBytes(folder_.Path() + "qdb.lck", {0xFF, 0xFF, 0xFF, 0x7F, 4, 0, 0, 0});
  auto session = NewSession();
  TDataDirectoryLocks& locks = *Open(*session)->Locks();
  locks.AddDataTable("T05_AUTO");
  EXPECT_EQ(GetInt32LE(ReadFileBytes(folder_.Path() + "qdb.lck").data()), 1);
}

// What a power cut in the middle of a new entry can leave, and other lists that do not parse: the
// list is written anew from the folder's tables, and the database takes writes as before.
TEST_F(LockFileTest, ADamagedListIsWrittenAnewFromTheFolder) {
  const std::vector<uint8_t> listed = {2,   0,   0,   0,   13,  0,   0,   0,  8,
                                       'T', '0', '9', '_', 'A', 'C', 'E', 'R'};
  auto sized = [&](int32_t size) {
    std::vector<uint8_t> bytes = listed;
    PutInt32LE(bytes.data() + 4, size);
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"the size of names lost", sized(22)},
      {"a size far past the end", sized(5000)},
      {"a size below its own", sized(3)},
      {"a name running past the list", {1, 0, 0, 0, 9, 0, 0, 0, 200, 'T'}},
      {"names never written", {2, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.name);
    TScratchFolder folder;
    {
      auto maker = NewSession();
      CreateTestTable(*Open(*maker, folder.Path()), "T09_ACER");
    }
    const std::string path = folder.Path() + "qdb.lck";
    WriteFileBytes(path, damaged.bytes);

    auto session = NewSession();
    TDataDirectory* directory = Open(*session, folder.Path());
    EXPECT_FALSE(directory->ReadOnly());
    EXPECT_EQ(ListNames(*directory->Locks()), std::vector<std::string>{"T09_ACER"});
    if (directory->ReadOnly()) continue;
    EXPECT_GT(GetInt32LE(ReadFileBytes(path).data()), GetInt32LE(damaged.bytes.data()))
        << "a count no handle has read";
    TDataTable* table = directory->OpenDataTable("T09_ACER", "T09_ACER", {});
    AppendRecord(*table);
    EXPECT_EQ(table->RecordCount(), 1);
    directory->CloseDataTable(table);
    CreateTestTable(*directory, "T04_LEIT");
    EXPECT_EQ(directory->Locks()->AddDataTable("T04_LEIT")->TableID(), 2);

    auto later = NewSession();
    EXPECT_EQ(ListNames(*Open(*later, folder.Path())->Locks()),
              (std::vector<std::string>{"T09_ACER", "T04_LEIT"}));
  }
}

// A handle that finds the list damaged when it adds a table keeps the entries it holds.
TEST_F(LockFileTest, AListDamagedUnderAnOpenHandleKeepsItsEntries) {
  auto session = NewSession();
  TDataDirectoryLocks& locks = *Open(*session)->Locks();
  TDataTableLocks* held = locks.AddDataTable("T09_ACER");
  ASSERT_TRUE(held->WriteLock(true));
  std::vector<uint8_t> bytes = ReadFileBytes(folder_.Path() + "qdb.lck");
  PutInt32LE(bytes.data(), GetInt32LE(bytes.data()) + 1);
  PutInt32LE(bytes.data() + 4, 5000);
  WriteFileBytes(folder_.Path() + "qdb.lck", bytes);
  EXPECT_EQ(locks.AddDataTable("T04_LEIT")->TableID(), 2);
  EXPECT_EQ(locks.AddDataTable("T09_ACER"), held);
  held->WriteUnlock(true);
  auto later = NewSession();
  EXPECT_EQ(ListNames(*Open(*later)->Locks()), (std::vector<std::string>{"T09_ACER", "T04_LEIT"}));
}

// The names of a new entry are on the disk before the size and count that name them: when the
// disk refuses their flush, the file still holds the old list.
TEST_F(LockFileTest, NamesNotFlushedAreNotNamedByTheHeader) {
  auto session = NewSession();
  TDataDirectoryLocks& locks = *Open(*session)->Locks();
  locks.AddDataTable("T09_ACER");
  const std::string path = folder_.Path() + "qdb.lck";
  const std::vector<uint8_t> before = ReadFileBytes(path);
  FailFileFlushes(true);
  const uint16_t code = ErrorCodeOf([&] { locks.AddDataTable("T04_LEIT"); });
  FailFileFlushes(false);
  EXPECT_NE(code, 0);
  const std::vector<uint8_t> after = ReadFileBytes(path);
  ASSERT_GE(after.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 8),
            std::vector<uint8_t>(before.begin(), before.begin() + 8));
  EXPECT_EQ(locks.AddDataTable("T04_LEIT")->TableID(), 2);
}

// A list that cannot be written fails the open with its error instead of leaving a database
// that refuses every write without a word; a full disk says so, and names the lock file, whether
// the list is written for the first time, written anew for damage or given a new table's entry.
TEST_F(LockFileTest, AListThatCannotBeWrittenFailsWithTheDiskFullAndTheLockFile) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool AtTheOpen;
  } cases[] = {
      {"the first list", {}, true},
      {"a damaged list written anew",
       {2, 0, 0, 0, 0x88, 0x13, 0, 0, 8, 'T', '0', '9', '_', 'A', 'C', 'E', 'R'},
       true},
      {"a new table's entry", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchFolder folder;
    {
      auto maker = NewSession();
      CreateTestTable(*Open(*maker, folder.Path()), "T09_ACER");
    }
    const std::string lockFile = folder.Path() + "qdb.lck";
    WriteFileBytes(lockFile, c.Bytes);
    auto session = NewSession();
    TDataDirectory* opened = c.AtTheOpen ? nullptr : Open(*session, folder.Path());
    uint16_t code = 0;
    std::string message;
    {
      TFileSizeLimit limit(4);
      try {
        if (c.AtTheOpen)
          Open(*session, folder.Path());
        else
          opened->Locks()->AddDataTable("T04_LEIT");
      } catch (const EQDBEngineError& e) {
        code = e.ErrorCode();
        message = e.Message();
      }
    }
    EXPECT_EQ(code, QDB_OSENOSPC);
    EXPECT_NE(message.find("disk is full"), std::string::npos) << message;
    EXPECT_NE(message.find("'" + lockFile + "'"), std::string::npos) << message;
    if (c.AtTheOpen) {
      EXPECT_FALSE(session->HasOpenDirectories());
      EXPECT_FALSE(Open(*session, folder.Path())->ReadOnly());
    } else {
      EXPECT_EQ(opened->Locks()->AddDataTable("T04_LEIT")->TableID(), 2);
    }
  }
}

TEST_F(LockFileTest, TheTableLimitIs4096) {
  auto session = NewSession();
  TDataDirectory* memory =
      session->OpenDataDirectory("Memory", folder_.Path() + "limite", false, false);
  TDataDirectoryLocks& locks = *memory->Locks();
  for (int i = 1; i <= TDataDirectoryLocks::kMaxTables; ++i)
    ASSERT_EQ(locks.AddDataTable("T" + std::to_string(i))->TableID(), i);
  EXPECT_EQ(ErrorCodeOf([&] { locks.AddDataTable("T4097"); }), 9480);
  EXPECT_EQ(locks.AddDataTable("T4096")->TableID(), 4096);
}

TEST_F(LockFileTest, AReadOnlyLockFileLocksNothing) {
  WriteFileBytes(folder_.Path() + "qdb.lck", {1, 0, 0, 0, 4, 0, 0, 0});
  chmod((folder_.Path() + "qdb.lck").c_str(), 0444);
  auto session = NewSession();
  auto other = NewSession();
  TDataDirectory* directory = Open(*session);
  EXPECT_TRUE(directory->ReadOnly());
  TDataTableLocks* entry = directory->Locks()->AddDataTable("T09_ACER");
  TDataTableLocks* otherEntry = Open(*other)->Locks()->AddDataTable("T09_ACER");
  EXPECT_TRUE(entry->WriteLock(true));
  EXPECT_TRUE(otherEntry->WriteLock(true)) << "nothing is really locked";
  // The database is read-only because of its lock file: a write's error names that file.
  try {
    CreateTestTable(*directory, "T04_LEIT");
    ADD_FAILURE() << "a table made in a read-only database";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QDB_LOCKFILEREADONLY);
    EXPECT_NE(e.Message().find("'" + folder_.Path() + "qdb.lck'"), std::string::npos)
        << e.Message();
    EXPECT_NE(e.Message().find("'T04_LEIT'"), std::string::npos) << e.Message();
  }
}

TEST_F(LockFileTest, LockStatesOfOneHandle) {
  auto session = NewSession();
  TDataTableLocks* entry = Open(*session)->Locks()->AddDataTable("T11_MOVI");
  EXPECT_TRUE(entry->WriteLock(true));
  EXPECT_TRUE(entry->LockStates().Contains(lsTransLocked));
  EXPECT_FALSE(entry->ReadLock()) << "a held write lock stops the read lock";
  EXPECT_FALSE(entry->WriteLock(true));
  entry->WriteUnlock(false);
  EXPECT_FALSE(entry->ReadLock()) << "the transaction byte is still held";
  EXPECT_FALSE(entry->TransLock());
  entry->TransUnlock();
  EXPECT_TRUE(entry->LockStates().Empty());
  EXPECT_TRUE(entry->ReadLock());
  entry->ReadUnlock();
}

// Two sessions of one process exclude each other as two processes do.
TEST_F(LockFileTest, SessionsOfOneProcessExcludeEachOther) {
  auto reader = NewSession();
  auto writer = NewSession();
  TDataTableLocks* read = Open(*reader)->Locks()->AddDataTable("T13_MOVM");
  TDataTableLocks* write = Open(*writer)->Locks()->AddDataTable("T13_MOVM");
  EXPECT_TRUE(read->ReadLock());
  EXPECT_EQ(ErrorCodeOf([&] { write->WriteLock(true); }), 10227);
  EXPECT_FALSE(write->LockStates().Contains(lsTransLocked))
      << "the transaction byte taken for the failed write is given back";
  EXPECT_TRUE(read->TransLock()) << "so another session can take it";
  read->TransUnlock();
  read->ReadUnlock();
  EXPECT_TRUE(write->WriteLock(true));
  EXPECT_EQ(ErrorCodeOf([&] { read->ReadLock(); }), 10225);
  EXPECT_EQ(ErrorCodeOf([&] { read->TransLock(); }), 10229);
  write->WriteUnlock(true);
  EXPECT_TRUE(read->ReadLock());
  read->ReadUnlock();
}

TEST_F(LockFileTest, DatabaseWideLocks) {
  auto holder = NewSession();
  auto other = NewSession();
  TDataDirectoryLocks& locks = *Open(*holder)->Locks();
  TDataTableLocks* held = locks.AddDataTable("T15_RESE");
  TDataTableLocks* table = Open(*other)->Locks()->AddDataTable("T15_RESE");

  locks.TransLockDataDirectory();
  EXPECT_TRUE(held->LockStates().Contains(lsTransLocked));
  EXPECT_EQ(ErrorCodeOf([&] { table->WriteLock(true); }), 10227);
  EXPECT_EQ(ErrorCodeOf([&] { table->TransLock(); }), 10229);
  EXPECT_TRUE(table->ReadLock()) << "readers go on during a transaction";
  EXPECT_EQ(ErrorCodeOf([&] { locks.TransWriteLockDataDirectory(); }), 10229);
  table->ReadUnlock();
  locks.TransWriteLockDataDirectory();
  EXPECT_EQ(ErrorCodeOf([&] { table->ReadLock(); }), 10225);
  locks.TransWriteUnlockDataDirectory();
  locks.TransUnlockDataDirectory();
  EXPECT_TRUE(held->LockStates().Empty());
  EXPECT_TRUE(table->WriteLock(true));
  table->WriteUnlock(true);
}

// One of the engine's lock settings, for as long as the object lives.
class TEngineValue {
 public:
  TEngineValue(uint16_t TDataEngine::*field, uint16_t value)
      : FField(field), FSaved(GetDataEngine().*field) {
    GetDataEngine().*FField = value;
  }
  ~TEngineValue() { GetDataEngine().*FField = FSaved; }
  TEngineValue(const TEngineValue&) = delete;
  TEngineValue& operator=(const TEngineValue&) = delete;

 private:
  uint16_t TDataEngine::*FField;
  uint16_t FSaved;
};

// A list damaged again and again while a workstation holds a table's lock, the workstation taking
// its lock anew between the damages (under the IDs each new list gives): every list written anew
// keeps the ID then held as a lost entry, and the lost entries nobody holds any more are reclaimed,
// so the list never fills up with them and every table still opens, long after the 1,365 damages
// that once filled the list's 4,096 places.
TEST_F(LockFileTest, AListDamagedAgainAndAgainUnderAHeldLockKeepsRoomForEveryTable) {
  const std::vector<std::string> tables = {"T01_USUA", "T02_ACES", "T03_CONF"};
  {
    auto maker = NewSession();
    TDataDirectory* directory = Open(*maker);
    for (const std::string& name : tables) CreateTestTable(*directory, name);
  }
  const std::string path = folder_.Path() + "qdb.lck";
  auto holderSession = NewSession();
  TDataTableLocks* holder = Open(*holderSession)->Locks()->AddDataTable("T03_CONF");
  ASSERT_FALSE(holder->WriteLock(false));
  // A refused lock fails at its first try.
  const TEngineValue retries(&TDataEngine::ReadLockRetries, 0);
  size_t longest = 0;
  for (int damage = 0; damage < 1400; ++damage) {
    // The names zeroed, the count moved on: nothing of the list is left to read.
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    PutInt32LE(bytes.data(), GetInt32LE(bytes.data()) + 1);
    WriteFileBytes(path, bytes);
    {
      auto newcomer = NewSession();
      TDataTableLocks* table = Open(*newcomer)->Locks()->AddDataTable("T03_CONF");
      ASSERT_EQ(ErrorCodeOf([&] { table->ReadLock(); }), QDB_READLOCK) << damage;
      longest = std::max(longest, table->DataDirectoryLocks()->DataTableLocksList().size());
    }
    holder->WriteUnlock(false);
    ASSERT_FALSE(holder->WriteLock(false)) << damage;
  }
  EXPECT_LE(longest, tables.size() + 2);
  holder->WriteUnlock(false);

  auto later = NewSession();
  TDataDirectory* directory = Open(*later);
  for (const std::string& name : tables) {
    TDataTable* table = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { table = directory->OpenDataTable(name, name, {}); }), 0) << name;
    if (table == nullptr) continue;
    AppendRecord(*table);
    directory->CloseDataTable(table);
  }
}

// The first byte of a table's write region, which holds its read slots.
int64_t WriteRegionByte(const TDataTableLocks& table) {
  const TDataEngine& engine = GetDataEngine();
  return engine.WriteLockByte() - table.TableID() * engine.WriteLockRange();
}

// Commits the directory's transaction, releasing its locks, on a thread of its own: the commit's
// error code (0 when it got in) in Code, then Done.
std::thread CommitOnAThread(TDataDirectory& directory, uint16_t& code, std::atomic<bool>& done) {
  return std::thread([&directory, &code, &done] {
    code = ErrorCodeOf([&] { directory.CommitTransaction({.ReleaseLocks = true}); });
    done = true;
  });
}

// Waits until the reader's locks give way at the byte, or until Done; whether they gave way.
bool WaitUntilGivenWay(TDataDirectoryLocks& reader, int64_t byte, const std::atomic<bool>& done) {
  for (; !done.load(); std::this_thread::yield())
    if (reader.LockFile().GivesWayToWriter(byte)) return true;
  return false;
}

// Readers of the process that take and give back their slots without pause, a few at once, so
// that one of them nearly always holds a byte of the table's region: a writer waiting for the
// table's write region, for the whole database's at a commit, or for the table's at the commit of
// a transaction of the table, still gets in.
TEST_F(LockFileTest, AStreamOfReadersDoesNotKeepAWriterOut) {
  // Retries worth well under a second; the readers alone would hold the writer off far longer.
  const TEngineValue writeRetries(&TDataEngine::WriteLockRetries, 150);
  const TEngineValue transRetries(&TDataEngine::TransLockRetries, 150);

  auto writerSession = NewSession();
  TDataDirectory& directory = *Open(*writerSession);
  CreateTestTable(directory, "T13_MOVM");
  TDataTable* table = directory.OpenDataTable("T13_MOVM", "T13_MOVM", {});
  TDataDirectoryLocks& locks = *directory.Locks();
  TDataTableLocks* written = locks.AddDataTable("T13_MOVM");
  struct TWriter {
    const char* what;
    std::function<void()> take;
    std::function<void()> giveBack;
  };
  const TWriter writers[] = {
      {"a commit's database-wide write lock",
       [&] {
         locks.TransLockDataDirectory();
         try {
           locks.TransWriteLockDataDirectory();
         } catch (...) {
           locks.TransUnlockDataDirectory();
           throw;
         }
       },
       [&] {
         locks.TransWriteUnlockDataDirectory();
         locks.TransUnlockDataDirectory();
       }},
      {"a table's write lock", [&] { written->WriteLock(true); },
       [&] { written->WriteUnlock(true); }},
      // Its write lock is taken for all the transaction's tables or none, tried again and again.
      {"the commit of a transaction of the table",
       [&] {
         directory.StartTransaction({"T13_MOVM"});
         try {
           AppendRecord(*table);
           directory.CommitTransaction({.ReleaseLocks = true});
         } catch (...) {
           directory.RollbackTransaction();
           throw;
         }
       },
       [] {}},
  };

  constexpr int kReaders = 4;
  std::vector<std::unique_ptr<TDataSession>> readerSessions;
  std::vector<TDataTableLocks*> readerTables;
  for (int i = 0; i < kReaders; ++i) {
    readerSessions.push_back(NewSession());
    readerTables.push_back(Open(*readerSessions.back())->Locks()->AddDataTable("T13_MOVM"));
  }
  std::atomic<bool> stop{false};
  std::atomic<int64_t> reads{0};
  std::vector<std::thread> readers;
  for (TDataTableLocks* table : readerTables) {
    readers.emplace_back([&, table] {
      while (!stop.load()) {
        try {
          table->ReadLock();
        } catch (const EQDBEngineError&) {
          continue;  // the writer holds the region
        }
        // A read of a few records.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < until) {
        }
        table->ReadUnlock();
        ++reads;
      }
    });
  }
  for (const TWriter& writer : writers) {
    for (int round = 0; round < 3; ++round) {
      // Under way before the writer asks.
      const int64_t before = reads.load();
      while (reads.load() < before + 2 * kReaders) std::this_thread::yield();
      EXPECT_EQ(ErrorCodeOf(writer.take), 0) << writer.what << ", round " << round;
      if (::testing::Test::HasFailure()) break;
      writer.giveBack();
    }
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
}

// The commit of a transaction of some tables takes their write locks all at once or none, and
// tries again: while it waits, the readers of the process give way to it as to any other writer.
TEST_F(LockFileTest, ReadersGiveWayToTheCommitOfATransactionOfATable) {
  // The commit waits only while the holder below holds.
  const TEngineValue retries(&TDataEngine::WriteLockRetries, 1000);

  auto writerSession = NewSession();
  TDataDirectory& directory = *Open(*writerSession);
  CreateTestTable(directory, "T13_MOVM");
  TDataTable* table = directory.OpenDataTable("T13_MOVM", "T13_MOVM", {});
  directory.StartTransaction({"T13_MOVM"});
  AppendRecord(*table);

  auto holderSession = NewSession();
  auto readerSession = NewSession();
  TDataTableLocks* holder = Open(*holderSession)->Locks()->AddDataTable("T13_MOVM");
  TDataDirectoryLocks& readerLocks = *Open(*readerSession)->Locks();
  ASSERT_TRUE(holder->ReadLock());

  std::atomic<bool> done{false};
  uint16_t code = 0;
  std::thread committer = CommitOnAThread(directory, code, done);
  const bool givenWay = WaitUntilGivenWay(readerLocks, WriteRegionByte(*holder), done);
  holder->ReadUnlock();
  committer.join();
  EXPECT_TRUE(givenWay);
  EXPECT_EQ(code, 0);
  if (directory.InTransaction()) directory.RollbackTransaction();
  directory.CloseDataTable(table);
}

// A commit of a transaction of a table that waited and failed, or waited and got in, leaves no
// wait behind it: the readers of the process give way to it no longer.
TEST_F(LockFileTest, TheCommitOfATransactionOfATableLeavesNoWaitBehind) {
  auto writerSession = NewSession();
  TDataDirectory& directory = *Open(*writerSession);
  CreateTestTable(directory, "T13_MOVM");
  TDataTable* table = directory.OpenDataTable("T13_MOVM", "T13_MOVM", {});
  auto holderSession = NewSession();
  auto readerSession = NewSession();
  TDataTableLocks* holder = Open(*holderSession)->Locks()->AddDataTable("T13_MOVM");
  TDataDirectoryLocks& readerLocks = *Open(*readerSession)->Locks();
  const int64_t regionByte = WriteRegionByte(*holder);

  for (const bool holderStays : {true, false}) {
    const TEngineValue retries(&TDataEngine::WriteLockRetries, holderStays ? 2 : 1000);
    directory.StartTransaction({"T13_MOVM"});
    AppendRecord(*table);
    ASSERT_TRUE(holder->ReadLock());
    std::atomic<bool> done{false};
    uint16_t code = 0;
    std::thread committer = CommitOnAThread(directory, code, done);
    if (!holderStays) {
      WaitUntilGivenWay(readerLocks, regionByte, done);
      holder->ReadUnlock();
    }
    committer.join();
    if (holderStays) holder->ReadUnlock();
    EXPECT_EQ(code, holderStays ? QDB_WRITELOCK : 0) << "holder stays: " << holderStays;
    EXPECT_FALSE(readerLocks.LockFile().GivesWayToWriter(regionByte))
        << "holder stays: " << holderStays;
    if (directory.InTransaction()) directory.RollbackTransaction();
  }
  directory.CloseDataTable(table);
}

// A read that gives way to a waiting writer is no worse off than one that came while the writer
// held its region: should the writer get in late in the read's retries, the read still waits out
// the writer's hold with retries of its own. The reader's waits are counted through its wait
// scope, which also lets the writer in and out at given waits.
TEST_F(LockFileTest, AReadThatGaveWayKeepsItsRetriesForTheWritersHold) {
  // The writer waits only while the holder below holds.
  const TEngineValue retries(&TDataEngine::WriteLockRetries, 5000);
  const uint32_t readRetries = GetDataEngine().ReadLockRetries;
  ASSERT_GT(readRetries, 5u);

  auto holderSession = NewSession();
  auto writerSession = NewSession();
  auto readerSession = NewSession();
  TDataTableLocks* holder = Open(*holderSession)->Locks()->AddDataTable("T13_MOVM");
  TDataTableLocks* writer = Open(*writerSession)->Locks()->AddDataTable("T13_MOVM");
  TDataDirectoryLocks& readerLocks = *Open(*readerSession)->Locks();
  TDataTableLocks* reader = readerLocks.AddDataTable("T13_MOVM");
  ASSERT_TRUE(holder->ReadLock());

  std::atomic<bool> writerIn{false};
  std::atomic<bool> release{false};
  uint16_t writerCode = 0;
  std::thread writerThread([&] {
    writerCode = ErrorCodeOf([&] { writer->WriteLock(true); });
    writerIn = true;
    while (!release.load()) std::this_thread::yield();
    if (writerCode == 0) writer->WriteUnlock(true);
  });
  WaitUntilGivenWay(readerLocks, WriteRegionByte(*writer), writerIn);

  bool holderOut = false;
  uint16_t readCode = 0;
  std::thread readerThread([&] {
    uint32_t waits = 0;
    const TLockWaitScope counted([&] {
      ++waits;
      if (waits == readRetries) {
        // The reader's counted retries are spent giving way: the writer gets in now.
        holder->ReadUnlock();
        holderOut = true;
        while (!writerIn.load()) std::this_thread::yield();
      } else if (waits == readRetries + 10) {
        release = true;
      }
      return false;
    });
    readCode = ErrorCodeOf([&] { reader->ReadLock(); });
  });
  readerThread.join();
  release = true;
  if (!holderOut) holder->ReadUnlock();
  writerThread.join();
  EXPECT_EQ(writerCode, 0);
  EXPECT_EQ(readCode, 0) << "the read failed within a few tries of the writer's getting in";
  if (readCode == 0) reader->ReadUnlock();
}

// Writers that wait one after another for a table's region, each refused at first (by readers of
// other processes, which give way to none of them), each note a wait of their own. A reader of
// this process gives way to them for a while, not for as long as they keep coming: the read still
// ends by itself. The writers' waits are renewed at each of the reader's waits, through its wait
// scope; the scope ends the read only should it go on far past any give-way.
TEST_F(LockFileTest, AReadGivesWayToASuccessionOfWritersForAWhileOnly) {
  const TDataEngine& engine = GetDataEngine();
  auto writerSession = NewSession();
  auto readerSession = NewSession();
  TDataDirectoryLocks& writerLocks = *Open(*writerSession)->Locks();
  TDataTableLocks* writer = writerLocks.AddDataTable("T13_MOVM");
  TDataTableLocks* reader = Open(*readerSession)->Locks()->AddDataTable("T13_MOVM");
  const int64_t region = WriteRegionByte(*writer);
  const auto nextWriterWaits = [&] {
    writerLocks.LockFile().ForgetWaitingWriter(region);
    writerLocks.LockFile().NoteWaitingWriter(
        region, engine.WriteLockRange(),
        std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
  };
  nextWriterWaits();

  // Far more waits than fit in one writer's preference, however busy the machine.
  constexpr uint32_t kGivenUp = 1000;
  uint32_t waits = 0;
  uint16_t readCode = 0;
  std::thread readerThread([&] {
    const TLockWaitScope renewing([&] {
      nextWriterWaits();
      return ++waits >= kGivenUp;
    });
    readCode = ErrorCodeOf([&] { reader->ReadLock(); });
  });
  readerThread.join();
  writerLocks.LockFile().ForgetWaitingWriter(region);
  EXPECT_LT(waits, kGivenUp) << "the read gave way for as long as writers came";
  EXPECT_EQ(readCode, 0);
  if (readCode == 0) reader->ReadUnlock();
}

// A read that may not wait (no retries, or no time between them) never gives way: it takes its
// slot at once, whoever waits, and waits not at all.
TEST_F(LockFileTest, AReadThatMayNotWaitNeverGivesWay) {
  const TDataEngine& engine = GetDataEngine();
  struct Case {
    const char* what;
    uint16_t retries;
    uint16_t waitTime;
  };
  const Case cases[] = {
      {"no retries", 0, 3},
      {"no time between retries", 20, 0},
  };
  auto writerSession = NewSession();
  auto readerSession = NewSession();
  TDataDirectoryLocks& writerLocks = *Open(*writerSession)->Locks();
  TDataTableLocks* writer = writerLocks.AddDataTable("T13_MOVM");
  TDataTableLocks* reader = Open(*readerSession)->Locks()->AddDataTable("T13_MOVM");
  const int64_t region = WriteRegionByte(*writer);
  writerLocks.LockFile().NoteWaitingWriter(region, engine.WriteLockRange(),
                                           std::chrono::steady_clock::now() + std::chrono::hours(1));
  for (const Case& c : cases) {
    const TEngineValue retries(&TDataEngine::ReadLockRetries, c.retries);
    const TEngineValue waitTime(&TDataEngine::ReadLockWaitTime, c.waitTime);
    uint32_t waits = 0;
    uint16_t readCode = 0;
    {
      const TLockWaitScope counted([&] { return ++waits > 0; });
      readCode = ErrorCodeOf([&] { reader->ReadLock(); });
    }
    EXPECT_EQ(readCode, 0) << c.what;
    EXPECT_EQ(waits, 0u) << c.what;
    if (readCode == 0) reader->ReadUnlock();
  }
  writerLocks.LockFile().ForgetWaitingWriter(region);
}

TEST_F(LockFileTest, ProcessesAddingTablesAtOnceGetDistinctIDs) {
  std::vector<std::unique_ptr<storage_testing::THelperProcess>> helpers;
  for (int i = 0; i < 4; ++i)
    helpers.push_back(std::make_unique<storage_testing::THelperProcess>(folder_.Path()));
  for (int round = 0; round < 5; ++round)
    for (size_t i = 0; i < helpers.size(); ++i)
      helpers[i]->Send("add P" + std::to_string(i) + "_" + std::to_string(round));
  std::set<std::string> answers;
  for (int round = 0; round < 5; ++round)
    for (auto& helper : helpers) answers.insert(helper->Answer());
  EXPECT_EQ(answers.size(), 20u);
  for (int id = 1; id <= 20; ++id) EXPECT_TRUE(answers.count("id " + std::to_string(id))) << id;

  auto session = NewSession();
  EXPECT_EQ(Open(*session)->Locks()->DataTableLocksList().size(), 20u);
}

TEST_F(LockFileTest, ProcessesOpeningAFreshFolderAgreeOnTheList) {
  {
    auto maker = NewSession();
    TDataDirectory* directory = Open(*maker);
    for (const char* name : {"T06_EDIT", "T07_CLAS", "T08_TIPO"}) CreateTestTable(*directory, name);
  }
  std::filesystem::remove(folder_.Path() + "qdb.lck");
  std::vector<std::unique_ptr<storage_testing::THelperProcess>> helpers;
  for (int i = 0; i < 6; ++i)
    helpers.push_back(std::make_unique<storage_testing::THelperProcess>(folder_.Path()));
  int32_t count = 0;
  for (auto& helper : helpers) {
    EXPECT_EQ(helper->Ask("add T06_EDIT"), "id 1");
    EXPECT_EQ(helper->Ask("add T08_TIPO"), "id 3");
    if (helper == helpers.front())
      count = GetInt32LE(ReadFileBytes(folder_.Path() + "qdb.lck").data());
  }
  EXPECT_EQ(GetInt32LE(ReadFileBytes(folder_.Path() + "qdb.lck").data()), count)
      << "the list was written once, by one process";
}

TEST_F(LockFileTest, AWriterTimesOutWhileAnotherProcessReads) {
  {
    auto maker = NewSession();
    CreateTestTable(*Open(*maker), "T10_AUAC");
  }
  storage_testing::THelperProcess reader(folder_.Path());
  ASSERT_EQ(reader.Ask("readlock T10_AUAC"), "ok");
  auto session = NewSession();
  TDataTableLocks* entry = Open(*session)->Locks()->AddDataTable("T10_AUAC");
  EXPECT_EQ(ErrorCodeOf([&] { entry->WriteLock(true); }), 10227);
  EXPECT_TRUE(entry->LockStates().Empty());
  ASSERT_EQ(reader.Ask("readunlock T10_AUAC"), "ok");
  EXPECT_TRUE(entry->WriteLock(true));
  EXPECT_EQ(reader.Ask("readlock T10_AUAC"), "error 10225");
  entry->WriteUnlock(true);
}

// A lost entry nobody holds any more is reclaimed by the next list written anew, and its place may
// go to another table. A handle that read the list while the entry was there still locks its
// tables around that place until it reads the list again: refused there by the other table's
// holder, each kind of its locks reads the list again and is had under the IDs it gives now.
TEST_F(LockFileTest, AHandleThatKnewALostEntryLocksBesideTheTableThatTookItsPlaceSince) {
  {
    auto maker = NewSession();
    TDataDirectory* directory = Open(*maker);
    for (const char* name : {"T01", "T02", "T03"}) CreateTestTable(*directory, name);
  }
  const std::string path = folder_.Path() + "qdb.lck";
  // The names zeroed, the count moved on: nothing of the list is left to read.
  const auto damage = [&] {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    PutInt32LE(bytes.data(), GetInt32LE(bytes.data()) + 1);
    WriteFileBytes(path, bytes);
  };
  // A refused lock fails at its first try.
  const TEngineValue reads(&TDataEngine::ReadLockRetries, 0);
  const TEngineValue writes(&TDataEngine::WriteLockRetries, 0);
  const TEngineValue transactions(&TDataEngine::TransLockRetries, 0);

  // T01 held under ID 1 while the list is lost: the handles that write and read it anew list a
  // lost entry there and lock T02 around it.
  auto holderSession = NewSession();
  TDataTableLocks* holder = Open(*holderSession)->Locks()->AddDataTable("T01");
  ASSERT_EQ(holder->TableID(), 1);
  holder->WriteLock(false);
  damage();
  const struct {
    const char* Name;
    std::function<void(TDataTableLocks&)> Lock;
  } kinds[] = {
      {"read", [](TDataTableLocks& table) { table.ReadLock(); }},
      {"write", [](TDataTableLocks& table) { table.WriteLock(true); }},
      {"transaction", [](TDataTableLocks& table) { table.TransLock(); }},
  };
  std::vector<std::unique_ptr<TDataSession>> staleSessions;
  std::vector<TDataTableLocks*> stale;
  for (size_t i = 0; i < std::size(kinds); ++i) {
    staleSessions.push_back(NewSession());
    TDataDirectoryLocks& locks = *Open(*staleSessions.back())->Locks();
    stale.push_back(locks.AddDataTable("T02"));
    ASSERT_EQ(locks.DataTableLocksList().front()->TableName(), TDataTableLocks::kLockedLostEntry);
  }
  holder->WriteUnlock(false);
  holderSession.reset();

  // Lost again with nobody holding ID 1: the new list gives the place to a table.
  damage();
  auto otherSession = NewSession();
  TDataDirectoryLocks& otherLocks = *Open(*otherSession)->Locks();
  otherLocks.AddDataTable("T03");
  TDataTableLocks* first = otherLocks.DataTableLocksList().front().get();
  ASSERT_NE(first->TableName().front(), '/');
  ASSERT_NE(first->TableName(), "T02");
  first->WriteLock(true);
  for (size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(ErrorCodeOf([&] { kinds[i].Lock(*stale[i]); }), 0) << kinds[i].Name;
    // Given back for the next kind, which the same table's lock would keep out.
    stale[i]->ReadUnlock();
    stale[i]->WriteUnlock(true);
    stale[i]->TransUnlock();
  }
  first->WriteUnlock(true);
  // Reading the new list, they keep no lost entry of the old one: nobody holds one.
  auto later = NewSession();
  EXPECT_EQ(ListNames(*Open(*later)->Locks()), (std::vector<std::string>{"T01", "T02", "T03"}));
}

}  // namespace
}  // namespace qdb

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <set>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/fault_point.h"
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
  const std::vector<uint8_t> bytes = ReadFileBytes(folder_.Path() + "qdb.lck");
  const std::vector<uint8_t> expected = {1,   0,   0,   0,   22,  0,   0,   0,   8,
                                         'T', '0', '1', '_', 'U', 'S', 'U', 'A', 8,
                                         'T', '0', '2', '_', 'A', 'C', 'E', 'S'};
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
  EXPECT_EQ(a.AddDataTable("T09_ACER")->TableID(), 1);
  EXPECT_EQ(b.AddDataTable("T04_LEIT")->TableID(), 2);
  EXPECT_EQ(a.AddDataTable("T04_LEIT")->TableID(), 2);
  const std::string sixty(60, 'N');
  EXPECT_EQ(b.AddDataTable(sixty)->TableID(), 3);
  EXPECT_EQ(a.AddDataTable(sixty)->TableName(), sixty);
  const std::vector<uint8_t> bytes = ReadFileBytes(folder_.Path() + "qdb.lck");
  EXPECT_EQ(GetInt32LE(bytes.data()), 4) << "the first list, then one rewrite per new table";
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
  {
    TFileSizeLimit limit(size + 4);  // the longer list does not fit
    EXPECT_NE(ErrorCodeOf([&] { a.AddDataTable("T04_LEIT"); }), 0);
  }
  EXPECT_EQ(GetInt32LE(ReadFileBytes(path).data()), 2) << "the count of the list on disk";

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

  writer.reset();
  reader.reset();
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 100);
  auto late = NewSession();
  TDataDirectory* directory = Open(*late);
  EXPECT_FALSE(directory->ReadOnly());
  EXPECT_TRUE(ListNames(*directory->Locks()).empty()) << "written anew from the empty folder";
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
// that refuses every write without a word.
TEST_F(LockFileTest, AListThatCannotBeWrittenFailsTheOpen) {
  {
    auto maker = NewSession();
    CreateTestTable(*Open(*maker), "T09_ACER");
  }
  WriteFileBytes(folder_.Path() + "qdb.lck", {});
  auto session = NewSession();
  uint16_t code = 0;
  {
    TFileSizeLimit limit(4);
    code = ErrorCodeOf([&] { Open(*session); });
  }
  EXPECT_NE(code, 0);
  EXPECT_FALSE(session->HasOpenDirectories());
  EXPECT_FALSE(Open(*session)->ReadOnly());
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
  for (auto& helper : helpers) {
    EXPECT_EQ(helper->Ask("add T06_EDIT"), "id 1");
    EXPECT_EQ(helper->Ask("add T08_TIPO"), "id 3");
  }
  EXPECT_EQ(GetInt32LE(ReadFileBytes(folder_.Path() + "qdb.lck").data()), 1)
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

}  // namespace
}  // namespace qdb

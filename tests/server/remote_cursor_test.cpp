// Remote cursors against a real qdbsrv, through a relay that counts the requests: a table read
// remotely shows at every step what a local cursor on the same folder shows, at read-ahead 1 and
// 10; ten reads at read-ahead 10 make one request, and a request of another code between makes
// the next read ask again; a read whose reply was lost is repeated from the client's position; a
// read-only user sees the table read-only and cannot write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/base/error_codes.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_session.h"
#include "tests/server/book_table_fixture.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/relay.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using qdbsrv_test::kLeitorPassword;
using qdbsrv_test::RemoteSession;
using qdbsrv_test::TQdbsrv;

constexpr int32_t kRows = 25;

using remote_test::ErrorOf;

class RemoteCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote_test::PrepareClientEngine();
    server_ = std::make_unique<TQdbsrv>();
    local_ = remote_test::LocalSession(*server_, library_);
    localCursor_ = &book_table::Make(*library_, kRows);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    remote_.reset();
    relay_.reset();
    library_->FreeDataCursor(localCursor_);
    local_.reset();
    server_.reset();
  }

  // A remote session through the relay, logged in, and its "Biblioteca".
  TDataDirectory& RemoteLibrary(const std::string& user = "ana",
                                const std::string& password = qdbsrv_test::kAnaPassword) {
    relay_ = std::make_unique<test_support::TRelay>(server_->MainPort());
    remote_ = RemoteSession(*server_, {"plain", false, 0}, user, password);
    remote_->Remote().Port = relay_->Port();
    remote_->Remote().Login();
    return *remote_->OpenDataDirectory("Biblioteca", "", false, true);
  }

  // A remote cursor on the book table of a new remote session, asking ReadSize records a read
  // request, set to its beginning.
  std::unique_ptr<TRemoteTableCursor> RemoteAtBegin(int32_t readSize) {
    auto remote = std::make_unique<TRemoteTableCursor>(RemoteLibrary());
    remote->OpenCursor(book_table::kTableName);
    remote->Link().SetRecordsToRead(readSize);
    remote->SetToBegin();
    return remote;
  }

  // Both cursors show the same position and, when on a record, the same record.
  void ExpectSame(TRemoteTableCursor& remote, TDataCursor& local, const std::string& step) {
    EXPECT_EQ(remote.RecordNumber(), local.RecordNumber()) << step;
    EXPECT_EQ(remote.RecordCount(), local.RecordCount()) << step;
    EXPECT_EQ(remote.TotalRecordCount(), local.TotalRecordCount()) << step;
    EXPECT_EQ(remote.AtBOF(), local.AtBOF()) << step;
    EXPECT_EQ(remote.AtEOF(), local.AtEOF()) << step;
    EXPECT_DOUBLE_EQ(remote.LastUpdated(), local.LastUpdated()) << step;
    std::vector<uint8_t> localBookmark(local.BookmarkSize());
    local.GetBookmark(localBookmark.data());
    std::vector<uint8_t> remoteBookmark(remote.BookmarkSize());
    remote.GetBookmark(remoteBookmark.data());
    EXPECT_EQ(remoteBookmark, localBookmark) << step;
  }

  // A client process (remote_client_helper) logged in as "ana" on `port`, ready.
  std::unique_ptr<test_support::TChildProcess> Helper(int32_t port, bool shared) {
    std::vector<std::string> arguments{std::to_string(port), "ana", qdbsrv_test::kAnaPassword,
                                       remote_test::kTrafficPassword};
    if (shared) arguments.push_back("shared");
    auto client =
        std::make_unique<test_support::TChildProcess>(REMOTE_CLIENT_HELPER_PATH, arguments);
    EXPECT_EQ(Answer(*client), "ready");
    return client;
  }
  static std::string Answer(test_support::TChildProcess& client) {
    std::string line;
    client.ReadLine(line, test_support::kLongWait);
    return line;
  }
  static std::string Ask(test_support::TChildProcess& client, const std::string& command) {
    client.Send(command);
    return Answer(client);
  }

  // After a killed client's session expired: the workstation locks the record it held and opens
  // the table exclusively, its uncommitted rows are gone and the server holds no session.
  void ExpectNothingLeftOf(int32_t locked) {
    TDataCursor& local = *localCursor_;
    // Swept every second, expired after two.
    EXPECT_TRUE(
        server_test::Eventually([&] { return ErrorOf([&] { local.LockRecord(locked); }) == 0; }));
    local.UnlockRecord(locked);
    local.Refresh();
    EXPECT_EQ(local.TotalRecordCount(), kRows);
    // The session went, and its cursor table with it.
    EXPECT_TRUE(server_test::Eventually([&] {
      auto admin = remote_test::Administrator(*server_);
      return admin->Request(REQUEST_GETSESSIONS) == 0 && admin->Codec().UnpackInteger() == 0;
    }));
    library_->FreeDataCursor(localCursor_);
    localCursor_ = TDataCursor::Create(*library_);
    localCursor_->SetTableName(book_table::kTableName);
    localCursor_->SetExclusive(true);
    EXPECT_EQ(ErrorOf([&] { localCursor_->OpenCursor(); }), 0);
  }

  std::unique_ptr<TQdbsrv> server_;
  std::unique_ptr<TDataSession> local_;
  TDataDirectory* library_ = nullptr;
  TDataCursor* localCursor_ = nullptr;
  std::unique_ptr<test_support::TRelay> relay_;
  std::unique_ptr<TDataSession> remote_;
};

TEST_F(RemoteCursorTest, ARemoteCursorShowsWhatALocalOneShowsAtEveryStep) {
  TDataDirectory& library = RemoteLibrary();
  TDataCursor& local = *localCursor_;
  for (const int32_t readSize : {1, 10}) {
    TRemoteTableCursor remote(library);
    remote.OpenCursor(book_table::kTableName);
    remote.Link().SetRecordsToRead(readSize);
    ASSERT_EQ(remote.RecordSize(), local.RecordSize());
    std::vector<uint8_t> remoteRecord(remote.RecordSize());
    std::vector<uint8_t> localRecord(local.RecordSize());
    const std::string size = " at read size " + std::to_string(readSize);

    // Each step runs on both cursors.
    using TStep = std::function<void(TRemoteTableCursor&, TDataCursor&)>;
    const std::vector<std::pair<std::string, TStep>> steps = {
        {"first", [](auto& r, auto& l) { r.SetToBegin(); l.SetToBegin(); }},
        {"last", [](auto& r, auto& l) { r.SetToEnd(); l.SetToEnd(); }},
        {"record 7",
         [](auto& r, auto& l) {
           EXPECT_TRUE(r.SetToRecordNumber(7));
           EXPECT_TRUE(l.SetToRecordNumber(7));
         }},
        {"index by name",
         [](auto& r, auto& l) {
           r.SetIndexName("PorNome");
           l.SetIndexName("PorNome");
         }},
        {"first by name", [](auto& r, auto& l) { r.SetToBegin(); l.SetToBegin(); }},
        {"primary index",
         [](auto& r, auto& l) {
           r.SetIndexName("");
           l.SetIndexName("");
         }},
    };
    for (const auto& [name, step] : steps) {
      step(remote, local);
      ExpectSame(remote, local, name + size);
    }

    // Forward to the end and back again, record by record.
    remote.SetToBegin();
    local.SetToBegin();
    for (int32_t i = 0; i <= kRows; ++i) {
      const uint16_t r = remote.GetNextRecord(remoteRecord.data());
      const uint16_t l = local.GetNextRecord(localRecord.data());
      ASSERT_EQ(r, l) << "next " << i << size;
      EXPECT_EQ(remoteRecord, localRecord) << "next " << i << size;
      ExpectSame(remote, local, "next " + std::to_string(i) + size);
    }
    for (int32_t i = 0; i <= kRows; ++i) {
      const uint16_t r = remote.GetPriorRecord(remoteRecord.data());
      const uint16_t l = local.GetPriorRecord(localRecord.data());
      ASSERT_EQ(r, l) << "prior " << i << size;
      EXPECT_EQ(remoteRecord, localRecord) << "prior " << i << size;
      ExpectSame(remote, local, "prior " + std::to_string(i) + size);
    }

    // Find exact and soft on the primary key, and a bookmark taken and gone back to.
    for (const auto& [code, soft] : {std::pair{120, false}, std::pair{125, true}}) {
      std::vector<uint8_t> row = book_table::Row(local, code, "x");
      std::vector<uint8_t> key(kKeyBufferSize, 0);
      local.GetKeyValues(row.data(), key.data());
      const bool r = remote.Find(key.data(), remote.BookmarkSize(), 0, soft, remoteRecord.data());
      const bool l = local.Find(row.data(), {.IsSoftSeek = soft}, localRecord.data());
      EXPECT_EQ(r, l) << code << size;
      EXPECT_EQ(remoteRecord, localRecord) << code << size;
      ExpectSame(remote, local, "find " + std::to_string(code) + size);
    }
    std::vector<uint8_t> mark(remote.BookmarkSize());
    remote.GetBookmark(mark.data());
    remote.SetToBegin();
    EXPECT_TRUE(remote.SetToBookmark(mark.data(), false)) << size;
    EXPECT_EQ(remote.RecordNumber(), local.RecordNumber()) << size;

    // An append through the server takes the next code and shows in both views.
    std::vector<uint8_t> added = book_table::Row(local, 0, "Novo" + std::to_string(readSize));
    remote.AppendRecord(added.data());
    local.Refresh();
    ASSERT_EQ(remote.GetCurrentRecord(remoteRecord.data(), false), 0) << size;
    EXPECT_EQ(book_table::NameOf(local, remoteRecord.data()), "Novo" + std::to_string(readSize));
    EXPECT_EQ(book_table::CodeOf(local, remoteRecord.data()), local.LastAutoIncID()) << size;
    local.SetToEnd();
    remote.SetToEnd();
    ExpectSame(remote, local, "after the append" + size);

    // A key violation names the index and the table.
    std::vector<uint8_t> twin = book_table::Row(local, 0, "Nome20");
    EXPECT_EQ(ErrorOf([&] { remote.AppendRecord(twin.data()); }), QDB_KEYVIOL) << size;
  }
}

TEST_F(RemoteCursorTest, ReadAheadAsksOncePerBlockUntilAnotherRequestComesBetween) {
  const std::unique_ptr<TRemoteTableCursor> opened = RemoteAtBegin(10);
  TRemoteTableCursor& remote = *opened;
  std::vector<uint8_t> record(remote.RecordSize());
  int32_t frames = relay_->Frames();
  for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  EXPECT_EQ(relay_->Frames() - frames, 1);
  EXPECT_EQ(book_table::CodeOf(*localCursor_, record.data()), 100);

  // A semaphore between leaves the copy in use; a record-number move does not.
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  frames = relay_->Frames();
  EXPECT_TRUE(remote.LockSemaphore(7));
  EXPECT_TRUE(remote.UnlockSemaphore(7));
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  EXPECT_EQ(relay_->Frames() - frames, 2);  // the two semaphore requests only
  EXPECT_EQ(book_table::CodeOf(*localCursor_, record.data()), 120);
  remote.SetToRecordNumber(3);
  frames = relay_->Frames();
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  EXPECT_EQ(relay_->Frames() - frames, 1);
  EXPECT_EQ(book_table::CodeOf(*localCursor_, record.data()), 40);

  // A find is one request.
  std::vector<uint8_t> row = book_table::Row(*localCursor_, 200, "x");
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  localCursor_->GetKeyValues(row.data(), key.data());
  frames = relay_->Frames();
  EXPECT_TRUE(remote.Find(key.data(), remote.BookmarkSize(), 0, false, record.data()));
  EXPECT_EQ(relay_->Frames() - frames, 1);
}

TEST_F(RemoteCursorTest, AReadWhoseReplyWasLostStartsAgainFromTheClientsPosition) {
  const std::unique_ptr<TRemoteTableCursor> opened = RemoteAtBegin(3);
  TRemoteTableCursor& remote = *opened;
  std::vector<uint8_t> record(remote.RecordSize());
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);  // 10, with 20 and 30 kept
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  ASSERT_EQ(book_table::CodeOf(*localCursor_, record.data()), 30);
  // The server ran the next read (40, 50, 60) but its reply never came: the repeated read after
  // the reconnection starts from 30, where the client stands.
  relay_->LoseReplies(1);
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  EXPECT_EQ(relay_->Cuts(), 1);
  EXPECT_EQ(book_table::CodeOf(*localCursor_, record.data()), 40);
  EXPECT_EQ(remote.RecordNumber(), 4);
}

// The server cuts the connection between two reads: the next read, written into the cut
// connection, is sent again after the reconnection and starts from where the client stands; an
// append after the next cut finds it before writing and is written once.
TEST_F(RemoteCursorTest, ReadsAndWritesAfterACutBetweenCallsLandWhereTheClientStands) {
  const std::unique_ptr<TRemoteTableCursor> opened = RemoteAtBegin(3);
  TRemoteTableCursor& remote = *opened;
  std::vector<uint8_t> record(remote.RecordSize());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  ASSERT_EQ(book_table::CodeOf(*localCursor_, record.data()), 30);
  const auto cut = [&] { remote_test::CutConnection(*server_, *remote_); };
  ASSERT_NO_FATAL_FAILURE(cut());
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  EXPECT_EQ(book_table::CodeOf(*localCursor_, record.data()), 40);
  EXPECT_EQ(remote.RecordNumber(), 4);
  ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  EXPECT_EQ(book_table::CodeOf(*localCursor_, record.data()), 50);

  ASSERT_NO_FATAL_FAILURE(cut());
  std::vector<uint8_t> row = book_table::Row(*localCursor_, 0, "DepoisDoCorte");
  EXPECT_EQ(ErrorOf([&] { remote.AppendRecord(row.data()); }), 0);
  localCursor_->Refresh();
  EXPECT_EQ(localCursor_->TotalRecordCount(), kRows + 1);
  EXPECT_EQ(relay_->Cuts(), 0);
}

TEST_F(RemoteCursorTest, AReadOnlyUserSeesTheTableReadOnlyAndCannotWrite) {
  TDataDirectory& library = RemoteLibrary("leitor", kLeitorPassword);
  TRemoteTableCursor remote(library);
  remote.OpenCursor(book_table::kTableName);
  EXPECT_TRUE(remote.ReadOnly());
  std::vector<uint8_t> row = book_table::Row(*localCursor_, 0, "Outro");
  EXPECT_EQ(ErrorOf([&] { remote.AppendRecord(row.data()); }), QDB_REMOTENOTAUTH);
  // Reading stays allowed, and a second cursor shares the definitions of the first.
  TRemoteTableCursor second(library);
  second.OpenCursor(book_table::kTableName);
  EXPECT_TRUE(second.ReadOnly());
  second.SetToEnd();
  EXPECT_EQ(second.RecordNumber(), kRows);
}

// A record lock stops every writer of the record, so a user without a right to write takes none;
// reading the record stays allowed.
TEST_F(RemoteCursorTest, ARecordLockNeedsAWriteRight) {
  TDataDirectory& library = RemoteLibrary("leitor", kLeitorPassword);
  TRemoteTableCursor remote(library);
  remote.OpenCursor(book_table::kTableName);
  remote.SetToBegin();
  std::vector<uint8_t> record(remote.RecordSize());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
  const int32_t third = remote.Link().Position().PhysicalRecordNumber;
  EXPECT_EQ(ErrorOf([&] { remote.GetCurrentRecord(record.data(), true); }), QDB_REMOTENOTAUTH);
  EXPECT_EQ(ErrorOf([&] { localCursor_->LockRecord(third); }), 0);
  localCursor_->UnlockRecord(third);
  EXPECT_EQ(remote.GetCurrentRecord(record.data(), false), 0);
}

TEST_F(RemoteCursorTest, ARemoteClientAndAWorkstationShareRowsLocksAndTransactions) {
  TDataDirectory& library = RemoteLibrary();
  TRemoteTableCursor remote(library);
  remote.OpenCursor(book_table::kTableName);
  TDataCursor& local = *localCursor_;
  std::vector<uint8_t> record(remote.RecordSize());

  // The workstation's append is seen by the client after a refresh.
  std::vector<uint8_t> row = book_table::Row(local, 0, "DaEstacao");
  local.AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
  remote.Refresh();
  EXPECT_EQ(remote.TotalRecordCount(), kRows + 1);

  // The client's table lock and record lock keep the workstation out; a semaphore excludes.
  remote.LockTable();
  EXPECT_EQ(ErrorOf([&] { local.LockTable(); }), QDB_LOCKED);
  remote.UnlockTable();
  ASSERT_TRUE(remote.SetToRecordNumber(2));
  ASSERT_EQ(remote.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(remote.GetCurrentRecord(record.data(), true), 0);
  const int32_t locked = remote.Link().Position().PhysicalRecordNumber;
  EXPECT_TRUE(remote.RecordIsLocked(locked));
  EXPECT_EQ(ErrorOf([&] { local.LockRecord(locked); }), QDB_RECLOCKFAILED);
  EXPECT_TRUE(remote.LockSemaphore(3));
  EXPECT_FALSE(local.LockSemaphore(3));
  EXPECT_TRUE(remote.UnlockSemaphore(3));
  EXPECT_TRUE(local.LockSemaphore(3));
  local.UnlockSemaphore(3);

  // The client's transaction hides its row from the workstation until the commit.
  library.StartTransaction();
  std::vector<uint8_t> hidden = book_table::Row(local, 0, "NaTransacao");
  remote.AppendRecord(hidden.data());
  local.Refresh();
  EXPECT_EQ(local.TotalRecordCount(), kRows + 1);
  library.CommitTransaction({.ForceFlush = false, .ReleaseLocks = true});
  local.Refresh();
  EXPECT_EQ(local.TotalRecordCount(), kRows + 2);
}

// The read-ahead keeps each reply in the buffer it arrived in: plain, compressed (the inflated
// body) and enciphered, the rows read forward and back are the local cursor's.
TEST_F(RemoteCursorTest, AReadAheadReadsTheLocalRowsOverEveryKindOfTraffic) {
  TDataCursor& local = *localCursor_;
  for (const qdbsrv_test::TTraffic traffic : {qdbsrv_test::TTraffic{"plain", false, 0},
                                              qdbsrv_test::TTraffic{"compressed", false, 6},
                                              qdbsrv_test::TTraffic{"encrypted", true, 0}}) {
    SCOPED_TRACE(traffic.Name);
    auto session = RemoteSession(*server_, traffic, "ana", qdbsrv_test::kAnaPassword);
    session->Remote().Login();
    TDataDirectory& library = *session->OpenDataDirectory("Biblioteca", "", false, true);
    {
      TRemoteTableCursor remote(library);
      remote.OpenCursor(book_table::kTableName);
      remote.Link().SetRecordsToRead(7);
      std::vector<uint8_t> remoteRecord(remote.RecordSize());
      std::vector<uint8_t> localRecord(local.RecordSize());
      remote.SetToBegin();
      local.SetToBegin();
      for (int32_t i = 0; i <= kRows; ++i) {
        ASSERT_EQ(remote.GetNextRecord(remoteRecord.data()), local.GetNextRecord(localRecord.data()))
            << i;
        EXPECT_EQ(remoteRecord, localRecord) << i;
        ExpectSame(remote, local, "next " + std::to_string(i));
      }
      for (int32_t i = 0; i <= kRows; ++i) {
        ASSERT_EQ(remote.GetPriorRecord(remoteRecord.data()),
                  local.GetPriorRecord(localRecord.data()))
            << i;
        EXPECT_EQ(remoteRecord, localRecord) << i;
      }
    }
    session.reset();
  }
}

// A record lock taken through a cursor, local (a second local session) and remote, seen from
// the workstation: 0 and the current record's number lock the current record, a second lock of
// it is refused (10258). A remote cursor can lock no other record (the server locks only its
// cursor's current record, with the read that starts an edit, and no request stands a server
// cursor on a record by its number): it refuses with 10258 and takes nothing, where the local
// cursor locks. An exclusive cursor takes no lock and refuses none, remote as local.
TEST_F(RemoteCursorTest, ARemoteRecordLockLocksWhatALocalOneLocksOrRefuses) {
  TDataDirectory& remoteLibrary = RemoteLibrary();
  TDataSession second(&GetDataEngine());
  storage_testing::PrepareSession(second);
  TDataDirectory* secondLibrary =
      second.OpenDataDirectory("Biblioteca", server_->DataPath(), false, true);
  TDataCursor& workstation = *localCursor_;
  const auto recordAt = [&](int32_t position) {
    EXPECT_TRUE(workstation.SetToRecordNumber(position));
    return workstation.PhysicalRecordNumber();
  };
  const int32_t third = recordAt(3);
  const int32_t seventh = recordAt(7);
  // Whether the workstation finds the record locked by someone else.
  const auto heldElsewhere = [&](int32_t number) {
    const uint16_t error = ErrorOf([&] { workstation.LockRecord(number); });
    if (error == 0) workstation.UnlockRecord(number);
    return error == QDB_RECLOCKFAILED;
  };

  struct TStep {
    const char* Name;
    int32_t Lock;  // -1: the current record's number
    uint16_t LocalError;
    uint16_t RemoteError;
    int32_t Watched;  // the record the workstation then tries
    bool Unlock;      // the subject gives its locks back after the step
  };
  const TStep steps[] = {{"0", 0, 0, 0, third, true},
                         {"the current record", -1, 0, 0, third, false},
                         {"the current record again", -1, QDB_RECLOCKFAILED, QDB_RECLOCKFAILED,
                          third, true},
                         {"another record", seventh, 0, QDB_RECLOCKFAILED, seventh, true}};
  for (TDataDirectory* library : {secondLibrary, &remoteLibrary}) {
    const bool remote = library == &remoteLibrary;
    TDataCursor* subject = TDataCursor::Create(*library);
    subject->SetTableName(book_table::kTableName);
    subject->OpenCursor();
    ASSERT_TRUE(subject->SetToRecordNumber(3));
    ASSERT_EQ(subject->PhysicalRecordNumber(), third);
    for (const TStep& step : steps) {
      SCOPED_TRACE(std::string(remote ? "remote, " : "local, ") + step.Name);
      const int32_t number = step.Lock < 0 ? subject->PhysicalRecordNumber() : step.Lock;
      EXPECT_EQ(ErrorOf([&] { subject->LockRecord(number); }),
                remote ? step.RemoteError : step.LocalError);
      const bool taken = (remote ? step.RemoteError : step.LocalError) == 0;
      // A refused second lock leaves the first one held.
      EXPECT_EQ(heldElsewhere(step.Watched), taken || step.Watched == third);
      if (!step.Unlock || !(taken || step.Watched == third)) continue;
      subject->UnlockRecord(step.Watched);
      EXPECT_FALSE(heldElsewhere(step.Watched));
    }
    library->FreeDataCursor(subject);
  }

  // Alone on the table, exclusively: no lock is taken or refused.
  library_->FreeDataCursor(localCursor_);
  for (TDataDirectory* library : {secondLibrary, &remoteLibrary}) {
    SCOPED_TRACE(library == &remoteLibrary ? "remote, exclusive" : "local, exclusive");
    TDataCursor* subject = TDataCursor::Create(*library);
    subject->SetTableName(book_table::kTableName);
    subject->SetExclusive(true);
    subject->OpenCursor();
    ASSERT_TRUE(subject->SetToRecordNumber(3));
    for (const int32_t number : {0, third, third, seventh})
      EXPECT_EQ(ErrorOf([&] { subject->LockRecord(number); }), 0) << number;
    library->FreeDataCursor(subject);
  }
  localCursor_ = TDataCursor::Create(*library_);
  localCursor_->SetTableName(book_table::kTableName);
  localCursor_->OpenCursor();
}

// A table first opened by a read-only cursor stays writable to the database's later cursors, as
// locally: the definitions the first open brought carry the table's read-only flag, not that
// cursor's.
TEST_F(RemoteCursorTest, ATableFirstOpenedReadOnlyStaysWritableToLaterCursors) {
  TDataDirectory& remoteLibrary = RemoteLibrary();
  TDataSession second(&GetDataEngine());
  storage_testing::PrepareSession(second);
  TDataDirectory* secondLibrary =
      second.OpenDataDirectory("Biblioteca", server_->DataPath(), false, true);
  std::vector<uint16_t> refusals;
  for (TDataDirectory* library : {secondLibrary, &remoteLibrary}) {
    const std::string where = library == &remoteLibrary ? "remote" : "local";
    TDataCursor* reader = TDataCursor::Create(*library);
    reader->SetTableName(book_table::kTableName);
    reader->SetReadOnly(true);
    reader->OpenCursor();
    TDataCursor* writer = TDataCursor::Create(*library);
    writer->SetTableName(book_table::kTableName);
    writer->OpenCursor();
    EXPECT_TRUE(reader->ReadOnly()) << where;
    EXPECT_FALSE(writer->ReadOnly()) << where;
    std::vector<uint8_t> row = book_table::Row(*writer, 0, "Escrito" + where);
    EXPECT_EQ(ErrorOf([&] {
                writer->AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
              }),
              0)
        << where;
    std::vector<uint8_t> refused = book_table::Row(*reader, 0, "Recusado" + where);
    refusals.push_back(ErrorOf([&] {
      reader->AppendRecord(refused.data(), {.RefreshFilter = true, .SetRecordHash = true});
    }));
    library->FreeDataCursor(writer);
    library->FreeDataCursor(reader);
  }
  EXPECT_NE(refusals[0], 0);
  EXPECT_EQ(refusals[1], refusals[0]);
  localCursor_->Refresh();
  EXPECT_EQ(localCursor_->TotalRecordCount(), kRows + 2);
}

// A client killed while it holds a table lock, a record lock and an uncommitted row, and while a
// large block read is under way, leaves nothing behind once its session expires.
TEST_F(RemoteCursorTest, AKilledClientsLocksRowsAndCursorsGoWithItsSession) {
  auto client = std::make_unique<test_support::TChildProcess>(
      REMOTE_CLIENT_HELPER_PATH,
      std::vector<std::string>{std::to_string(server_->MainPort()), "ana",
                               qdbsrv_test::kAnaPassword, remote_test::kTrafficPassword});
  std::string line;
  client->ReadLine(line, test_support::kLongWait);
  ASSERT_EQ(line, "ready");
  client->Send("hold");
  client->ReadLine(line, test_support::kLongWait);
  ASSERT_EQ(line.substr(0, 5), "held ");
  const int32_t locked = std::stoi(line.substr(5));
  TDataCursor& local = *localCursor_;
  EXPECT_EQ(ErrorOf([&] { local.LockTable(); }), QDB_LOCKED);
  EXPECT_EQ(ErrorOf([&] { local.LockRecord(locked); }), QDB_RECLOCKFAILED);
  client->Send("scan");
  client->ReadLine(line, test_support::kLongWait);
  EXPECT_EQ(line, "reading");
  client->ReadLine(line, test_support::kLongWait);  // killed with its reads under way
  EXPECT_EQ(line, "read");
  client->Kill();
  ExpectNothingLeftOf(locked);
}

// A client killed inside a transaction, holding the table lock, a record lock and a row of its
// own, keeps its session for a reconnection long after the grace period of one second; but once
// that has passed, its transaction is rolled back and its locks released, so that another
// client waiting on the locked row writes it, and the killed client's row is not there.
TEST_F(RemoteCursorTest, AKilledClientsTransactionAndLocksGoAfterTheGracePeriod) {
  server_->RestartWith({"--transaction-grace", "1"});
  remote_test::KeepDeadSessions(*server_);
  ASSERT_FALSE(HasFatalFailure());
  auto client = Helper(server_->MainPort(), false);
  const std::string held = Ask(*client, "hold");
  ASSERT_EQ(held.substr(0, 5), "held ");
  const int32_t locked = std::stoi(held.substr(5));

  TDataDirectory& writerLibrary = RemoteLibrary();
  TDataCursor* writer = TDataCursor::Create(writerLibrary);
  writer->SetTableName(book_table::kTableName);
  writer->OpenCursor();
  std::vector<uint8_t> record(writer->RecordSize(), 0);
  const auto writeLockedRow = [&] {
    writer->Refresh();
    writer->SetToRecordNumber(2);
    EXPECT_EQ(writer->PhysicalRecordNumber(), locked);
    writer->GetCurrentRecord(record.data(), false);
    const uint16_t code = writer->GetCurrentRecord(record.data(), true);
    if (code != 0) writer->CheckError(code, {});
    try {
      writer->PutField(2, record.data(), "Escrito", false, false);
      writer->ModifyRecord(record.data(), {.UnlockIt = true});
    } catch (const EQDBEngineError&) {
      writer->CancelRecord();
      throw;
    }
  };
  EXPECT_NE(ErrorOf(writeLockedRow), 0);  // held by the client while it lives

  client->Kill();
  // After the grace period and the sweep's second; the session itself would stay for twelve
  // hours.
  EXPECT_TRUE(test_support::Eventually([&] { return ErrorOf(writeLockedRow) == 0; }));
  writer->Refresh();
  EXPECT_EQ(writer->TotalRecordCount(), kRows);  // the killed client's row is gone
  writerLibrary.FreeDataCursor(writer);
  localCursor_->Refresh();
  EXPECT_EQ(localCursor_->TotalRecordCount(), kRows);
  EXPECT_EQ(ErrorOf([&] { localCursor_->LockTable(); }), 0);
  localCursor_->UnlockTable();
  // The killed client's session still waits for it, beside the writer's.
  auto admin = remote_test::Administrator(*server_);
  ASSERT_EQ(admin->Request(REQUEST_GETSESSIONS), 0);
  EXPECT_EQ(admin->Codec().UnpackInteger(), 2);
}

// Client A is an engine cursor of this process, client B a second process, beside the
// workstation's local cursor on the same folder.
TEST_F(RemoteCursorTest, TwoClientsAndAWorkstationSeeEachOthersRowsLocksAndTransactions) {
  TDataDirectory& library = RemoteLibrary();
  TDataCursor& a = *TDataCursor::Create(library);
  a.SetTableName(book_table::kTableName);
  a.OpenCursor();
  ASSERT_NE(a.RemoteCursor(), nullptr);
  auto b = Helper(server_->MainPort(), true);
  TDataCursor& local = *localCursor_;
  std::vector<uint8_t> record(a.RecordSize());
  auto append = [](TDataCursor& cursor, const std::string& name) {
    std::vector<uint8_t> row = book_table::Row(cursor, 0, name);
    cursor.AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
  };

  // Each one's append is seen by the other two after a refresh.
  append(a, "DeA");
  EXPECT_EQ(a.TotalRecordCount(), kRows + 1);
  EXPECT_EQ(Ask(*b, "count"), "count " + std::to_string(kRows + 1));
  local.Refresh();
  EXPECT_EQ(local.TotalRecordCount(), kRows + 1);
  append(local, "DaEstacao");
  a.Refresh();
  EXPECT_EQ(a.TotalRecordCount(), kRows + 2);
  EXPECT_EQ(Ask(*b, "count"), "count " + std::to_string(kRows + 2));
  EXPECT_DOUBLE_EQ(a.LastUpdated(), local.LastUpdated());

  // A's record lock keeps B and the workstation out of that record, until A gives it back.
  // A lock is taken on the record as last read (its hash is compared).
  ASSERT_TRUE(a.SetToRecordNumber(2));
  ASSERT_EQ(a.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(a.GetCurrentRecord(record.data(), true), 0);
  const int32_t locked = a.PhysicalRecordNumber();
  EXPECT_TRUE(a.RecordIsLocked(locked));
  EXPECT_EQ(Ask(*b, "lock 2"), "error " + std::to_string(QDB_RECLOCKFAILED));
  EXPECT_EQ(ErrorOf([&] { local.LockRecord(locked); }), QDB_RECLOCKFAILED);
  EXPECT_EQ(Ask(*b, "lock 3"), "ok");
  a.UnlockRecord(locked);
  EXPECT_FALSE(a.RecordIsLocked(locked));
  EXPECT_EQ(Ask(*b, "lock 2"), "ok");

  // A's table lock; a semaphore.
  a.LockTable();
  EXPECT_TRUE(a.TableIsLocked());
  EXPECT_EQ(Ask(*b, "locktable"), "error " + std::to_string(QDB_LOCKED));
  EXPECT_EQ(ErrorOf([&] { local.LockTable(); }), QDB_LOCKED);
  a.UnlockTable();
  EXPECT_FALSE(a.TableIsLocked());
  EXPECT_EQ(Ask(*b, "locktable"), "ok");
  EXPECT_TRUE(a.LockSemaphore(5));
  EXPECT_EQ(Ask(*b, "sem 5"), "false");
  EXPECT_FALSE(local.LockSemaphore(5));
  EXPECT_TRUE(a.UnlockSemaphore(5));
  EXPECT_EQ(Ask(*b, "sem 5"), "true");

  // Under the optimistic protocol A's edit holds no lock, and a change the workstation made to
  // that record meanwhile makes A's post fail with 8708.
  remote_->SetLockProtocol(lpOptimistic);
  ASSERT_TRUE(a.SetToRecordNumber(3));
  ASSERT_EQ(a.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(a.GetCurrentRecord(record.data(), true), 0);
  EXPECT_FALSE(a.RecordIsLocked(a.PhysicalRecordNumber()));
  ASSERT_TRUE(local.SetToRecordNumber(3));
  std::vector<uint8_t> theirs(local.RecordSize());
  ASSERT_EQ(local.GetCurrentRecord(theirs.data(), false), 0);
  ASSERT_EQ(local.GetCurrentRecord(theirs.data(), true), 0);
  ASSERT_EQ(book_table::CodeOf(local, theirs.data()), book_table::CodeOf(local, record.data()));
  local.PutField(2, theirs.data(), "DaEstacao2", false, false);
  EXPECT_EQ(ErrorOf([&] {
              local.ModifyRecord(theirs.data(), {.UnlockIt = true, .RefreshFilter = true});
            }),
            0);
  a.PutField(2, record.data(), "DeA2", false, false);
  EXPECT_EQ(ErrorOf([&] { a.ModifyRecord(record.data(), {.UnlockIt = true}); }),
            QDB_KEYORRECDELETED);
  EXPECT_EQ(ErrorOf([&] { a.CancelRecord(); }), 0);
  remote_->SetLockProtocol(lpPessimistic);

  // A's transaction hides its row from B and the workstation until the commit.
  library.StartTransaction();
  append(a, "NaTransacao");
  EXPECT_EQ(Ask(*b, "count"), "count " + std::to_string(kRows + 2));
  local.Refresh();
  EXPECT_EQ(local.TotalRecordCount(), kRows + 2);
  library.CommitTransaction({.ForceFlush = false, .ReleaseLocks = true});
  EXPECT_EQ(Ask(*b, "count"), "count " + std::to_string(kRows + 3));
  local.Refresh();
  EXPECT_EQ(local.TotalRecordCount(), kRows + 3);
  library.FreeDataCursor(&a);
}

// B, holding a table lock, a record lock and an uncommitted row, dies after only half of an
// append reached the server.
TEST_F(RemoteCursorTest, AClientKilledHalfwayThroughSendingAnAppendLeavesNothing) {
  test_support::TRelay relay(server_->MainPort());
  auto client = Helper(relay.Port(), false);
  const std::string held = Ask(*client, "hold");
  ASSERT_EQ(held.substr(0, 5), "held ");
  const int32_t locked = std::stoi(held.substr(5));
  EXPECT_EQ(ErrorOf([&] { localCursor_->LockRecord(locked); }), QDB_RECLOCKFAILED);
  relay.HalveNextRequest();
  EXPECT_EQ(Ask(*client, "append"), "appending");
  EXPECT_TRUE(server_test::Eventually([&] { return relay.Halved() == 1; }));
  client->Kill();
  ExpectNothingLeftOf(locked);
}

}  // namespace
}  // namespace qdb

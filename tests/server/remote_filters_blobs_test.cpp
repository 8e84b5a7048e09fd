// Filters and BLOBs of remote cursors against a real qdbsrv, beside a local cursor on the same
// folder: expression and callback filters show the records and counts the local filters show,
// activating, deactivating and dropping (handle 0: all) included; memo and binary BLOBs of 0
// bytes, 1 KB and 5 MB written remotely read byte-equal locally and the other way round; a
// clone carries its BLOBs; clients killed while the server waits for a filter answer, or
// halfway through sending a 5 MB BLOB, leave the table as it was and unlocked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_session.h"
#include "tests/server/item_table_fixture.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/relay.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using qdbsrv_test::TQdbsrv;
using remote_test::ErrorOf;

constexpr int32_t kRows = 60;

class RemoteFiltersBlobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote_test::PrepareClientEngine();
    server_ = std::make_unique<TQdbsrv>();
    local_ = remote_test::LocalSession(*server_, library_);
    localCursor_ = &item_table::Make(*library_, kRows);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    if (remoteCursor_ != nullptr) remoteLibrary_->FreeDataCursor(remoteCursor_);
    remote_.reset();
    relay_.reset();
    if (localCursor_ != nullptr) library_->FreeDataCursor(localCursor_);
    local_.reset();
    server_.reset();
  }

  // A remote cursor on "Itens" of a session logged in as "ana" through a counting relay.
  TDataCursor& RemoteCursor() {
    relay_ = std::make_unique<test_support::TRelay>(server_->MainPort());
    remote_ = qdbsrv_test::RemoteSession(*server_, {"plain", false, 0}, "ana",
                                         qdbsrv_test::kAnaPassword);
    remote_->Remote().Port = relay_->Port();
    remote_->Remote().Login();
    remoteLibrary_ = remote_->OpenDataDirectory("Biblioteca", "", false, true);
    remoteCursor_ = TDataCursor::Create(*remoteLibrary_);
    remoteCursor_->SetTableName(item_table::kTableName);
    remoteCursor_->OpenCursor();
    EXPECT_NE(remoteCursor_->RemoteCursor(), nullptr);
    return *remoteCursor_;
  }

  // The codes of the visible records, front to back.
  static std::vector<int32_t> Codes(TDataCursor& cursor) {
    std::vector<int32_t> codes;
    std::vector<uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0)
      codes.push_back(item_table::CodeOf(cursor, record.data()));
    return codes;
  }

  static bool GoTo(TDataCursor& cursor, int32_t code) {
    const std::vector<uint8_t> record = item_table::Row(cursor, code);
    return cursor.Find(record.data(), {.SearchFieldCount = 1}, nullptr);
  }

  // A client process (remote_filter_blob_client) on the server's main port through `port`.
  std::unique_ptr<test_support::TChildProcess> Client(int32_t port) {
    auto client = std::make_unique<test_support::TChildProcess>(
        REMOTE_FILTER_BLOB_CLIENT_PATH,
        std::vector<std::string>{std::to_string(port), "ana", qdbsrv_test::kAnaPassword,
                                 qdbsrv_test::kTrafficPassword});
    EXPECT_EQ(Answer(*client), "ready");
    return client;
  }
  static std::string Answer(test_support::TChildProcess& client) {
    std::string line;
    client.ReadLine(line, test_support::kLongWait);
    return line;
  }

  // After a killed client's session expired: the table has its rows as they were, the
  // workstation opens it exclusively, and the server holds no session.
  void ExpectTableAsItWas() {
    EXPECT_TRUE(server_test::Eventually([&] {
      auto admin = remote_test::Administrator(*server_);
      return admin->Request(REQUEST_GETSESSIONS) == 0 && admin->Codec().UnpackInteger() == 0;
    }));
    localCursor_->Refresh();
    EXPECT_EQ(localCursor_->TotalRecordCount(), kRows);
    library_->FreeDataCursor(localCursor_);
    localCursor_ = TDataCursor::Create(*library_);
    localCursor_->SetTableName(item_table::kTableName);
    localCursor_->SetExclusive(true);
    EXPECT_TRUE(server_test::Eventually(
        [&] { return ErrorOf([&] { localCursor_->OpenCursor(); }) == 0; }));
    EXPECT_EQ(localCursor_->TotalRecordCount(), kRows);
  }

  std::unique_ptr<TQdbsrv> server_;
  std::unique_ptr<TDataSession> local_;
  TDataDirectory* library_ = nullptr;
  TDataCursor* localCursor_ = nullptr;
  std::unique_ptr<test_support::TRelay> relay_;
  std::unique_ptr<TDataSession> remote_;
  TDataDirectory* remoteLibrary_ = nullptr;
  TDataCursor* remoteCursor_ = nullptr;
};

// Keeps the records whose code is a multiple of 30.
bool ThirtiesOnly(void* calls, TDataCursor& cursor, int32_t, const uint8_t* record, int32_t) {
  ++*static_cast<int32_t*>(calls);
  return item_table::CodeOf(cursor, record) % 30 == 0;
}

TEST_F(RemoteFiltersBlobsTest, ExpressionAndCallbackFiltersShowWhatLocalFiltersShow) {
  TDataCursor& remote = RemoteCursor();
  TDataCursor& local = *localCursor_;
  struct TCase {
    const char* Text;
    TFilterOptions Options;
  };
  const std::vector<TCase> cases = {
      {"Codigo > 200", {}},                              // the primary index
      {"Ano = 1995", {}},                                // no index: read record by record
      {"Codigo >= 100 and Ano < 2000", {}},              // partly served
      {"Nome = 'item120'", {.CaseInsensitive = true}},   // an option that changes the answer
      {"Nome = 'Item12*'", {}},                          // a prefix
      {"Codigo = 5", {}},                                // nothing
      {"(Codigo < 50) or (Ano in (2001, 2002))", {}},
  };
  for (const TCase& c : cases) {
    const int32_t remoteHandle = remote.AddFilter({.Text = c.Text}, c.Options);
    const int32_t localHandle = local.AddFilter({.Text = c.Text}, c.Options);
    EXPECT_EQ(remote.FilterOptimizeLevel(), local.FilterOptimizeLevel()) << c.Text;
    remote.ActivateFilter(remoteHandle);
    local.ActivateFilter(localHandle);
    EXPECT_EQ(remote.RecordCount(), local.RecordCount()) << c.Text;
    EXPECT_EQ(Codes(remote), Codes(local)) << c.Text;
    EXPECT_TRUE(remote.FiltersInEffect()) << c.Text;
    remote.DropFilter(remoteHandle);
    local.DropFilter(localHandle);
    EXPECT_EQ(remote.RecordCount(), kRows) << c.Text;
  }

  // A callback filter is asked here about the server's records, after the expression filter
  // before it (it starts from that filter's records).
  int32_t remoteCalls = 0;
  int32_t localCalls = 0;
  const int32_t remoteExpr = remote.AddFilter({.Text = "Ano >= 2000"}, {});
  local.AddFilter({.Text = "Ano >= 2000"}, {});
  const int32_t remoteCallback =
      remote.AddFilter({.Callback = ThirtiesOnly, .ClientData = &remoteCalls}, {.UseExisting = true});
  const int32_t localCallback =
      local.AddFilter({.Callback = ThirtiesOnly, .ClientData = &localCalls}, {.UseExisting = true});
  remote.ActivateFilter(0);
  local.ActivateFilter(0);
  EXPECT_GT(remoteCalls, 0);
  EXPECT_LT(remoteCalls, kRows);  // only the records the expression kept
  EXPECT_EQ(remote.RecordCount(), local.RecordCount());
  const std::vector<int32_t> both = Codes(local);
  ASSERT_FALSE(both.empty());
  EXPECT_EQ(Codes(remote), both);

  // Deactivating one leaves the other in effect; deactivating all shows every record.
  remote.DeactivateFilter(remoteCallback);
  local.DeactivateFilter(localCallback);
  EXPECT_EQ(Codes(remote), Codes(local));
  EXPECT_GT(remote.RecordCount(), static_cast<int32_t>(both.size()));
  remote.DeactivateFilter(0);
  local.DeactivateFilter(0);
  EXPECT_EQ(remote.RecordCount(), kRows);
  EXPECT_FALSE(remote.FiltersInEffect());
  remote.ActivateFilter(remoteCallback);
  local.ActivateFilter(localCallback);
  EXPECT_EQ(Codes(remote), Codes(local));
  EXPECT_EQ(remote.RecordCount(), kRows / 3);

  // Handle 0 drops every filter, here and on the server: what was added again stands alone.
  remote.DropFilter(0);
  EXPECT_TRUE(remote.Filters().empty());
  EXPECT_EQ(remote.RecordCount(), kRows);
  EXPECT_EQ(ErrorOf([&] { remote.ActivateFilter(remoteExpr); }), QDB_NOSUCHFILTER);
  const int32_t again = remote.AddFilter({.Text = "Codigo <= 30"}, {});
  remote.ActivateFilter(0);
  EXPECT_EQ(Codes(remote), (std::vector<int32_t>{10, 20, 30}));
  remote.DropFilter(again);

  // A text the verifier refuses leaves no filter on either side.
  EXPECT_EQ(ErrorOf([&] { remote.AddFilter({.Text = "Codigo + 1"}, {}); }), QDB_INVALIDFILTER);
  EXPECT_EQ(ErrorOf([&] { remote.AddFilter({.Text = "Nada = 1"}, {}); }), QDB_INVALIDFILTER);
  EXPECT_TRUE(remote.Filters().empty());
  EXPECT_EQ(remote.RecordCount(), kRows);

  // A question about a cursor this side does not have is answered False.
  const std::vector<uint8_t> record = item_table::Row(remote, 30);
  EXPECT_FALSE(TDataCursor::AnswerRemoteFilter(*remoteLibrary_, remote.RemoteID() + 1000,
                                               record.data(), 1));
}

TEST_F(RemoteFiltersBlobsTest, AFilteredRemoteCursorKeepsUpWithItsOwnWrites) {
  TDataCursor& remote = RemoteCursor();
  remote.ActivateFilter(remote.AddFilter({.Text = "Ano = 1991"}, {}));
  EXPECT_EQ(Codes(remote), (std::vector<int32_t>{10, 260, 510}));
  std::vector<uint8_t> row = item_table::Row(remote, 760);  // year 1991 too
  remote.AppendRecord(row.data(), {.RefreshFilter = true, .SetRecordHash = true});
  EXPECT_EQ(remote.RecordCount(), 4);
  ASSERT_TRUE(GoTo(remote, 260));
  std::vector<uint8_t> record(remote.RecordSize());
  ASSERT_EQ(remote.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(remote.GetCurrentRecord(record.data(), true), 0);
  const int32_t year = 2000;
  remote.PutField(item_table::kAno, record.data(), &year, false, false);
  remote.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = true});
  EXPECT_EQ(Codes(remote), (std::vector<int32_t>{10, 510, 760}));
}

// The sizes every BLOB test writes: nothing, 1 KB and 5 MB.
const std::vector<size_t> kSizes = {0, 1024, 5 << 20};

TEST_F(RemoteFiltersBlobsTest, BlobsWrittenOnOneSideReadByteEqualOnTheOther) {
  TDataCursor& remote = RemoteCursor();
  TDataCursor& local = *localCursor_;
  struct TWay {
    const char* Name;
    TDataCursor* Writer;
    TDataCursor* Reader;
    int32_t Base;
  };
  for (const TWay way : {TWay{"remote to local", &remote, &local, 1000},
                         TWay{"local to remote", &local, &remote, 2000}}) {
    for (size_t i = 0; i < kSizes.size(); ++i) {
      const int32_t code = way.Base + static_cast<int32_t>(i);
      const auto obs = item_table::Bytes(kSizes[i], true, code);
      const auto dados = item_table::Bytes(kSizes[i], false, code + 7);
      item_table::AppendWithBlobs(*way.Writer, code, obs, dados);
      way.Reader->Refresh();
      ASSERT_TRUE(GoTo(*way.Reader, code)) << way.Name << " " << kSizes[i];
      EXPECT_TRUE(item_table::ReadBlob(*way.Reader, item_table::kObs) == obs)
          << way.Name << " memo of " << kSizes[i];
      EXPECT_TRUE(item_table::ReadBlob(*way.Reader, item_table::kDados) == dados)
          << way.Name << " binary of " << kSizes[i];
    }
    EXPECT_EQ(way.Writer->OpenBlobCount(), 0) << way.Name;
    EXPECT_EQ(way.Reader->OpenBlobCount(), 0) << way.Name;
  }

  // A remote change of a BLOB: shortened, then emptied; an empty BLOB opens with size 0.
  ASSERT_TRUE(GoTo(remote, 1001));
  std::vector<uint8_t> record(remote.RecordSize());
  ASSERT_EQ(remote.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(remote.GetCurrentRecord(record.data(), true), 0);
  ASSERT_EQ(remote.OpenBlob(item_table::kDados, record.data(), bmReadWrite), 1024);
  remote.TruncateBlob(item_table::kDados, record.data(), 10);
  ASSERT_EQ(remote.OpenBlob(item_table::kObs, record.data(), bmReadWrite), 1024);
  remote.TruncateBlob(item_table::kObs, record.data(), 0);
  remote.ModifyRecord(record.data(), {.UnlockIt = true, .RefreshFilter = true});
  remote.FreeBlob(item_table::kDados, record.data());
  remote.FreeBlob(item_table::kObs, record.data());
  local.Refresh();
  ASSERT_TRUE(GoTo(local, 1001));
  const auto dados = item_table::Bytes(1024, false, 1001 + 7);
  EXPECT_TRUE(item_table::ReadBlob(local, item_table::kDados) ==
              std::vector<uint8_t>(dados.begin(), dados.begin() + 10));
  EXPECT_TRUE(item_table::ReadBlob(local, item_table::kObs).empty());
  ASSERT_TRUE(GoTo(remote, 1001));
  ASSERT_EQ(remote.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(remote.OpenBlob(item_table::kObs, record.data(), bmRead), 0);
  EXPECT_EQ(remote.GetBlobSize(item_table::kObs, record.data()), 0);
  remote.FreeBlob(item_table::kObs, record.data());

  // Reads past the end and writes in read mode behave as locally, and no read, write, size or
  // truncation asks the server.
  ASSERT_EQ(remote.OpenBlob(item_table::kDados, record.data(), bmRead), 10);
  const int32_t frames = relay_->Frames();
  uint8_t byte = 0;
  EXPECT_EQ(remote.GetBlob(item_table::kDados, record.data(), 10, &byte, 1), 0);
  EXPECT_EQ(remote.GetBlob(item_table::kDados, record.data(), 9, &byte, 5), 1);
  EXPECT_EQ(byte, dados[9]);
  remote.PutBlob(item_table::kDados, record.data(), 0, "x", 1);
  remote.TruncateBlob(item_table::kDados, record.data(), 0);
  EXPECT_EQ(remote.GetBlobSize(item_table::kDados, record.data()), 10);
  EXPECT_EQ(relay_->Frames(), frames);
  remote.FreeBlob(item_table::kDados, record.data());
  EXPECT_EQ(remote.OpenBlobCount(), 0);
}

TEST_F(RemoteFiltersBlobsTest, AClonedRecordCarriesItsBlobsOnBothSides) {
  TDataCursor& remote = RemoteCursor();
  const auto obs = item_table::Bytes(3000, true, 1);
  const auto dados = item_table::Bytes(70000, false, 2);
  item_table::AppendWithBlobs(*localCursor_, 5000, obs, dados);
  remote.Refresh();
  for (TDataCursor* cursor : {localCursor_, &remote}) {
    const int32_t code = cursor == &remote ? 5002 : 5001;
    ASSERT_TRUE(GoTo(*cursor, 5000));
    std::vector<uint8_t> clone(cursor->RecordSize());
    ASSERT_EQ(cursor->CloneCurrentRecord(clone.data()), 0);
    EXPECT_EQ(cursor->OpenBlobCount(), 2);
    EXPECT_EQ(cursor->GetBlobSize(item_table::kDados, clone.data()), 70000);
    const std::string name = "Copia" + std::to_string(code);
    cursor->PutField(item_table::kCodigo, clone.data(), &code, false, false);
    cursor->PutField(item_table::kNome, clone.data(), name.c_str(), false, false);
    cursor->AppendRecord(clone.data(), {.RefreshFilter = true, .SetRecordHash = true});
    // The clone's buffers were the engine's own: the write frees them.
    EXPECT_EQ(cursor->OpenBlobCount(), 0);
  }
  localCursor_->Refresh();
  for (const int32_t code : {5001, 5002}) {
    ASSERT_TRUE(GoTo(*localCursor_, code)) << code;
    EXPECT_TRUE(item_table::ReadBlob(*localCursor_, item_table::kObs) == obs) << code;
    EXPECT_TRUE(item_table::ReadBlob(*localCursor_, item_table::kDados) == dados) << code;
  }
}

// A client killed while the server waits for its answer about a record leaves the table as it
// was: the server takes the failure answer and the session expires.
TEST_F(RemoteFiltersBlobsTest, AClientKilledInItsFilterCallbackLeavesTheTableAsItWas) {
  auto client = Client(server_->MainPort());
  client->Send("stall");
  EXPECT_EQ(Answer(*client), "asked");
  client->Kill();
  ExpectTableAsItWas();
}

TEST_F(RemoteFiltersBlobsTest, AClientKilledHalfwayThroughSendingABlobLeavesTheTableAsItWas) {
  test_support::TRelay relay(server_->MainPort());
  auto client = Client(relay.Port());
  relay.HalveNextRequest();
  client->Send("append");
  EXPECT_EQ(Answer(*client), "appending");
  EXPECT_TRUE(server_test::Eventually([&] { return relay.Halved() == 1; }));
  client->Kill();
  ExpectTableAsItWas();
}

}  // namespace
}  // namespace qdb

// A remote cursor's filter and BLOB requests against an in-process server whose replies a test
// damages: a BLOB size beyond the reply, a reply without the server's BLOB handle, a clone's BLOB
// list that claims more than it holds, an optimise level no level has, an activation's reply cut
// short. Each gives 15002 before anything is sized by it, and leaves nothing open on either side:
// what the server opened for a reply the client refused is given back, as is what it opened for
// a private copy.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "engine/base/error_codes.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_session.h"
#include "server/cursor_request_items.h"
#include "server/server_session.h"
#include "tests/server/item_table_fixture.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using server_test::kAdminPassword;
using server_test::TTestServer;

// Answers the open BLOBs and filters of the cursor the request names, on the server's side.
constexpr uint16_t kServerCountsRequest = 9011;

class RemoteFilterBlobRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(DataPath());
    bool directoryError = false;
    ASSERT_TRUE(server_->Configuration().AddDatabase("Biblioteca", "", DataPath(), directoryError));
    server_->RegisterMainHandler(kServerCountsRequest, [](TServerThread& thread,
                                                          TServerSession& session) {
      TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
      server_test::ReplyInteger(thread, cursor.OpenBlobCount() * 100 +
                                            static_cast<int32_t>(cursor.Filters().size()));
    });
    local_ = std::make_unique<TDataSession>(&GetDataEngine());
    storage_testing::PrepareSession(*local_);
    directory_ = local_->OpenDataDirectory("Local", DataPath(), false, false);
    TDataCursor& maker = item_table::Make(*directory_, 4);
    const auto memo = item_table::Bytes(100, true, 3);
    item_table::AppendWithBlobs(maker, 50, memo, memo);
    directory_->FreeDataCursor(&maker);
    server_.Start();

    RegisterRemoteChannels(GetDataEngine());
    client_ = std::make_unique<TDataSession>(&GetDataEngine());
    remote_test::LogInAsAdmin(*client_, server_->MainPort());
    library_ = client_->OpenDataDirectory("Biblioteca", "", false, true);
    cursor_ = TDataCursor::Create(*library_);
    cursor_->SetTableName(item_table::kTableName);
    cursor_->OpenCursor();
    const std::vector<uint8_t> key = item_table::Row(*cursor_, 50);
    ASSERT_TRUE(cursor_->Find(key.data(), {.SearchFieldCount = 1}, nullptr));
    record_.resize(cursor_->RecordSize());
    ASSERT_EQ(cursor_->GetCurrentRecord(record_.data(), false), 0);
  }
  void TearDown() override {
    library_->FreeDataCursor(cursor_);
    client_.reset();
    server_.Free();
    local_.reset();
  }

  std::string DataPath() const { return server_.Folder() + "biblioteca/"; }

  // The server cursor's open BLOBs times 100 plus its filters.
  int32_t ServerCounts() {
    TRemoteCursorLink& link = cursor_->RemoteCursor()->Link();
    TRemoteCursorLink::TRequest request(link);
    link.Begin(kServerCountsRequest);
    link.SendAndReceive();
    return link.UnpackInteger();
  }

  TTestServer server_;
  std::unique_ptr<TDataSession> local_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataSession> client_;
  TDataDirectory* library_ = nullptr;
  TDataCursor* cursor_ = nullptr;
  std::vector<uint8_t> record_;
};

TEST_F(RemoteFilterBlobRepliesTest, DamagedBlobRepliesOpenNothingOnEitherSide) {
  // The real open, answered with a size the reply does not hold, or with a record whose field
  // names no buffer.
  int32_t claimed = INT32_MAX;
  bool dropHandle = false;
  server_->RegisterMainHandler(REQUEST_OPENBLOB, [&](TServerThread& thread,
                                                     TServerSession& session) {
    TMessageCodec& codec = thread.Codec();
    TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
    const uint16_t field = codec.UnpackWord();
    std::vector<uint8_t> record = ReadFixed(codec, cursor.RecordSize());
    const int32_t size = cursor.OpenBlob(field, record.data(), bmRead);
    if (dropHandle) {
      cursor.FreeBlob(field, record.data());
      std::fill(record.begin(), record.end(), 0);
    }
    thread.BeginReply();
    codec.Pack(record.data(), static_cast<int32_t>(record.size()));
    codec.PackInteger(claimed);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    codec.Pack(bytes.data(), size);
    thread.EndReply();
  });
  for (const int32_t size : {INT32_MAX, 101, -1}) {
    claimed = size;
    EXPECT_EQ(remote_test::ErrorOf([&] { cursor_->OpenBlob(item_table::kObs, record_.data(), bmRead); }),
              QDB_UNCOMPRESS)
        << size;
    EXPECT_EQ(cursor_->OpenBlobCount(), 0) << size;
    EXPECT_EQ(ServerCounts(), 0) << size;
  }
  claimed = 100;
  dropHandle = true;
  EXPECT_EQ(remote_test::ErrorOf([&] { cursor_->OpenBlob(item_table::kObs, record_.data(), bmRead); }),
            QDB_UNCOMPRESS);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);

  // A clone whose BLOB list claims more than the reply holds.
  server_->RegisterMainHandler(REQUEST_CLONECURRECORD, [&](TServerThread& thread,
                                                           TServerSession& session) {
    TMessageCodec& codec = thread.Codec();
    TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
    const TClientPosition position = ReadClientPosition(codec, cursor);
    ApplyClientPosition(cursor, position);
    std::vector<uint8_t> clone(cursor.RecordSize());
    cursor.CloneCurrentRecord(clone.data());
    thread.BeginReply();
    PutResult(codec, 0);
    PutPosition(codec, cursor);
    codec.Pack(clone.data(), static_cast<int32_t>(clone.size()));
    codec.PackInteger(INT32_MAX);
    thread.EndReply();
  });
  std::vector<uint8_t> clone(cursor_->RecordSize());
  EXPECT_EQ(remote_test::ErrorOf([&] { cursor_->CloneCurrentRecord(clone.data()); }),
            QDB_UNCOMPRESS);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

// Private copies of a record's BLOBs (the components' old values) are held here alone: the
// server's buffers go as soon as the values came.
TEST_F(RemoteFilterBlobRepliesTest, PrivateCopiesLeaveNothingOpenOnTheServer) {
  cursor_->CreateBlobCopies(record_.data(), false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 2);
  EXPECT_EQ(ServerCounts(), 0);
  std::vector<uint8_t> bytes(100);
  EXPECT_EQ(cursor_->GetBlob(item_table::kDados, record_.data(), 0, bytes.data(), 100), 100);
  EXPECT_TRUE(bytes == item_table::Bytes(100, true, 3));
  cursor_->FreeBlob(item_table::kObs, record_.data());
  cursor_->FreeBlob(item_table::kDados, record_.data());
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  EXPECT_EQ(ServerCounts(), 0);
}

// A clone's BLOBs are the engine's own on both sides: its write frees them there and here,
// the one changed here as the one left as it came, unless a caller took one over.
TEST_F(RemoteFilterBlobRepliesTest, AClonesBlobsGoWithItsWriteOnBothSides) {
  std::vector<uint8_t> clone(cursor_->RecordSize());
  ASSERT_EQ(cursor_->CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(cursor_->OpenBlobCount(), 2);
  EXPECT_EQ(ServerCounts(), 200);
  cursor_->PutBlob(item_table::kObs, clone.data(), 0, "novo", 4);
  const int32_t code = 60;
  cursor_->PutField(item_table::kCodigo, clone.data(), &code, false, false);
  cursor_->PutField(item_table::kNome, clone.data(), "Clone", false, false);
  cursor_->AppendRecord(clone.data(), {.RefreshFilter = true, .SetRecordHash = true});
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  EXPECT_EQ(ServerCounts(), 0);

  // A caller that opens a clone's BLOB for writing takes it over: it stays open on both sides
  // after the write, until the caller frees it.
  ASSERT_EQ(cursor_->CloneCurrentRecord(clone.data()), 0);
  cursor_->OpenBlob(item_table::kObs, clone.data(), bmReadWrite);
  cursor_->PutBlob(item_table::kObs, clone.data(), 0, "outro", 5);
  const int32_t next = 70;
  cursor_->PutField(item_table::kCodigo, clone.data(), &next, false, false);
  cursor_->PutField(item_table::kNome, clone.data(), "Clone2", false, false);
  cursor_->AppendRecord(clone.data(), {.RefreshFilter = true, .SetRecordHash = true});
  EXPECT_EQ(cursor_->OpenBlobCount(), 1);
  EXPECT_EQ(ServerCounts(), 100);
  cursor_->FreeBlob(item_table::kObs, clone.data());
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  EXPECT_EQ(ServerCounts(), 0);
}

TEST_F(RemoteFilterBlobRepliesTest, DamagedFilterRepliesLeaveNoFilterOnEitherSide) {
  server_->RegisterMainHandler(REQUEST_ADDEXPRFILTER, [&](TServerThread& thread,
                                                          TServerSession& session) {
    TMessageCodec& codec = thread.Codec();
    TDataCursor& cursor = ReadOpenCursor(session, codec).Cursor;
    codec.UnpackInteger();
    std::vector<uint8_t> tree = ReadFixed(codec, codec.PeekItemLength());
    const int32_t handle = cursor.AddFilter({.Text = "Codigo > 10"}, {});
    thread.BeginReply();
    codec.PackInteger(handle);
    const uint8_t level = 7;
    codec.Pack(&level, 1);
    thread.EndReply();
  });
  EXPECT_EQ(remote_test::ErrorOf([&] { cursor_->AddFilter({.Text = "Codigo > 10"}, {}); }),
            QDB_UNCOMPRESS);
  EXPECT_TRUE(cursor_->Filters().empty());
  EXPECT_EQ(ServerCounts(), 0);

  // An activation's reply without its execution time.
  const int32_t handle = cursor_->AddFilter({.Callback = [](void*, TDataCursor&, int32_t,
                                                            const uint8_t*, int32_t) {
                                               return true;
                                             }},
                                            {});
  server_->RegisterMainHandler(REQUEST_ACTIVATEFILTER, [&](TServerThread& thread,
                                                           TServerSession& session) {
    TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
    thread.BeginReply();
    PutPosition(thread.Codec(), cursor);
    thread.EndReply();
  });
  EXPECT_EQ(remote_test::ErrorOf([&] { cursor_->ActivateFilter(handle); }), QDB_UNCOMPRESS);
  EXPECT_FALSE(cursor_->FiltersInEffect());
  cursor_->DropFilter(0);
  EXPECT_EQ(ServerCounts(), 0);
}

}  // namespace
}  // namespace qdb

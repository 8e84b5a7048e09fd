// The cursor and record requests through a raw client against an in-process server: the table
// definitions travel with a table's first open only; read-ahead answers every record it read and
// the end it met; the client's position is honoured after a read-ahead; bookmarks of deleted keys
// find their neighbours; block writes report each row; a read-only user sees the table read-only
// and cannot write through any request; damaged and hostile items get an error reply, take
// nothing with them and leave the connection serving.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "engine/base/char_classes.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_block_rows.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/remote/cursor_position_block.h"
#include "engine/remote/request_codes.h"
#include "engine/remote/socket_channel.h"
#include "engine/storage/data_session.h"
#include "engine/storage/field_definition_image.h"
#include "server/cursor_request_items.h"
#include "server/server_session.h"
#include "tests/server/book_table_fixture.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using server_test::kAdminPassword;
using server_test::TRawClient;
using server_test::TTestServer;

// Answered by the handler that SetUp registers, with the number of cursors the session holds.
// CursorCount sends it, so a test can see from the client's side whether a cursor handle was kept
// or given back.
constexpr uint16_t kCursorCountRequest = 9003;
// Expectations are worked out from this: the last code is 80, the code assigned next is 8 * 10 + 1
// = 81, and a test that must change nothing finds 8 records at its end.
constexpr int32_t kRows = 8;

// The codes stored are 10, 20, .. 80 with the names "Nome10" ..; the primary index is on the
// code (an auto-increment field), the unique index "PorNome" on the name.
class CursorRequestsTest : public ::testing::Test {
 protected:
  // Prepares everything a client can meet before the server starts: the database on its folder,
  // the user "leitor" with the read right alone, the counting request and the table's files. A
  // failed assertion here returns at once and leaves local_ null.
  void SetUp() override {
    std::filesystem::create_directories(DataPath());
    bool directoryError = false;
    ASSERT_TRUE(server_->Configuration().AddDatabase("Biblioteca", "", DataPath(), directoryError));
    ASSERT_TRUE(server_->Configuration().AddUser("leitor", {.Password = "pw", .Description = {}}));
    ASSERT_TRUE(server_->Configuration().AddDatabaseUser("Biblioteca", "leitor", drRead));
    server_->RegisterMainHandler(kCursorCountRequest, [](TServerThread& thread,
                                                         TServerSession& session) {
      server_test::ReplyInteger(thread, session.Handles().CursorCount());
    });
    // The table is built through the local engine while the server is not yet running, so the
    // first client to connect finds it complete.
    MakeTable();
    server_.Start();
  }
  void TearDown() override {
    // gtest calls TearDown even when an assertion stopped SetUp before MakeTable, so the cursor
    // may never have been made. When there is one, it goes back to the directory that opened it,
    // while session_ still lives.
    if (local_ != nullptr) directory_->FreeDataCursor(local_);
    server_.Free();
  }

  // A folder inside the server's own, given both to the server's database and to the local
  // session, so both work on the same table files.
  std::string DataPath() const { return server_.Folder() + "biblioteca/"; }

  // Opens the folder directly, without the server, and keeps the cursor that made the table. The
  // tests use local_ in two ways: as the source of record, key and bookmark sizes, and as a second
  // party that reads or changes the table behind the client's back.
  void MakeTable() {
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    storage_testing::PrepareSession(*session_);
    directory_ = session_->OpenDataDirectory("Local", DataPath(), false, false);
    local_ = &book_table::Make(*directory_, kRows);
  }

  std::vector<uint8_t> Row(int32_t code, const std::string& name) {
    return book_table::Row(*local_, code, name);
  }
  int32_t CodeOf(const uint8_t* record) const { return book_table::CodeOf(*local_, record); }
  // The key is written through a bare pointer with no length, so the buffer starts at
  // kKeyBufferSize and is cut to KeySize afterwards. The cut matters when the key is sent as a
  // bookmark, since its length travels with it.
  std::vector<uint8_t> KeyOf(const std::vector<uint8_t>& record) const {
    std::vector<uint8_t> key(kKeyBufferSize, 0);
    local_->GetKeyValues(record.data(), key.data());
    key.resize(local_->KeySize());
    return key;
  }

  // DatabaseClient is given directoryHandle_, which NewCursor then uses, so a test calls Client
  // before NewCursor. There is one such member, hence one client at a time.
  std::unique_ptr<TRawClient> Client(const std::string& user = "Admin",
                                     const std::string& password = kAdminPassword) {
    return server_test::DatabaseClient(server_->MainPort(), user, password, "Biblioteca",
                                       directoryHandle_);
  }

  int32_t NewCursor(TRawClient& client) {
    return server_test::NewCursor(client, directoryHandle_);
  }

  // Opens the table; answers the result and whether the definition block came first.
  int32_t Open(TRawClient& client, int32_t cursor, bool& definitions, uint8_t& readOnly) {
    // Sends the open and then reads the reply item by item in the order the server packs it,
    // checking the sizes on the way. Items can only be taken in sequence, so even a value no test
    // looks at, such as marked, has to be unpacked to reach the next one.
    const int32_t result = client.Request(REQUEST_OPENCURSOR, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString("Livros");
      const uint8_t no = 0;
      c.Pack(&no, 1);
      c.Pack(&no, 1);
    });
    // A refused open is not read any further, and definitions and readOnly keep whatever the
    // caller put in them.
    if (result != 0) return result;
    TMessageCodec& codec = client.Codec();
    // The reply has no field saying whether the definitions are there. They begin with the
    // one-byte read-only flag, while the position block that otherwise comes first begins with an
    // integer, so the length of the next item tells the two apart.
    definitions = codec.PeekItemLength() == 1;
    if (definitions) {
      codec.Unpack(&readOnly, 1);
      uint8_t marked = 0;
      codec.Unpack(&marked, 1);
      // One buffer takes the table, index and BLOB headers in turn, because only their length of
      // 512 bytes is checked, not their contents.
      std::vector<uint8_t> header(512);
      EXPECT_EQ(codec.Unpack(header.data(), 512), 512);
      std::string password;
      codec.UnpackString(password);
      // Also reused for the three index definitions further down, which have the same 768 bytes as
      // a field definition. The two passes here are the table's two fields, the code and the name.
      std::vector<uint8_t> field(kFieldDefinitionSize);
      for (int i = 0; i < 2; ++i)
        EXPECT_EQ(codec.Unpack(field.data(), static_cast<int32_t>(field.size())), 768);
      EXPECT_EQ(codec.Unpack(header.data(), 512), 512);  // index header
      for (int i = 0; i < 3; ++i)  // indexes 0, 1 and the full-text slot
        EXPECT_EQ(codec.Unpack(field.data(), static_cast<int32_t>(field.size())), 768);
      EXPECT_EQ(codec.Unpack(header.data(), 512), 512);  // BLOB header
    }
    TCursorPositionBlock block;
    UnpackPositionBlock(codec, block, local_->BookmarkSize());
    // Starts at a value the check below refuses, so an item that was never delivered cannot pass
    // for index 0.
    uint8_t indexPos = 0xFF;
    codec.Unpack(&indexPos, 1);
    EXPECT_EQ(indexPos, 0);
    // Nothing may follow the index position. An item added to the reply would otherwise go
    // unnoticed, since all the earlier reads would still succeed.
    EXPECT_EQ(codec.RemainingSize(), 0);
    return 0;
  }
  // Makes a cursor and opens the table on it, for tests that do not care about the definitions.
  // Answers the handle, or 0 when the open was refused, which is why callers assert that it is
  // above 0.
  int32_t OpenCursor(TRawClient& client) {
    const int32_t cursor = NewCursor(client);
    bool definitions = false;
    uint8_t readOnly = 0;
    if (Open(client, cursor, definitions, readOnly) != 0) return 0;
    return cursor;
  }

  // The client position: a bookmark and the BOF and EOF flags.
  void PackPosition(TMessageCodec& c, const std::vector<uint8_t>& bookmark, bool bof = false,
                    bool eof = false) {
    // The bookmark goes as one item with its own length, so the caller must pass one of exactly
    // BookmarkSize bytes; the server answers QDB_UNCOMPRESS to a longer one. The flags follow as
    // one byte each.
    c.Pack(bookmark.data(), static_cast<int32_t>(bookmark.size()));
    const uint8_t b = bof ? 1 : 0;
    const uint8_t e = eof ? 1 : 0;
    c.Pack(&b, 1);
    c.Pack(&e, 1);
  }
  std::vector<uint8_t> NoBookmark() const {
    return std::vector<uint8_t>(local_->BookmarkSize(), 0);
  }
  // Takes the position block out of the reply at the point reached so far. Some tests call it only
  // to step over the block and get at the items behind it.
  TCursorPositionBlock Position(TRawClient& client) {
    TCursorPositionBlock block;
    UnpackPositionBlock(client.Codec(), block, local_->BookmarkSize());
    return block;
  }
  // The block's array has a fixed capacity; only its first BookmarkSize bytes belong to the
  // bookmark, and only they may be sent back.
  static std::vector<uint8_t> BookmarkOf(const TCursorPositionBlock& block) {
    return {block.Bookmark.begin(), block.Bookmark.begin() + block.BookmarkSize};
  }

  // A refused request gives -1, which no real count can equal, so the failure shows up in the
  // comparison at the caller.
  int32_t CursorCount(TRawClient& client) {
    if (client.Request(kCursorCountRequest) != 0) return -1;
    return client.Codec().UnpackInteger();
  }
  // A plain request after an error. Its success shows that the connection is still open and that
  // the damaged request left no bytes behind to be taken for the start of this one.
  static bool ServesOn(TRawClient& client) { return client.Request(REQUEST_GETSERVERNAME) == 0; }

  // Declared first and therefore destroyed last, after session_, whose table files lie in this
  // server's folder.
  TTestServer server_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  TDataCursor* local_ = nullptr;
  int32_t directoryHandle_ = 0;
};

// Each user gets a new client and so a new session, and in each of them the first open brings the
// definitions again. The second cursor on the same table gets only its position. Freeing both must
// bring the count from 2 to 0, and a freed handle is then refused like one never given.
TEST_F(CursorRequestsTest, TheDefinitionsComeWithTheFirstOpenOnlyAndReadOnlyFollowsTheRights) {
  struct TCase {
    const char* User;
    const char* Password;
    uint8_t ReadOnly;
  };
  for (const TCase& c : {TCase{"Admin", kAdminPassword, 0}, TCase{"leitor", "pw", 1}}) {
    auto client = Client(c.User, c.Password);
    const int32_t first = NewCursor(*client);
    const int32_t second = NewCursor(*client);
    bool definitions = false;
    // Neither 0 nor 1, so a flag that was not read cannot match either user's expected value.
    uint8_t readOnly = 0xFF;
    ASSERT_EQ(Open(*client, first, definitions, readOnly), 0) << c.User;
    EXPECT_TRUE(definitions) << c.User;
    EXPECT_EQ(readOnly, c.ReadOnly) << c.User;
    ASSERT_EQ(Open(*client, second, definitions, readOnly), 0) << c.User;
    EXPECT_FALSE(definitions) << c.User;
    EXPECT_EQ(CursorCount(*client), 2);
    for (const int32_t cursor : {first, second})
      EXPECT_EQ(client->Request(REQUEST_FREECURSOR,
                                [&](TMessageCodec& m) { m.PackInteger(cursor); }),
                0);
    EXPECT_EQ(CursorCount(*client), 0);
    EXPECT_EQ(client->Request(REQUEST_SETTOBEGIN, [&](TMessageCodec& m) { m.PackInteger(first); }),
              QDB_REMOTEINVREQUEST);
  }
}

// From record 5 the client asks for ten records where only 60, 70 and 80 remain. The reply holds
// four entries, each a result word, a position and a record: three with result 0 and a last one
// with QDB_EOF. It stops there and does not pad up to ten.
TEST_F(CursorRequestsTest, ReadAheadAnswersEachRecordAndTheEndItMet) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  ASSERT_GT(cursor, 0);
  // Stand on the fifth record (50): three are left after it.
  ASSERT_EQ(client->Request(REQUEST_SETTORECNO,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              c.PackInteger(5);
                            }),
            0);
  const TCursorPositionBlock fifth = Position(*client);
  EXPECT_EQ(fifth.RecordNumber, 5);
  ASSERT_EQ(client->Request(REQUEST_GETNEXTRECORD,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              PackPosition(c, BookmarkOf(fifth));
                              c.PackInteger(10);
                            }),
            0);
  // The client has one codec for all its replies, so this reference also reads the answer to the
  // second request further down.
  TMessageCodec& codec = client->Codec();
  std::vector<std::vector<uint8_t>> bookmarks;
  const uint16_t expected[] = {0, 0, 0, QDB_EOF};
  for (int i = 0; i < 4; ++i) {
    uint16_t result = 0xFFFF;
    ASSERT_EQ(codec.Unpack(&result, 2), 2);
    EXPECT_EQ(result, expected[i]) << i;
    const TCursorPositionBlock block = Position(*client);
    // Kept for the second half of the test: bookmarks[1] is the position of code 70, where the
    // client will claim to stand.
    bookmarks.push_back(BookmarkOf(block));
    std::vector<uint8_t> record(local_->RecordSize());
    // The entry that reports the end carries a full-length record too, filled with zeros, so every
    // entry is read in the same way.
    ASSERT_EQ(codec.Unpack(record.data(), local_->RecordSize()), local_->RecordSize());
    if (i < 3) {
      EXPECT_EQ(CodeOf(record.data()), 60 + 10 * i);
    }
    if (i == 3) {
      EXPECT_TRUE(block.IsEOF);
      EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }));
    }
  }
  EXPECT_EQ(codec.RemainingSize(), 0);

  // The client stands on the second record read (70): the server cursor, past the end, follows.
  std::vector<uint8_t> record(local_->RecordSize(), 0);
  ASSERT_EQ(client->Request(REQUEST_GETCURRECORD,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              PackPosition(c, bookmarks[1]);
                              c.Pack(record.data(), static_cast<int32_t>(record.size()));
                              const uint8_t lockIt = 0;
                              c.Pack(&lockIt, 1);
                            }),
            0);
  uint16_t result = 0xFFFF;
  codec.Unpack(&result, 2);
  EXPECT_EQ(result, 0);
  // The record for code 70 is the seventh, which proves that the server moved back from the end to
  // the bookmark it was sent before reading.
  EXPECT_EQ(Position(*client).RecordNumber, 7);
  codec.Unpack(record.data(), local_->RecordSize());
  EXPECT_EQ(CodeOf(record.data()), 70);
}

// The local cursor deletes code 30 while the client has the table open, and the client then asks
// for the bookmark of that key. Of 10, 20, 40 and so on, 40 is the next key after the missing one.
TEST_F(CursorRequestsTest, ABookmarkOfADeletedKeyFindsItsNeighbourWhenNearIsAsked) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  std::vector<uint8_t> gone(local_->RecordSize());
  ASSERT_TRUE(local_->SetToRecordNumber(3));
  ASSERT_EQ(local_->GetCurrentRecord(gone.data(), false), 0);
  ASSERT_EQ(CodeOf(gone.data()), 30);
  // Under the primary index a key serves as the bookmark. It is taken from the copy in gone, and
  // before the record is deleted.
  const std::vector<uint8_t> bookmark = KeyOf(gone);
  local_->DeleteRecord(gone.data(), false);
  {
    const bool nearSet = true;
    ASSERT_EQ(client->Request(REQUEST_SETTOBOOKMARK,
                              [&](TMessageCodec& c) {
                                c.PackInteger(cursor);
                                c.Pack(bookmark.data(), static_cast<int32_t>(bookmark.size()));
                                const uint8_t n = nearSet ? 1 : 0;
                                const uint8_t suppress = 0;
                                c.Pack(&n, 1);
                                c.Pack(&suppress, 1);
                              }),
              0);
    // The reply starts with whether a place was found, here 1 for the neighbour, and the position
    // follows it.
    uint8_t answer = 0xFF;
    client->Codec().Unpack(&answer, 1);
    EXPECT_EQ(answer, 1);
    const TCursorPositionBlock block = Position(*client);
    EXPECT_EQ(block.RecordNumber, 3);  // 40, third of those left
    EXPECT_FALSE(block.IsBOF || block.IsEOF);
  }
}

TEST_F(CursorRequestsTest, BlockWritesReportEachRowAndTheAddedRowCarriesItsAssignedCode) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  // The field-value buffer: a flag and the value of each field.
  auto add = [&](bool withCode, int32_t code, const std::string& name) {
    // Packs one row for the block request: the record, its bookmark, then one item for each field
    // in field order. The server's reply to the request itself is 0 even when the row is refused;
    // the row's fate is in its own status byte.
    return client->Request(REQUEST_ADDRECORDBLOCK, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      const std::vector<uint8_t> record(local_->RecordSize(), 0);
      c.Pack(record.data(), static_cast<int32_t>(record.size()));
      c.Pack(NoBookmark().data(), local_->BookmarkSize());
      // One byte longer than the field's data, because the flag comes first and the value starts
      // at offset 1. With the flag at 0 the code is not given and the server assigns it.
      std::vector<uint8_t> value(local_->GetFieldDefinition(1).DataSize + 1u, 0);
      value[0] = withCode ? 1 : 0;
      std::memcpy(value.data() + 1, &code, 4);
      c.Pack(value.data(), static_cast<int32_t>(value.size()));
      // The name must fit in the field's DataSize, as it is copied without a check. The bytes
      // after it stay zero.
      std::vector<uint8_t> text(local_->GetFieldDefinition(2).DataSize + 1u, 0);
      text[0] = 1;
      std::memcpy(text.data() + 1, name.data(), name.size());
      c.Pack(text.data(), static_cast<int32_t>(text.size()));
    });
  };
  struct TCase {
    bool WithCode;
    const char* Name;
    int32_t Added;
    uint8_t Status;
    int32_t Code;  // the returned code, or the failure's error code
  };
  // The first row leaves out its code and gets 81, the one after 80. The second repeats "Nome20",
  // which the unique index "PorNome" already holds, so no row is added and the status is
  // kRowFailed with QDB_KEYVIOL.
  const TCase cases[] = {
      {false, "Novo", 1, kRowRead, kRows * 10 + 1},
      {false, "Nome20", 0, kRowFailed, QDB_KEYVIOL},
  };
  for (const TCase& c : cases) {
    ASSERT_EQ(add(c.WithCode, 0, c.Name), 0) << c.Name;
    // Read only to get past the position to the count of rows added.
    Position(*client);
    EXPECT_EQ(client->Codec().UnpackInteger(), c.Added) << c.Name;
    std::vector<uint8_t> record(local_->RecordSize());
    ASSERT_EQ(client->Codec().Unpack(record.data(), local_->RecordSize()), local_->RecordSize());
    EXPECT_EQ(record[0], c.Status) << c.Name;
    if (c.Status == kRowRead) {
      EXPECT_EQ(CodeOf(record.data()), c.Code) << c.Name;
    }
    // A failed row does not bring back its field values: the four bytes after the status hold the
    // error code instead.
    if (c.Status == kRowFailed) {
      int32_t code = 0;
      std::memcpy(&code, record.data() + 1, 4);
      EXPECT_EQ(code, c.Code) << c.Name;
    }
  }
}

TEST_F(CursorRequestsTest, TheFullTextParametersComeAsTheTableKeepsThem) {
  // The table's own parameters, written by the workstation's cursor as it closes.
  const std::vector<std::string> words = {"da", "de", "do"};
  local_->SetTextIndexParams(&words, StrToCharSet(" ,;"), StrToCharSet("-_"));
  // Closing is what writes the parameters, so it has to come before the client opens the table.
  // The cursor is opened again because Open still asks it for the bookmark size.
  local_->CloseCursor(true);
  local_->OpenCursor();
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  ASSERT_EQ(
      client->Request(REQUEST_TEXTINDEXPARAMS, [&](TMessageCodec& c) { c.PackInteger(cursor); }),
      0);
  TMessageCodec& codec = client->Codec();
  // The reply gives the number of words, then the words, then the two character sets as strings,
  // so the count read here decides where the sets begin.
  std::vector<std::string> received(static_cast<size_t>(codec.UnpackInteger()));
  for (std::string& word : received) codec.UnpackString(word);
  std::string spaces;
  std::string includes;
  codec.UnpackString(spaces);
  codec.UnpackString(includes);
  EXPECT_EQ(codec.RemainingSize(), 0);
  EXPECT_EQ(received, words);
  EXPECT_EQ(spaces, " ,;");
  EXPECT_EQ(includes, "-_");

  // A cursor not open and a handle the session never gave: errors, and the connection serves on.
  const int32_t closed = NewCursor(*client);
  // The first handle is valid but has no table open, the second was never given out; both get the
  // same error.
  for (const int32_t handle : {closed, 987654})
    EXPECT_EQ(
        client->Request(REQUEST_TEXTINDEXPARAMS, [&](TMessageCodec& c) { c.PackInteger(handle); }),
        QDB_REMOTEINVREQUEST);
  EXPECT_TRUE(ServesOn(*client));
}

TEST_F(CursorRequestsTest, AReadOnlyUserWritesThroughNoRequest) {
  auto client = Client("leitor", "pw");
  const int32_t cursor = OpenCursor(*client);
  ASSERT_GT(cursor, 0);
  const std::vector<uint8_t> record = Row(90, "Outro");
  const uint8_t no = 0;
  // Each entry packs what follows the cursor handle, which the loop sends first. The add and
  // update block entries pack nothing more, yet still expect QDB_REMOTENOTAUTH and not
  // QDB_UNCOMPRESS: the right to write is checked before the row data is read.
  const std::pair<uint16_t, std::function<void(TMessageCodec&)>> requests[] = {
      {REQUEST_APPENDRECORD,
       [&](TMessageCodec& c) {
         PackPosition(c, NoBookmark());
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(&no, 1);
         c.PackInteger(0);
       }},
      {REQUEST_MODIFYRECORD,
       [&](TMessageCodec& c) {
         PackPosition(c, NoBookmark());
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(&no, 1);
         c.Pack(&no, 1);
         c.PackInteger(0);
       }},
      {REQUEST_DELETERECORD,
       [&](TMessageCodec& c) {
         PackPosition(c, NoBookmark());
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(&no, 1);
       }},
      {REQUEST_ADDRECORDBLOCK, [&](TMessageCodec&) {}},
      {REQUEST_UPDATERECORDBLOCK, [&](TMessageCodec&) {}},
      {REQUEST_DELETERECORDBLOCK, [&](TMessageCodec& c) { c.PackInteger(0); }},
  };
  for (const auto& [code, pack] : requests) {
    // The binding referred to by name in the lambda: clang 14 cannot capture a structured binding.
    EXPECT_EQ(client->Request(code,
                              [&, &pack = pack](TMessageCodec& c) {
                                c.PackInteger(cursor);
                                pack(c);
                              }),
              QDB_REMOTENOTAUTH)
        << code;
  }
  EXPECT_EQ(local_->TotalRecordCount(), kRows);
  EXPECT_TRUE(ServesOn(*client));
}

// All cases run on one connection and one open cursor, so each also shows that the one before it
// did no harm. QDB_UNCOMPRESS stands for items whose lengths or counts do not fit; other codes
// mean that the items were readable but what they named was refused.
TEST_F(CursorRequestsTest, DamagedItemsGetAnErrorAndTheConnectionServesOn) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  ASSERT_GT(cursor, 0);
  const int32_t huge = std::numeric_limits<int32_t>::max();
  const std::vector<uint8_t> longBookmark(kMaxBookmarkSize + 100, 1);
  const std::vector<uint8_t> record(local_->RecordSize(), 0);
  const uint8_t no = 0;
  struct TCase {
    const char* Name;
    uint16_t Code;
    std::function<void(TMessageCodec&)> Pack;
    int32_t Result;
  };
  const TCase cases[] = {
      {"unknown cursor", REQUEST_SETTOBEGIN, [](TMessageCodec& c) { c.PackInteger(777); },
       QDB_REMOTEINVREQUEST},
      {"bookmark longer than its place", REQUEST_REFRESH,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         c.Pack(longBookmark.data(), static_cast<int32_t>(longBookmark.size()));
         c.Pack(&no, 1);
         c.Pack(&no, 1);
       },
       QDB_UNCOMPRESS},
      {"record longer than its place", REQUEST_GETCURRECORD,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         PackPosition(c, NoBookmark());
         // One byte over the record size, the smallest excess that must be refused.
         const std::vector<uint8_t> longer(record.size() + 1, 0);
         c.Pack(longer.data(), static_cast<int32_t>(longer.size()));
         c.Pack(&no, 1);
       },
       QDB_UNCOMPRESS},
      {"key shorter than its place", REQUEST_FIND,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         PackPosition(c, NoBookmark());
         c.Pack(record.data(), 1);
         c.PackInteger(0);
         c.Pack(&no, 1);
         c.PackWord(0);
         c.Pack(&no, 1);
       },
       QDB_UNCOMPRESS},
      {"locate of 129 fields", REQUEST_LOCATE,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         PackPosition(c, NoBookmark());
         // The 256 bytes that follow have room for 128 two-byte numbers, so a count of 129 points
         // one past them.
         c.PackWord(129);
         const std::vector<uint8_t> fields(256, 0);
         c.Pack(fields.data(), 256);
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(&no, 1);
         c.PackWord(0);
         c.Pack(&no, 1);
       },
       QDB_UNCOMPRESS},
      {"read-ahead of a negative count", REQUEST_GETNEXTRECORD,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         PackPosition(c, NoBookmark());
         c.PackInteger(-5);
       },
       QDB_UNCOMPRESS},
      {"BLOB change list of -1 entries", REQUEST_APPENDRECORD,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         PackPosition(c, NoBookmark());
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(&no, 1);
         c.PackInteger(-1);
       },
       QDB_UNCOMPRESS},
      {"BLOB change list naming no buffer", REQUEST_APPENDRECORD,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         PackPosition(c, NoBookmark());
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(&no, 1);
         // Here the list itself is well formed, with a count of one and one entry. The error
         // therefore comes from looking up buffer 42, which this session never opened, and not
         // from unpacking.
         c.PackInteger(1);
         c.PackInteger(42);
         c.Pack(&no, 1);
         c.PackInteger(0);
       },
       QDB_INVALIDBLOBHANDLE},
      {"block delete of 2^31 - 1 rows", REQUEST_DELETERECORDBLOCK,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         // The count promises 2^31 - 1 rows while the items carry one. Multiplied by the record
         // size it would not fit in 32 bits, so it must be refused before a size is computed from
         // it in that width.
         c.PackInteger(huge);
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(NoBookmark().data(), local_->BookmarkSize());
       },
       QDB_UNCOMPRESS},
      {"block delete whose bytes disagree with its count", REQUEST_DELETERECORDBLOCK,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         // The records and bookmarks agree with each other, two of each, but not with the count of
         // 1. The count has to be held against the lengths of the items.
         c.PackInteger(1);
         const std::vector<uint8_t> two(record.size() * 2, 0);
         c.Pack(two.data(), static_cast<int32_t>(two.size()));
         c.Pack(NoBookmark().data(), local_->BookmarkSize());
         c.Pack(NoBookmark().data(), local_->BookmarkSize());
       },
       QDB_UNCOMPRESS},
      {"block value of a field longer than its place", REQUEST_ADDRECORDBLOCK,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         c.Pack(record.data(), static_cast<int32_t>(record.size()));
         c.Pack(NoBookmark().data(), local_->BookmarkSize());
         // Stands for the first field, the integer code, whose item should be its DataSize plus
         // the flag byte.
         const std::vector<uint8_t> value(50, 1);
         c.Pack(value.data(), 50);
       },
       QDB_UNCOMPRESS},
      {"open of a table already open", REQUEST_OPENCURSOR,
       [&](TMessageCodec& c) {
         c.PackInteger(cursor);
         c.PackString("Livros");
         c.Pack(&no, 1);
         c.Pack(&no, 1);
       },
       QDB_TABLEOPEN},
  };
  for (const TCase& c : cases) {
    // The error code is checked first and then an ordinary request, so a case that broke the
    // connection is reported under its own name and not as a failure of the next one.
    EXPECT_EQ(client->Request(c.Code, c.Pack), c.Result) << c.Name;
    EXPECT_TRUE(ServesOn(*client)) << c.Name;
  }
  EXPECT_EQ(local_->TotalRecordCount(), kRows);

  // A block read of 2^31 - 1 rows answers the rows there are.
  ASSERT_EQ(client->Request(REQUEST_READFIRSTRECORDBLOCK,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              c.PackInteger(huge);
                            }),
            0);
  uint16_t result = 0;
  client->Codec().Unpack(&result, 2);
  // Reaching the end is reported in the result word inside the reply, while the request as a whole
  // succeeded with 0. The position, the count of 8 and the rows follow.
  EXPECT_EQ(result, QDB_EOF);
  Position(*client);
  EXPECT_EQ(client->Codec().UnpackInteger(), kRows);
  // The rows come as a single item of exactly eight records, sized by what was read and not by
  // what was asked for.
  EXPECT_EQ(client->Codec().PeekItemLength(), kRows * local_->RecordSize());
  // Still the one cursor opened at the start: none of the refused requests left another behind in
  // the session.
  EXPECT_EQ(CursorCount(*client), 1);
}

// The client checks what the server sends as the server checks what the client sends: a reply
// whose bookmark is longer than the cursor's, or a block of more rows than were asked for, is a
// damaged frame (15002), and the session serves on.
TEST_F(CursorRequestsTest, TheClientRefusesDamagedRepliesBeforeCopyingThem) {
  RegisterRemoteChannels(GetDataEngine());
  TDataSession client(&GetDataEngine());
  // This client is the engine's own remote session, not the raw one, since it is the engine's
  // checks on replies that are tested here.
  remote_test::LogInAsAdmin(client, server_->MainPort());
  TDataDirectory* library = client.OpenDataDirectory("Biblioteca", "", false, true);
  TRemoteTableCursor cursor(*library);
  cursor.OpenCursor(book_table::kTableName);
  std::vector<uint8_t> record(cursor.RecordSize());
  // Answered by the server's real handler. The handlers that send damaged replies take its place
  // only after the cursor has opened and read normally.
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);

  const std::vector<uint8_t> longBookmark(kMaxBookmarkSize + 1, 7);
  server_->RegisterMainHandler(REQUEST_GETNEXTRECORD, [&](TServerThread& thread, TServerSession&) {
    thread.BeginReply();
    PutResult(thread.Codec(), 0);
    TCursorPositionBlock block;
    // The position block is written item by item, because PutPosition would send the cursor's real
    // bookmark. Everything before the bookmark has its proper shape, so its length is the only
    // thing the client can object to.
    thread.Codec().PackInteger(1);
    for (int i = 0; i < 4; ++i) thread.Codec().PackInteger(0);
    thread.Codec().Pack(&block.LastUpdated, 8);
    thread.Codec().PackInteger(0);
    thread.Codec().Pack(longBookmark.data(), static_cast<int32_t>(longBookmark.size()));
    thread.EndReply();
  });
  server_->RegisterMainHandler(REQUEST_READNEXTRECORDBLOCK,
                               [&](TServerThread& thread, TServerSession& session) {
                                 // The cursor is looked up from the request so that the position
                                 // sent back is a true one, which leaves the row count as the only
                                 // damage in this reply.
                                 TCursorTarget target = ReadOpenCursor(session, thread.Codec());
                                 thread.BeginReply();
                                 PutResult(thread.Codec(), 0);
                                 PutPosition(thread.Codec(), target.Cursor);
                                 thread.Codec().PackInteger(3);  // one more than asked for
                                 thread.EndReply();
                               });
  cursor.SetToBegin();  // another request between: the next read asks the server again
  EXPECT_EQ(remote_test::ErrorOf([&] { cursor.GetNextRecord(record.data()); }), QDB_UNCOMPRESS);
  // Room for the two rows asked for and no more, so a client that believed the count of 3 would
  // write past the end.
  std::vector<uint8_t> rows(record.size() * 2);
  std::vector<uint8_t> bookmarks(kKeyBufferSize * 2);
  int32_t count = 2;
  EXPECT_EQ(remote_test::ErrorOf([&] {
              cursor.ReadNextRecordBlock(count, rows.data(), bookmarks.data());
            }),
            QDB_UNCOMPRESS);
  // Still all zeros: the client compared the count with its request before it copied anything into
  // the caller's buffer.
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](uint8_t b) { return b == 0; }));

  // More rows deleted than were sent, and more stop words than the reply can hold.
  server_->RegisterMainHandler(REQUEST_DELETERECORDBLOCK,
                               [&](TServerThread& thread, TServerSession& session) {
                                 TCursorTarget target = ReadOpenCursor(session, thread.Codec());
                                 thread.BeginReply();
                                 // This reply starts with the position and has no result word
                                 // before it, unlike the two read replies above.
                                 PutPosition(thread.Codec(), target.Cursor);
                                 thread.Codec().PackInteger(2);
                                 thread.EndReply();
                               });
  server_->RegisterMainHandler(REQUEST_TEXTINDEXPARAMS,
                               [&](TServerThread& thread, TServerSession&) {
                                 thread.BeginReply();
                                 // One string follows a count of INT32_MAX. The client must refuse
                                 // the count before making room for that many words, and words
                                 // stays empty.
                                 thread.Codec().PackInteger(INT32_MAX);
                                 thread.Codec().PackString("de");
                                 thread.EndReply();
                               });
  std::vector<uint8_t> doomed(record.size(), 0);
  std::vector<uint8_t> doomedMark(static_cast<size_t>(cursor.BookmarkSize()), 0);
  EXPECT_EQ(
      remote_test::ErrorOf([&] { cursor.DeleteRecordBlock(1, doomed.data(), doomedMark.data()); }),
      QDB_UNCOMPRESS);
  std::vector<std::string> words;
  std::string spaces;
  std::string includes;
  EXPECT_EQ(remote_test::ErrorOf([&] { cursor.GetTextIndexParams(words, spaces, includes); }),
            QDB_UNCOMPRESS);
  EXPECT_TRUE(words.empty());
  // This goes to the server's real handler and must end on record 8, so after four refused replies
  // the session is still in step with the server and no row is gone.
  cursor.SetToEnd();
  EXPECT_EQ(cursor.RecordNumber(), kRows);
}

}  // namespace
}  // namespace qdb

// Reading records through a raw client: a read-ahead whose moves call back to the client (a
// callback filter asked again after another writer's change) still answers every record it
// passed in one whole reply, also when the client reads ahead on another cursor meanwhile; the record-block reads answer exactly the rows a local cursor reads,
// block after block, whatever the earlier blocks held.
#include <algorithm>
#include <cstring>

#include "server/cursor_request_items.h"
#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

class RecordReadRequestsTest : public TableRequestsTest {
 protected:
  int32_t AddCallbackFilter(TRawClient& client, int32_t cursor) {
    if (client.Request(REQUEST_ADDCALLBACKFILTER, [&](TMessageCodec& c) {
          c.PackInteger(cursor);
          const uint8_t zero = 0;
          const uint8_t one = 1;
          c.Pack(&zero, 1);
          c.Pack(&one, 1);
        }) != 0)
      return 0;
    return client.Codec().UnpackInteger();
  }

  int32_t CodeOf(const uint8_t* record) const {
    int32_t code = 0;
    local_->GetField(kCodigo, record, &code);
    return code;
  }
};

// While it waits for the answer, the client reads ahead on another cursor: that nested read-ahead
// gathers its reply in a room of its own and leaves the waiting one's entries whole.
TEST_F(RecordReadRequestsTest, AReadAheadWhoseMovesCallBackAnswersEveryRecordItPassed) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  ASSERT_NE(cursor, 0);
  const int32_t other = OpenCursor(*client);
  ASSERT_NE(other, 0);
  const int32_t handle = AddCallbackFilter(*client, cursor);
  ASSERT_NE(handle, 0);
  int32_t asked = 0;
  bool nested = false;
  const auto evenCodes = [&](uint16_t type, TMessageCodec& codec) -> TCallbackAnswer {
    EXPECT_EQ(type, 1);
    std::vector<uint8_t> record(static_cast<size_t>(local_->RecordSize()));
    codec.Unpack(record.data(), static_cast<int32_t>(record.size()));
    codec.UnpackInteger();  // the record number
    codec.UnpackInteger();  // the cursor
    ++asked;
    const uint8_t passes = CodeOf(record.data()) % 2 == 0 ? 1 : 0;
    if (nested) {
      nested = false;
      EXPECT_EQ(client->Request(REQUEST_GETNEXTRECORD,
                                [&](TMessageCodec& c) {
                                  c.PackInteger(other);
                                  PackPosition(c);
                                  c.PackInteger(3);
                                }),
                0);
      for (int32_t code = 1; code <= 3; ++code) {
        uint16_t result = 0xFFFF;
        client->Codec().Unpack(&result, 2);
        EXPECT_EQ(result, 0);
        Position(*client);
        std::vector<uint8_t> row(record.size());
        client->Codec().Unpack(row.data(), static_cast<int32_t>(row.size()));
        EXPECT_EQ(CodeOf(row.data()), code);
      }
    }
    return [passes](TMessageCodec& c) { c.Pack(&passes, 1); };
  };
  const auto activate = [&](TMessageCodec& c) {
    c.PackInteger(cursor);
    PackPosition(c);
    c.PackInteger(handle);
  };
  ASSERT_EQ(Converse(*client, REQUEST_ACTIVATEFILTER, activate, evenCodes), 0);

  // Another writer adds a row: the read-ahead's moves see the change and ask the client about
  // records again, while the reply to the read-ahead is still to come.
  AppendDefault(12);
  asked = 0;
  nested = true;
  ASSERT_EQ(Converse(*client, REQUEST_GETNEXTRECORD,
                     [&](TMessageCodec& c) {
                       c.PackInteger(cursor);
                       PackPosition(c);
                       c.PackInteger(10);
                     },
                     evenCodes),
            0);
  EXPECT_GT(asked, 0);
  TMessageCodec& codec = client->Codec();
  std::vector<int32_t> codes;
  for (;;) {
    uint16_t result = 0xFFFF;
    ASSERT_EQ(codec.Unpack(&result, 2), 2);
    const TCursorPositionBlock block = Position(*client);
    std::vector<uint8_t> record(static_cast<size_t>(local_->RecordSize()));
    ASSERT_EQ(codec.Unpack(record.data(), local_->RecordSize()), local_->RecordSize());
    if (result != 0) {
      EXPECT_EQ(result, QDB_EOF);
      EXPECT_TRUE(block.IsEOF);
      break;
    }
    codes.push_back(CodeOf(record.data()));
  }
  // The new row is there when the refresh saw it come (the change stamps' resolution decides).
  if (codes.size() == 6) {
    EXPECT_EQ(codes.back(), 12);
  }
  codes.resize(std::min<size_t>(codes.size(), 5));
  EXPECT_EQ(codes, (std::vector<int32_t>{2, 4, 6, 8, 10}));
  EXPECT_EQ(codec.RemainingSize(), 0);
  EXPECT_TRUE(ServesOn(*client));
}

// Each block read of the request table, one after another on one server cursor and on a local
// cursor: the same result, count, rows and bookmarks every time.
TEST_F(RecordReadRequestsTest, BlockReadsAnswerTheRowsALocalCursorReadsBlockAfterBlock) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  ASSERT_NE(cursor, 0);
  TDataCursor* reader = TDataCursor::Create(*directory_);
  reader->SetTableName(kAcervo);
  reader->OpenCursor();
  const int32_t recordSize = reader->RecordSize();
  const int32_t bookmarkSize = reader->BookmarkSize();
  std::vector<uint8_t> fourth(static_cast<size_t>(bookmarkSize));
  ASSERT_TRUE(reader->SetToRecordNumber(4));
  reader->GetBookmark(fourth.data());
  reader->SetToBegin();

  struct TStep {
    uint16_t Code;
    int32_t Asked;
    int32_t Offset;
  };
  // Large blocks before small ones, ends met forward and backward, fewer rows than asked.
  const TStep steps[] = {{REQUEST_READFIRSTRECORDBLOCK, 7, 0},
                         {REQUEST_READNEXTRECORDBLOCK, 2, 0},
                         {REQUEST_READNEXTRECORDBLOCK, 5, 0},
                         {REQUEST_READLASTRECORDBLOCK, 3, 0},
                         {REQUEST_READPRIORRECORDBLOCK, 9, 0},
                         {REQUEST_READABSOLUTERECORDBLOCK, 4, 8},
                         {REQUEST_READBOOKMARKRECORDBLOCK, 6, 2},
                         {REQUEST_READNEXTRECORDBLOCK, 1, 0}};
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::to_string(step.Code) + " of " + std::to_string(step.Asked));
    int32_t count = step.Asked;
    std::vector<uint8_t> rows(static_cast<size_t>(count * recordSize));
    std::vector<uint8_t> bookmarks(static_cast<size_t>(count * bookmarkSize));
    uint16_t expected = 0;
    switch (step.Code) {
      case REQUEST_READFIRSTRECORDBLOCK:
        expected = reader->ReadFirstRecordBlock(count, rows.data(), bookmarks.data());
        break;
      case REQUEST_READNEXTRECORDBLOCK:
        expected = reader->ReadNextRecordBlock(count, rows.data(), bookmarks.data());
        break;
      case REQUEST_READLASTRECORDBLOCK:
        expected = reader->ReadLastRecordBlock(count, rows.data(), bookmarks.data());
        break;
      case REQUEST_READPRIORRECORDBLOCK:
        expected = reader->ReadPriorRecordBlock(count, rows.data(), bookmarks.data());
        break;
      case REQUEST_READABSOLUTERECORDBLOCK:
        expected =
            reader->ReadAbsoluteRecordBlock(step.Offset, count, rows.data(), bookmarks.data());
        break;
      default:
        expected = reader->ReadBookmarkRecordBlock(step.Offset, fourth.data(), false, count,
                                                   rows.data(), bookmarks.data());
        break;
    }
    ASSERT_EQ(client->Request(step.Code,
                              [&](TMessageCodec& c) {
                                c.PackInteger(cursor);
                                if (step.Code == REQUEST_READABSOLUTERECORDBLOCK ||
                                    step.Code == REQUEST_READBOOKMARKRECORDBLOCK)
                                  c.PackInteger(step.Offset);
                                if (step.Code == REQUEST_READBOOKMARKRECORDBLOCK) {
                                  c.Pack(fourth.data(), bookmarkSize);
                                  const uint8_t reset = 0;
                                  c.Pack(&reset, 1);
                                }
                                c.PackInteger(step.Asked);
                              }),
              0);
    TMessageCodec& codec = client->Codec();
    uint16_t result = 0xFFFF;
    codec.Unpack(&result, 2);
    EXPECT_EQ(result, expected);
    Position(*client);
    EXPECT_EQ(codec.UnpackInteger(), count);
    std::vector<uint8_t> remoteRows(static_cast<size_t>(step.Asked * recordSize));
    std::vector<uint8_t> remoteBookmarks(static_cast<size_t>(step.Asked * bookmarkSize));
    EXPECT_EQ(codec.Unpack(remoteRows.data(), static_cast<int32_t>(remoteRows.size())),
              count * recordSize);
    EXPECT_EQ(codec.Unpack(remoteBookmarks.data(), static_cast<int32_t>(remoteBookmarks.size())),
              count * bookmarkSize);
    EXPECT_EQ(codec.RemainingSize(), 0);
    for (int32_t row = 0; row < count; ++row) {
      EXPECT_EQ(CodeOf(remoteRows.data() + row * recordSize), CodeOf(rows.data() + row * recordSize))
          << row;
      EXPECT_EQ(std::memcmp(remoteRows.data() + row * recordSize, rows.data() + row * recordSize,
                            static_cast<size_t>(recordSize)),
                0)
          << row;
      EXPECT_EQ(std::memcmp(remoteBookmarks.data() + row * bookmarkSize,
                            bookmarks.data() + row * bookmarkSize,
                            static_cast<size_t>(bookmarkSize)),
                0)
          << row;
    }
  }
  directory_->FreeDataCursor(reader);
}

// A handler's reply room is its own while it holds it: a request nested in its wait for a
// callback's answer gathers elsewhere, and the rooms are reused once given back.
TEST(ReplyScratchTest, ANestedHoldGathersInARoomOfItsOwn) {
  uint8_t* outerRoom = nullptr;
  {
    const TReplyScratchHold outer;
    outerRoom = outer->Room(0, 4);
    std::memcpy(outerRoom, "AAAA", 4);
    {
      const TReplyScratchHold inner;
      uint8_t* innerRoom = inner->Room(0, 100000);
      std::memset(innerRoom, 'B', 100000);
    }
    EXPECT_EQ(std::memcmp(outer->Room(0, 4), "AAAA", 4), 0);
    EXPECT_EQ(std::memcmp(outer->Room(4, 200000) - 4, "AAAA", 4), 0) << "grown, the bytes stay";
    outerRoom = outer->Room(0, 0);
  }
  const TReplyScratchHold again;
  EXPECT_EQ(again->Room(0, 0), outerRoom);
}

}  // namespace
}  // namespace qdb::server_test

// The BLOB requests through a raw client: opening sends the whole BLOB (memo, binary, empty and
// 5 MB) byte-equal to what was written locally; reads are held to what the BLOB holds however
// many bytes are asked for; a write's count must be its data; damaged items get an error reply.
#include <string>

#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

// Packs the BLOB requests by hand and unpacks their replies item by item, so that a test can send
// counts, modes and records that do not agree with each other.
class BlobRequestsTest : public TableRequestsTest {
 protected:
  // Result starts at -1, which differs from the 0 of a successful open; Record and Bytes stay
  // empty when the server answers with an error.
  struct TOpened {
    int32_t Result = -1;
    std::vector<uint8_t> Record;
    std::string Bytes;
  };

  // The reply is unpacked in the order it was packed: the record, the BLOB's size, then its bytes.
  // The record that comes back, not the one sent, is what the tests pass to the later requests on
  // the BLOB.
  TOpened OpenBlob(TRawClient& client, int32_t cursor, uint16_t field,
                   const std::vector<uint8_t>& record, uint8_t mode = bmRead) {
    TOpened opened;
    opened.Result = client.Request(REQUEST_OPENBLOB, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackWord(field);
      c.Pack(record.data(), static_cast<int32_t>(record.size()));
      const uint8_t zero = 0;
      c.Pack(&mode, 1);
      c.Pack(&zero, 1);
      c.Pack(&zero, 1);  // the byte the server does not read
    });
    if (opened.Result != 0) return opened;
    TMessageCodec& codec = client.Codec();
    opened.Record.resize(record.size());
    EXPECT_EQ(codec.Unpack(opened.Record.data(), static_cast<int32_t>(record.size())),
              static_cast<int32_t>(record.size()));
    const int32_t size = codec.UnpackInteger();
    // The size is sent twice, as an integer and as the length of the item that follows; the two
    // must agree before the buffer is sized by it.
    EXPECT_EQ(codec.PeekItemLength(), size);
    opened.Bytes.resize(static_cast<size_t>(size));
    codec.Unpack(opened.Bytes.data(), size);
    EXPECT_EQ(codec.RemainingSize(), 0);
    return opened;
  }

  // GETBLOB: the bytes, or the error code as text.
  std::string GetBlob(TRawClient& client, int32_t cursor, uint16_t field,
                      const std::vector<uint8_t>& record, int32_t offset, int32_t count) {
    const int32_t result = client.Request(REQUEST_GETBLOB, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackWord(field);
      c.Pack(record.data(), static_cast<int32_t>(record.size()));
      c.PackInteger(offset);
      c.PackInteger(count);
      const uint8_t zero = 0;
      c.Pack(&zero, 1);
    });
    if (result != 0) return "error " + std::to_string(result);
    const int32_t read = client.Codec().UnpackInteger();
    // A negative count cast to size_t would ask for a huge string, so it is held at 0 here and
    // left to the check below to report.
    std::string bytes(static_cast<size_t>(std::max(read, 0)), '\0');
    EXPECT_EQ(client.Codec().Unpack(bytes.data(), read), read);
    return bytes;
  }
};

TEST_F(BlobRequestsTest, OpeningSendsTheWholeBlobAndReadsStayWithinIt) {
  const std::string big(5 * 1024 * 1024, 'b');
  std::string kilo(1024, '\0');
  // The cast keeps the low byte, so i = 37 gives 259, stored as 3. As 7 is odd, each 256 positions
  // run through all byte values; the zeros at 0, 256, 512 and 768 would show a BLOB treated as C
  // text.
  for (size_t i = 0; i < kilo.size(); ++i) kilo[i] = static_cast<char>(i * 7);
  AppendLocal(20, "Grande", kilo, big);
  auto client = Client("leitor", "pw");
  const int32_t cursor = OpenCursor(*client);
  const struct {
    int32_t code;
    uint16_t field;
    std::string bytes;
  } cases[] = {
      {3, kNota, "memo 3"}, {4, kDados, "xxxx"},   {3, kDados, ""},
      {20, kNota, kilo},    {20, kDados, big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.field));
    const std::vector<uint8_t> record = LocalRecord(c.code);
    ASSERT_FALSE(record.empty());
    TOpened opened = OpenBlob(*client, cursor, c.field, record);
    ASSERT_EQ(opened.Result, 0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a failure, and one
    // of them has 5 MB.
    EXPECT_TRUE(opened.Bytes == c.bytes);
    const auto size = static_cast<int32_t>(c.bytes.size());
    // However many bytes are asked for, a read gives what lies past the offset.
    EXPECT_TRUE(GetBlob(*client, cursor, c.field, opened.Record, 0, 0x7fffffff) == c.bytes);
    // An offset at the end or past it is an empty read, not an error. In the second call offset
    // plus count exceeds int32_t: for "memo 3" it is 11 + 2147483647.
    EXPECT_EQ(GetBlob(*client, cursor, c.field, opened.Record, size, 10), "");
    EXPECT_EQ(GetBlob(*client, cursor, c.field, opened.Record, size + 5, 0x7fffffff), "");
    // The empty BLOB must be skipped, as substr(1, 2) throws on an empty string. For "memo 3" the
    // two bytes at offset 1 are "em".
    if (size > 2) {
      EXPECT_EQ(GetBlob(*client, cursor, c.field, opened.Record, 1, 2), c.bytes.substr(1, 2));
    }
    // The BLOB's cursor, field and record, then `zeros` flag bytes left unset.
    const auto packTarget = [&](int zeros) {
      // zeros is captured by value because the returned lambda is called after packTarget has
      // ended; the other names belong to the loop and are still alive then.
      return [&, zeros](TMessageCodec& m) {
        m.PackInteger(cursor);
        m.PackWord(c.field);
        m.Pack(opened.Record.data(), static_cast<int32_t>(opened.Record.size()));
        const uint8_t zero = 0;
        for (int i = 0; i < zeros; ++i) m.Pack(&zero, 1);
      };
    };
    ASSERT_EQ(client->Request(REQUEST_GETBLOBSIZE, packTarget(1)), 0);
    EXPECT_EQ(client->Codec().UnpackInteger(), size);
    EXPECT_EQ(client->Request(REQUEST_FREEBLOB, packTarget(2)), 0);
  }
}

TEST_F(BlobRequestsTest, DamagedCountsAndItemsGetAnErrorAndTheSessionServesOn) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  const std::vector<uint8_t> record = LocalRecord(4);
  TOpened opened = OpenBlob(*client, cursor, kDados, record, bmReadWrite);
  ASSERT_EQ(opened.Result, 0);
  // The count travels apart from the data, whose own length is packed with it, so the two can be
  // made to differ.
  const auto putBlob = [&](int32_t offset, int32_t count, const std::string& data) {
    return client->Request(REQUEST_PUTBLOB, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackWord(kDados);
      c.Pack(opened.Record.data(), static_cast<int32_t>(opened.Record.size()));
      c.PackInteger(offset);
      c.PackInteger(count);
      c.Pack(data.data(), static_cast<int32_t>(data.size()));
      const uint8_t zero = 0;
      c.Pack(&zero, 1);
    });
  };
  // Three bytes are sent with counts of 2147483647, 2 and -3. Too large, too small and negative
  // are all refused, so a count is neither cut to the data nor trusted over it.
  EXPECT_EQ(putBlob(0, 0x7fffffff, "abc"), QDB_UNCOMPRESS);
  EXPECT_EQ(putBlob(0, 2, "abc"), QDB_UNCOMPRESS);
  EXPECT_EQ(putBlob(0, -3, "abc"), QDB_UNCOMPRESS);
  // The BLOB holds 4 bytes, so an offset of 5 would leave a gap of one byte and is refused like
  // the negative and the huge one.
  EXPECT_EQ(putBlob(-1, 3, "abc"), QDB_INVALIDBLOBOFFSET);
  EXPECT_EQ(putBlob(0x7fffff00, 3, "abc"), QDB_INVALIDBLOBOFFSET) << "no gap sized by an offset";
  EXPECT_EQ(putBlob(5, 3, "abc"), QDB_INVALIDBLOBOFFSET);
  EXPECT_EQ(GetBlob(*client, cursor, kDados, opened.Record, 0, 0x7fffffff), "xxxx");
  // A write may start inside the BLOB and run past its end: the first 2 bytes stay and 3 follow,
  // which makes 5.
  ASSERT_EQ(putBlob(2, 3, "abc"), 0);
  EXPECT_EQ(GetBlob(*client, cursor, kDados, opened.Record, 0, 100), "xxabc");
  const auto truncate = [&](int32_t count) {
    return client->Request(REQUEST_TRUNCATEBLOB, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackWord(kDados);
      c.Pack(opened.Record.data(), static_cast<int32_t>(opened.Record.size()));
      c.PackInteger(count);
      const uint8_t zero = 0;
      c.Pack(&zero, 1);
    });
  };
  // Truncation never grows the BLOB, however large the count.
  EXPECT_EQ(truncate(0x7fffffff), 0);
  EXPECT_EQ(GetBlob(*client, cursor, kDados, opened.Record, 0, 100), "xxabc");
  EXPECT_EQ(truncate(3), 0);
  EXPECT_EQ(GetBlob(*client, cursor, kDados, opened.Record, 0, 100), "xxa");
  // Unlike an offset past the end, a negative offset or count is an error.
  EXPECT_EQ(GetBlob(*client, cursor, kDados, opened.Record, -1, 1),
            "error " + std::to_string(QDB_INVALIDBLOBOFFSET));
  EXPECT_EQ(GetBlob(*client, cursor, kDados, opened.Record, 0, -1),
            "error " + std::to_string(QDB_INVALIDBLOBOFFSET));
  // One byte less than the record's size is enough for the request to be refused.
  const std::vector<uint8_t> shortRecord(record.begin(), record.end() - 1);
  EXPECT_EQ(GetBlob(*client, cursor, kDados, shortRecord, 0, 1),
            "error " + std::to_string(QDB_UNCOMPRESS));
  EXPECT_EQ(OpenBlob(*client, cursor, kDados, record, 7).Result, QDB_UNCOMPRESS);
  EXPECT_TRUE(ServesOn(*client));
}

}  // namespace
}  // namespace qdb::server_test

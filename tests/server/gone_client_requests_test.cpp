// A client whose connection ends while the server waits for its answer to a callback: a filter's
// question about a record, a data-lost question while an index is built, and an UPDATE's
// abort-progress; and a client gone halfway through sending a 5 MB BLOB. The server takes each
// callback's failure answer (the record is not kept, the index is not made, the UPDATE stops and
// its transaction rolls back), and once the dead session is swept the table is unchanged and free
// for an exclusive open.
#include <string>

#include "engine/remote/parameter_block.h"
#include "engine/storage/index_definition.h"
#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

void PackByte(TMessageCodec& c, uint8_t value) { c.Pack(&value, 1); }

class GoneClientRequestsTest : public TableRequestsTest {
 protected:
  // Sends the request, waits for the first callback and ends the connection there.
  void LeaveAtTheFirstCallback(std::unique_ptr<TRawClient> client, uint16_t code,
                               const std::function<void(TMessageCodec&)>& pack,
                               uint16_t expectedType) {
    int32_t result = client->Request(code, pack);
    // Callbacks that expect no answer (progress) may come first.
    while (result == QDB_REMOTECALLBACK) {
      const uint16_t type = client->Codec().UnpackWord();
      if (type == expectedType) break;
      result = client->Receive();
    }
    ASSERT_EQ(result, QDB_REMOTECALLBACK);
    client.reset();
  }

  // The stored record of a code, read by a local cursor.
  std::vector<uint8_t> StoredRecord(const std::string& table, int32_t code) {
    TDataCursor* reader = TDataCursor::Create(*directory_);
    reader->SetTableName(table);
    reader->OpenCursor();
    std::vector<uint8_t> key(static_cast<size_t>(reader->RecordSize()), 0);
    reader->PutField(kCodigo, key.data(), &code, false, false);
    std::vector<uint8_t> record(key.size(), 0);
    EXPECT_TRUE(reader->Find(key.data(), {}, record.data()));
    directory_->FreeDataCursor(reader);
    return record;
  }

  // Once the dead session is swept: the table opens exclusively for a new client, and its names
  // as a local cursor reads them.
  std::vector<std::string> NamesAfterwards(const std::string& table) {
    SweepDeadSessions();
    {
      auto client = Client();
      EXPECT_NE(OpenCursor(*client, table, true), 0) << "the table is free again";
    }
    SweepDeadSessions();
    return StoredNames(table);
  }
};

TEST_F(GoneClientRequestsTest, TheServerTakesTheFailureAnswersAndTheTablesAreLeftAsTheyWere) {
  MakeClosedTable("Livre", 10);
  std::vector<std::string> before;
  for (int32_t code = 1; code <= 10; ++code) before.push_back("Nome" + std::to_string(code));

  {  // a callback filter's question
    auto client = Client();
    const int32_t cursor = OpenCursor(*client, "Livre", true);
    ASSERT_EQ(client->Request(REQUEST_ADDCALLBACKFILTER,
                              [&](TMessageCodec& c) {
                                c.PackInteger(cursor);
                                PackByte(c, 0);
                                PackByte(c, 1);
                              }),
              0);
    const int32_t filter = client->Codec().UnpackInteger();
    LeaveAtTheFirstCallback(
        std::move(client), REQUEST_ACTIVATEFILTER,
        [&](TMessageCodec& c) {
          c.PackInteger(cursor);
          PackPosition(c);
          c.PackInteger(filter);
        },
        1);
  }
  EXPECT_EQ(NamesAfterwards("Livre"), before);

  {  // an UPDATE asking whether to go on
    auto client = Client();
    client->Request(REQUEST_CREATESTMT, [&](TMessageCodec& c) { c.PackInteger(directoryHandle_); });
    const int32_t statement = client->Codec().UnpackInteger();
    const std::string sql = "UPDATE Livre SET Nome = 'Mudado'";
    ASSERT_EQ(client->Request(REQUEST_PREPARESTMT,
                              [&](TMessageCodec& c) {
                                c.PackInteger(statement);
                                c.PackInteger(static_cast<int32_t>(sql.size()));
                                c.Pack(sql.data(), static_cast<int32_t>(sql.size()));
                                PackByte(c, 0);
                                c.PackInteger(-1);
                                c.PackInteger(1);
                                c.PackInteger(1);
                              }),
              0);
    LeaveAtTheFirstCallback(
        std::move(client), REQUEST_EXECUTESTMT,
        [&](TMessageCodec& c) {
          c.PackInteger(statement);
          PackParameters(c, {}, {});
          PackByte(c, 0);  // GenPlan
          PackByte(c, 1);  // SendProgress
          PackByte(c, 0);
          PackByte(c, 0);
        },
        3);
  }
  EXPECT_EQ(NamesAfterwards("Livre"), before);

  {  // halfway through sending 5 MB for a BLOB
    std::vector<uint8_t> record = StoredRecord("Livre", 2);
    auto client = Client();
    const int32_t cursor = OpenCursor(*client, "Livre", true);
    ASSERT_EQ(client->Request(REQUEST_OPENBLOB,
                              [&](TMessageCodec& c) {
                                c.PackInteger(cursor);
                                c.PackWord(kDados);
                                c.Pack(record.data(), static_cast<int32_t>(record.size()));
                                PackByte(c, bmReadWrite);
                                PackByte(c, 0);
                                PackByte(c, 0);
                              }),
              0);
    client->Codec().Unpack(record.data(), static_cast<int32_t>(record.size()));
    const std::string big(5 * 1024 * 1024, 'b');
    TMessageCodec& codec = client->Codec();
    codec.BeginPack(REQUEST_PUTBLOB);
    codec.PackInteger(cursor);
    codec.PackWord(kDados);
    codec.Pack(record.data(), static_cast<int32_t>(record.size()));
    codec.PackInteger(0);
    codec.PackInteger(static_cast<int32_t>(big.size()));
    codec.Pack(big.data(), static_cast<int32_t>(big.size()));
    PackByte(codec, 0);
    codec.EndPack();
    const std::vector<uint8_t> message = client->LastSent();
    client->SendBytes({message.begin(), message.begin() + static_cast<std::ptrdiff_t>(
                                                              message.size() / 2)});
    client.reset();
  }
  EXPECT_EQ(NamesAfterwards("Livre"), before);
  {
    TDataCursor* reader = TDataCursor::Create(*directory_);
    reader->SetTableName("Livre");
    reader->OpenCursor();
    std::vector<uint8_t> record = StoredRecord("Livre", 2);
    EXPECT_EQ(reader->OpenBlob(kDados, record.data(), bmRead), 2) << "the BLOB as it was";
    reader->FreeBlob(kDados, record.data());
    directory_->FreeDataCursor(reader);
  }

  MakeClosedTable("Duplos", 4, {"Igual", "Igual", "Outro", "Igual"});
  {  // a data-lost question while a unique index is built
    auto client = Client();
    const int32_t cursor = OpenCursor(*client, "Duplos", true);
    const std::vector<uint8_t> image = UniqueNameIndexImage();
    LeaveAtTheFirstCallback(
        std::move(client), REQUEST_ADDSECONDARYINDEX,
        [&](TMessageCodec& c) {
          c.PackInteger(cursor);
          PackPosition(c);
          c.Pack(image.data(), static_cast<int32_t>(image.size()));
          PackByte(c, 0);
          PackByte(c, 1);  // SendDataLost
        },
        6);
  }
  EXPECT_EQ(NamesAfterwards("Duplos"),
            (std::vector<std::string>{"Igual", "Igual", "Outro", "Igual"}));
}

}  // namespace
}  // namespace qdb::server_test

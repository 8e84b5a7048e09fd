// The filter requests through a raw client: a tree prepared on the client selects on the server
// what it selects locally, for a current and a 4.05 client; a callback filter asks the client
// about each record; handle 0 drops every filter; damaged, oversized or mistyped trees get an
// error reply and the cursor keeps its other filters.
#include <cstring>
#include <set>

#include "engine/cursor/filter.h"
#include "engine/expr/expression_packing.h"
#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

// Exercises the filter requests over a raw connection, using a local cursor as the reference. A
// filter text is parsed and packed locally, sent to the server's cursor, then activated, and the
// visible record count in the reply is compared with the expected one. The helpers hide how the
// messages differ between client versions and turn an error into a negative number, so one integer
// carries either outcome. A filter has to be added before it can be activated, since the add reply
// supplies the handle that the later requests name.
class FilterRequestsTest : public TableRequestsTest {
 protected:
  // The packed tree of a text filter as a client's cursor prepares it.
  std::vector<uint8_t> PackedFilter(const std::string& text,
                                    TTokenNumbering numbering = TTokenNumbering::Current) {
    // The filter lives on the local cursor only long enough to be packed. Its tokens are read
    // before the drop, and the drop keeps filters from piling up there between calls.
    const int32_t handle = local_->AddFilter({.Text = text}, {});
    std::vector<uint8_t> bytes;
    PackExpression(local_->FindFilter(handle).FilterTokens(), bytes, numbering);
    local_->DropFilter(handle);
    return bytes;
  }

  // ADDEXPRFILTER: the result; the filter's handle and level when it is 0.
  int32_t AddExpressionFilter(TRawClient& client, int32_t cursor, int32_t size,
                              const std::vector<uint8_t>& bytes, int32_t& handle,
                              uint8_t& level) {
    // Clients below 41100 send one more zero byte between UseExisting and CalculateCosts. Of the
    // versions tested here, 40500 sends it and 44300 does not.
    const bool spareByte = client.Codec().PeerVersion() < 41100;
    const int32_t result = client.Request(REQUEST_ADDEXPRFILTER, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      // The count is passed separately from the bytes so that a test can announce a size that
      // differs from what it sends.
      c.PackInteger(size);
      c.Pack(bytes.data(), static_cast<int32_t>(bytes.size()));
      const uint8_t one = 1;
      const uint8_t zero = 0;
      c.Pack(&one, 1);   // FreeTokens
      c.Pack(&zero, 1);  // UseExisting
      if (spareByte) c.Pack(&zero, 1);
      c.Pack(&one, 1);   // CalculateCosts
    });
    // On an error nothing more is read from the reply, and the caller's handle and level keep
    // their values.
    if (result == 0) {
      handle = client.Codec().UnpackInteger();
      client.Codec().Unpack(&level, 1);
    }
    return result;
  }

  // ACTIVATEFILTER, DEACTIVATEFILTER or DROPFILTER: the visible record count, or -result.
  int32_t FilterRequest(TRawClient& client, uint16_t code, int32_t cursor, int32_t handle,
                        const TCallbackHandler& handler = {}) {
    const auto pack = [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      PackPosition(c);
      c.PackInteger(handle);
    };
    // Without a handler the request must be answered directly; with one, callbacks are answered
    // until the final result arrives.
    const int32_t result = handler ? Converse(client, code, pack, handler)
                                   : client.Request(code, pack);
    if (result != 0) return -result;
    // From 40600 on, the activation reply carries a double ahead of the position. It has to be
    // consumed first, or Position would start reading at the wrong byte.
    if (code == REQUEST_ACTIVATEFILTER && client.Codec().PeerVersion() >= 40600) {
      double seconds = -1;
      client.Codec().Unpack(&seconds, sizeof seconds);
      EXPECT_GE(seconds, 0);
    }
    return Position(client).RecordCount;
  }
};

TEST_F(FilterRequestsTest, APackedTreeSelectsWhatItSelectsLocallyForCurrentAndOldClients) {
  // With codes 1 to 10 and names Nome1 to Nome10, the first filter keeps 4 to 8, the second Nome1
  // and Nome10, and the third codes 2, 4 and 7, as no record has 99.
  const struct {
    const char* text;
    int32_t count;
  } filters[] = {
      {"Codigo > 3 AND Codigo <= 8", 5},
      {"Nome LIKE 'Nome1%'", 2},
      {"Codigo IN (2, 4, 99) OR UPPER(Nome) = 'NOME7'", 3},
      {"Codigo >= 9", 2},
  };
  // The two versions lie on either side of both format changes, 40600 and 41100, so each branch of
  // the helpers is taken.
  for (const int64_t version : {int64_t{44300}, int64_t{40500}}) {
    auto client = Client("leitor", "pw", version);
    const int32_t cursor = OpenCursor(*client);
    ASSERT_NE(cursor, 0) << version;
    for (const auto& f : filters) {
      SCOPED_TRACE(std::string(f.text) + " from " + std::to_string(version));
      const auto bytes = PackedFilter(f.text, TokenNumberingOf(version));
      int32_t handle = 0;
      uint8_t level = 0xFF;
      ASSERT_EQ(AddExpressionFilter(*client, cursor, static_cast<int32_t>(bytes.size()), bytes,
                                    handle, level),
                0);
      EXPECT_LE(level, olFull);
      EXPECT_EQ(FilterRequest(*client, REQUEST_ACTIVATEFILTER, cursor, handle), f.count);
      // Deactivating brings back all 10 records, so the next filter's count is not narrowed by
      // this one. The filter itself stays on the cursor until the drop below.
      EXPECT_EQ(FilterRequest(*client, REQUEST_DEACTIVATEFILTER, cursor, handle), 10);
    }
    // Handle 0 drops them all: activating any of them afterwards finds none.
    EXPECT_EQ(FilterRequest(*client, REQUEST_DROPFILTER, cursor, 0), 10);
    EXPECT_EQ(FilterRequest(*client, REQUEST_ACTIVATEFILTER, cursor, 1), -QDB_NOSUCHFILTER);
  }
}

TEST_F(FilterRequestsTest, ACallbackFilterAsksTheClientAboutEachRecordOfItsCursor) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  ASSERT_EQ(client->Request(REQUEST_ADDCALLBACKFILTER,
                            [&](TMessageCodec& c) {
                              c.PackInteger(cursor);
                              const uint8_t zero = 0;
                              const uint8_t one = 1;
                              c.Pack(&zero, 1);
                              c.Pack(&one, 1);
                            }),
            0);
  const int32_t handle = client->Codec().UnpackInteger();
  std::set<int32_t> asked;
  const auto evenCodes = [&](uint16_t type, TMessageCodec& codec) -> TCallbackAnswer {
    EXPECT_EQ(type, 1);
    std::vector<uint8_t> record(static_cast<size_t>(local_->RecordSize()));
    EXPECT_EQ(codec.Unpack(record.data(), static_cast<int32_t>(record.size())),
              local_->RecordSize());
    // Fields are unpacked in order, so this one is read and discarded to reach the cursor handle
    // behind it.
    codec.UnpackInteger();  // the record number
    EXPECT_EQ(codec.UnpackInteger(), cursor);
    int32_t code = 0;
    local_->GetField(kCodigo, record.data(), &code);
    asked.insert(code);
    const uint8_t passes = code % 2 == 0 ? 1 : 0;
    // The answer is packed after this handler has returned, hence the capture of passes by value.
    return [passes](TMessageCodec& c) { c.Pack(&passes, 1); };
  };
  EXPECT_EQ(FilterRequest(*client, REQUEST_ACTIVATEFILTER, cursor, handle, evenCodes), 5);
  // The set shows that all ten codes were asked about, rejected ones included; it would not reveal
  // a record asked about twice.
  EXPECT_EQ(asked.size(), 10u);
}

TEST_F(FilterRequestsTest, TreesThatCannotBeRebuiltLeaveTheOtherFilters) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  const auto kept = PackedFilter("Codigo <= 4");
  int32_t handle = 0;
  uint8_t level = 0;
  ASSERT_EQ(AddExpressionFilter(*client, cursor, static_cast<int32_t>(kept.size()), kept, handle,
                                level),
            0);
  ASSERT_EQ(FilterRequest(*client, REQUEST_ACTIVATEFILTER, cursor, handle), 4);

  const auto good = PackedFilter("Nome = 'Nome3'");
  // The column node comes first after the root (the comparison's left operand): its DataSize.
  TExpTokenPtr tree = UnpackExpression(good);
  // The resizing below only tests a field mismatch if this node really is the column.
  ASSERT_EQ(tree->Left()->TokenType, etFIELD);
  std::vector<uint8_t> resized;
  // The tree is packed again after the change, so it can still be rebuilt and is refused later,
  // with QDB_INVALIDFILTER instead of QDB_UNCOMPRESS.
  tree->Left()->SetDataSize(tree->Left()->DataSize() + 100);
  PackExpression(tree.get(), resized);
  // Needs a packed tree of at least 150 bytes. Its own size is announced, so the count is right
  // and the tree itself is incomplete.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 150);
  std::vector<uint8_t> deep;
  {
    TExpTokenPtr tower = std::make_unique<TExpToken>();
    tower->TokenType = etCONST;
    // Each pass puts a NOT above the tree so far, giving 100,000 nested levels over one constant
    // without recursion here.
    for (int i = 0; i < 100000; ++i) {
      auto node = std::make_unique<TExpToken>();
      node->TokenType = etUNARY;
      node->TokenOperator = eoNOT;
      node->LeftExpToken = std::move(tower);
      tower = std::move(node);
    }
    PackExpression(tower.get(), deep);
  }
  const std::vector<uint8_t> none;
  const struct {
    const char* what;
    int32_t size;
    // Held by reference, so the vectors above must outlive the loop over the cases.
    const std::vector<uint8_t>& bytes;
    int32_t result;
  } cases[] = {
      {"a count of 2^31 - 1", 0x7fffffff, good, QDB_UNCOMPRESS},
      {"a count one short", static_cast<int32_t>(good.size()) - 1, good, QDB_UNCOMPRESS},
      {"a negative count", -1, good, QDB_UNCOMPRESS},
      {"a cut tree", static_cast<int32_t>(cut.size()), cut, QDB_UNCOMPRESS},
      {"100,000 levels", static_cast<int32_t>(deep.size()), deep, QDB_UNCOMPRESS},
      {"a column sized unlike its field", static_cast<int32_t>(resized.size()), resized,
       QDB_INVALIDFILTER},
      {"no tree", 0, none, QDB_INVALIDFILTER},
  };
  for (const auto& c : cases) {
    int32_t ignored = 0;
    EXPECT_EQ(AddExpressionFilter(*client, cursor, c.size, c.bytes, ignored, level), c.result)
        << c.what;
    // Repeated after every refusal: the first filter must still be found by its handle and still
    // leave codes 1 to 4.
    EXPECT_EQ(FilterRequest(*client, REQUEST_ACTIVATEFILTER, cursor, handle), 4) << c.what;
  }
  EXPECT_EQ(FilterRequest(*client, REQUEST_DROPFILTER, cursor, 2), -QDB_NOSUCHFILTER);
  EXPECT_TRUE(ServesOn(*client));
}

}  // namespace
}  // namespace qdb::server_test

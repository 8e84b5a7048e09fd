// Every table maintenance, transfer, index, BLOB, filter and statement request, cut short after
// its handle or filled with counts of 2^31 - 1, on a real cursor and statement: each gets a
// reply (an error where the request cannot be read) and the session serves on; the sanitizer
// builds catch anything read past a frame or left behind.
#include <string>

#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

class HostileTableRequestsTest : public TableRequestsTest {};

TEST_F(HostileTableRequestsTest, CutAndOversizedRequestsGetRepliesAndTheSessionServesOn) {
  auto client = Client();
  const int32_t cursor = OpenCursor(*client);
  ASSERT_EQ(client->Request(REQUEST_CREATESTMT,
                            [&](TMessageCodec& c) { c.PackInteger(directoryHandle_); }),
            0);
  const int32_t statement = client->Codec().UnpackInteger();
  std::vector<uint16_t> codes;
  for (uint16_t code = REQUEST_CREATETABLE; code <= REQUEST_GETBLOBSIZE; code += 10)
    codes.push_back(code);
  for (uint16_t code = REQUEST_ADDEXPRFILTER; code <= REQUEST_DEACTIVATEFILTER; code += 10)
    codes.push_back(code);
  for (uint16_t code = REQUEST_PREPARESTMT; code <= REQUEST_SAVERESULT; code += 10)
    codes.push_back(code);
  for (const uint16_t code : codes) {
    const int32_t handle = code >= REQUEST_PREPARESTMT ? statement : cursor;
    // Cut short after the handle: nothing more can be read.
    const int32_t cut = client->Request(code, [&](TMessageCodec& c) { c.PackInteger(handle); });
    if (code != REQUEST_FREESTMT) {
      EXPECT_NE(cut, 0) << code;
    }
    EXPECT_GT(cut, -1) << code;
    // Every later item a count of 2^31 - 1.
    const int32_t huge = client->Request(code, [&](TMessageCodec& c) {
      c.PackInteger(handle);
      for (int i = 0; i < 16; ++i) c.PackInteger(0x7fffffff);
    });
    EXPECT_GT(huge, -1) << code;
    ASSERT_TRUE(ServesOn(*client)) << code;
  }
  // The table is whole.
  const int32_t again = OpenCursor(*client);
  ASSERT_NE(again, 0);
}

}  // namespace
}  // namespace qdb::server_test

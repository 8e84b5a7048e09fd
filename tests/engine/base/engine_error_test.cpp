#include "engine/base/engine_error.h"

#include <gtest/gtest.h>

namespace qdb {
namespace {

TEST(EngineError, MovesPendingNumbersIntoTheRecordAndClearsThem) {
  SetPendingOSError(11010);
  try {
    RaiseError(9217, {.TableName = "T09_ACER"});
    FAIL() << "RaiseError returned";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 9217);
    EXPECT_EQ(e.OSErrorCode(), 11010);
    EXPECT_EQ(e.ErrorTableName(), "T09_ACER");
    EXPECT_EQ(e.Message().rfind("QDB Engine Error # 9217 ", 0), 0u);
  }
  EXPECT_EQ(PendingOSError(), 0);
  EXPECT_EQ(PendingSocketError(), 0);
  EXPECT_EQ(ConvertExceptionToCode(EConvertError("x")), 11047);
}

}  // namespace
}  // namespace qdb

// The command-line host as a child process.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/qdbsrv_process.h"

namespace qdb {
namespace {

using server_test::kAdminPassword;
using server_test::TQdbsrvProcess;
using server_test::TRawClient;

// Drives one administration session against a freshly started host, then stops it and searches its
// log; the log is read only after the exit, so that the shutdown lines can be in it.
TEST(Qdbsrv, ServesTheAdministrationPortAndStopsOnSigterm) {
  TQdbsrvProcess host;
  ASSERT_TRUE(host.Ready()) << TQdbsrvProcess::ReadFile(host.ErrorFile());
  {
    TRawClient admin(host.AdminPort());
    EXPECT_EQ(admin.Connect(true), 0);
    EXPECT_EQ(admin.Login("Admin", kAdminPassword), 0);
    EXPECT_EQ(admin.Request(REQUEST_GETLOGCOUNT), 0);
    EXPECT_GT(admin.Codec().UnpackInteger(), 0);
    EXPECT_EQ(admin.Request(REQUEST_GETLOGRECORD, [](TMessageCodec& c) { c.PackInteger(5000); }),
              0);
    // Starts at 1 so that the zero expected below can only come from the reply.
    uint8_t image[kDataLogRecordSize] = {1};
    admin.Codec().Unpack(image, kDataLogRecordSize);
    EXPECT_EQ(image[0], 0);  // out of range: an all-zero record
  }
  // A host that had to be killed gives -1 here.
  EXPECT_EQ(host.Stop(), 0);
  const std::string text = host.LogText();
  // The log shows the port as configured, 0, not the ephemeral one that MainPort() returns.
  EXPECT_NE(text.find("Starting server on address 127.0.0.1 and port 0"), std::string::npos);
  EXPECT_NE(text.find("Admin login"), std::string::npos);
  EXPECT_NE(text.find("Stopping server on address 127.0.0.1 and port 0"), std::string::npos);
  EXPECT_NE(text.find("Stopping admin server"), std::string::npos);
}

}  // namespace
}  // namespace qdb

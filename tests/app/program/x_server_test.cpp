// The tests' virtual X servers answer a client that connects right after the last one has left:
// a readiness check followed by the test's real client is exactly that sequence, and a server
// that resets when its last client leaves refuses such a client now and then.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "tests/app/program/xvfb_application.h"

namespace {

TEST(TestXServer, AClientConnectingRightAfterTheLastOneLeftIsNeverRefused) {
  if (!OnXServer()) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
  // A server of the test's own: the run's has the test application as a client throughout.
  const TTestXServer server = StartXServer("1024x768", 400 + getpid() % 200);
  ASSERT_FALSE(server.display.empty()) << "no free display number";
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    xcb_connection_t* connection = xcb_connect(server.display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) ++refused;
    xcb_disconnect(connection);
  }
  StopXServer(server);
  EXPECT_EQ(refused, 0) << "of 500 connects, each right after the last client left";
}

}  // namespace

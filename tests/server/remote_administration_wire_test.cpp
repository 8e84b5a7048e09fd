// A remote session's administration calls against replies that do not hold what they claim: a
// server (here one whose handlers a test replaces) answering a huge list count, a short log
// record, a short days item or too many out-parameters gives the engine's error 15002, leaves
// the caller's results as they were, and the session goes on working.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

#include "engine/base/error_codes.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_session.h"
#include "server/server_thread.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using server_test::TTestServer;

class RemoteAdministrationWireTest : public ::testing::Test {
 protected:
  RemoteAdministrationWireTest() {
    remote_test::PrepareClientEngine();
    Reply(REQUEST_GETUSERNAMES, [](TMessageCodec& c) {
      c.PackInteger(std::numeric_limits<int32_t>::max());
      c.PackString("ana");
    });
    Reply(REQUEST_GETLOGRECORD, [](TMessageCodec& c) {
      const std::array<uint8_t, 415> shortRecord{};
      c.Pack(shortRecord.data(), static_cast<int32_t>(shortRecord.size()));
    });
    Reply(REQUEST_GETEVENT, [](TMessageCodec& c) {
      c.PackString("evento");
      const uint8_t runType = 0;
      c.Pack(&runType, 1);
      for (int i = 0; i < 4; ++i) {
        const double value = 0;
        c.Pack(&value, sizeof value);
      }
      c.PackWord(1);
      const std::array<uint8_t, 6> sixDays{1, 1, 1, 1, 1, 1};
      c.Pack(sixDays.data(), static_cast<int32_t>(sixDays.size()));
    });
    Reply(REQUEST_PROCEDURE, [](TMessageCodec& c) { c.PackWord(1025); });
    server_.Start();
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    session_->SetIsRemote(true);
    TRemoteSession& remote = session_->Remote();
    remote.Port = server_->MainPort();
    remote.SetEncryptPassword(server_test::kPassword);
    remote.UserName = "Admin";
    remote.Password = server_test::kAdminPassword;
    remote.Login();
  }
  ~RemoteAdministrationWireTest() override { session_->Remote().Logout(); }

  // Makes the main port answer `code` with the items `pack` writes.
  void Reply(uint16_t code, std::function<void(TMessageCodec&)> pack) {
    server_->RegisterMainHandler(code, [pack](TServerThread& thread, TServerSession&) {
      thread.BeginReply();
      pack(thread.Codec());
      thread.EndReply();
    });
  }

  static uint16_t ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const EQDBEngineError& error) {
      return error.ErrorCode();
    }
    return 0;
  }

  TTestServer server_;
  std::unique_ptr<TDataSession> session_;
};

TEST_F(RemoteAdministrationWireTest, RepliesThatClaimMoreThanTheyHoldAreRefused) {
  TRemoteSession& remote = session_->Remote();
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(ErrorOf([&] { remote.GetRemoteUserNames(names); }), QDB_UNCOMPRESS);
  EXPECT_TRUE(names.empty());

  EXPECT_EQ(ErrorOf([&] { remote.GetRemoteLogRecord(1); }), QDB_UNCOMPRESS);

  TEventTimetable event{.Description = "kept"};
  TDateTime lastRun = 5;
  EXPECT_EQ(ErrorOf([&] { remote.GetRemoteEvent("evento", event, lastRun); }), QDB_UNCOMPRESS);
  EXPECT_EQ(event.Description, "kept");
  EXPECT_EQ(lastRun, 5);

  TRemoteParameters out;
  EXPECT_EQ(ErrorOf([&] { remote.CallRemoteProcedure("Soma", {}, {}, out); }), QDB_UNCOMPRESS);
  EXPECT_TRUE(out.Definitions.empty());

  // The session is still in step with the server.
  EXPECT_EQ(remote.GetRemoteServerName(), "Test server");
}

}  // namespace
}  // namespace qdb

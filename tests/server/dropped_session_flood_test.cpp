// A flood of one user's dropped logins evicts no other user's session inside its grace, on a
// real qdbsrv keeping 64 dropped sessions: a read-only user logs in 100 times and drops each
// connection, then a writer inside a transaction loses its connection. Once the sweep has seen
// all of them (it logs the sessions it keeps beyond the limit), the writer reconnects, finds its
// transaction and commits it.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using server_test::RunSql;
using server_test::TRawClient;

constexpr int kFlood = 100;
constexpr int kKept = 64;  // the configuration's MaxDeadSessions

struct TVariant {
  const char* Name;
  // Where the flood's connections come from, in turn; the writer's come from 127.0.0.1.
  std::vector<const char*> FloodAddresses;
};

class DroppedSessionFloodTest : public ::testing::TestWithParam<TVariant> {
 protected:
  void SetUp() override {
    remote_test::PrepareClientEngine();
    server_ = std::make_unique<remote_test::TQdbsrv>();
    // A grace no test reaches: every session stays inside it.
    server_->RestartWith({"--transaction-grace", "3600"});
    remote_test::KeepDeadSessions(*server_);
    ASSERT_FALSE(HasFatalFailure());
    int32_t database = 0;
    auto owner = server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                             "Biblioteca", database);
    ASSERT_EQ(RunSql(*owner, database, "CREATE TABLE Emprestimos (Codigo INTEGER)"), 0);
    owner->Send(REQUEST_LOGOUT);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    server_.reset();
  }

  // A login of the read-only user whose connection then drops. The server notices a drop a
  // little later, so a connection over the per-address cap meanwhile is tried again.
  void DropLogin(const char* address) {
    ASSERT_TRUE(test_support::Eventually([&] {
      try {
        TRawClient client(server_->MainPort(), 44300, address);
        return client.Connect() == 0 && client.Login("leitor", remote_test::kLeitorPassword) == 0;
      } catch (const std::exception&) {
        return false;
      }
    }));
  }

  std::vector<int32_t> StoredCodes() {
    TDataDirectory* library = nullptr;
    auto local = remote_test::LocalSession(*server_, library);
    return remote_test::StoredCodes(*library, "Emprestimos");
  }

  std::unique_ptr<remote_test::TQdbsrv> server_;
};

TEST_P(DroppedSessionFloodTest, TheWritersSessionOutlastsTheFloodInsideItsGrace) {
  const std::vector<const char*>& addresses = GetParam().FloodAddresses;
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_NO_FATAL_FAILURE(DropLogin(addresses[i % addresses.size()]));
  }

  int32_t database = 0;
  auto writer = server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                            "Biblioteca", database);
  ASSERT_EQ(RunSql(*writer, database, "START TRANSACTION"), 0);
  ASSERT_EQ(RunSql(*writer, database, "INSERT INTO Emprestimos VALUES (7)"), 0);
  const int32_t handle = writer->Handle();
  const std::string uniqueID = writer->UniqueID();
  writer.reset();

  // A sweep has seen the flood and the writer dropped, all inside their grace.
  EXPECT_TRUE(server_->Logged("kept beyond the limit inside their grace: " +
                              std::to_string(kFlood + 1 - kKept) + ","));
  TRawClient again(server_->MainPort());
  ASSERT_EQ(again.Reconnect(handle, uniqueID), 0);
  EXPECT_EQ(RunSql(again, database, "COMMIT"), 0);
  EXPECT_EQ(StoredCodes(), std::vector<int32_t>{7});
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, DroppedSessionFloodTest,
    ::testing::Values(TVariant{"FromTheWritersAddress", {"127.0.0.1"}},
                      TVariant{"FromAddressesOfItsOwn", {"127.0.0.2", "127.0.0.3", "127.0.0.4"}}),
    [](const ::testing::TestParamInfo<TVariant>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qdb

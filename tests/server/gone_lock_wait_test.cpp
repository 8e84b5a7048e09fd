// A client that waits for a lock on a real qdbsrv and goes (or whose server is told to stop) while
// it waits. The wait ends then: the server takes nothing for a client that is no longer there,
// where a lock taken the moment its holder let go would be kept by a dead session, holding every
// writer off until the session's grace ran out; and SIGTERM ends the server at once instead of
// after the wait's last retry, minutes later.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/data_directory.h"
#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using remote_test::TQdbsrv;
using server_test::RunSql;
using server_test::TRawClient;
using test_support::Eventually;

// How a waiting client asks for the lock a transaction of the test's own session holds.
const std::vector<std::string> kWaits = {"START TRANSACTION", "START TRANSACTION WITH Livros"};

class GoneLockWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remote_test::PrepareClientEngine();
    // A dead session's transaction would outlive the test: only the end of the wait frees it.
    server_ = remote_test::ServerKeepingDeadSessions("3600");
    ASSERT_FALSE(HasFatalFailure());
    local_ = remote_test::LocalSession(*server_, library_);
    writer_ = Client(writerDatabase_);
    ASSERT_EQ(RunSql(*writer_, writerDatabase_, "CREATE TABLE Livros (Codigo INTEGER)"), 0);
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server log:\n" << server_->LogText();
    writer_.reset();
    local_.reset();
    server_.reset();
  }

  std::unique_ptr<TRawClient> Client(int32_t& database) {
    return server_test::DatabaseClient(server_->MainPort(), "ana", remote_test::kAnaPassword,
                                       "Biblioteca", database);
  }
  // A client that sends the statement and does not wait for its answer.
  std::unique_ptr<TRawClient> Waiting(const std::string& sql) {
    int32_t database = 0;
    auto client = Client(database);
    const int32_t statement = server_test::NewStatement(*client, database);
    EXPECT_EQ(server_test::PrepareSql(*client, statement, sql), 0);
    EXPECT_TRUE(server_test::SendExecute(*client, statement));
    return client;
  }
  int32_t ConnectedSessions() {
    auto admin = remote_test::Administrator(*server_);
    if (admin->Request(REQUEST_GETCONNECTEDSESSIONS) != 0) return -1;
    return admin->Codec().UnpackInteger();
  }
  // The server's connections on its main port that are open both ways: one whose client has
  // closed it is seen as closed by the server's next look at it.
  int32_t OpenConnections() {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int32_t open = 0;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const size_t colon = local.find(':');
      if (colon == std::string::npos) continue;
      const long port = std::stol(local.substr(colon + 1), nullptr, 16);
      open += port == server_->MainPort() && state == "01" ? 1 : 0;
    }
    return open;
  }
  // The server's threads asleep between two tries of a lock.
  int32_t ThreadsBetweenTries() {
    const std::string tasks = "/proc/" + std::to_string(server_->Process().Pid()) + "/task/";
    int32_t sleeping = 0;
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) return 0;
    while (const dirent* entry = ::readdir(folder)) {
      std::string channel;
      std::ifstream(tasks + entry->d_name + "/wchan") >> channel;
      sleeping += channel.find("nanosleep") != std::string::npos ? 1 : 0;
    }
    ::closedir(folder);
    return sleeping;
  }

  std::unique_ptr<TQdbsrv> server_;
  std::unique_ptr<TDataSession> local_;
  TDataDirectory* library_ = nullptr;
  std::unique_ptr<TRawClient> writer_;
  int32_t writerDatabase_ = 0;
};

TEST_F(GoneLockWaitTest, AGoneClientStopsWaitingAndTheLockGoesToTheNextWriter) {
  int32_t code = 0;
  for (const std::string& wait : kWaits) {
    SCOPED_TRACE(wait);
    library_->StartTransaction();
    std::unique_ptr<TRawClient> gone = Waiting(wait);
    ASSERT_TRUE(Eventually([&] { return ThreadsBetweenTries() > 0; }));
    gone.reset();
    // The lock is let go as soon as the server can see the client's end, long before the wait
    // would have run out.
    ASSERT_TRUE(Eventually([&] { return OpenConnections() == 1; }));
    library_->CommitTransaction({.ReleaseLocks = true});

    for (const std::string& sql :
         {wait, "INSERT INTO Livros VALUES (" + std::to_string(++code) + ")", std::string("COMMIT")})
      EXPECT_EQ(RunSql(*writer_, writerDatabase_, sql), 0) << sql;
  }
  EXPECT_EQ(remote_test::StoredCodes(*library_, "Livros"), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(ConnectedSessions(), 1) << "the waiting clients' sessions are left";
}

TEST_F(GoneLockWaitTest, SigtermEndsTheServerWhileAClientWaitsForALock) {
  library_->StartTransaction();
  std::unique_ptr<TRawClient> waiting = Waiting(kWaits.front());
  ASSERT_TRUE(Eventually([&] { return ThreadsBetweenTries() > 0; }));
  // The wait alone would last over a minute and a half; a stop takes well under a second.
  EXPECT_TRUE(server_->Process().StopWithin(std::chrono::seconds(30)))
      << "no end with status 0";
  library_->RollbackTransaction();
}

}  // namespace
}  // namespace qdb

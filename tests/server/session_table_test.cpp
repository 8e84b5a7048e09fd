#include "server/session_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/server/server_test_support.h"

namespace qdb {
namespace {

// A session whose deletion takes as long as the test wants: closing a filled session's
// databases, cursors and files can take that long.
class TSlowToDeleteSession : public TBaseSession {
 public:
  TSlowToDeleteSession(TDataServer& server, std::promise<void>& deleting,
                       std::shared_future<void> finish, bool& gaveUp)
      : TBaseSession(server), deleting_(deleting), finish_(std::move(finish)), gaveUp_(gaveUp) {}
  ~TSlowToDeleteSession() override {
    deleting_.set_value();
    // Bounded only so that a table that waits for this deletion ends the test instead of hanging
    // it; a busy machine never comes near the bound.
    gaveUp_ = finish_.wait_for(std::chrono::minutes(2)) != std::future_status::ready;
  }
  bool IncludeInScans() const override { return true; }

 private:
  std::promise<void>& deleting_;
  std::shared_future<void> finish_;
  bool& gaveUp_;
};

class TPlainSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
  bool IncludeInScans() const override { return true; }
};

// Every other request finds its session in the table while one session is being deleted; only
// the work that needs the table without sessions waits for the deletion to end.
TEST(SessionTableTest, ASessionBeingDeletedHoldsNoOtherRequestUp) {
  server_test::TTestServer server;
  TSessionTable table(16);
  std::promise<void> deleting;
  std::promise<void> finish;
  bool gaveUp = false;
  TBaseSession* slow = table.AddLocked(std::make_unique<TSlowToDeleteSession>(
      *server, deleting, finish.get_future().share(), gaveUp));
  TBaseSession* other = table.AddLocked(std::make_unique<TPlainSession>(*server));
  table.Unlock(other);
  const int32_t otherHandle = other->Handle();

  slow->ReleaseLockOnFree = true;
  std::thread freeing([&] { table.Free(slow); });
  deleting.get_future().wait();

  // Each kind of lookup and change of the table, while the deletion goes on.
  EXPECT_EQ(table.Find(otherHandle), other);
  TBaseSession* acquired = table.Acquire(otherHandle, {.WaitCount = 1, .WaitTime = 0});
  EXPECT_EQ(acquired, other);
  if (acquired != nullptr) table.Unlock(acquired);
  int32_t handle = 0;
  TBaseSession* next = nullptr;
  ASSERT_TRUE(table.NextLocked(handle, next, {.WaitCount = 1, .WaitTime = 0}));
  EXPECT_EQ(next, other);
  table.Unlock(next);
  int32_t seen = 0;
  table.Scan([&](TBaseSession&) { ++seen; });
  EXPECT_EQ(seen, 1);
  TBaseSession* added = table.AddLocked(std::make_unique<TPlainSession>(*server));
  added->ReleaseLockOnFree = true;
  table.Free(added);
  const auto none = [](const TBaseSession&) { return false; };
  bool ran = false;
  EXPECT_FALSE(table.ExclusiveWhenNone(none, [&] { ran = true; }))
      << "a session still being deleted may still use what the work would clear";

  finish.set_value();
  freeing.join();
  EXPECT_FALSE(gaveUp) << "the lookups waited for the deletion to end";
  EXPECT_FALSE(ran);
  EXPECT_TRUE(table.ExclusiveWhenNone(none, [&] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qdb

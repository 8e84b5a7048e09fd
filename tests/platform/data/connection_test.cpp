/*
 * Checks the order in which a connection opens and closes, and how it keeps its list of registered
 * clients. A fake connection logs its own connect and disconnect steps into the same vector as the
 * event handlers and the client callback, so one comparison covers the whole sequence.
 */
#include "platform/data/connection.h"

#include <gtest/gtest.h>

#include "tests/platform/data/dataset_fixture.h"

namespace {

class FakeConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  // Closes here because a base destructor could no longer reach this class's DoDisconnect.
  ~FakeConnection() override { Close(); }
  // Must be set before Open, since DoConnect uses it unchecked.
  std::vector<std::string>* log = nullptr;

 protected:
  void DoConnect() override {
    log->push_back("connect");
    connected_ = true;
  }
  void DoDisconnect() override {
    log->push_back("disconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  bool connected_ = false;
};

TEST(Connection, OpensAndClosesBetweenItsEventsAndTellsItsClients) {
  std::vector<std::string> log;
  FakeConnection db;
  db.log = &log;
  db.BeforeConnect = [&](TCustomConnection*) { log.push_back("before connect"); };
  db.AfterConnect = [&](TCustomConnection*) { log.push_back("after connect"); };
  db.BeforeDisconnect = [&](TCustomConnection*) { log.push_back("before disconnect"); };
  db.AfterDisconnect = [&](TCustomConnection*) { log.push_back("after disconnect"); };
  TMemoryDataSet ds(nullptr, PeopleTable());
  db.RegisterClient(
      &ds, [&](bool connecting) { log.push_back(connecting ? "client up" : "client down"); });
  db.Open();
  db.Open();  // already open: nothing
  db.Close();
  // Clients hear "down" while the connection is still up.
  EXPECT_EQ(log, (std::vector<std::string>{"before connect", "connect", "client up",
                                           "after connect", "before disconnect", "client down",
                                           "disconnect", "after disconnect"}));
  // Closing does not unregister clients.
  EXPECT_EQ(db.DataSetCount(), 1);
  EXPECT_EQ(db.DataSets(0), &ds);
}

TEST(Connection, ADestroyedClientLeavesTheList) {
  FakeConnection db;
  std::vector<std::string> log;
  db.log = &log;
  auto* ds = new TMemoryDataSet(nullptr, PeopleTable());
  TComponent other;
  db.RegisterClient(ds);
  db.RegisterClient(&other);
  EXPECT_EQ(db.ClientCount(), 2);
  // A plain component counts as a client but not as a dataset.
  EXPECT_EQ(db.DataSetCount(), 1);
  delete ds;
  EXPECT_EQ(db.ClientCount(), 1);
  EXPECT_EQ(db.DataSetCount(), 0);
  db.UnRegisterClient(&other);
  EXPECT_EQ(db.ClientCount(), 0);
}

}  // namespace

// The session component of a remote session against a real qdbsrv: it logs in with its Remote*
// settings or through OnRemoteLogin, its databases open through RemoteDatabase, and its events
// hear the connection.
#include <gtest/gtest.h>

#include "components/qdb_database.h"
#include "components/qdb_session.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"
#include "tests/support/qdbsrv_process.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// Runs a client session against a qdbsrv process started afresh for each test, over an encrypted
// and compressed connection. Configure sets up that connection but no user, so each test decides
// whether the login comes from the event handler or from the session's own settings. The first
// test prepares a table through a local session in the server's data folder, then follows one
// remote connection from login to disconnect. The second refuses the login and then logs in with
// the same session object.
class RemoteSessionComponentTest : public ComponentsTest {
 protected:
  void SetUp() override { server_ = std::make_unique<qdbsrv_test::TQdbsrv>(); }

  void Configure(TQDBSession& session) {
    session.SetSessionName("Remota");
    session.SetSessionType(stRemote);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(server_->MainPort());
    session.SetRemoteEncryption(true);
    session.SetRemoteEncryptionPassword(qdbsrv_test::kTrafficPassword);
    session.SetRemoteCompression(6);
    session.SetRemoteTrace(true);
  }

  std::unique_ptr<qdbsrv_test::TQdbsrv> server_;
};

TEST_F(RemoteSessionComponentTest, ARemoteSessionLogsInAndOpensItsDatabaseByName) {
  {
    // The scope destroys the local database and session before the remote session reaches the same
    // files through the server.
    TQDBSession local;
    local.SetSessionName("Local");
    TQDBDatabase library(&local);
    library.SetDatabaseName("Acervo");
    library.SetDirectory(server_->DataPath());
    library.Open();
    CreateTable(library, "T04_LEIT");
  }
  TQDBSession session;
  Configure(session);
  std::vector<TTraceEventType> traced;
  session.OnRemoteTrace = [&](TQDBSession*, const TTraceRecord& record) {
    traced.push_back(record.EventType);
  };
  int asked = 0;
  session.OnRemoteLogin = [&](TQDBSession*, std::string& user, std::string& password,
                              bool& proceed) {
    ++asked;
    user = "ana";
    password = qdbsrv_test::kAnaPassword;
    proceed = true;
  };
  session.Open();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(session.CurrentRemoteUser(), "ana");
  EXPECT_GT(session.CurrentRemoteID(), 0);
  // The port of an open session is refused with an exception, while the timeout below is ignored
  // silently: after 5 is set it still reads 60.
  EXPECT_THROW(session.SetRemotePort(1), EDatabaseError);
  session.SetRemoteTimeout(5);
  EXPECT_EQ(session.RemoteTimeout(), 60);

  TQDBDatabase database(&session);
  database.SetDatabaseName("Acervo");
  database.SetRemoteDatabase("/Biblioteca/");
  EXPECT_EQ(database.RemoteDatabase(), "Biblioteca");
  database.Open();
  EXPECT_GT(database.Handle()->RemoteID(), 0);
  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction());
  database.Commit(false);
  TStringList names;
  // The session looks the database up by its local name "Acervo", not by the server's name for it.
  session.GetTableNames("Acervo", names);
  EXPECT_EQ(names.Count(), 1);
  database.Close();
  session.Close();
  // Comparing the whole list also shows that the transaction and the table listing raised no trace
  // event of their own.
  EXPECT_EQ(traced, (std::vector<TTraceEventType>{teConnect, teDisconnect}));
  EXPECT_TRUE(server_->Logged("Login"));
}

TEST_F(RemoteSessionComponentTest, DecliningTheLoginLeavesTheSessionInactive) {
  TQDBSession session;
  Configure(session);
  session.OnRemoteLogin = [](TQDBSession*, std::string&, std::string&, bool& proceed) {
    proceed = false;
  };
  EXPECT_THROW(session.Open(), EAbort);
  EXPECT_FALSE(session.Active());
  // Without a handler the login takes the session's own user and password.
  session.OnRemoteLogin = nullptr;
  session.SetRemoteUser("leitor");
  session.SetRemotePassword(qdbsrv_test::kLeitorPassword);
  session.Open();
  EXPECT_EQ(session.CurrentRemoteUser(), "leitor");
}

}  // namespace
}  // namespace qdb

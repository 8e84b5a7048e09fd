// The session component: settings, generated names, activation and its databases.
#include "components/qdb_session.h"

#include <gtest/gtest.h>

#include "components/qdb_database.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "tests/components/components_test_support.h"

namespace qdb {
namespace {

using components_testing::ComponentsTest;

// Follows local sessions through their settings, opening and closing, the databases attached to
// them and their passwords. Some tests build their own session, while others work on
// DefaultSession(), which also takes in databases that name no session. Engine-side effects are
// read through Handle(), so those checks come after Open.
TEST_F(ComponentsTest, SessionDefaultsAndRules) {
  TQDBSession session;
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.ProgressSteps(), 20);
  EXPECT_TRUE(session.KeepConnections());
  EXPECT_FALSE(session.PrivateDir().empty());
  // An out-of-range value is dropped without an exception: 150 leaves the count at 20.
  session.SetProgressSteps(150);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetSessionName("Work");
  session.Open();
  // A change made while the session is open reaches the engine session at once.
  session.SetLockWaitTime(7);
  EXPECT_EQ(session.Handle()->LockWait(), 7);
  EXPECT_THROW(session.SetSessionName("Other"), EDatabaseError);
  session.Close();
  // Being closed lifts the rule above, yet the name "Default" is still refused.
  EXPECT_THROW(session.SetSessionName("Default"), EDatabaseError);
  TQDBSession nameless;
  try {
    nameless.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Session name is missing");
  }
}

TEST_F(ComponentsTest, AGeneratedNameReachesTheOwnersDatabases) {
  TComponent owner;
  auto* session = new TQDBSession(&owner);
  session->SetName("Session1");
  auto* database = new TQDBDatabase(&owner);
  database->SetSessionName("Elsewhere");
  // The generated name is the component name plus a suffix, and it replaces even the different
  // session name the database of the same owner already had.
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "Session1_1");
  EXPECT_EQ(database->SessionName(), "Session1_1");
  EXPECT_EQ(database->Session(), session);
  session->Open();
  // The engine session gets a further suffix, so its name differs from SessionName().
  EXPECT_EQ(session->Handle()->Name(), "Session1_1_0");
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_THROW(session->SetSessionName("Mine"), EDatabaseError);
  // While the owner holds a session with a generated name, the constructor of a second one throws.
  EXPECT_THROW(new TQDBSession(&owner), EDatabaseError);
}

TEST_F(ComponentsTest, TableNamesKeepOrDropTheTemporaryDatabase) {
  {
    TQDBDatabase database;
    database.SetDatabaseName("Maker");
    database.SetDirectory(folder_.Path());
    database.Open();
    CreateTable(database, "T01");
    CreateTable(database, "T02");
  }
  for (const bool keep : {true, false}) {
    DefaultSession().SetKeepConnections(keep);
    TStringList names;
    // Given a folder instead of a database name, the session opens a temporary database there.
    // With KeepConnections it stays connected until DropConnections; otherwise it is gone when the
    // call returns.
    DefaultSession().GetTableNames(folder_.Path(), names);
    EXPECT_EQ(names.Count(), 2) << keep;
    TQDBDatabase* left = DefaultSession().FindDatabase(folder_.Path());
    EXPECT_EQ(left != nullptr, keep);
    if (left) {
      EXPECT_TRUE(left->Temporary());
      EXPECT_TRUE(left->Connected());
      DefaultSession().DropConnections();
      EXPECT_EQ(DefaultSession().FindDatabase(folder_.Path()), nullptr);
    }
  }
}

TEST_F(ComponentsTest, StoppingClosesDatabasesAndFreesTemporaryOnes) {
  TQDBDatabase database;
  database.SetDatabaseName("Kept");
  database.SetDirectory(folder_.Path());
  database.Open();
  // This second database is temporary. Closing the session disconnects both but removes this one
  // alone, so the count falls from 2 to 1.
  DefaultSession().OpenDatabase(folder_.Path());
  EXPECT_EQ(DefaultSession().DatabaseCount(), 2);
  DefaultSession().Close();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(DefaultSession().DatabaseCount(), 1);
}

TEST_F(ComponentsTest, PasswordsNeedAnActiveSession) {
  TQDBSession session;
  session.SetSessionName("Locked");
  try {
    session.AddPassword("segredo");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Cannot perform this operation on an inactive session");
  }
  session.Open();
  session.AddPassword("coração");
  // The engine holds the password in its single-byte code page, with "ç" as E7 and "ã" as E3.
  // "Łódź" does not fit that code page, so adding it throws.
  EXPECT_TRUE(session.Handle()->CheckForPassword("cora\xE7\xE3o"));
  EXPECT_THROW(session.AddPassword("Łódź"), EConvertError);
  session.RemoveAllPasswords();
  EXPECT_FALSE(session.Handle()->CheckForPassword("cora\xE7\xE3o"));
}

}  // namespace
}  // namespace qdb

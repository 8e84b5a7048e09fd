// Statements prepared while their user held the rights they need, run again on a real qdbsrv
// after the administrator took the rights away (the grant deleted or narrowed, the user deleted,
// the database deleted): each run is checked against the rights as they stand then, so it is
// refused and changes nothing, and runs again once the right is given back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/server/granted_rights_fixture.h"

namespace qdb {
namespace {

using namespace rights_test;

constexpr uint32_t kAll = drRead | drInsert | drUpdate | drDelete;

class RevokedRights : public GrantedRights {
 public:
  void ResetNotes() {
    ASSERT_EQ(AdminSql("DELETE FROM notes"), 0);
    for (int id = 1; id <= 3; ++id)
      ASSERT_EQ(AdminSql("INSERT INTO notes VALUES (" + std::to_string(id) + ", 'a')"), 0);
  }
  int32_t AddDatabase() {
    return Administer(REQUEST_ADDDB, [&](TMessageCodec& c) {
      c.PackString(kDatabase);
      c.PackString("");
      c.PackString(DatabasePath(host_.ConfigFile()));
    });
  }
  int32_t DeleteNamed(uint16_t code, const std::string& name) {
    return Administer(code, [&](TMessageCodec& c) { c.PackString(name); });
  }
};

// A statement and what its run leaves in "notes" (3 rows, ids 1 .. 3, titled 'a'), as the
// administrator counts it: before any run, and after one.
struct TStatement {
  const char* Sql;
  const char* Probe;
  int32_t Before;
  int32_t After;
};

// A way a right goes, and comes back.
struct TWay {
  const char* Name;
  std::function<void(RevokedRights&, const std::string& user, uint32_t kept)> TakeAway;
  std::function<void(RevokedRights&, const std::string& user)> GiveBack;
};

TEST_F(RevokedRights, APreparedStatementRunsWithTheRightsAsTheyStandAtEachRun) {
  ASSERT_NO_FATAL_FAILURE(MakeTable(
      "notes", 0, [](int32_t) { return std::string(); }, false));
  const std::vector<TStatement> statements = {
      {"DELETE FROM notes WHERE id >= 2", "notes", 3, 1},
      {"UPDATE notes SET title = 'b' WHERE id >= 2", "notes WHERE title = 'b'", 0, 2},
      {"INSERT INTO notes VALUES (9, 'c')", "notes", 3, 4},
      {"INSERT INTO notes SELECT id + 10, title FROM notes", "notes", 3, 6},
      {"EMPTY TABLE notes", "notes", 3, 0},
      {"SELECT * FROM notes", "notes", 3, 3},
  };
  // Narrowed, the grant keeps the read right (none for a SELECT, which needs only that).
  const std::vector<TWay> ways = {
      {"grant deleted",
       [](RevokedRights& t, const std::string& user, uint32_t) {
         EXPECT_EQ(t.Administer(REQUEST_DELETEDBUSER,
                                [&](TMessageCodec& c) {
                                  c.PackString(kDatabase);
                                  c.PackString(user);
                                }),
                   0);
       },
       [](RevokedRights& t, const std::string& user) {
         EXPECT_EQ(t.Grant(REQUEST_ADDDBUSER, user, kAll), 0);
       }},
      {"grant narrowed",
       [](RevokedRights& t, const std::string& user, uint32_t kept) {
         EXPECT_EQ(t.Grant(REQUEST_MODIFYDBUSER, user, kept), 0);
       },
       [](RevokedRights& t, const std::string& user) {
         EXPECT_EQ(t.Grant(REQUEST_MODIFYDBUSER, user, kAll), 0);
       }},
      {"user deleted",
       [](RevokedRights& t, const std::string& user, uint32_t) {
         EXPECT_EQ(t.DeleteNamed(REQUEST_DELETEUSER, user), 0);
       },
       [](RevokedRights& t, const std::string& user) { EXPECT_EQ(t.AddUser(user), 0); }},
      {"database deleted",
       [](RevokedRights& t, const std::string&, uint32_t) {
         EXPECT_EQ(t.DeleteNamed(REQUEST_DELETEDB, kDatabase), 0);
       },
       [](RevokedRights& t, const std::string& user) {
         EXPECT_EQ(t.AddDatabase(), 0);
         EXPECT_EQ(t.Grant(REQUEST_ADDDBUSER, user, kAll), 0);
       }},
  };
  for (const TStatement& statement : statements) {
    const bool select = std::string(statement.Sql).rfind("SELECT", 0) == 0;
    for (const TWay& way : ways) {
      SCOPED_TRACE(std::string(statement.Sql) + ", " + way.Name);
      const auto user = LogIn(kAll);
      const std::string name = UserWith(kAll);
      const int32_t database = user->Open(kDatabase);
      ASSERT_NE(database, 0);
      const int32_t handle = user->Statement(database);
      ASSERT_EQ(user->Prepare(handle, statement.Sql), 0);
      // Held, the right runs the statement.
      ASSERT_NO_FATAL_FAILURE(ResetNotes());
      EXPECT_EQ(user->Execute(handle), 0);
      EXPECT_EQ(Rows(statement.Probe), statement.After);
      // Taken away, every run is refused and changes nothing.
      ASSERT_NO_FATAL_FAILURE(ResetNotes());
      way.TakeAway(*this, name, select ? uint32_t{drInsert} : uint32_t{drRead});
      for (int run = 0; run < 2; ++run) EXPECT_EQ(user->Execute(handle), QDB_REMOTENOTAUTH);
      way.GiveBack(*this, name);
      EXPECT_EQ(Rows(statement.Probe), statement.Before);
      // Given back, the same statement runs again.
      EXPECT_EQ(user->Execute(handle), 0);
      EXPECT_EQ(Rows(statement.Probe), statement.After);
      LogOut(*user, database);
    }
  }
}

}  // namespace
}  // namespace qdb

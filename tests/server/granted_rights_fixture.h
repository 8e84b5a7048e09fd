// A real qdbsrv with the database "Biblioteca" for tests of rights by combination: each user is
// made on the administration port holding exactly the rights a test row names (its name says
// them), and the administrator changes grants, users and databases there while they are logged
// in. The administrator's own session writes and counts the tables the rows look at.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/remote/request_codes.h"
#include "server/configuration.h"
#include "tests/server/hostile_rights_fixture.h"

namespace qdb::rights_test {

using hostile_test::TUser;
using server_test::kAdminPassword;
using server_test::TQdbsrvProcess;
using server_test::TRawClient;

constexpr const char* kDatabase = "Biblioteca";
constexpr const char* kPassword = "pw-2026";

// The user that holds exactly `rights` on "Biblioteca".
inline std::string UserWith(uint32_t rights) {
  return "u" + std::to_string(rights);
}

class GrantedRights : public ::testing::Test {
 public:
  GrantedRights() : host_({.PrepareConfig = WriteConfiguration}) {}

  static void WriteConfiguration(const std::string& fileName) {
    TConfiguration config;
    config.SetConfigFileName(fileName);
    config.SetPassword(TConfiguration::kDefaultPassword);
    config.ReadFromFile();
    config.ModifyUserPassword("Admin", kAdminPassword);
    const std::string path = DatabasePath(fileName);
    std::filesystem::create_directories(path);
    bool directoryError = false;
    config.AddDatabase(kDatabase, "", path, directoryError);
    config.WriteToFile();
  }
  static std::string DatabasePath(const std::string& configFile) {
    return std::filesystem::path(configFile).parent_path().string() + "/" + kDatabase + "/";
  }

  void SetUp() override {
    ASSERT_TRUE(host_.Ready()) << TQdbsrvProcess::ReadFile(host_.ErrorFile());
    admin_ = std::make_unique<TUser>(host_.MainPort(), "Admin", kAdminPassword);
    administration_ = server_test::AdministratorClient(host_.AdminPort(), true);
    database_ = admin_->Open(kDatabase);
    ASSERT_NE(database_, 0);
  }

  // A request of the administration port: its result.
  int32_t Administer(uint16_t code, const std::function<void(TMessageCodec&)>& pack) {
    return administration_->Request(code, pack);
  }
  int32_t AddUser(const std::string& name) {
    return Administer(REQUEST_ADDUSER, [&](TMessageCodec& c) {
      c.PackString(name);
      c.PackString(kPassword);
      c.PackString("");
      hostile_test::PackByte(c, 0);  // Administrator
      c.PackWord(16);                // MaxConnections
    });
  }
  // ADDDBUSER or MODIFYDBUSER of the user's grant on "Biblioteca".
  int32_t Grant(uint16_t code, const std::string& user, uint32_t rights) {
    return Administer(code, [&](TMessageCodec& c) {
      c.PackString(kDatabase);
      c.PackString(user);
      c.PackInteger(static_cast<int32_t>(rights));
    });
  }
  // A session of the user holding exactly `rights`, made and granted at its first use.
  std::unique_ptr<TUser> LogIn(uint32_t rights) {
    const std::string name = UserWith(rights);
    if (made_.insert(name).second) {
      EXPECT_EQ(AddUser(name), 0);
      EXPECT_EQ(Grant(REQUEST_ADDDBUSER, name, rights), 0);
    }
    return std::make_unique<TUser>(host_.MainPort(), name, kPassword);
  }
  // Ends the user's session, so that nothing it opened outlives the row (a connection that only
  // drops leaves its session, and its open tables, to the sweep). The database is closed first:
  // the logout's connection may close a moment before the session's tables are let go.
  static void LogOut(TUser& user, int32_t database) {
    EXPECT_EQ(user.Client().Request(REQUEST_CLOSEDATADIR,
                                    [&](TMessageCodec& c) { c.PackInteger(database); }),
              0);
    user.Client().Send(REQUEST_LOGOUT);
    EXPECT_TRUE(user.Client().Closed());
  }

  // The administrator's statement on "Biblioteca": the first result that is not 0.
  int32_t AdminSql(const std::string& sql) { return admin_->Sql(database_, sql); }
  // The rows of the table (a WHERE may follow the name), -1 when it cannot be read.
  int32_t Rows(const std::string& table) { return admin_->Count(database_, table); }
  // The table made anew with rows 1 .. `rows`, titled by `title(id)`.
  void MakeTable(const std::string& table, int32_t rows,
                 const std::function<std::string(int32_t)>& title, bool primaryKey = true) {
    ASSERT_EQ(AdminSql("DROP TABLE IF EXISTS " + table), 0);
    ASSERT_EQ(AdminSql("CREATE TABLE " + table + " (id INTEGER, title VARCHAR(20)" +
                       (primaryKey ? ", PRIMARY KEY (id))" : ")")),
              0);
    for (int32_t id = 1; id <= rows; ++id)
      ASSERT_EQ(AdminSql("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", '" +
                         title(id) + "')"),
                0);
  }

  TQdbsrvProcess host_;
  std::unique_ptr<TUser> admin_;
  std::unique_ptr<TRawClient> administration_;
  int32_t database_ = 0;
  std::set<std::string> made_;
};

}  // namespace qdb::rights_test

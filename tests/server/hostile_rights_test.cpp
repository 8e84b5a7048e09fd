// A real qdbsrv against logged-in clients that try what their rights do not allow: files written
// over a table's, tables copied into databases they hold no grant on or out of every database,
// another user's in-memory tables, table locks that stop writers, a login repeated on one
// connection. Each attack is refused, nothing is written, and the owners keep their data.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/server/hostile_rights_fixture.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;
using namespace hostile_test;
using server_test::kAdminPassword;
using server_test::TQdbsrvProcess;
using server_test::TRawClient;

// ---- exports ----

// An export never writes over a file of a table, index, BLOB, lock or journal, whoever asks and
// however (by request or by SQL); any other file in a database folder needs the create right.
TEST_F(HostileRights, ExportsWriteNoTableFileAndNeedTheCreateRight) {
  struct Case {
    const char* user;
    const char* file;
    bool written;
  };
  const Case cases[] = {
      {kLeitor, "books.dat", false},   {kLeitor, "books.idx", false},
      {kLeitor, "lista.txt", false},   {kCriador, "books.dat", false},
      {kCriador, "BOOKS.IDX", false},  {kCriador, "outra.blb", false},
      {kCriador, "qdb.lck", false},    {kCriador, ".qdb-rollback.jnl", false},
      {kCriador, "lista.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.file);
    TUser user(host_.MainPort(), c.user);
    const int32_t database = user.Open("Biblioteca");
    const int32_t cursor = user.Cursor(database, "books");
    ASSERT_NE(cursor, 0);
    const bool existed = fs::exists(Path("Biblioteca", c.file));
    const std::string before = FileBytes(Path("Biblioteca", c.file));
    const int32_t byRequest = user.Export(cursor, c.file);
    const int32_t bySql =
        user.Sql(database, std::string("EXPORT TABLE books TO [") + c.file + "]");
    if (c.written) {
      EXPECT_EQ(byRequest, 0);
      EXPECT_EQ(bySql, 0);
      EXPECT_NE(FileBytes(Path("Biblioteca", c.file)).find("Livro 2"), std::string::npos);
    } else {
      EXPECT_NE(byRequest, 0);
      EXPECT_NE(bySql, 0);
      EXPECT_EQ(fs::exists(Path("Biblioteca", c.file)), existed);
      EXPECT_EQ(FileBytes(Path("Biblioteca", c.file)), before);
    }
    ExpectBooksWhole();
  }
}

// ---- copies and saved results ----

// A copy's target is a database of the server that grants the user the create right, and the
// delete right as well where the copy replaces a table; a name that is no such database, a path
// among them, is refused before anything is written.
TEST_F(HostileRights, CopiesGoOnlyToDatabasesThatGrantTheRights) {
  const std::string outside = host_.Folder() + "fora";
  fs::create_directories(outside);
  // A name of this run's own for the copy into the system's temporary folder.
  const std::string stray = fs::path(host_.Folder()).parent_path().filename().string();
  struct Case {
    const char* user;
    std::string database;
    const char* table;
    int32_t result;
    std::string written;  // the file that must exist afterwards, or none
  };
  const Case cases[] = {
      // the reader's own in-memory table over the library's
      {kLeitor, "Biblioteca", "books", QDB_REMOTENOTAUTH, ""},
      {kLeitor, "Biblioteca", "novo", QDB_REMOTENOTAUTH, ""},
      // a database without any grant, one with the read right only, one granted to nobody
      {kCriador, "Arquivo", "novo", QDB_REMOTENODB, ""},
      {kCriador, "Privado", "novo", QDB_REMOTENOTAUTH, ""},
      // replacing needs the delete right
      {kCriador, "Biblioteca", "books", QDB_REMOTENOTAUTH, ""},
      // paths are no database names
      {kCriador, outside, "novo", QDB_REMOTENODB, ""},
      {kCriador, "..", "novo", QDB_REMOTENODB, ""},
      {kCriador, "/tmp", stray.c_str(), QDB_REMOTENODB, ""},
      {kCriador, host_.Folder() + "Biblioteca", "novo", QDB_REMOTENODB, ""},
      // granted
      {kCriador, "Biblioteca", "novo", 0, "Biblioteca/novo.dat"},
      {kCriador, "\\Biblioteca\\", "novo2", 0, "Biblioteca/novo2.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " to " + c.database + " " + c.table);
    // A user's in-memory tables outlive its sessions: a new one each time.
    const std::string source = "rascunho" + std::to_string(&c - cases);
    int32_t memory = 0;
    auto user = WithMemoryTable(c.user, memory, source);
    const int32_t cursor = user->Cursor(memory, source);
    ASSERT_NE(cursor, 0);
    EXPECT_EQ(user->CopyTable(cursor, c.database, c.table), c.result);
    const int32_t statement = user->Statement(memory);
    ASSERT_EQ(user->Prepare(statement, "SELECT * FROM " + source), 0);
    ASSERT_EQ(user->Execute(statement), 0);
    // A refused copy leaves the name to the save, which must be refused as well.
    const std::string saved = c.result == 0 ? std::string(c.table) + "_r" : c.table;
    EXPECT_EQ(user->SaveResult(statement, c.database, saved), c.result);
    if (!c.written.empty()) {
      EXPECT_TRUE(fs::exists(host_.Folder() + c.written));
      const int32_t copied = admin_->Open("Biblioteca");
      EXPECT_EQ(admin_->Count(copied, c.table), 2);
      EXPECT_EQ(admin_->Count(copied, std::string(c.table) + "_r"), 2);
    }
    ExpectBooksWhole();
  }
  EXPECT_TRUE(fs::is_empty(outside));
  for (const char* extension : {".dat", ".idx"}) {
    const std::string written = "/tmp/" + stray + extension;
    EXPECT_FALSE(fs::exists(written));
    fs::remove(written);
  }
  // Opening a database the user may read makes its lock file, and nothing else is written.
  for (const char* database : {"Privado", "Arquivo"})
    for (const auto& entry : fs::directory_iterator(host_.Folder() + database))
      EXPECT_EQ(entry.path().filename(), "qdb.lck");
}

// ---- in-memory tables ----

// Another user who sends the same process text neither sees, reads nor deletes the tables; a
// second session of the same user and process reaches them.
TEST_F(HostileRights, MemoryTablesBelongToTheirUserAndProcess) {
  int32_t ownMemory = 0;
  auto owner = WithMemoryTable(kCriador, ownMemory, "segredo");
  {
    TUser reader(host_.MainPort(), kLeitor);
    const int32_t memory = reader.Open("Memory");
    ASSERT_NE(memory, 0);
    EXPECT_EQ(reader.Cursor(memory, "segredo"), 0);
    EXPECT_EQ(reader.Count(memory, "segredo"), -1);
    ASSERT_EQ(reader.Client().Request(REQUEST_GETTABLENAMES,
                                      [&](TMessageCodec& c) { c.PackInteger(memory); }),
              0);
    EXPECT_EQ(reader.Client().Codec().UnpackInteger(), 0);
    EXPECT_EQ(reader.Client().Request(REQUEST_DELALLMEMTABLES,
                                      [](TMessageCodec& c) { c.PackString("host"); }),
              0);
    EXPECT_NE(reader.Sql(memory, "DROP TABLE segredo"), 0);
  }
  EXPECT_EQ(owner->Count(ownMemory, "segredo"), 2);
  TUser again(host_.MainPort(), kCriador);
  const int32_t memory = again.Open("Memory");
  EXPECT_EQ(again.Count(memory, "segredo"), 2);
}

// ---- locks ----

// A table lock stops every writer, so it needs a right to write; reading is open to a reader.
TEST_F(HostileRights, TableLocksNeedAWriteRight) {
  struct Case {
    const char* user;
    int32_t result;
  };
  for (const Case& c : {Case{kLeitor, QDB_REMOTENOTAUTH}, Case{kCriador, QDB_REMOTENOTAUTH},
                        Case{kEscritor, 0}}) {
    SCOPED_TRACE(c.user);
    TUser user(host_.MainPort(), c.user);
    const int32_t cursor = user.Cursor(user.Open("Biblioteca"), "books");
    ASSERT_NE(cursor, 0);
    EXPECT_EQ(user.Client().Request(REQUEST_LOCKTABLE,
                                    [&](TMessageCodec& codec) { codec.PackInteger(cursor); }),
              c.result);
    if (c.result != 0) {
      // Nothing holds the table: a writer goes on at once, and the reader still reads.
      EXPECT_EQ(admin_->Sql(biblioteca_, "UPDATE books SET title = 'Outro' WHERE id = 3"), 0);
      EXPECT_EQ(user.Count(user.Open("Biblioteca"), "books"), 3);
    }
    if (c.result == 0) {
      EXPECT_EQ(user.Client().Request(REQUEST_UNLOCKTABLE,
                                      [&](TMessageCodec& codec) { codec.PackInteger(cursor); }),
                0);
    }
  }
}

// ---- statements ----

// A statement prepared again drops its earlier preparation and serves the new one.
TEST_F(HostileRights, StatementsPrepareAgain) {
  const int32_t statement = admin_->Statement(biblioteca_);
  for (const char* sql :
       {"SELECT * FROM books", "SELECT * FROM books", "SELECT id FROM books WHERE id > 1",
        "UPDATE books SET title = 'Novo' WHERE id = 1", "SELECT * FROM books"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(admin_->Prepare(statement, sql), 0);
  }
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(admin_->Prepare(statement, "INSERT INTO books VALUES (9, 'Nove')"), 0);
  }
  EXPECT_EQ(admin_->Execute(statement), 0);
  EXPECT_EQ(admin_->Count(biblioteca_, "books"), 4);
}

// ---- logins ----

// After a good login, a second one on the connection is refused: the same message replayed, or
// another user's; the session stays the first user's.
TEST_F(HostileRights, OneLoginPerConnection) {
  TRawClient client(host_.MainPort());
  ASSERT_EQ(client.Connect(), 0);
  ASSERT_EQ(client.Login(kLeitor, kUserPassword), 0);
  const std::vector<uint8_t> login = client.LastSent();
  client.SendBytes(login);
  EXPECT_EQ(client.Receive(), QDB_REMOTEINVREQUEST);
  EXPECT_EQ(client.Login("Admin", kAdminPassword), QDB_REMOTEINVREQUEST);
  ASSERT_EQ(client.Request(REQUEST_OPENDATADIR,
                           [](TMessageCodec& c) {
                             c.PackString("Privado");
                             PackByte(c, 0);
                           }),
            QDB_REMOTENODB);
}

// ---- administration ----

// The administration port changes a named user's password.
TEST_F(HostileRights, AdministratorChangesAUsersPassword) {
  auto admin = server_test::AdministratorClient(host_.AdminPort(), true);
  const auto change = [&](const std::string& user, const std::string& password) {
    return admin->Request(kRequestModifyOwnPassword, [&](TMessageCodec& c) {
      c.PackString(user);
      c.PackString(password);
    });
  };
  EXPECT_EQ(change("LEITOR", "novo-2027"), 0);
  EXPECT_EQ(change("ninguem", "x"), QDB_REMOTENOUSER);
  TRawClient reader(host_.MainPort());
  ASSERT_EQ(reader.Connect(), 0);
  EXPECT_EQ(reader.Login(kLeitor, kUserPassword), QDB_REMOTEINVLOGIN);
  EXPECT_EQ(reader.Login(kLeitor, "novo-2027"), 0);
}

// ---- the per-address cap ----

// A connection past the cap of one address is closed, and the log names the setting that did it.
TEST(HostileCaps, TheRefusalNamesTheSettingThatRefused) {
  TQdbsrvProcess host({.Args = {"--max-connections-per-address", "2"}});
  ASSERT_TRUE(host.Ready());
  std::vector<std::unique_ptr<TRawClient>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<TRawClient>(host.MainPort()));
    ASSERT_EQ(held.back()->Connect(), 0);
  }
  TRawClient extra(host.MainPort());
  EXPECT_TRUE(extra.Closed());
  EXPECT_TRUE(server_test::Eventually([&] {
    return host.LogText().find("--max-connections-per-address 2") != std::string::npos;
  })) << host.LogText();
}

}  // namespace
}  // namespace qdb

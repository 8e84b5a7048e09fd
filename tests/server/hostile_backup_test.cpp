// A real qdbsrv against logged-in clients that use backups and links to reach what their rights do
// not: a backup naming another database's table, a backup written over a table's files or into a
// database without the create right, a failed backup taking the file it was to replace with it,
// and links planted in a database folder that would lead a backup or an export elsewhere. Each is
// refused or fails alone, and every table keeps its files and its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/server/hostile_rights_fixture.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;
using namespace hostile_test;

// The fixture with a second table of three rows in "Biblioteca" ("alvo") and one in "Arquivo"
// ("segredo"), whose files are kept to compare.
class HostileBackup : public HostileRights {
 protected:
  HostileBackup() = default;
  explicit HostileBackup(std::vector<std::string> args) : HostileRights(std::move(args)) {}

  void SetUp() override {
    HostileRights::SetUp();
    if (HasFatalFailure()) return;
    arquivo_ = admin_->Open("Arquivo");
    ASSERT_NE(arquivo_, 0);
    const std::pair<int32_t, const char*> tables[] = {{biblioteca_, "alvo"}, {arquivo_, "segredo"}};
    for (const auto& [database, table] : tables) {
      ASSERT_EQ(admin_->Sql(database, std::string("CREATE TABLE ") + table +
                                          " (id INTEGER, title VARCHAR(20), PRIMARY KEY (id))"),
                0);
      for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(admin_->Sql(database, std::string("INSERT INTO ") + table + " VALUES (" +
                                            std::to_string(id) + ", 'Sigilo')"),
                  0);
    }
    // Closed by the server, so that the files' bytes are all on disk.
    for (int32_t* database : {&biblioteca_, &arquivo_})
      ASSERT_EQ(admin_->Client().Request(REQUEST_CLOSEDATADIR,
                                         [&](TMessageCodec& c) { c.PackInteger(*database); }),
                0);
    biblioteca_ = admin_->Open("Biblioteca");
    arquivo_ = admin_->Open("Arquivo");
    for (const char* file : {"Biblioteca/alvo.dat", "Biblioteca/alvo.idx", "Arquivo/segredo.dat",
                             "Arquivo/segredo.idx"})
      otherFiles_[file] = FileBytes(host_.Folder() + file);
  }

  // Every table's files as they were, and each table's three rows read.
  void ExpectTablesWhole() {
    ExpectBooksWhole();
    // Compared whole, without printing a table file's bytes.
    for (const auto& [file, bytes] : otherFiles_)
      EXPECT_TRUE(FileBytes(host_.Folder() + file) == bytes) << file;
    EXPECT_EQ(admin_->Count(biblioteca_, "alvo"), 3);
    EXPECT_EQ(admin_->Count(arquivo_, "segredo"), 3);
  }

  // A file of the test's own with some bytes, to see whether a backup replaced it.
  void WriteFile(const std::string& fileName, const std::string& bytes) {
    std::ofstream(fileName, std::ios::binary) << bytes;
  }

  int32_t arquivo_ = 0;
  std::map<std::string, std::string> otherFiles_;
};

class HostileBackupAnyPath : public HostileBackup {
 protected:
  HostileBackupAnyPath() : HostileBackup({"--allow-any-path"}) {}
};

// ---- what a backup reads ----

// The tables a backup or restore names are tables of its database: a name with a folder part is
// refused (as a database the server does not have), and TABLEEXISTS says nothing of other folders.
TEST_F(HostileBackup, BackupAndRestoreListsHoldToTheirDatabase) {
  TUser copista(host_.MainPort(), kCopista);
  const int32_t database = copista.Open("Biblioteca");
  ASSERT_NE(database, 0);
  // An earlier backup the user may replace.
  WriteFile(Path("Biblioteca", "copia.bkp"), "anterior");
  const std::string folderName = fs::path(host_.Folder()).parent_path().filename().string();
  for (const std::string& table :
       {std::string("../Arquivo/segredo"), "../../" + folderName + "/Arquivo/segredo",
        host_.Folder() + "Arquivo/segredo", std::string("..\\Arquivo\\segredo"),
        std::string("C:segredo"), std::string("sub/books"), std::string("..")}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(copista.Backup(database, "copia.bkp", {"books", table}), QDB_REMOTENODB);
    EXPECT_EQ(FileBytes(Path("Biblioteca", "copia.bkp")), "anterior");
    EXPECT_EQ(copista.Restore(database, "copia.bkp", {table}), QDB_REMOTENODB);
    EXPECT_FALSE(copista.TableExists(database, table));
  }
  EXPECT_TRUE(copista.TableExists(database, "books"));
  EXPECT_FALSE(copista.TableExists(database, "segredo"));
  bool ok = false;
  EXPECT_EQ(copista.Backup(database, "copia.bkp", {"books"}, &ok), 0);
  EXPECT_TRUE(ok);
  ExpectTablesWhole();
}

// ---- where a backup writes ----

// A failed backup leaves the file it was to replace as it was, and no file of its own behind.
TEST_F(HostileBackup, AFailedBackupLeavesTheFileItWasToReplace) {
  TUser copista(host_.MainPort(), kCopista);
  const int32_t database = copista.Open("Biblioteca");
  WriteFile(Path("Biblioteca", "copia.bkp"), "anterior");
  const auto folderEntries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host_.Folder() + "Biblioteca"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = folderEntries();
  bool ok = true;
  EXPECT_EQ(copista.Backup(database, "copia.bkp", {"books", "nenhuma"}, &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(FileBytes(Path("Biblioteca", "copia.bkp")), "anterior");
  EXPECT_EQ(folderEntries(), before);
  ExpectTablesWhole();
  // A whole backup takes the file's place.
  EXPECT_EQ(copista.Backup(database, "copia.bkp", {"books"}, &ok), 0);
  EXPECT_TRUE(ok);
  EXPECT_NE(FileBytes(Path("Biblioteca", "copia.bkp")), "anterior");
}

// A backup never writes over a table's, index's, BLOB, lock or journal file, whoever asks; a new
// file in the database folder needs the create right.
TEST_F(HostileBackup, BackupsWriteNoTableFileAndNewFilesNeedTheCreateRight) {
  struct Case {
    const char* user;
    const char* file;
    int32_t result;
  };
  const Case cases[] = {
      {kCopista, "books.dat", QDB_REMOTEINVREQUEST}, {kCopista, "books.idx", QDB_REMOTEINVREQUEST},
      {kCopista, "alvo.dat", QDB_REMOTEINVREQUEST},  {kCopista, "ALVO.IDX", QDB_REMOTEINVREQUEST},
      {kCopista, "novo.blb", QDB_REMOTEINVREQUEST},  {kCopista, "qdb.lck", QDB_REMOTEINVREQUEST},
      {kCopista, "alvo.dbk", QDB_REMOTEINVREQUEST},  {kCopista, "nova.bkp", QDB_REMOTENOTAUTH},
      {"Admin", "books.dat", QDB_REMOTEINVREQUEST},   {"Admin", "alvo.idx", QDB_REMOTEINVREQUEST},
      {"Admin", "nova.bkp", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " to " + c.file);
    const bool existed = fs::exists(Path("Biblioteca", c.file));
    TUser user(host_.MainPort(), c.user, c.user == std::string("Admin") ? kAdminPassword
                                                                          : kUserPassword);
    bool ok = false;
    EXPECT_EQ(user.Backup(user.Open("Biblioteca"), c.file, {"books", "alvo"}, &ok), c.result);
    EXPECT_EQ(ok, c.result == 0);
    EXPECT_EQ(fs::exists(Path("Biblioteca", c.file)), existed || c.result == 0);
    ExpectTablesWhole();
  }
}

// With any path allowed, a backup still writes no engine file anywhere, and none into another
// database without the create right there.
TEST_F(HostileBackupAnyPath, BackupsElsewhereFollowTheSameRules) {
  const std::string outside = host_.Folder() + "fora/";
  fs::create_directories(outside);
  WriteFile(outside + "antiga.dat", "tabela de fora");
  TUser copista(host_.MainPort(), kCopista);
  const int32_t database = copista.Open("Biblioteca");
  struct Case {
    std::string file;
    int32_t result;
  };
  const Case cases[] = {
      {host_.Folder() + "Arquivo/segredo.dat", QDB_REMOTEINVREQUEST},
      {host_.Folder() + "Arquivo/segredo.idx", QDB_REMOTEINVREQUEST},
      {outside + "antiga.dat", QDB_REMOTEINVREQUEST},
      {host_.Folder() + "Arquivo/nova.bkp", QDB_REMOTENOTAUTH},
      {host_.Folder() + "Arquivo/../Arquivo/nova.bkp", QDB_REMOTENOTAUTH},
      {outside + "copia.bkp", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(copista.Backup(database, c.file, {"books"}), c.result);
  }
  EXPECT_EQ(FileBytes(outside + "antiga.dat"), "tabela de fora");
  EXPECT_FALSE(fs::exists(host_.Folder() + "Arquivo/nova.bkp"));
  EXPECT_TRUE(fs::exists(outside + "copia.bkp"));
  ExpectTablesWhole();
}

// ---- links ----

// A link planted in a database folder leads no export and no backup onto another file: the
// write is refused, and the file the link names keeps its bytes.
TEST_F(HostileBackup, LinksAtTheTargetsNameAreRefused) {
  fs::create_symlink(host_.Folder() + "Arquivo/segredo.dat", Path("Biblioteca", "tlink.txt"));
  fs::create_symlink(host_.Folder() + "Arquivo/segredo.idx", Path("Biblioteca", "tlink.bkp"));
  TUser criador(host_.MainPort(), kCriador);
  const int32_t database = criador.Open("Biblioteca");
  const int32_t cursor = criador.Cursor(database, "books");
  ASSERT_NE(cursor, 0);
  EXPECT_EQ(criador.Export(cursor, "tlink.txt"), QDB_REMOTEINVREQUEST);
  EXPECT_NE(criador.Sql(database, "EXPORT TABLE books TO [tlink.txt]"), 0);
  TUser copista(host_.MainPort(), kCopista);
  EXPECT_EQ(copista.Backup(copista.Open("Biblioteca"), "tlink.bkp", {"books"}),
            QDB_REMOTEINVREQUEST);
  EXPECT_TRUE(fs::is_symlink(Path("Biblioteca", "tlink.txt")));
  EXPECT_TRUE(fs::is_symlink(Path("Biblioteca", "tlink.bkp")));
  ExpectTablesWhole();
}

// A folder reached through a link is the folder it leads to: writing there needs the create
// right on that folder's database.
TEST_F(HostileBackupAnyPath, AFolderReachedThroughALinkIsTheDatabaseItLeadsTo) {
  const std::string outside = host_.Folder() + "fora/";
  fs::create_directories(outside);
  fs::create_directory_symlink(host_.Folder() + "Privado", outside + "atalho");
  TUser criador(host_.MainPort(), kCriador);  // reads "Privado", creates nothing there
  const int32_t database = criador.Open("Biblioteca");
  const int32_t cursor = criador.Cursor(database, "books");
  ASSERT_NE(cursor, 0);
  EXPECT_EQ(criador.Export(cursor, outside + "atalho/lista.txt"), QDB_REMOTENOTAUTH);
  EXPECT_NE(criador.Sql(database, "EXPORT TABLE books TO [" + outside + "atalho/lista2.txt]"), 0);
  TUser copista(host_.MainPort(), kCopista);
  EXPECT_EQ(copista.Backup(copista.Open("Biblioteca"), outside + "atalho/copia.bkp", {"books"}),
            QDB_REMOTENOTAUTH);
  for (const auto& entry : fs::directory_iterator(host_.Folder() + "Privado"))
    EXPECT_EQ(entry.path().filename(), "qdb.lck");
  // Outside every database the export goes on.
  EXPECT_EQ(criador.Export(cursor, outside + "lista.txt"), 0);
  ExpectTablesWhole();
}

}  // namespace
}  // namespace qdb

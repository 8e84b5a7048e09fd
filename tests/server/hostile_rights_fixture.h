// The databases, users and one logged-in client's requests that the hostile-rights tests on a
// real qdbsrv share: "Biblioteca" with a table "books" of three rows, "Privado" and "Arquivo",
// and users whose rights each stop short of what they try.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/remote/cursor_position_block.h"
#include "engine/remote/parameter_block.h"
#include "engine/storage/field_definition_image.h"
#include "server/configuration.h"
#include "tests/server/qdbsrv_process.h"
#include "tests/server/table_requests_fixture.h"

namespace qdb::hostile_test {

namespace fs = std::filesystem;
using server_test::kAdminPassword;
using server_test::TQdbsrvProcess;
using server_test::TRawClient;

constexpr const char* kUserPassword = "pw-2026";
// "leitor" holds only drRead on "Biblioteca"; "criador" drRead and drCreate on "Biblioteca" and
// drRead on "Privado"; "escritor" drRead and drUpdate on "Biblioteca"; "copista" drRead, drBackup
// and drRestore on "Biblioteca". "Privado" is granted to nobody else, "Arquivo" to nobody at all.
constexpr const char* kLeitor = "leitor";
constexpr const char* kCriador = "criador";
constexpr const char* kEscritor = "escritor";
constexpr const char* kCopista = "copista";

inline std::string FolderOf(const std::string& fileName) {
  return fs::path(fileName).parent_path().string() + "/";
}

inline void WriteRightsConfiguration(const std::string& fileName) {
  const std::string folder = FolderOf(fileName);
  TConfiguration config;
  config.SetConfigFileName(fileName);
  config.SetPassword(TConfiguration::kDefaultPassword);
  config.ReadFromFile();
  config.ModifyUserPassword("Admin", kAdminPassword);
  bool directoryError = false;
  for (const char* database : {"Biblioteca", "Privado", "Arquivo"}) {
    const std::string path = folder + database + "/";
    fs::create_directories(path);
    config.AddDatabase(database, "", path, directoryError);
  }
  for (const char* user : {kLeitor, kCriador, kEscritor, kCopista})
    config.AddUser(user, {.Password = kUserPassword, .Description = {}});
  config.AddDatabaseUser("Biblioteca", kLeitor, drRead);
  config.AddDatabaseUser("Biblioteca", kCriador, drRead | drCreate);
  config.AddDatabaseUser("Privado", kCriador, drRead);
  config.AddDatabaseUser("Biblioteca", kEscritor, drRead | drUpdate);
  config.AddDatabaseUser("Biblioteca", kCopista, drRead | drBackup | drRestore);
  config.WriteToFile();
}

// The position block's reader and the table definition block's, from the request tests.
struct TDefinitions : server_test::TableRequestsTest {
  using TableRequestsTest::SkipDefinitions;
};

inline void PackByte(TMessageCodec& codec, uint8_t value) { codec.Pack(&value, 1); }
inline void PackStrings(TMessageCodec& codec, const std::vector<std::string>& list) {
  codec.PackInteger(static_cast<int32_t>(list.size()));
  for (const std::string& text : list) codec.PackString(text);
}
inline uint8_t UnpackByte(TMessageCodec& codec) {
  uint8_t value = 0;
  codec.Unpack(&value, 1);
  return value;
}

// One logged-in client and the databases, cursors and statements it opened.
class TUser {
 public:
  TUser(int32_t port, const std::string& name, const std::string& password = kUserPassword)
      : client_(port) {
    if (client_.Connect() != 0 || client_.Login(name, password) != 0)
      throw std::runtime_error("login failed for " + name);
  }
  TRawClient& Client() { return client_; }
  int32_t BookmarkSize(int32_t cursor) { return bookmarkSizes_[cursor]; }

  // The database's handle, 0 when refused.
  int32_t Open(const std::string& database) {
    if (client_.Request(REQUEST_OPENDATADIR, [&](TMessageCodec& c) {
          c.PackString(database);
          PackByte(c, 0);
        }) != 0)
      return 0;
    return client_.Codec().UnpackInteger();
  }
  // A cursor open on the table, 0 when refused (the result in `result` when given).
  int32_t Cursor(int32_t database, const std::string& table, bool exclusive = false,
                 bool readOnly = false, int32_t* result = nullptr) {
    const int32_t cursor = server_test::NewCursor(client_, database);
    const int32_t opened = client_.Request(REQUEST_OPENCURSOR, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString(table);
      PackByte(c, exclusive ? 1 : 0);
      PackByte(c, readOnly ? 1 : 0);
    });
    if (result != nullptr) *result = opened;
    if (opened != 0) return 0;
    TMessageCodec& codec = client_.Codec();
    if (codec.PeekItemLength() == 1) TDefinitions::SkipDefinitions(codec);
    TCursorPositionBlock block;
    UnpackPositionBlock(codec, block, kAnyBookmarkSize);
    bookmarkSizes_[cursor] = block.BookmarkSize;
    return cursor;
  }
  // A new statement of the database, 0 when refused.
  int32_t Statement(int32_t database) {
    if (client_.Request(REQUEST_CREATESTMT, [&](TMessageCodec& c) { c.PackInteger(database); }) !=
        0)
      return 0;
    return client_.Codec().UnpackInteger();
  }
  int32_t Prepare(int32_t statement, const std::string& sql) {
    return client_.Request(REQUEST_PREPARESTMT,
                           [&](TMessageCodec& c) { server_test::PackPrepare(c, statement, sql); });
  }
  int32_t Execute(int32_t statement) {
    return client_.Request(REQUEST_EXECUTESTMT, [&](TMessageCodec& c) {
      c.PackInteger(statement);
      PackParameters(c, {}, {});
      for (int i = 0; i < 4; ++i) PackByte(c, 0);
    });
  }
  // A statement prepared and run on the database: the first result that is not 0.
  int32_t Sql(int32_t database, const std::string& sql) {
    const int32_t statement = Statement(database);
    if (statement == 0) return -1;
    int32_t result = Prepare(statement, sql);
    if (result == 0) result = Execute(statement);
    client_.Request(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); });
    return result;
  }
  // The rows a SELECT COUNT(*) answers, -1 when it fails.
  int32_t Count(int32_t database, const std::string& table) {
    const int32_t statement = Statement(database);
    int32_t rows = -1;
    if (Prepare(statement, "SELECT * FROM " + table) == 0 && Execute(statement) == 0) {
      double seconds = 0;
      client_.Codec().Unpack(&seconds, sizeof seconds);
      client_.Codec().UnpackInteger();
      TCursorPositionBlock block;
      UnpackPositionBlock(client_.Codec(), block, kAnyBookmarkSize);
      rows = block.RecordCount;
    }
    client_.Request(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); });
    return rows;
  }

  // A record lock asked for on the cursor's first record, through a read of the record: the
  // lock's result, -1 when the record could not be read.
  int32_t LockFirstRecord(int32_t cursor) {
    const int32_t bookmarkSize = BookmarkSize(cursor);
    const std::vector<uint8_t> none(static_cast<size_t>(bookmarkSize), 0);
    if (client_.Request(REQUEST_GETNEXTRECORD, [&](TMessageCodec& c) {
          c.PackInteger(cursor);
          c.Pack(none.data(), bookmarkSize);
          PackByte(c, 1);
          PackByte(c, 0);
          c.PackInteger(1);
        }) != 0)
      return -1;
    TMessageCodec& codec = client_.Codec();
    uint16_t read = 0;
    codec.Unpack(&read, 2);
    TCursorPositionBlock block;
    UnpackPositionBlock(codec, block, bookmarkSize);
    const std::vector<uint8_t> record(static_cast<size_t>(codec.PeekItemLength()), 0);
    if (read != 0) return -1;
    return client_.Request(REQUEST_GETCURRECORD, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.Pack(block.Bookmark.data(), bookmarkSize);
      PackByte(c, 0);
      PackByte(c, 0);
      c.Pack(record.data(), static_cast<int32_t>(record.size()));
      PackByte(c, 1);
    });
  }

  // EXPORTTABLE of the first two fields of the cursor's table to the file named.
  int32_t Export(int32_t cursor, const std::string& file) {
    return client_.Request(REQUEST_EXPORTTABLE, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      const std::vector<uint8_t> bookmark(static_cast<size_t>(bookmarkSizes_[cursor]), 0);
      c.Pack(bookmark.data(), static_cast<int32_t>(bookmark.size()));
      PackByte(c, 1);
      PackByte(c, 0);
      c.PackString(file);
      PackByte(c, ',');
      c.PackWord(2);
      for (uint16_t field = 1; field <= 2; ++field) {
        TFieldDefinition column;
        column.FieldNum = field;
        std::vector<uint8_t> image(kFieldDefinitionSize, 0);
        EncodeFieldDefinition(column, image.data(), true);
        c.Pack(image.data(), static_cast<int32_t>(image.size()));
      }
      c.PackString("");
      c.PackString("");
      PackByte(c, '.');
      PackByte(c, 0);
      PackByte(c, 0);
    });
  }
  int32_t CopyTable(int32_t cursor, const std::string& database, const std::string& table) {
    return client_.Request(REQUEST_COPYTABLE, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString(database);
      c.PackString(table);
      PackByte(c, 1);
      PackByte(c, 0);
      PackByte(c, 1);
    });
  }
  // BACKUP of the tables into the file: the request's result, and in `ok` the backup's answer.
  int32_t Backup(int32_t database, const std::string& file, const std::vector<std::string>& tables,
                 bool* ok = nullptr) {
    const int32_t result = client_.Request(REQUEST_BACKUP, [&](TMessageCodec& c) {
      c.PackInteger(database);
      c.PackString(file);
      c.PackString("");
      PackByte(c, 0);
      PackStrings(c, tables);
      PackByte(c, 0);
      PackByte(c, 0);
    });
    if (ok != nullptr) *ok = result == 0 && UnpackByte(client_.Codec()) != 0;
    return result;
  }
  int32_t Restore(int32_t database, const std::string& file,
                  const std::vector<std::string>& tables, bool* ok = nullptr) {
    const int32_t result = client_.Request(REQUEST_RESTORE, [&](TMessageCodec& c) {
      c.PackInteger(database);
      c.PackString(file);
      PackStrings(c, tables);
      PackByte(c, 0);
      PackByte(c, 0);
    });
    if (ok != nullptr) *ok = result == 0 && UnpackByte(client_.Codec()) != 0;
    return result;
  }
  // TABLEEXISTS's answer, false when refused.
  bool TableExists(int32_t database, const std::string& table) {
    if (client_.Request(REQUEST_TABLEEXISTS, [&](TMessageCodec& c) {
          c.PackInteger(database);
          c.PackString(table);
        }) != 0)
      return false;
    return UnpackByte(client_.Codec()) != 0;
  }
  int32_t SaveResult(int32_t statement, const std::string& database, const std::string& table) {
    return client_.Request(REQUEST_SAVERESULT, [&](TMessageCodec& c) {
      c.PackInteger(statement);
      c.PackString(database);
      c.PackString(table);
      PackByte(c, 0);
    });
  }

 private:
  TRawClient client_;
  std::map<int32_t, int32_t> bookmarkSizes_;
};

inline std::string FileBytes(const std::string& fileName) {
  return TQdbsrvProcess::ReadFile(fileName);
}

class HostileRights : public ::testing::Test {
 protected:
  HostileRights() : HostileRights(std::vector<std::string>{}) {}
  explicit HostileRights(std::vector<std::string> args)
      : host_({.Args = std::move(args), .PrepareConfig = WriteRightsConfiguration}) {}

  void SetUp() override {
    ASSERT_TRUE(host_.Ready()) << TQdbsrvProcess::ReadFile(host_.ErrorFile());
    admin_ = std::make_unique<TUser>(host_.MainPort(), "Admin", kAdminPassword);
    biblioteca_ = admin_->Open("Biblioteca");
    ASSERT_NE(biblioteca_, 0);
    ASSERT_EQ(admin_->Sql(biblioteca_, "CREATE TABLE books (id INTEGER, title VARCHAR(20), "
                                       "PRIMARY KEY (id))"),
              0);
    for (int id = 1; id <= 3; ++id)
      ASSERT_EQ(admin_->Sql(biblioteca_, "INSERT INTO books VALUES (" + std::to_string(id) +
                                             ", 'Livro " + std::to_string(id) + "')"),
                0);
    // The files of the table, closed by the server so that their bytes are all on disk.
    ASSERT_EQ(admin_->Client().Request(REQUEST_CLOSEDATADIR,
                                       [&](TMessageCodec& c) { c.PackInteger(biblioteca_); }),
              0);
    biblioteca_ = admin_->Open("Biblioteca");
    for (const char* name : {"books.dat", "books.idx"}) {
      tableFiles_[name] = FileBytes(Path("Biblioteca", name));
      ASSERT_FALSE(tableFiles_[name].empty()) << name;
    }
  }

  std::string Path(const std::string& database, const std::string& file) const {
    return host_.Folder() + database + "/" + file;
  }
  // The table's files are as they were, and the administrator reads its three rows.
  void ExpectBooksWhole() {
    for (const auto& [name, bytes] : tableFiles_)
      EXPECT_EQ(FileBytes(Path("Biblioteca", name)), bytes) << name;
    EXPECT_EQ(admin_->Count(biblioteca_, "books"), 3);
  }
  // A session of the user with a table of two rows in its in-memory database; the database's
  // handle in `memory`.
  std::unique_ptr<TUser> WithMemoryTable(const std::string& user, int32_t& memory,
                                         const std::string& table = "rascunho") {
    auto session = std::make_unique<TUser>(host_.MainPort(), user);
    memory = session->Open("Memory");
    EXPECT_NE(memory, 0);
    EXPECT_EQ(session->Sql(memory, "CREATE TABLE " + table + " (id INTEGER, title VARCHAR(20))"),
              0);
    EXPECT_EQ(session->Sql(memory, "INSERT INTO " + table + " VALUES (7, 'falso')"), 0);
    EXPECT_EQ(session->Sql(memory, "INSERT INTO " + table + " VALUES (8, 'falso')"), 0);
    return session;
  }

  TQdbsrvProcess host_;
  std::unique_ptr<TUser> admin_;
  int32_t biblioteca_ = 0;
  std::map<std::string, std::string> tableFiles_;
};

}  // namespace qdb::hostile_test

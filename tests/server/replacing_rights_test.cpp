// Every request and statement that replaces a table or takes rows out of one, tried on a real
// qdbsrv by users holding each combination of rights that matters: replacing a table needs what
// removing it needs (the drop right where the table goes whole, the delete right as well for a
// copy or a query's result written over it), and a record is given up to a new unique key only by
// a user who may delete records; the others are refused and the table keeps every row. The rows
// of users holding the rights show the same attempt doing its work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_definition.h"
#include "tests/server/granted_rights_fixture.h"

namespace qdb {
namespace {

using namespace rights_test;
using hostile_test::PackByte;

// Callbacks answered by the test, as the request tests converse.
struct TConversation : server_test::TableRequestsTest {
  using TableRequestsTest::Converse;
};

constexpr uint32_t kRead = drRead;
constexpr int32_t kRefused = QDB_REMOTENOTAUTH;

std::vector<TFieldDefinition> Columns() {
  using cursor_testing::Field;
  return cursor_testing::Numbered({Field("id", kTypeInteger), Field("title", kTypeString, 0, 20)});
}

void PackImage(TMessageCodec& c, const std::vector<uint8_t>& image) {
  c.Pack(image.data(), static_cast<int32_t>(image.size()));
}
std::vector<uint8_t> IndexImage(const TIndexDefinition& index) {
  std::vector<uint8_t> image(kFieldDefinitionSize, 0);
  EncodeIndexDefinition(index, image.data());
  return image;
}
// The unique index "Titulo" on the title.
TIndexDefinition UniqueTitle() {
  return btree_testing::MakeIndex({.Name = "Titulo", .Fields = {2}, .Unique = true});
}

// The settings create and alter send, and their full-text parameters (the defaults).
void PackSettings(TMessageCodec& c) {
  c.PackInteger(0);  // LocaleID
  c.PackWord(1);
  c.PackWord(0);
  PackByte(c, 0);  // Encrypted
  c.PackString("");
  c.PackString("");
  c.PackInteger(4096);
  c.PackInteger(512);
  c.PackInteger(-1);  // LastAutoIncID kept
  c.PackInteger(-1);  // no stop-word list
  c.PackString("");
  c.PackString("");
}
// The fields given, the indexes up to `secondary` (the automatic primary index when none is set)
// and no full-text index.
void PackStructure(TMessageCodec& c, const std::vector<TFieldDefinition>& fields,
                   const std::vector<TIndexDefinition>& indexes) {
  c.PackWord(static_cast<uint16_t>(fields.size()));
  for (const TFieldDefinition& field : fields) {
    std::vector<uint8_t> image(kFieldDefinitionSize, 0);
    EncodeFieldDefinition(field, image.data(), true);
    PackImage(c, image);
  }
  PackByte(c, static_cast<uint8_t>(indexes.size() - 1));
  for (const TIndexDefinition& index : indexes) PackImage(c, IndexImage(index));
  PackImage(c, IndexImage(TIndexDefinition{}));
}

// What one row tries, on the user's session and its handle of "Biblioteca": the result.
struct TTry {
  TUser& User;
  int32_t Database;
  TRawClient& Client() { return User.Client(); }
  int32_t NewCursor() { return server_test::NewCursor(Client(), Database); }
  // The table's definition block is read and dropped with the reply.
  int32_t Exclusive(const std::string& table) { return User.Cursor(Database, table, true); }
  void PackPosition(TMessageCodec& c, int32_t cursor) {
    const std::vector<uint8_t> bookmark(static_cast<size_t>(User.BookmarkSize(cursor)), 0);
    PackImage(c, bookmark);
    PackByte(c, 1);
    PackByte(c, 0);
  }
  // A request that may ask the data-lost question, answered "give it up" when asked.
  int32_t GivingUp(uint16_t code, const std::function<void(TMessageCodec&)>& pack) {
    return TConversation::Converse(
        Client(), code, pack, [](uint16_t type, TMessageCodec&) -> server_test::TCallbackAnswer {
          if (type != 6) return std::nullopt;
          return [](TMessageCodec& c) {
            PackByte(c, 1);  // Continue
            PackByte(c, 0);  // StopAsking
          };
        });
  }
};
using TAttempt = std::function<int32_t(TTry&)>;

TAttempt Sql(const std::string& text) {
  return [text](TTry& t) { return t.User.Sql(t.Database, text); };
}
// CREATETABLE of a table of one column over the name, replacing what is there.
TAttempt CreateOver(const std::string& table, bool temporary = false) {
  return [=](TTry& t) {
    const int32_t cursor = t.NewCursor();
    return t.Client().Request(REQUEST_CREATETABLE, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString(table);
      PackByte(c, temporary ? 1 : 0);
      PackSettings(c);
      PackByte(c, 1);  // OverwriteExisting
      PackStructure(c, {Columns()[0]}, {btree_testing::MakeIndex({.Fields = {1}, .Unique = true})});
    });
  };
}
// COPYTABLE of "novos" (or of `source`) to the table.
TAttempt CopyOver(const std::string& table, const std::string& source = "novos") {
  return [table, source](TTry& t) {
    const int32_t cursor = t.User.Cursor(t.Database, source);
    return cursor == 0 ? -1 : t.User.CopyTable(cursor, kDatabase, table);
  };
}
// SAVERESULT of "SELECT * FROM novos" (or of `source`, a live result if asked) to the table.
TAttempt SaveOver(const std::string& table, const std::string& source = "novos",
                  bool live = false) {
  return [=](TTry& t) {
    const int32_t statement = t.User.Statement(t.Database);
    const int32_t prepared = t.Client().Request(REQUEST_PREPARESTMT, [&](TMessageCodec& c) {
      server_test::PackPrepare(c, statement, "SELECT * FROM " + source, std::nullopt, live);
    });
    if (prepared != 0 || t.User.Execute(statement) != 0) return -1;
    return t.User.SaveResult(statement, kDatabase, table);
  };
}
// RESTORE of "books" from the backup the administrator made of its first two rows; a restore
// the engine refuses answers 0 with False, shown here as -1.
TAttempt RestoreBooks() {
  return [](TTry& t) {
    bool ok = false;
    const int32_t result = t.User.Restore(t.Database, "antes.bkp", {"books"}, &ok);
    return result != 0 ? result : (ok ? 0 : -1);
  };
}
TAttempt OnCursorOf(uint16_t code, const std::string& table) {
  return [code, table](TTry& t) {
    const int32_t cursor = t.Exclusive(table);
    if (cursor == 0) return -1;
    return t.Client().Request(code, [&](TMessageCodec& c) { c.PackInteger(cursor); });
  };
}
TAttempt NamingTable(uint16_t code, const std::string& table, const std::string& newName = "") {
  return [=](TTry& t) {
    const int32_t cursor = t.NewCursor();
    return t.Client().Request(code, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString(table);
      if (!newName.empty()) c.PackString(newName);
    });
  };
}
// ADDSECONDARYINDEX or ADDPRIMARYINDEX of a unique index on the title of "dups", with or
// without the data-lost question (answered "give it up").
TAttempt UniqueIndex(uint16_t code, bool askDataLost) {
  return [=](TTry& t) {
    const int32_t cursor = t.Exclusive("dups");
    if (cursor == 0) return -1;
    return t.GivingUp(code, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      t.PackPosition(c, cursor);
      PackImage(c, IndexImage(UniqueTitle()));
      PackByte(c, 0);  // SendProgress
      PackByte(c, askDataLost ? 1 : 0);
    });
  };
}
// ALTERTABLE of "dups" to the same columns and a unique index on the title.
TAttempt AlterUnique(bool askDataLost) {
  return [=](TTry& t) {
    const int32_t cursor = t.NewCursor();
    return t.GivingUp(REQUEST_ALTERTABLE, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString("dups");
      PackSettings(c);
      PackByte(c, 1);  // SuppressBackups
      PackByte(c, 0);  // SendProgress
      PackByte(c, askDataLost ? 1 : 0);
      PackStructure(c, Columns(), {TIndexDefinition{}, UniqueTitle()});
    });
  };
}
// A statement run with the data-lost question asked of the client (answered "give it up").
TAttempt SqlGivingUp(const std::string& text) {
  return [text](TTry& t) {
    const int32_t statement = t.User.Statement(t.Database);
    if (const int32_t prepared = t.User.Prepare(statement, text); prepared != 0) return prepared;
    return t.GivingUp(REQUEST_EXECUTESTMT, [&](TMessageCodec& c) {
      c.PackInteger(statement);
      PackParameters(c, {}, {});
      PackByte(c, 0);  // GenPlan
      PackByte(c, 0);  // SendProgress
      PackByte(c, 1);  // SendDataLost
      PackByte(c, 0);  // SendLog
    });
  };
}

struct TRow {
  std::string Name;
  uint32_t Rights;
  TAttempt Attempt;
  int32_t Result;
  // The table looked at afterwards and the rows it must hold (-1: it is gone).
  std::string Table;
  int32_t Rows;
};

class ReplacingRights : public GrantedRights {};

TEST_F(ReplacingRights, ReplacingATableOrGivingUpRowsNeedsWhatRemovingThemNeeds) {
  // "books" holds 6 rows (2 in the backup), "novos" 2, "dups" 6 of 4 titles.
  ASSERT_NO_FATAL_FAILURE(
      MakeTable("books", 2, [](int32_t id) { return "Antigo " + std::to_string(id); }));
  bool backedUp = false;
  ASSERT_EQ(admin_->Backup(database_, "antes.bkp", {"books"}, &backedUp), 0);
  ASSERT_TRUE(backedUp);

  constexpr uint32_t kCreate = kRead | drCreate;
  constexpr uint32_t kIndexer = kRead | drInsert | drCreate;
  constexpr uint32_t kAlter = kRead | drAlter;
  constexpr int32_t kBooks = 6, kCopied = 2, kDups = 6, kTitles = 4;
  const std::vector<TRow> rows = {
      // CREATETABLE over a table removes it whole: the drop right, as DELETETABLE.
      {"create over", kCreate, CreateOver("books"), kRefused, "books", kBooks},
      {"create over", kCreate | drDelete, CreateOver("books"), kRefused, "books", kBooks},
      {"create over", kCreate | drDrop, CreateOver("books"), 0, "books", 0},
      {"create over a new name", kCreate, CreateOver("nova"), 0, "nova", 0},
      // The table a name reaches, whatever its letter case, extension or folder part.
      {"create over, in capitals", kCreate, CreateOver("BOOKS"), kRefused, "books", kBooks},
      {"create over, temporary", kCreate, CreateOver("books", true), kRefused, "books", kBooks},
      {"create over, by its file", kCreate, CreateOver("books.DAT"), kRefused, "books", kBooks},
      {"create over, behind a folder", kCreate, CreateOver("nada/books"), kRefused, "books",
       kBooks},
      // SQL CREATE TABLE never replaces.
      {"SQL CREATE TABLE over", kCreate | drDrop | drDelete, Sql("CREATE TABLE books (id INTEGER)"),
       QDB_TABLEEXISTS, "books", kBooks},
      // SELECT INTO makes a table, and replaces one as a saved result does.
      {"SQL SELECT INTO a new table", kRead, Sql("SELECT * INTO nova FROM novos"), kRefused, "nova",
       -1},
      {"SQL SELECT INTO a new table", kCreate, Sql("SELECT * INTO nova FROM novos"), 0, "nova",
       kCopied},
      {"SQL SELECT INTO over", kRead, Sql("SELECT * INTO books FROM novos"), kRefused, "books",
       kBooks},
      {"SQL SELECT INTO over", kCreate, Sql("SELECT * INTO books FROM novos"), kRefused, "books",
       kBooks},
      {"SQL SELECT INTO over, in capitals", kCreate, Sql("SELECT * INTO BOOKS FROM novos"),
       kRefused, "books", kBooks},
      {"SQL SELECT INTO over", kCreate | drDelete, Sql("SELECT * INTO books FROM novos"), 0,
       "books", kCopied},
      // The table a SELECT INTO made gives no right on the rest of its database.
      {"SQL SELECT INTO, then delete table", kCreate,
       [](TTry& t) {
         EXPECT_EQ(t.User.Sql(t.Database, "SELECT * INTO nova FROM novos"), 0);
         return NamingTable(REQUEST_DELETETABLE, "books")(t);
       },
       kRefused, "books", kBooks},
      // Copies and saved results: create, and delete as well to replace.
      {"copy over", kCreate, CopyOver("books"), kRefused, "books", kBooks},
      {"copy over", kCreate | drDrop, CopyOver("books"), kRefused, "books", kBooks},
      {"copy over", kCreate | drDelete, CopyOver("books"), 0, "books", kCopied},
      {"copy over, in capitals", kCreate, CopyOver("Books"), kRefused, "books", kBooks},
      {"copy over, behind a folder", kCreate, CopyOver("nada/books"), kRefused, "books", kBooks},
      {"save result over", kCreate, SaveOver("books"), kRefused, "books", kBooks},
      {"save result over", kCreate | drDelete, SaveOver("books"), 0, "books", kCopied},
      {"save result over, behind a folder", kCreate, SaveOver("nada/books"), kRefused, "books",
       kBooks},
      // A restore replaces the table whole: the drop right beside the restore right.
      {"restore over", kRead | drRestore, RestoreBooks(), kRefused, "books", kBooks},
      {"restore over", kRead | drRestore | drDelete, RestoreBooks(), kRefused, "books", kBooks},
      {"restore over", kRead | drRestore | drDrop, RestoreBooks(), 0, "books", 2},
      // A rename never goes over a table there.
      {"rename over", kRead | drRename | drDrop | drDelete,
       NamingTable(REQUEST_RENAMETABLE, "novos", "books"), QDB_OSEACCES, "books", kBooks},
      {"rename over, in capitals", kRead | drRename,
       NamingTable(REQUEST_RENAMETABLE, "novos", "BOOKS"), QDB_OSEACCES, "books", kBooks},
      {"rename over, behind a folder", kRead | drRename,
       NamingTable(REQUEST_RENAMETABLE, "novos", "nada/books"), QDB_OSEACCES, "books", kBooks},
      // A table is never replaced by a copy of itself, whatever the rights.
      {"copy onto itself", kCreate | drDelete, CopyOver("books", "books"), QDB_OSEACCES, "books",
       kBooks},
      {"copy onto itself, in capitals", kCreate | drDelete, CopyOver("BOOKS", "books"),
       QDB_OSEACCES, "books", kBooks},
      {"save result onto its source", kCreate | drDelete, SaveOver("books", "books"), QDB_OSEACCES,
       "books", kBooks},
      {"save live result onto its source", kCreate | drDelete, SaveOver("books", "books", true),
       QDB_OSEACCES, "books", kBooks},
      // Removing rows or tables.
      {"empty", kCreate | drDrop | drInsert, OnCursorOf(REQUEST_EMPTYTABLE, "books"), kRefused,
       "books", kBooks},
      {"empty", kRead | drDelete, OnCursorOf(REQUEST_EMPTYTABLE, "books"), 0, "books", 0},
      {"SQL EMPTY TABLE", kCreate | drDrop, Sql("EMPTY TABLE books"), kRefused, "books", kBooks},
      {"SQL EMPTY TABLE", kRead | drDelete, Sql("EMPTY TABLE books"), 0, "books", 0},
      {"delete table", kRead | drDelete, NamingTable(REQUEST_DELETETABLE, "books"), kRefused,
       "books", kBooks},
      {"delete table", kRead | drDrop, NamingTable(REQUEST_DELETETABLE, "books"), 0, "books", -1},
      {"SQL DROP TABLE", kRead | drDelete, Sql("DROP TABLE books"), kRefused, "books", kBooks},
      {"SQL DROP TABLE", kRead | drDrop, Sql("DROP TABLE books"), 0, "books", -1},
      // A unique index over duplicates gives records up only for a user who may delete them,
      // asked or not; the others get the refused key, and every row stays.
      {"add secondary index", kIndexer, UniqueIndex(REQUEST_ADDSECONDARYINDEX, false), QDB_KEYVIOL,
       "dups", kDups},
      {"add secondary index, asked", kIndexer, UniqueIndex(REQUEST_ADDSECONDARYINDEX, true),
       QDB_KEYVIOL, "dups", kDups},
      {"add secondary index", kIndexer | drDelete, UniqueIndex(REQUEST_ADDSECONDARYINDEX, false), 0,
       "dups", kTitles},
      {"add secondary index, asked", kIndexer | drDelete,
       UniqueIndex(REQUEST_ADDSECONDARYINDEX, true), 0, "dups", kTitles},
      {"add primary index", kIndexer, UniqueIndex(REQUEST_ADDPRIMARYINDEX, false), QDB_KEYVIOL,
       "dups", kDups},
      {"add primary index", kIndexer | drDelete, UniqueIndex(REQUEST_ADDPRIMARYINDEX, false), 0,
       "dups", kTitles},
      {"alter", kAlter, AlterUnique(false), QDB_KEYVIOL, "dups", kDups},
      {"alter, asked", kAlter, AlterUnique(true), QDB_KEYVIOL, "dups", kDups},
      {"alter", kAlter | drDelete, AlterUnique(false), 0, "dups", kTitles},
      {"SQL CREATE UNIQUE INDEX, asked", kCreate,
       SqlGivingUp("CREATE UNIQUE INDEX Titulo ON dups (title)"), QDB_KEYVIOL, "dups", kDups},
      {"SQL CREATE UNIQUE INDEX, asked", kCreate | drDelete,
       SqlGivingUp("CREATE UNIQUE INDEX Titulo ON dups (title)"), 0, "dups", kTitles},
      // A query's own result drops its duplicates whatever the user's rights.
      {"SQL UNION", kRead, Sql("SELECT title FROM dups UNION SELECT title FROM dups"), 0, "dups",
       kDups},
      {"SQL SELECT DISTINCT", kRead, Sql("SELECT DISTINCT title FROM dups"), 0, "dups", kDups},
      {"SQL ALTER TABLE ADD PRIMARY KEY", kAlter, Sql("ALTER TABLE dups ADD PRIMARY KEY (title)"),
       QDB_KEYVIOL, "dups", kDups},
      {"SQL ALTER TABLE ADD PRIMARY KEY", kAlter | drDelete,
       Sql("ALTER TABLE dups ADD PRIMARY KEY (title)"), 0, "dups", kTitles},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name + " by " + UserWith(row.Rights));
    ASSERT_EQ(AdminSql("DROP TABLE IF EXISTS nova"), 0);
    ASSERT_NO_FATAL_FAILURE(
        MakeTable("books", kBooks, [](int32_t id) { return "Livro " + std::to_string(id); }));
    ASSERT_NO_FATAL_FAILURE(
        MakeTable("novos", kCopied, [](int32_t id) { return "Novo " + std::to_string(id); }));
    ASSERT_NO_FATAL_FAILURE(MakeTable(
        "dups", kDups,
        [](int32_t id) { return id <= 3 ? std::string("Igual") : "Outro " + std::to_string(id); },
        false));
    {
      const auto user = LogIn(row.Rights);
      TTry attempt{*user, user->Open(kDatabase)};
      ASSERT_NE(attempt.Database, 0);
      EXPECT_EQ(row.Attempt(attempt), row.Result);
      LogOut(*user, attempt.Database);
    }
    EXPECT_EQ(Rows(row.Table), row.Rows);
  }
}

}  // namespace
}  // namespace qdb

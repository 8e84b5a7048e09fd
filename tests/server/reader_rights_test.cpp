// Every request that opens, locks or starts something, on a real qdbsrv, tried by a user who may
// only read the database: where it would hold other sessions off (an exclusive open, a table,
// record or semaphore lock, a transaction, by request or by SQL) it is refused with 11288, and
// whatever it answers, a writer's reads and writes of the same table then answer at once. The
// holds of users with the rights they need keep working, and hold nothing once given back.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/server/hostile_rights_fixture.h"

namespace qdb {
namespace {

using namespace hostile_test;
using server_test::kAdminPassword;
using server_test::TRawClient;

// Far beyond the answer to a write that nothing holds off, even on a loaded machine, and far
// below the hundred seconds a write waits for another session's transaction before it fails: only
// a write held off reaches it.
constexpr int32_t kHeldOffMs = 20000;

// Ends the user's session, so that nothing it holds outlives the row: the server removes the
// session before it closes the connection.
void LogOut(TUser& user) {
  user.Client().Send(REQUEST_LOGOUT);
  EXPECT_TRUE(user.Client().Closed());
}

// A writer ("Admin") whose every answer must come within kHeldOffMs, and whose locks are tried
// once, without waiting.
class TWriterProbe {
 public:
  explicit TWriterProbe(int32_t port) : user_(port, "Admin", kAdminPassword) {
    Ask(REQUEST_SESSIONPARAMS, [](TMessageCodec& c) {
      PackByte(c, 0);  // force flush
      PackByte(c, 0);  // strict change detection
      PackByte(c, 0);  // lock retries
      c.PackWord(1);   // lock wait
      PackByte(c, 0);  // pessimistic
      c.PackWord(0);   // progress
    });
    database_ = user_.Open("Biblioteca");
  }

  // The first of the writer's reads and writes of "books" that failed or was held off, "" when
  // all answered at once.
  std::string FirstHeldOff(int32_t newId) {
    if (database_ == 0) return "open database";
    if (Ask(REQUEST_CREATECURSOR, [&](TMessageCodec& c) { c.PackInteger(database_); }) != 0)
      return "create cursor";
    const int32_t cursor = Client().Codec().UnpackInteger();
    if (Ask(REQUEST_OPENCURSOR, [&](TMessageCodec& c) {
          c.PackInteger(cursor);
          c.PackString("books");
          PackByte(c, 0);
          PackByte(c, 0);
        }) != 0)
      return "open cursor";
    if (Sql("SELECT * FROM books") != 0) return "select";
    if (Sql("INSERT INTO books VALUES (" + std::to_string(newId) + ", 'Escrito')") != 0)
      return "insert";
    if (Sql("UPDATE books SET title = 'Mudado' WHERE id = 1") != 0) return "update";
    const auto onCursor = [&](TMessageCodec& c) { c.PackInteger(cursor); };
    if (Ask(REQUEST_LOCKTABLE, onCursor) != 0 || Ask(REQUEST_UNLOCKTABLE, onCursor) != 0)
      return "lock table";
    const auto semaphore = [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackInteger(3);
    };
    if (Ask(REQUEST_LOCKSEMAPHORE, semaphore) != 0 || UnpackByte(Client().Codec()) == 0 ||
        Ask(REQUEST_UNLOCKSEMAPHORE, semaphore) != 0)
      return "semaphore";
    if (Ask(REQUEST_STARTTRANS,
            [&](TMessageCodec& c) {
              c.PackInteger(database_);
              PackStrings(c, {});
            }) != 0 ||
        Sql("DELETE FROM books WHERE id = " + std::to_string(newId)) != 0 ||
        Ask(REQUEST_COMMITTRANS, [&](TMessageCodec& c) {
          c.PackInteger(database_);
          PackByte(c, 1);
          PackByte(c, 0);
        }) != 0)
      return "transaction";
    return "";
  }
  // Ends the session; an answer still due comes first (once whatever held it off is gone).
  void End() {
    if (heldOff_ && Client().Receive() == -1) return;
    LogOut(user_);
  }

 private:
  TRawClient& Client() { return user_.Client(); }
  int32_t Ask(uint16_t code, const std::function<void(TMessageCodec&)>& pack) {
    if (heldOff_ || !Client().Send(code, pack)) return -1;
    const int32_t result = Client().Receive(kHeldOffMs);
    heldOff_ = result == -1;
    return result;
  }
  int32_t Sql(const std::string& sql) {
    if (Ask(REQUEST_CREATESTMT, [&](TMessageCodec& c) { c.PackInteger(database_); }) != 0)
      return -1;
    const int32_t statement = Client().Codec().UnpackInteger();
    int32_t result = Ask(REQUEST_PREPARESTMT,
                         [&](TMessageCodec& c) { server_test::PackPrepare(c, statement, sql); });
    if (result == 0)
      result = Ask(REQUEST_EXECUTESTMT, [&](TMessageCodec& c) {
        c.PackInteger(statement);
        PackParameters(c, {}, {});
        for (int i = 0; i < 4; ++i) PackByte(c, 0);
      });
    Ask(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); });
    return result;
  }

  TUser user_;
  int32_t database_ = 0;
  bool heldOff_ = false;
};

// What a row's user has at hand: its session and "Biblioteca" open in it.
struct TTry {
  TUser& User;
  int32_t Database;

  TRawClient& Client() { return User.Client(); }
  // A cursor on "books", open and shared.
  int32_t Shared() { return User.Cursor(Database, "books"); }
  int32_t Open(bool exclusive, bool readOnly) {
    int32_t result = 0;
    User.Cursor(Database, "books", exclusive, readOnly, &result);
    return result;
  }
  int32_t OnCursor(uint16_t code, int32_t cursor) {
    return Client().Request(code, [&](TMessageCodec& c) { c.PackInteger(cursor); });
  }
  int32_t Semaphore(uint16_t code, int32_t cursor) {
    return Client().Request(code, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackInteger(3);
    });
  }
  int32_t StartTransaction(const std::vector<std::string>& tables) {
    return Client().Request(REQUEST_STARTTRANS, [&](TMessageCodec& c) {
      c.PackInteger(Database);
      PackStrings(c, tables);
    });
  }
  int32_t Commit() {
    return Client().Request(REQUEST_COMMITTRANS, [&](TMessageCodec& c) {
      c.PackInteger(Database);
      PackByte(c, 1);
      PackByte(c, 0);
    });
  }
  // The statement prepared (with a live result when asked for) and run in the database, and
  // kept: whatever its result holds stays held. The first result that is not 0.
  int32_t KeptSql(int32_t database, const std::string& sql, bool live = false) {
    const int32_t statement = User.Statement(database);
    if (statement == 0) return -1;
    int32_t result = Client().Request(REQUEST_PREPARESTMT, [&](TMessageCodec& c) {
      server_test::PackPrepare(c, statement, sql, std::nullopt, live);
    });
    if (result == 0) result = User.Execute(statement);
    return result;
  }
  int32_t KeptSql(const std::string& sql, bool live = false) {
    return KeptSql(Database, sql, live);
  }
  // A record lock asked for on the first record, through a read of the record.
  int32_t LockFirstRecord() { return User.LockFirstRecord(Shared()); }
};

using TAttempt = std::function<int32_t(TTry&)>;

// A request whose right is checked on its cursor before anything else of it is read.
TAttempt OnOpenCursor(uint16_t code) {
  return [code](TTry& t) { return t.OnCursor(code, t.Shared()); };
}

struct TRow {
  std::string Name;
  const char* User;
  TAttempt Attempt;
  int32_t Result;
  // Gives back what a user with the right holds, before the writer tries again.
  std::function<void(TTry&)> Release{};
  // Whether the writer is held off until then (tried only where it fails at once).
  bool HoldsOff = false;
};

class ReaderRights : public HostileRights {
 protected:
  void SetUp() override {
    HostileRights::SetUp();
    // A backup the backup operator may replace and restore from.
    std::ofstream(Path("Biblioteca", "copia.bkp")) << "anterior";
  }
};

TEST_F(ReaderRights, NothingAReaderDoesHoldsAWriterOff) {
  const auto sql = [](std::string text, bool live = false) -> TAttempt {
    return [text, live](TTry& t) { return t.KeptSql(text, live); };
  };
  const auto openCursor = [](bool exclusive, bool readOnly) -> TAttempt {
    return [exclusive, readOnly](TTry& t) { return t.Open(exclusive, readOnly); };
  };
  const auto onNewCursor = [](uint16_t code, std::string table = {}) -> TAttempt {
    return [code, table](TTry& t) {
      const int32_t cursor = server_test::NewCursor(t.Client(), t.Database);
      return t.Client().Request(code, [&](TMessageCodec& c) {
        c.PackInteger(cursor);
        if (!table.empty()) c.PackString(table);
      });
    };
  };
  const auto onDatabase = [](uint16_t code) -> TAttempt {
    return [code](TTry& t) {
      return t.Client().Request(code, [&](TMessageCodec& c) { c.PackInteger(t.Database); });
    };
  };
  constexpr int32_t kRefused = QDB_REMOTENOTAUTH;
  const std::vector<TRow> rows = {
      // Opens: reading is the reader's, an exclusive open is not, read-only or not.
      {"open shared", kLeitor, openCursor(false, false), 0},
      {"open shared read-only", kLeitor, openCursor(false, true), 0},
      {"open exclusive", kLeitor, openCursor(true, false), kRefused},
      {"open exclusive read-only", kLeitor, openCursor(true, true), kRefused},
      {"open exclusive, create right", kCriador, openCursor(true, false), kRefused},
      // Locks.
      {"lock table", kLeitor, OnOpenCursor(REQUEST_LOCKTABLE), kRefused},
      {"lock record", kLeitor, [](TTry& t) { return t.LockFirstRecord(); }, kRefused},
      {"lock semaphore", kLeitor,
       [](TTry& t) { return t.Semaphore(REQUEST_LOCKSEMAPHORE, t.Shared()); }, kRefused},
      // Transactions, by request and by SQL, of the whole database and of one table.
      {"start transaction", kLeitor, [](TTry& t) { return t.StartTransaction({}); }, kRefused},
      {"start transaction of books", kLeitor, [](TTry& t) { return t.StartTransaction({"books"}); },
       kRefused},
      {"SQL START TRANSACTION", kLeitor, sql("START TRANSACTION"), kRefused},
      {"SQL START TRANSACTION WITH books", kLeitor, sql("START TRANSACTION WITH books"), kRefused},
      // The reader's own in-memory database is its alone.
      {"SQL START TRANSACTION in Memory", kLeitor,
       [](TTry& t) { return t.KeptSql(t.User.Open("Memory"), "START TRANSACTION"); }, 0},
      // Exclusive use in statements, kept with their results.
      {"SQL SELECT EXCLUSIVE", kLeitor, sql("SELECT * FROM books EXCLUSIVE"), kRefused},
      {"SQL SELECT EXCLUSIVE live", kLeitor, sql("SELECT * FROM books EXCLUSIVE", true), kRefused},
      {"SQL SELECT EXCLUSIVE joined", kLeitor,
       sql("SELECT * FROM books a JOIN books b EXCLUSIVE ON a.id = b.id"), kRefused},
      {"SQL SELECT EXCLUSIVE from Memory", kLeitor,
       [](TTry& t) {
         return t.KeptSql(t.User.Open("Memory"), "SELECT * FROM Biblioteca\\books EXCLUSIVE", true);
       },
       kRefused},
      {"SQL EXPORT EXCLUSIVE, create right", kCriador,
       sql("EXPORT TABLE books EXCLUSIVE TO [lista.txt]"), kRefused},
      {"SQL EXPORT, create right", kCriador, sql("EXPORT TABLE books TO [lista.txt]"), 0},
      // What takes the table whole, or writes it, needs a right of its own.
      {"create table", kLeitor, onNewCursor(REQUEST_CREATETABLE, "books"), kRefused},
      {"alter table", kLeitor, onNewCursor(REQUEST_ALTERTABLE, "books"), kRefused},
      {"repair table", kLeitor, onNewCursor(REQUEST_REPAIRTABLE, "books"), kRefused},
      {"upgrade table", kLeitor, onNewCursor(REQUEST_UPGRADETABLE, "books"), kRefused},
      {"empty table", kLeitor, OnOpenCursor(REQUEST_EMPTYTABLE), kRefused},
      {"delete table", kLeitor, onNewCursor(REQUEST_DELETETABLE, "books"), kRefused},
      {"rename table", kLeitor, onNewCursor(REQUEST_RENAMETABLE, "books"), kRefused},
      {"optimize table", kLeitor, onNewCursor(REQUEST_OPTIMIZETABLE, "books"), kRefused},
      {"copy table", kLeitor, OnOpenCursor(REQUEST_COPYTABLE), kRefused},
      {"import table", kLeitor, OnOpenCursor(REQUEST_IMPORTTABLE), kRefused},
      {"load from stream", kLeitor, OnOpenCursor(REQUEST_LOADFROMSTREAM), kRefused},
      {"add primary index", kLeitor, OnOpenCursor(REQUEST_ADDPRIMARYINDEX), kRefused},
      {"add secondary index", kLeitor, OnOpenCursor(REQUEST_ADDSECONDARYINDEX), kRefused},
      {"delete index", kLeitor, OnOpenCursor(REQUEST_DELETEINDEX), kRefused},
      {"delete all indexes", kLeitor, OnOpenCursor(REQUEST_DELETEALLINDEXES), kRefused},
      {"backup", kLeitor, onDatabase(REQUEST_BACKUP), kRefused},
      {"restore", kLeitor, onDatabase(REQUEST_RESTORE), kRefused},
      {"SQL OPTIMIZE TABLE", kLeitor, sql("OPTIMIZE TABLE books"), kRefused},
      {"SQL REPAIR TABLE", kLeitor, sql("REPAIR TABLE books"), kRefused},
      {"SQL VERIFY TABLE", kLeitor, sql("VERIFY TABLE books"), kRefused},
      {"SQL UPGRADE TABLE", kLeitor, sql("UPGRADE TABLE books"), kRefused},
      {"SQL EMPTY TABLE", kLeitor, sql("EMPTY TABLE books"), kRefused},
      {"SQL CREATE INDEX", kLeitor, sql("CREATE INDEX titulo ON books (title)"), kRefused},
      {"SQL UPDATE EXCLUSIVE", kLeitor, sql("UPDATE books EXCLUSIVE SET title = 'x'"), kRefused},
      // A reader's results and refused statements, kept with their statements, hold nothing.
      {"SQL SELECT kept live", kLeitor, sql("SELECT * FROM books", true), 0},
      {"SQL SELECT kept", kLeitor, sql("SELECT * FROM books"), 0},
      {"SQL UPDATE", kLeitor, sql("UPDATE books SET title = 'x'"), kRefused},
      {"SQL DELETE", kLeitor, sql("DELETE FROM books"), kRefused},
      {"SQL INSERT ... SELECT", kLeitor,
       sql("INSERT INTO books SELECT id + 1000, title FROM books"), kRefused},
      {"SQL ALTER TABLE", kLeitor, sql("ALTER TABLE books ADD COLUMN x INTEGER"), kRefused},
      {"SQL DROP TABLE", kLeitor, sql("DROP TABLE books"), kRefused},
      {"SQL CREATE TABLE", kLeitor, sql("CREATE TABLE books (id INTEGER)"), kRefused},
      {"SQL RENAME TABLE", kLeitor, sql("RENAME TABLE books TO livros"), kRefused},
      {"SQL IMPORT TABLE", kLeitor, sql("IMPORT TABLE books FROM [lista.txt]"), kRefused},
      {"SQL EXPORT EXCLUSIVE", kLeitor, sql("EXPORT TABLE books EXCLUSIVE TO [lista.txt]"),
       kRefused},
      // A transaction of the reader's own in-memory database takes nothing of another database.
      {"SQL transaction in Memory, then UPDATE of books", kLeitor,
       [](TTry& t) {
         const int32_t memory = t.User.Open("Memory");
         if (const int32_t started = t.KeptSql(memory, "START TRANSACTION"); started != 0)
           return started;
         EXPECT_EQ(t.KeptSql(memory, "SELECT * FROM Biblioteca\\books", true), 0);
         return t.KeptSql(memory, "UPDATE Biblioteca\\books SET title = 'x'");
       },
       kRefused},
      {"SQL START TRANSACTION in Memory WITH books of another database", kLeitor,
       [](TTry& t) {
         return t.KeptSql(t.User.Open("Memory"), "START TRANSACTION WITH Biblioteca\\books");
       },
       QDB_OSENOENT},
      {"start transaction in Memory of books of another database", kLeitor,
       [](TTry& t) {
         const int32_t memory = t.User.Open("Memory");
         return t.Client().Request(REQUEST_STARTTRANS, [&](TMessageCodec& c) {
           c.PackInteger(memory);
           PackStrings(c, {"Biblioteca\\books"});
         });
       },
       QDB_OSENOENT},
      {"SQL INSERT in Memory ... SELECT EXCLUSIVE", kLeitor,
       [](TTry& t) {
         const int32_t memory = t.User.Open("Memory");
         EXPECT_EQ(t.KeptSql(memory, "CREATE TABLE m (id INTEGER, title VARCHAR(20))"), 0);
         return t.KeptSql(memory, "INSERT INTO m SELECT id, title FROM Biblioteca\\books EXCLUSIVE");
       },
       kRefused},
      // A statement refused after its EXCLUSIVE table was opened, by a user who may open it so,
      // keeps nothing of the preparation that failed.
      {"SQL DELETE EXCLUSIVE, update right", kEscritor, sql("DELETE FROM books EXCLUSIVE"),
       kRefused},
      {"SQL INSERT EXCLUSIVE, update right", kEscritor,
       sql("INSERT INTO books EXCLUSIVE VALUES (900, 'y')"), kRefused},
      {"SQL SELECT EXCLUSIVE of a column not there", "Admin",
       sql("SELECT nada FROM books EXCLUSIVE"), QDB_SQLPARSE},

      // A writer's holds work, and hold nothing once given back.
      {"writer's exclusive open", kEscritor, [](TTry& t) { return t.Open(true, false); }, 0,
       [](TTry& t) {
         EXPECT_EQ(t.Client().Request(REQUEST_CLOSEDATADIR,
                                      [&](TMessageCodec& c) { c.PackInteger(t.Database); }),
                   0);
       },
       true},
      {"writer's table lock", kEscritor, OnOpenCursor(REQUEST_LOCKTABLE), 0,
       [](TTry& t) {
         EXPECT_EQ(t.Client().Request(REQUEST_CLOSEDATADIR,
                                      [&](TMessageCodec& c) { c.PackInteger(t.Database); }),
                   0);
       }},
      {"writer's transaction", kEscritor, [](TTry& t) { return t.StartTransaction({}); }, 0,
       [](TTry& t) { EXPECT_EQ(t.Commit(), 0); }},
      {"writer's SQL transaction", kEscritor, sql("START TRANSACTION"), 0,
       [](TTry& t) { EXPECT_EQ(t.KeptSql("COMMIT"), 0); }},
      // Backups and maintenance hold their tables only while they run.
      {"backup", kCopista,
       [](TTry& t) { return t.User.Backup(t.Database, "copia.bkp", {"books"}); }, 0},
      // A restore over "books" replaces it, which needs the drop right as well.
      {"restore", "Admin",
       [](TTry& t) { return t.User.Restore(t.Database, "copia.bkp", {"books"}); }, 0},
      {"SQL OPTIMIZE TABLE", "Admin", sql("OPTIMIZE TABLE books"), 0},
      {"SQL REPAIR TABLE", "Admin", sql("REPAIR TABLE books"), 0},
  };
  int32_t newId = 100;
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.User) + ": " + row.Name);
    TUser user(host_.MainPort(), row.User,
               row.User == std::string("Admin") ? kAdminPassword : kUserPassword);
    TTry attempt{user, user.Open("Biblioteca")};
    ASSERT_NE(attempt.Database, 0);
    EXPECT_EQ(row.Attempt(attempt), row.Result);
    if (row.HoldsOff) {
      TWriterProbe writer(host_.MainPort());
      EXPECT_NE(writer.FirstHeldOff(++newId), "");
      writer.End();
    }
    if (row.Release) row.Release(attempt);
    TWriterProbe writer(host_.MainPort());
    EXPECT_EQ(writer.FirstHeldOff(++newId), "");
    LogOut(user);
    writer.End();
  }
}

}  // namespace
}  // namespace qdb

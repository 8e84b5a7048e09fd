// The SQL statement requests through a raw client: a statement prepared once and run with several
// parameter sets; its result cursor in the session's cursor table until the statement goes; a
// live result without the definitions the session already holds and read-only for a reader; a
// restricted transaction answering its tables and logged; no plan for a 4.10 client; an SQL
// length that is not the text's length refused.
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/remote/parameter_block.h"
#include "tests/server/table_requests_fixture.h"

namespace qdb::server_test {
namespace {

void PackByte(TMessageCodec& c, uint8_t value) { c.Pack(&value, 1); }

// What a prepare reply held. The -1 defaults mark values that were never read: after a refused
// request only Result is set, and for anything but a SELECT the reading ends with TableName.
struct TPrepared {
  int32_t Result = -1;
  uint8_t Type = 0;
  bool Live = false;
  int32_t Parameters = -1;
  int32_t ResultCursor = 0;
  bool Definitions = false;
  uint8_t ReadOnly = 0;
  int32_t RecordCount = -1;
  std::string TableName;
};

// The counts of a position block whose bookmark size the reader does not know.
int32_t ReadPositionCount(TMessageCodec& codec) {
  // The block must be read to its end even though only one value is wanted, because the callers go
  // on unpacking right behind it. The third of these four integers is the record count.
  int32_t values[4] = {};
  for (int32_t& value : values) value = codec.UnpackInteger();
  codec.UnpackInteger();  // LastAutoIncID
  double updated = 0;
  codec.Unpack(&updated, sizeof updated);
  codec.UnpackInteger();  // TotalRecordCount
  // These items are skipped by the length they carry themselves, which is why the bookmark's size
  // need not be known.
  for (int i = 0; i < 3; ++i) codec.SkipUnpack();  // bookmark, BOF, EOF
  return values[2];
}

// The helpers pack each request field by field and read the reply the way a client of the
// connected version would. Both layouts depend on that version, and a reply that is not used up
// exactly shows that server and reader disagree about it.
class StatementRequestsTest : public TableRequestsTest {
 protected:
  int32_t CreateStatement(TRawClient& client) {
    // Returns 0 when the request is refused, which the tests take as no statement at all.
    if (client.Request(REQUEST_CREATESTMT,
                       [&](TMessageCodec& c) { c.PackInteger(directoryHandle_); }) != 0)
      return 0;
    return client.Codec().UnpackInteger();
  }

  TPrepared Prepare(TRawClient& client, int32_t statement, const std::string& sql,
                    bool wantLive = false, int32_t lengthChange = 0) {
    TPrepared prepared;
    const int64_t version = client.Codec().PeerVersion();
    prepared.Result = client.Request(REQUEST_PREPARESTMT, [&](TMessageCodec& c) {
      c.PackInteger(statement);
      // Only the announced length is changed; the text is always packed whole. For the 20
      // characters of "SELECT * FROM Acervo" a change of -1 announces 19, and 0x7fffff00 announces
      // 0x7fffff14, which still fits in an int32_t.
      c.PackInteger(static_cast<int32_t>(sql.size()) + lengthChange);
      c.Pack(sql.data(), static_cast<int32_t>(sql.size()));
      PackByte(c, wantLive ? 1 : 0);
      c.PackInteger(-1);
      // Clients from 40900 on send two more integers, so the request's length depends on the
      // version the client logged in with.
      if (version >= 40900) {
        c.PackInteger(1);
        c.PackInteger(1);
      }
    });
    if (prepared.Result != 0) return prepared;
    TMessageCodec& codec = client.Codec();
    codec.Unpack(&prepared.Type, 1);
    uint8_t flags[3] = {};
    for (uint8_t& flag : flags) codec.Unpack(&flag, 1);
    prepared.Live = flags[0] != 0;
    prepared.Parameters = codec.UnpackInteger();
    // Anything but a SELECT has no result to describe, and its reply ends with the table's name.
    if (prepared.Type != 1) {
      codec.UnpackString(prepared.TableName);
      return prepared;
    }
    // A live result names the database its table is in, here the one the statement was created on,
    // and from 42400 on it also gives that database's handle.
    if (prepared.Live) {
      std::string database;
      codec.UnpackString(database);
      EXPECT_EQ(database, "Biblioteca");
      if (version >= 42400) {
        EXPECT_EQ(codec.UnpackInteger(), directoryHandle_);
      }
    }
    prepared.ResultCursor = codec.UnpackInteger();
    codec.UnpackString(prepared.TableName);
    for (int i = 0; i < 4; ++i) codec.SkipUnpack();  // Exclusive .. SourceTable
    // Definitions are optional and no flag says whether they are there. They begin with a one-byte
    // item, whereas the position block that would otherwise come next begins with an integer, so
    // the length of the next item decides without consuming it.
    prepared.Definitions = codec.PeekItemLength() == 1;
    if (prepared.Definitions) prepared.ReadOnly = SkipDefinitions(codec);
    prepared.RecordCount = ReadPositionCount(codec);
    codec.SkipUnpack();  // IndexPos
    // A live result whose third flag is clear carries its own field list: a count, then one image
    // of fixed size for each field.
    if (prepared.Live && !flags[2]) {
      const uint16_t count = codec.UnpackWord();
      std::vector<uint8_t> image(kFieldDefinitionSize);
      for (uint16_t i = 0; i < count; ++i) {
        codec.Unpack(image.data(), static_cast<int32_t>(image.size()));
        // The image is decoded only to learn whether the field is an expression, because such a
        // field is followed by two further items that must be passed over.
        if (DecodeFieldDefinition(image.data(), true).ExpressionField) {
          codec.UnpackInteger();
          codec.SkipUnpack();
        }
      }
    }
    // Nothing may be left over: a surplus item would mean that the branches above misjudged the
    // layout.
    EXPECT_EQ(codec.RemainingSize(), 0);
    return prepared;
  }

  // As in TPrepared, -1 marks what was not read. PlanSent follows from the version and the request
  // and is not a flag of the reply.
  struct TExecuted {
    int32_t Result = -1;
    int32_t RowsAffected = -1;
    std::string Plan;
    bool PlanSent = false;
    int32_t RecordCount = -1;
    std::vector<std::string> Tables;
  };

  // EXECUTESTMT with one integer parameter when `parameter` is given.
  TExecuted Execute(TRawClient& client, int32_t statement, uint8_t type,
                    std::optional<int32_t> parameter = std::nullopt, bool genPlan = false) {
    TExecuted executed;
    const int64_t version = client.Codec().PeerVersion();
    executed.Result = client.Request(REQUEST_EXECUTESTMT, [&](TMessageCodec& c) {
      c.PackInteger(statement);
      std::vector<TFieldDefinition> definitions;
      std::vector<uint8_t> record;
      // Without a parameter both the definitions and the record stay empty, and that is what gets
      // packed.
      if (parameter) {
        TFieldDefinition value;
        value.FieldNum = 1;
        value.DataType = kTypeInteger;
        value.DataSize = 4;
        definitions.push_back(value);
        // The record is five bytes long: one leading byte set to 1, then the four bytes of the
        // integer, matching DataSize.
        record.assign(5, 0);
        record[0] = 1;
        std::memcpy(record.data() + 1, &*parameter, 4);
      }
      PackParameters(c, definitions, record);
      // Below 41100 the request has no byte for the plan, so genPlan is then dropped without a
      // trace.
      if (version >= 41100) PackByte(c, genPlan ? 1 : 0);
      PackByte(c, 0);
      PackByte(c, 0);
      PackByte(c, 0);
    });
    if (executed.Result != 0) return executed;
    TMessageCodec& codec = client.Codec();
    // Starts below zero so that a time the reply did not fill in fails the check after it.
    double seconds = -1;
    codec.Unpack(&seconds, sizeof seconds);
    EXPECT_GE(seconds, 0);
    executed.RowsAffected = codec.UnpackInteger();
    // If the server sent a plan to a client that does not expect one, the values read next would
    // be wrong or some would be left over, so the final size check covers this branch too.
    if (version >= 41100 && genPlan) {
      executed.PlanSent = true;
      EXPECT_GE(codec.UnpackInteger(), 0);
      codec.UnpackString(executed.Plan);
    }
    if (type == 1) executed.RecordCount = ReadPositionCount(codec);
    // Type 18 is START TRANSACTION. From 40600 on its reply lists the tables taken in, as a count
    // followed by the names.
    if (type == 18 && version >= 40600) {
      const int32_t count = codec.UnpackInteger();
      for (int32_t i = 0; i < count; ++i) {
        std::string name;
        codec.UnpackString(name);
        executed.Tables.push_back(name);
      }
    }
    EXPECT_EQ(codec.RemainingSize(), 0);
    return executed;
  }

  // Hands back the server's result, so that freeing the same handle twice can be checked as well.
  int32_t FreeStatement(TRawClient& client, int32_t statement) {
    return client.Request(REQUEST_FREESTMT, [&](TMessageCodec& c) { c.PackInteger(statement); });
  }
};

TEST_F(StatementRequestsTest, PreparedOnceAndRunWithSeveralParameterSets) {
  auto client = Client();
  const int32_t statement = CreateStatement(*client);
  ASSERT_NE(statement, 0);
  const TPrepared prepared =
      Prepare(*client, statement, "SELECT Codigo, Nome FROM Acervo WHERE Codigo > ?");
  ASSERT_EQ(prepared.Result, 0);
  EXPECT_EQ(prepared.Type, 1);
  EXPECT_FALSE(prepared.Live);
  EXPECT_EQ(prepared.Parameters, 1);
  EXPECT_TRUE(prepared.Definitions) << "a canned result always brings its definitions";
  EXPECT_NE(prepared.ResultCursor, 0);
  EXPECT_EQ(CursorCount(*client), 1);
  // The ten rows are numbered from 1, so "Codigo > 3" leaves 7, "> 7" leaves 3 and "> 20" none. An
  // empty result is a success with zero rows, not an error.
  for (const auto& [bound, rows] : {std::pair{3, 7}, std::pair{7, 3}, std::pair{20, 0}}) {
    const TExecuted executed = Execute(*client, statement, 1, bound);
    ASSERT_EQ(executed.Result, 0) << bound;
    EXPECT_EQ(executed.RowsAffected, rows) << bound;
    EXPECT_EQ(executed.RecordCount, rows) << bound;
  }
  // Prepared again, the former result cursor leaves the table and the new one takes its place.
  ASSERT_EQ(Prepare(*client, statement, "SELECT Nome FROM Acervo").Result, 0);
  EXPECT_EQ(CursorCount(*client), 1);
  EXPECT_EQ(FreeStatement(*client, statement), 0);
  EXPECT_EQ(CursorCount(*client), 0);
  // The handle went with the first free, so a second one is refused as an invalid request.
  EXPECT_EQ(FreeStatement(*client, statement), QDB_REMOTEINVREQUEST);
}

TEST_F(StatementRequestsTest, AnSqlLengthOtherThanItsTextAndAnUnpreparedRunAreRefused) {
  auto client = Client();
  const int32_t statement = CreateStatement(*client);
  // One too few, one too many, and a length close to the top of the int32_t range. Each must be
  // refused without spoiling the statement, which is prepared properly right after.
  for (const int32_t change : {-1, 1, 0x7fffff00})
    EXPECT_EQ(Prepare(*client, statement, "SELECT * FROM Acervo", false, change).Result,
              QDB_UNCOMPRESS)
        << change;
  EXPECT_EQ(Prepare(*client, statement, "SELECT * FROM Acervo").Result, 0);
  // The table does not exist. The statement was ready to run a moment ago, so the refused run that
  // follows shows that a failed preparation also discards the earlier one.
  EXPECT_NE(Prepare(*client, statement, "SELECT * FROM Nenhuma").Result, 0);
  // A statement whose preparation failed does not run.
  EXPECT_EQ(Execute(*client, statement, 1).Result, QDB_REMOTEINVREQUEST);
  // A fresh statement that was never prepared is refused in the same way.
  EXPECT_EQ(Execute(*client, CreateStatement(*client), 1).Result, QDB_REMOTEINVREQUEST);
  EXPECT_TRUE(ServesOn(*client));
}

TEST_F(StatementRequestsTest, ALiveResultComesWithoutKnownDefinitionsAndReadOnlyForAReader) {
  auto reader = Client("leitor", "pw");
  const int32_t first = CreateStatement(*reader);
  TPrepared prepared = Prepare(*reader, first, "SELECT Codigo, Nome FROM Acervo", true);
  ASSERT_EQ(prepared.Result, 0);
  ASSERT_TRUE(prepared.Live);
  // This session has opened nothing on the table yet, so the definitions must come with the
  // result.
  EXPECT_TRUE(prepared.Definitions);
  EXPECT_EQ(prepared.ReadOnly, 1);
  EXPECT_EQ(prepared.RecordCount, 10);
  // The session's cursor on the table already brought the definitions.
  auto writer = Client();
  // The cursor has to be opened in the same session before the statement is prepared, as that is
  // what makes the definitions known to it.
  ASSERT_NE(OpenCursor(*writer), 0);
  prepared = Prepare(*writer, CreateStatement(*writer), "SELECT Codigo, Nome FROM Acervo", true);
  ASSERT_EQ(prepared.Result, 0);
  EXPECT_FALSE(prepared.Definitions);
}

TEST_F(StatementRequestsTest, TheEngineAsksTheSessionForEachStatementsRight) {
  // The type is the number Execute needs to read the reply, and the result is the code expected
  // from whichever step refuses the statement first.
  const struct {
    const char* user;
    const char* sql;
    uint8_t type;
    int32_t result;
  } cases[] = {
      {"leitor", "DELETE FROM Acervo WHERE Codigo = 1", 4, QDB_REMOTENOTAUTH},
      {"leitor", "INSERT INTO Acervo (Codigo, Nome) VALUES (50, 'Novo')", 2, QDB_REMOTENOTAUTH},
      {"escritor", "INSERT INTO Acervo (Codigo, Nome) VALUES (50, 'Novo')", 2, 0},
      {"escritor", "UPDATE Acervo SET Nome = 'Outro' WHERE Codigo = 2", 3, QDB_REMOTENOTAUTH},
      {"leitor", "SELECT COUNT(*) FROM Acervo", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ": " + c.sql);
    auto client = Client(c.user, "pw");
    const int32_t statement = CreateStatement(*client);
    const TPrepared prepared = Prepare(*client, statement, c.sql);
    // A missing right may show at preparation or only at the run, and both are accepted. A case
    // that expects 0 still fails here if its preparation is refused.
    if (prepared.Result != 0) {
      EXPECT_EQ(prepared.Result, c.result);
      continue;
    }
    EXPECT_EQ(Execute(*client, statement, c.type).Result, c.result);
  }
}

TEST_F(StatementRequestsTest, SqlExportAndImportFilesStayInTheDatabaseFolder) {
  auto client = Client();
  const int32_t statement = CreateStatement(*client);
  const std::string outside = server_.Folder() + "fora.txt";
  // Two ways out of the folder: a path that names the server's folder outright, and a relative one
  // that climbs with "..".
  for (const std::string& file : {outside, std::string("../fora.txt")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Prepare(*client, statement, "EXPORT TABLE Acervo TO [" + file + "]").Result,
              QDB_REMOTEINVREQUEST);
    // Prepared as far as the engine goes, the statement still does not write there.
    EXPECT_EQ(Execute(*client, statement, 9).Result, QDB_REMOTEINVREQUEST);
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
  ASSERT_EQ(Prepare(*client, statement, "EXPORT TABLE Acervo TO [saida.txt]").Result, 0);
  // Run twice from one preparation, to show that the statement can be used again when its file
  // already exists.
  for (int run = 0; run < 2; ++run) {
    const TExecuted executed = Execute(*client, statement, 9);
    ASSERT_EQ(executed.Result, 0) << run;
    EXPECT_EQ(executed.RowsAffected, 10);
  }
  EXPECT_TRUE(std::filesystem::exists(DataPath() + "saida.txt"));
  MakeClosedTable("Entrada", 0);
  const int32_t import = CreateStatement(*client);
  ASSERT_EQ(Prepare(*client, import, "IMPORT TABLE Entrada FROM [saida.txt]").Result, 0);
  // Ten rows and not twenty: the second export replaced the file of the first and did not add to
  // it.
  EXPECT_EQ(Execute(*client, import, 10).RowsAffected, 10);
}

TEST_F(StatementRequestsTest, FreeingAResultCursorLeavesItToItsStatement) {
  auto client = Client();
  // Both kinds of result are tried, since a live one is a cursor on the table itself and a canned
  // one holds rows of its own.
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    const int32_t statement = CreateStatement(*client);
    const TPrepared prepared =
        Prepare(*client, statement, "SELECT Codigo, Nome FROM Acervo WHERE Codigo > 2", live);
    ASSERT_EQ(prepared.Result, 0);
    ASSERT_EQ(prepared.Live, live);
    EXPECT_EQ(client->Request(REQUEST_FREECURSOR,
                              [&](TMessageCodec& c) { c.PackInteger(prepared.ResultCursor); }),
              0);
    // The client has freed the result cursor, yet the statement still runs on it and finds the 8
    // rows above 2. Only freeing the statement ends the cursor, so it must not be deleted by the
    // request above.
    EXPECT_EQ(Execute(*client, statement, 1).RowsAffected, 8);
    EXPECT_EQ(FreeStatement(*client, statement), 0);
  }
  EXPECT_TRUE(ServesOn(*client));
}

TEST_F(StatementRequestsTest, ClosingTheDatabaseTakesItsStatementsAndTheirResults) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "canned");
    // A new client for each round, because the round closes the database in its session.
    auto client = Client();
    const int32_t statement = CreateStatement(*client);
    const TPrepared prepared = Prepare(*client, statement, "SELECT Codigo FROM Acervo", live);
    ASSERT_EQ(prepared.Result, 0);
    ASSERT_EQ(client->Request(REQUEST_CLOSEDATADIR,
                              [&](TMessageCodec& c) { c.PackInteger(directoryHandle_); }),
              0);
    // Whatever the handles still reach, nothing freed is.
    const auto onResult = [&](uint16_t code) {
      // Returns the bare result code. Which code comes back is left open, since a handle may or
      // may not be known any more; the calls below only require an answer other than -1.
      return client->Request(code, [&](TMessageCodec& c) { c.PackInteger(prepared.ResultCursor); });
    };
    EXPECT_NE(onResult(REQUEST_FREEALLBLOBS), -1);
    EXPECT_NE(onResult(REQUEST_FREECURSOR), -1);
    EXPECT_NE(Execute(*client, statement, 1).Result, -1);
    // The statement is freed last, after its cursor and a run were tried, so each request meets
    // what the closing of the database left behind.
    EXPECT_NE(FreeStatement(*client, statement), -1);
    EXPECT_TRUE(ServesOn(*client));
  }
}

TEST_F(StatementRequestsTest, ARestrictedTransactionAnswersItsTablesAndIsLogged) {
  // The transaction names two tables, so the second one must exist before the statement is
  // prepared.
  MakeClosedTable("Outra", 2);
  auto client = Client();
  const int32_t start = CreateStatement(*client);
  const std::string text = "START TRANSACTION WITH Acervo, Outra";
  const TPrepared prepared = Prepare(*client, start, text);
  ASSERT_EQ(prepared.Result, 0);
  EXPECT_EQ(prepared.Type, 18);
  const TExecuted executed = Execute(*client, start, 18);
  ASSERT_EQ(executed.Result, 0);
  ASSERT_EQ(executed.Tables.size(), 2u);
  // The log line holds the SQL text as the client sent it, which is why the text is kept in a
  // variable.
  EXPECT_TRUE(server_.Logged("Restricted transaction started [" + text + "]"));
  // The commit is a statement of its own in the same session, the one that holds the transaction.
  const int32_t commit = CreateStatement(*client);
  ASSERT_EQ(Prepare(*client, commit, "COMMIT").Result, 0);
  ASSERT_EQ(Execute(*client, commit, 20).Result, 0);
  EXPECT_TRUE(server_.Logged("Transaction committed [COMMIT]"));
}

TEST_F(StatementRequestsTest, APlanGoesOnlyToClientsThatCanAskForIt) {
  // One version on each side of 41100, the first that can ask for a plan.
  for (const int64_t version : {int64_t{44300}, int64_t{41000}}) {
    auto client = Client("Admin", kAdminPassword, version);
    const int32_t statement = CreateStatement(*client);
    ASSERT_EQ(Prepare(*client, statement, "SELECT Nome FROM Acervo WHERE Codigo = 3").Result, 0);
    const TExecuted executed = Execute(*client, statement, 1, std::nullopt, true);
    ASSERT_EQ(executed.Result, 0) << version;
    EXPECT_EQ(executed.PlanSent, version >= 41100);
    if (executed.PlanSent) {
      EXPECT_FALSE(executed.Plan.empty());
    }
    // The record count is read after the place where a plan would be, so getting the single row
    // right for both versions confirms that the reply was read in step.
    EXPECT_EQ(executed.RecordCount, 1);
  }
}

}  // namespace
}  // namespace qdb::server_test

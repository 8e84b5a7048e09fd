// The main port's session and database requests through a raw client: damaged and hostile
// requests get an error reply and the connection serves on; handles of a database freed at its
// last close are gone with it; a client may delete only its own computer's in-memory tables;
// server procedures report progress and may be aborted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/field_type_rules.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/stored_layout.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "server/server_session.h"
#include "tests/server/remote_test_support.h"

namespace qdb {
namespace {

using server_test::kAdminPassword;
using server_test::TRawClient;
using server_test::TTestServer;

// A cursor of a database as later layers make them, standing in for one here.
class TFakeCursor : public TDirectoryCursor {
 public:
  // The empty overrides give the fake only what TDirectoryCursor requires; the tests need a cursor
  // that a database can hold and a handle can name, not one that reads records.
  void Reset() override {}
  void CheckCallbacks(void*) override {}
};

constexpr uint16_t kMakeCursorRequest = 9001;
constexpr uint16_t kFindCursorRequest = 9002;

// Each test gets its own server, with the database and the two test requests set up before it
// starts. The raw clients reach it over its main port, while the tests also touch its
// configuration, its log and the engine's in-memory files directly, since the server runs in the
// test's own process.
class MainRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(DataPath());
    bool directoryError = false;
    ASSERT_TRUE(server_->Configuration().AddDatabase("Biblioteca", "", DataPath(), directoryError));
    // Test requests: a cursor registered with a database and the session, and its lookup.
    server_->RegisterMainHandler(kMakeCursorRequest, [](TServerThread& thread,
                                                        TServerSession& session) {
      // The handle comes from the client, so it is looked up among the session's own open
      // databases, and one that is not there gets an error reply instead of being dereferenced.
      auto* directory = static_cast<TDataDirectory*>(
          session.DataSession().DataDirectories().FindObject(thread.Codec().UnpackInteger()));
      if (directory == nullptr) return thread.ReplyResult(QDB_REMOTEINVREQUEST);
      // The database owns the cursor; the session's handle table is given only a reference to it.
      // A handle that outlived its database would therefore name a destroyed cursor, which is what
      // the test of the last close checks.
      TDirectoryCursor* cursor = directory->AddDataCursor(std::make_unique<TFakeCursor>());
      server_test::ReplyInteger(thread, session.Handles().AddDataCursor(*directory, *cursor));
    });
    server_->RegisterMainHandler(kFindCursorRequest, [](TServerThread& thread,
                                                        TServerSession& session) {
      // An unknown handle makes the lookup throw. The handler turns the exception's code into the
      // reply, so a test can compare it with the 0 of a handle that is still known.
      try {
        session.Handles().FindDataCursor(thread.Codec().UnpackInteger());
        thread.ReplyResult(0);
      } catch (const EQDBEngineError& error) {
        thread.ReplyResult(error.ErrorCode());
      }
    });
    // Started last, so that no client can connect before the database and both test handlers are
    // in place.
    server_.Start();
  }

  std::string DataPath() const { return server_.Folder() + "biblioteca/"; }
  int32_t MainPort() { return server_->MainPort(); }

  // Fails by exception because the ASSERT macros of GoogleTest return without a value and so
  // cannot be used in a function that returns a client. The version goes both to the constructor
  // and to Connect.
  std::unique_ptr<TRawClient> Administrator(int64_t version = 44300) {
    auto client = std::make_unique<TRawClient>(MainPort(), version);
    if (client->Connect(false, version) != 0 || client->Login("Admin", kAdminPassword) != 0)
      throw std::runtime_error("login failed");
    return client;
  }

  // Opens "Biblioteca" and answers its directory handle.
  static int32_t OpenLibrary(TRawClient& client) {
    // A refused request gives 0, so callers must check for a handle above 0. The reply is read
    // from the same codec that packs requests, so a handle has to be unpacked before the client
    // sends anything else.
    if (client.Request(REQUEST_OPENDATADIR, [](TMessageCodec& c) {
          c.PackString("Biblioteca");
          const uint8_t keep = 0;
          c.Pack(&keep, 1);
        }) != 0)
      return 0;
    return client.Codec().UnpackInteger();
  }

  // The connection still serves: the server's name comes back.
  static bool ServesOn(TRawClient& client) {
    return client.Request(REQUEST_GETSERVERNAME) == 0;
  }

  TTestServer server_;
};

TEST_F(MainRequestsTest, DamagedRequestsGetAnErrorAndTheConnectionServesOn) {
  auto client = Administrator();
  const int32_t directory = OpenLibrary(*client);
  ASSERT_GT(directory, 0);
  const int32_t hugeCount = std::numeric_limits<int32_t>::max();
  // One damaged request: its code, what is packed into it and the error expected. An empty Pack
  // sends the request without any parameters.
  struct TCase {
    const char* Name;
    uint16_t Code;
    std::function<void(TMessageCodec&)> Pack;
    uint16_t Expected;
  };
  const std::vector<TCase> cases = {
      {"no directory handle", REQUEST_GETTABLENAMES, {}, QDB_UNCOMPRESS},
      {"stale directory handle", REQUEST_TABLEEXISTS,
       [](TMessageCodec& c) {
         c.PackInteger(777);
         c.PackString("T04_LEIT");
       },
       QDB_REMOTEINVREQUEST},
      {"negative table count", REQUEST_STARTTRANS,
       [&](TMessageCodec& c) {
         c.PackInteger(directory);
         c.PackInteger(-1);
       },
       QDB_UNCOMPRESS},
      {"table count of 2^31 - 1", REQUEST_STARTTRANS,
       [&](TMessageCodec& c) {
         c.PackInteger(directory);
         // The count promises 2,147,483,647 table names and a single one follows. The server has
         // to answer with an error when the data runs out, whatever the count claims.
         c.PackInteger(hugeCount);
         c.PackString("T04_LEIT");
       },
       QDB_UNCOMPRESS},
      {"backup name missing", REQUEST_BACKUP,
       [&](TMessageCodec& c) { c.PackInteger(directory); },
       QDB_UNCOMPRESS},
      {"session settings cut short", REQUEST_SESSIONPARAMS,
       [](TMessageCodec& c) {
         const uint8_t flag = 1;
         c.Pack(&flag, 1);
       },
       QDB_UNCOMPRESS},
      {"item longer than its value", REQUEST_CLOSEDATADIR,
       [](TMessageCodec& c) {
         // The request takes an integer handle, but this item carries 12 bytes: its length must be
         // checked against the value it is unpacked into.
         const uint8_t bytes[12] = {};
         c.Pack(bytes, sizeof bytes);
       },
       QDB_UNCOMPRESS},
      {"65,535 procedure parameters", REQUEST_PROCEDURE,
       [](TMessageCodec& c) {
         c.PackString("Relatorio");
         // The largest count a 16-bit word can hold, with no parameter behind it.
         c.PackWord(65535);
       },
       QDB_UNCOMPRESS},
  };
  // The procedure is configured so that its name is known and the refusal can only come from the
  // missing parameters; an unknown name would give QDB_PROCEDURENOTFOUND.
  ASSERT_TRUE(server_->Configuration().AddProcedure("Relatorio", ""));
  // All cases share one connection, so a request that left unread bytes or a broken state behind
  // would also show in the request after it.
  for (const TCase& test : cases) {
    EXPECT_EQ(client->Request(test.Code, test.Pack), test.Expected) << test.Name;
    EXPECT_TRUE(ServesOn(*client)) << test.Name;
  }
  // A length that runs past the request, raw on the wire.
  client->Codec().BeginPack(REQUEST_TABLEEXISTS);
  // A well-formed message is packed first and then damaged in a copy. The first item's length
  // stands right after the message header; it is overwritten with 1 << 30, that is 1,073,741,824,
  // far more than the bytes that follow. SendBytes passes the copy on as it is, with the header
  // unchanged.
  client->Codec().PackInteger(directory);
  client->Codec().EndPack();
  std::vector<uint8_t> bytes(client->Codec().Message().begin(), client->Codec().Message().end());
  PutInt32LE(bytes.data() + kMessageHeaderSize, 1 << 30);
  client->SendBytes(bytes);
  EXPECT_EQ(client->Receive(), QDB_UNCOMPRESS);
  EXPECT_TRUE(ServesOn(*client));
  // Nothing was left open by the refused requests: the database closes at its one use.
  EXPECT_EQ(client->Request(REQUEST_CLOSEDATADIR, [&](TMessageCodec& c) { c.PackInteger(directory); }),
            0);
  // The handle is unknown after a single close, so none of the refused requests that named this
  // database added a use of it.
  EXPECT_EQ(client->Request(REQUEST_GETTABLENAMES, [&](TMessageCodec& c) { c.PackInteger(directory); }),
            QDB_REMOTEINVREQUEST);
}

TEST_F(MainRequestsTest, ADatabaseFreedAtItsLastCloseTakesItsHandlesAlong) {
  auto client = Administrator();
  const int32_t first = OpenLibrary(*client);
  ASSERT_EQ(OpenLibrary(*client), first);  // one more use of the same database
  ASSERT_EQ(client->Request(kMakeCursorRequest, [&](TMessageCodec& c) { c.PackInteger(first); }), 0);
  const int32_t cursor = client->Codec().UnpackInteger();
  const auto find = [&] {
    return client->Request(kFindCursorRequest, [&](TMessageCodec& c) { c.PackInteger(cursor); });
  };
  const auto close = [&] {
    return client->Request(REQUEST_CLOSEDATADIR, [&](TMessageCodec& c) { c.PackInteger(first); });
  };
  // The database was opened twice under one handle, so the uses go from 2 to 1 here and the cursor
  // is still found; the second close takes them to 0 and frees the database with its cursor.
  ASSERT_EQ(close(), 0);
  EXPECT_EQ(find(), 0);  // one use is left
  ASSERT_EQ(close(), 0);
  EXPECT_EQ(find(), QDB_REMOTEINVREQUEST);
}

TEST_F(MainRequestsTest, AClientDeletesOnlyItsOwnComputersMemoryTables) {
  // The raw client's process text is "host1234": its computer is "host". The folders carry the
  // user ("admin" in hexadecimal; "leitor" another user's).
  TFileRegistry& memory = GetDataEngine().Files(true);
  // Creates an empty file and closes it at once. An in-memory file stays in the registry without
  // being open, so the server can find and delete it later.
  const auto create = [&](const std::string& name) {
    TBaseFile* file = nullptr;
    const int32_t handle = memory.CreateFile(name, file, false, false);
    memory.CloseFile(file, handle);
  };
  const std::string admin = "@61646d696e/";
  const std::string leitor = "@6c6569746f72/";
  create("host1234" + admin + "T04_LEIT.dat");
  create("host5678" + admin + "T04_LEIT.idx");
  create("hostel99" + admin + "T04_LEIT.dat");
  create("other1" + admin + "T09_ACER.dat");
  create("host1234" + leitor + "T04_LEIT.dat");
  create("host1234/T04_LEIT.dat");
  auto client = Administrator();
  // None of these is exactly "host": they are empty, a wildcard, a pattern, another computer, a
  // path, a name with a slash, and a longer name that merely begins with "host". Each must be
  // refused, not matched loosely.
  for (const char* name : {"", "*", "h*", "other", "host1234/..", "host/", "hostel"})
    EXPECT_EQ(client->Request(REQUEST_DELALLMEMTABLES,
                              [&](TMessageCodec& c) { c.PackString(name); }),
              QDB_REMOTEINVREQUEST)
        << name;
  EXPECT_TRUE(memory.FileExists("host1234" + admin + "T04_LEIT.dat", false));
  // The computer's own name reaches the folders of both its processes, 1234 and 5678, as long as
  // they carry the logged-in user.
  ASSERT_EQ(client->Request(REQUEST_DELALLMEMTABLES, [](TMessageCodec& c) { c.PackString("host"); }),
            0);
  EXPECT_FALSE(memory.FileExists("host1234" + admin + "T04_LEIT.dat", false));
  EXPECT_FALSE(memory.FileExists("host5678" + admin + "T04_LEIT.idx", false));
  // Each survivor differs in one respect: a computer whose name only starts with "host", another
  // computer, another user on the same computer, and a folder that carries no user.
  const std::vector<std::string> kept = {"hostel99" + admin + "T04_LEIT.dat",
                                         "other1" + admin + "T09_ACER.dat",
                                         "host1234" + leitor + "T04_LEIT.dat",
                                         "host1234/T04_LEIT.dat"};
  for (const std::string& name : kept) {
    EXPECT_TRUE(memory.FileExists(name, false)) << name;
    // The registry belongs to the engine of the whole process, not to the fixture, so the files
    // are removed here and do not reach a later test.
    memory.DeleteFile(name);
  }
}

TEST_F(MainRequestsTest, TransactionsAreLoggedForClientsThatSendTheirTables) {
  // Clients from version 40600 on send a table count, here 0, and older ones send only the handle.
  // Both start and roll back a transaction, but only 44300 has its start logged, hence one
  // "started" and two "rolled back" below.
  for (const int64_t version : {44300, 40500}) {
    auto client = Administrator(version);
    const int32_t directory = OpenLibrary(*client);
    ASSERT_GT(directory, 0) << version;
    ASSERT_EQ(client->Request(REQUEST_STARTTRANS,
                              [&](TMessageCodec& c) {
                                c.PackInteger(directory);
                                if (version >= 40600) c.PackInteger(0);
                              }),
              0);
    ASSERT_EQ(client->Request(REQUEST_ROLLBACKTRANS,
                              [&](TMessageCodec& c) { c.PackInteger(directory); }),
              0);
  }
  const std::vector<std::string> texts = server_.LogTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Transaction started"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Transaction rolled back"), 2);
}

// A server procedure that reports its progress and stops when the client aborts.
struct TProcedureRun {
  int Reports = 0;
  bool Aborted = false;
};

bool CountingProcedure(void* data, TDataSession* session, const std::string&, uint16_t,
                       TFieldDefinition* const*, const void*, uint16_t& outCount,
                       TFieldDefinition**& outDefinitions, void*& outRecord, uint16_t&, void**&) {
  auto& run = *static_cast<TProcedureRun*>(data);
  // Without an abort the steps are 0, 25, 50, 75 and 100, five reports. The flag is passed by
  // reference to the progress call and tested before the next step, so an abort given at 50 ends
  // the loop after three.
  for (uint16_t percent = 0; percent <= 100 && !run.Aborted; percent += 25) {
    ++run.Reports;
    session->DoProcedureProgress("contando", percent, run.Aborted);
  }
  // One Integer out-parameter: the reports made.
  TFieldDefinition field;
  field.FieldNum = 1;
  field.FieldName = "Relatos";
  field.DataType = kTypeInteger;
  // The size follows from the data type, so the type has to be set first; the record below is
  // allocated from that size.
  SetFieldDataSize(field);
  outCount = 1;
  outDefinitions = new TFieldDefinition*[1]{new TFieldDefinition(field)};
  // The record is one leading byte, set to 1, followed by the value. The test skips that byte when
  // it reads the result at Offset + 1.
  auto* record = new uint8_t[1 + field.DataSize]{};
  record[0] = 1;
  std::memcpy(record + 1, &run.Reports, 4);
  outRecord = record;
  return true;
}

TEST_F(MainRequestsTest, AServerProcedureReportsProgressAndHonoursTheAbort) {
  ASSERT_TRUE(server_->Configuration().AddProcedure("Contar", ""));
  TProcedureRun run;
  // The engine runs procedures only as a server.
  GetDataEngine().IsServer = true;
  // Clears the flag on every way out, also when an ASSERT returns early or a call throws. It is
  // declared before the session, so the session is destroyed first, while the engine still counts
  // as a server.
  struct TClientAgain {
    ~TClientAgain() { GetDataEngine().IsServer = false; }
  } clientAgain;
  GetDataEngine().SetServerProcedureCallback(&run, CountingProcedure);
  RegisterRemoteChannels(GetDataEngine());
  auto session = std::make_unique<TDataSession>(&GetDataEngine());
  session->SetIsRemote(true);
  TRemoteSession& remote = session->Remote();
  remote.Port = MainPort();
  remote.SetEncryptPassword(server_test::kPassword);
  remote.UserName = "Admin";
  remote.Password = kAdminPassword;
  remote.Login();
  struct TSeen {
    std::vector<uint16_t> Percents;
    bool AbortAt50 = false;
  } seen;
  // The client's side of the progress: it runs while CallRemoteProcedure waits for the result. The
  // lambda captures nothing and gets its state through the data pointer, so seen must live as long
  // as calls are made.
  session->SetProcedureProgressCallback(
      &seen, [](void* data, const std::string& status, uint16_t percent, bool& abort) {
        auto& s = *static_cast<TSeen*>(data);
        EXPECT_EQ(status, "contando");
        s.Percents.push_back(percent);
        if (s.AbortAt50 && percent >= 50) abort = true;
      });
  TRemoteParameters out;
  remote.CallRemoteProcedure("Contar", {}, {}, out);
  EXPECT_EQ(seen.Percents, (std::vector<uint16_t>{0, 25, 50, 75, 100}));
  ASSERT_EQ(out.Definitions.size(), 1u);
  int32_t reports = 0;
  std::memcpy(&reports, out.RecordBuffer.data() + out.Definitions[0].Offset + 1, 4);
  EXPECT_EQ(reports, 5);

  // Both are reset in place, not replaced by new objects, because the registered callbacks hold
  // their addresses.
  run = {};
  seen = {.Percents = {}, .AbortAt50 = true};
  remote.CallRemoteProcedure("Contar", {}, {}, out);
  // At 50 the callback sets abort, which travels back to the procedure before its next step, so 75
  // is never reported.
  EXPECT_EQ(seen.Percents, (std::vector<uint16_t>{0, 25, 50}));
  EXPECT_TRUE(run.Aborted);
  try {
    // This name was never configured. The failure line below it is reached only if the call does
    // not throw.
    remote.CallRemoteProcedure("Desconhecido", {}, {}, out);
    ADD_FAILURE() << "an unknown procedure ran";
  } catch (const EQDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), QDB_PROCEDURENOTFOUND);
  }
  GetDataEngine().SetServerProcedureCallback(nullptr, nullptr);
  remote.Logout();
}

}  // namespace
}  // namespace qdb

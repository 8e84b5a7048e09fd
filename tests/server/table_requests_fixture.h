// What the tests of the table maintenance, BLOB, filter and statement requests share: a server
// with the database "Biblioteca" and the table "Acervo" (an integer code as its primary index, a
// name of up to 20 characters with the index "PorNome", a memo and a binary BLOB), written
// through a local session of the test, and a raw client's way through cursors, client positions
// and callbacks. The users: "Admin" holds every right, "leitor" only drRead, "escritor" drRead
// and drInsert.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/remote/cursor_position_block.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_session.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/field_definition_image.h"
#include "platform/rtl/clock.h"
#include "server/server_session.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/server/server_test_support.h"

namespace qdb::server_test {

inline constexpr uint16_t kCodigo = 1;
inline constexpr uint16_t kNome = 2;
inline constexpr uint16_t kNota = 3;
inline constexpr uint16_t kDados = 4;
inline constexpr const char* kAcervo = "Acervo";
inline constexpr uint16_t kCursorCountRequest = 9013;

// What the client answers to one callback: the items of its 780 answer, or none for the
// callbacks that expect no answer.
using TCallbackAnswer = std::optional<std::function<void(TMessageCodec&)>>;
using TCallbackHandler = std::function<TCallbackAnswer(uint16_t type, TMessageCodec& codec)>;

class TableRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(DataPath());
    bool directoryError = false;
    ASSERT_TRUE(server_->Configuration().AddDatabase("Biblioteca", "", DataPath(), directoryError));
    ASSERT_TRUE(server_->Configuration().AddUser("leitor", {.Password = "pw", .Description = {}}));
    ASSERT_TRUE(server_->Configuration().AddDatabaseUser("Biblioteca", "leitor", drRead));
    ASSERT_TRUE(
        server_->Configuration().AddUser("escritor", {.Password = "pw", .Description = {}}));
    ASSERT_TRUE(
        server_->Configuration().AddDatabaseUser("Biblioteca", "escritor", drRead | drInsert));
    server_->RegisterMainHandler(kCursorCountRequest, [](TServerThread& thread,
                                                         TServerSession& session) {
      ReplyInteger(thread, session.Handles().CursorCount());
    });
    session_ = std::make_unique<TDataSession>(&GetDataEngine());
    storage_testing::PrepareSession(*session_);
    directory_ = session_->OpenDataDirectory("Local", DataPath(), false, false);
    MakeTable(kAcervo);
    // The engine works as a server's does: the SQL engine resolves databases and checks rights
    // through the session's callbacks.
    GetDataEngine().IsServer = true;
    server_.Start();
  }
  void TearDown() override {
    server_.Free();
    GetDataEngine().IsServer = false;
    if (local_ != nullptr) directory_->FreeDataCursor(local_);
  }

  std::string DataPath() const { return server_.Folder() + "biblioteca/"; }

  // Codes 1 .. `rows`, names "Nome<code>", memo "memo <code>" and, for even codes, `code` bytes
  // of data; leaves local_ open (shared) on the table.
  void MakeTable(const std::string& name, int32_t rows = 10) {
    MakeClosedTable(name, 0);
    local_ = TDataCursor::Create(*directory_);
    local_->SetTableName(name);
    local_->OpenCursor();
    for (int32_t code = 1; code <= rows; ++code) AppendDefault(code);
  }
  // The same table left closed, with rows of the names given ("Nome<code>" for empty ones).
  void MakeClosedTable(const std::string& name, int32_t rows,
                       const std::vector<std::string>& names = {}) {
    TIndexDefinitionSlots indexes{};
    indexes[0] = btree_testing::MakeIndex({.Fields = {kCodigo}, .Unique = true});
    indexes[1] = btree_testing::MakeIndex({.Name = "PorNome", .Fields = {kNome}});
    TDataCursor* maker = TDataCursor::Create(*directory_);
    maker->SetTableName(name);
    maker->SetExclusive(true);
    maker->CreateTable({}, Fields(), 1, indexes);
    directory_->FreeDataCursor(maker);
    if (rows == 0) return;
    TDataCursor* former = local_;
    local_ = TDataCursor::Create(*directory_);
    local_->SetTableName(name);
    local_->OpenCursor();
    for (int32_t code = 1; code <= rows; ++code)
      AppendDefault(code, static_cast<size_t>(code) <= names.size() ? names[code - 1] : "");
    directory_->FreeDataCursor(local_);
    local_ = former;
  }
  void AppendDefault(int32_t code, const std::string& name = {}) {
    AppendLocal(code, name.empty() ? "Nome" + std::to_string(code) : name,
                "memo " + std::to_string(code),
                std::string(code % 2 == 0 ? static_cast<size_t>(code) : 0, 'x'));
  }
  static std::vector<TFieldDefinition> Fields() {
    using cursor_testing::Field;
    return cursor_testing::Numbered({Field("Codigo", kTypeInteger),
                                     Field("Nome", kTypeString, 0, 20),
                                     Field("Nota", kTypeBlob, kSubTypeMemo),
                                     Field("Dados", kTypeBlob)});
  }

  void AppendLocal(int32_t code, const std::string& name, const std::string& memo,
                   const std::string& data) {
    std::vector<uint8_t> record(local_->RecordSize(), 0);
    local_->PutField(kCodigo, record.data(), &code, false, false);
    local_->PutField(kNome, record.data(), name.c_str(), false, false);
    for (const auto& [field, bytes] : {std::pair{kNota, memo}, std::pair{kDados, data}}) {
      if (bytes.empty()) continue;
      local_->OpenBlob(field, record.data(), bmReadWrite);
      local_->PutBlob(field, record.data(), 0, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    local_->AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
    local_->ReleaseBlobHandles(record.data(), false);
  }

  // The definition image of the unique index "NomeUnico" on the name.
  static std::vector<uint8_t> UniqueNameIndexImage() {
    const TIndexDefinition unique =
        btree_testing::MakeIndex({.Name = "NomeUnico", .Fields = {kNome}, .Unique = true});
    std::vector<uint8_t> image(kFieldDefinitionSize, 0);
    EncodeIndexDefinition(unique, image.data());
    return image;
  }

  // Sweeps every session without a connection, as expiry does: none is kept, and the clock
  // stands past every grace. A session whose connection ends while the clock is set forward
  // takes that moment as its last, so each try sets the clock one grace further on.
  void SweepDeadSessions() {
    int tries = 0;
    ASSERT_TRUE(Eventually([&] {
      TServerSettings settings = server_->Configuration().GetServer();
      settings.MaxDeadSessions = 0;
      server_->Configuration().ModifyServer(settings);
      {
        ++tries;
        TFixedClock clock(Now() + tries * (server_->Options().TransactionGraceSeconds + 1) /
                                      86400.0);
        TClockOverride override(clock);
        server_->RemoveDeadSessions();
      }
      int32_t sessions = 0;
      server_->Sessions().Scan([&](TBaseSession&) { ++sessions; });
      return sessions == 0;
    }));
  }

  // The table's names in its primary order, as a local cursor reads them.
  std::vector<std::string> StoredNames(const std::string& table) {
    TDataCursor* reader = TDataCursor::Create(*directory_);
    reader->SetTableName(table);
    reader->OpenCursor();
    std::vector<std::string> names;
    std::vector<uint8_t> record(static_cast<size_t>(reader->RecordSize()));
    reader->SetToBegin();
    while (reader->GetNextRecord(record.data()) == 0) {
      char name[32] = {};
      reader->GetField(kNome, record.data(), name);
      names.push_back(name);
    }
    directory_->FreeDataCursor(reader);
    return names;
  }

  // The local record of a code, read afresh.
  std::vector<uint8_t> LocalRecord(int32_t code) {
    std::vector<uint8_t> record(local_->RecordSize(), 0);
    local_->PutField(kCodigo, record.data(), &code, false, false);
    local_->SetIndexName("");
    std::vector<uint8_t> found(record.size(), 0);
    if (!local_->Find(record.data(), {}, found.data())) return {};
    return found;
  }

  std::unique_ptr<TRawClient> Client(const std::string& user = "Admin",
                                     const std::string& password = kAdminPassword,
                                     int64_t version = 44300) {
    return server_test::DatabaseClient(server_->MainPort(), user, password, "Biblioteca",
                                       directoryHandle_, version);
  }

  int32_t NewCursor(TRawClient& client) {
    return server_test::NewCursor(client, directoryHandle_);
  }

  // A cursor open on the table (the definitions skipped when they come), or 0.
  int32_t OpenCursor(TRawClient& client, const std::string& table = kAcervo,
                     bool exclusive = false) {
    const int32_t cursor = NewCursor(client);
    const int32_t result = client.Request(REQUEST_OPENCURSOR, [&](TMessageCodec& c) {
      c.PackInteger(cursor);
      c.PackString(table);
      const uint8_t flag = exclusive ? 1 : 0;
      const uint8_t no = 0;
      c.Pack(&flag, 1);
      c.Pack(&no, 1);
    });
    if (result != 0) return 0;
    TMessageCodec& codec = client.Codec();
    if (codec.PeekItemLength() == 1) SkipDefinitions(codec);
    Position(client);
    return cursor;
  }

  // Skips a table definition block; answers its ReadOnly flag.
  static uint8_t SkipDefinitions(TMessageCodec& codec) {
    uint8_t readOnly = 0xFF;
    codec.Unpack(&readOnly, 1);
    codec.SkipUnpack();  // MarkedReadOnly
    std::vector<uint8_t> header(512);
    codec.Unpack(header.data(), 512);
    const int32_t fields = DecodeDataHeader(header.data()).FieldCount;
    if (codec.PeerVersion() >= 41600) codec.SkipUnpack();  // the password
    for (int32_t i = 0; i < fields; ++i) codec.SkipUnpack();
    codec.Unpack(header.data(), 512);
    const int32_t indexes = DecodeIndexHeader(header.data()).IndexCount;
    for (int32_t i = 0; i <= indexes + 1; ++i) codec.SkipUnpack();  // 0 .. count, and slot 31
    codec.SkipUnpack();  // the BLOB header
    return readOnly;
  }

  void PackPosition(TMessageCodec& c) {
    const std::vector<uint8_t> bookmark(static_cast<size_t>(local_->BookmarkSize()), 0);
    c.Pack(bookmark.data(), static_cast<int32_t>(bookmark.size()));
    const uint8_t bof = 1;
    const uint8_t eof = 0;
    c.Pack(&bof, 1);
    c.Pack(&eof, 1);
  }
  TCursorPositionBlock Position(TRawClient& client) {
    TCursorPositionBlock block;
    UnpackPositionBlock(client.Codec(), block, local_->BookmarkSize());
    return block;
  }

  // A request whose callbacks `handler` answers; the final result.
  static int32_t Converse(TRawClient& client, uint16_t code,
                          const std::function<void(TMessageCodec&)>& pack,
                          const TCallbackHandler& handler) {
    int32_t result = client.Request(code, pack);
    while (result == QDB_REMOTECALLBACK) {
      const uint16_t type = client.Codec().UnpackWord();
      const TCallbackAnswer answer = handler(type, client.Codec());
      result = answer ? client.Request(REQUEST_CALLBACKRESPONSE, *answer) : client.Receive();
    }
    return result;
  }

  int32_t CursorCount(TRawClient& client) {
    if (client.Request(kCursorCountRequest) != 0) return -1;
    return client.Codec().UnpackInteger();
  }
  static bool ServesOn(TRawClient& client) { return client.Request(REQUEST_GETSERVERNAME) == 0; }

  TTestServer server_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  TDataCursor* local_ = nullptr;
  int32_t directoryHandle_ = 0;
};

}  // namespace qdb::server_test

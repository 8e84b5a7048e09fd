// The remote-session tests of the server: a real qdbsrv (tests/support/qdbsrv_process.h), an
// administrator's raw connection to it, a local session on its folder and an engine session
// logged in as the administrator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/server/server_test_support.h"
#include "tests/support/qdbsrv_process.h"
#include "tests/support/server_waits.h"

namespace qdb::remote_test {

using namespace qdbsrv_test;  // NOLINT: the shared fixture's names

static_assert(std::string_view(kTrafficPassword) == server_test::kPassword);
static_assert(std::string_view(qdbsrv_test::kAdminPassword) == server_test::kAdminPassword);

// An administrator's raw connection on the administration port.
inline std::unique_ptr<server_test::TRawClient> Administrator(const TQdbsrv& server) {
  return server_test::AdministratorClient(server.AdminPort(), true);
}

// The administrator closes the session's connection; the session stays on the server.
inline void DisconnectSession(const TQdbsrv& server, TDataSession& session) {
  auto admin = Administrator(server);
  ASSERT_EQ(admin->Request(REQUEST_DISCONNECTSESSION,
                           [&](TMessageCodec& c) { c.PackInteger(session.Remote().RemoteID()); }),
            0);
}

// The same, then waits until the client's socket shows the end (through a relay it arrives
// later): the client's next call meets a cut connection.
inline void CutConnection(const TQdbsrv& server, TDataSession& session) {
  DisconnectSession(server, session);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(test_support::Eventually([&] { return session.Remote().Channel().PeerClosed(); }));
}

// Dead sessions swept every second and kept for half a day: a client cut off keeps its session
// for a reconnection, and only the grace period of its transaction runs out.
inline void KeepDeadSessions(const TQdbsrv& server) {
  auto admin = Administrator(server);
  ASSERT_EQ(admin->Request(REQUEST_GETCONFIG), 0);
  TMessageCodec& codec = admin->Codec();
  uint8_t deny = 0;
  codec.Unpack(&deny, 1);
  uint16_t words[5];
  for (uint16_t& word : words) word = codec.UnpackWord();
  std::string temporary;
  codec.UnpackString(temporary);
  words[2] = 1;
  words[3] = 43200;
  ASSERT_EQ(admin->Request(REQUEST_MODIFYCONFIG,
                           [&](TMessageCodec& c) {
                             c.Pack(&deny, 1);
                             for (uint16_t word : words) c.PackWord(word);
                             c.PackString(temporary);
                             c.PackInteger(1);
                             c.PackString("*");
                             c.PackInteger(0);
                           }),
            0);
}

// A started server whose transactions outlive a cut-off client by `graceSeconds`, its dead
// sessions kept as KeepDeadSessions keeps them; the caller checks HasFatalFailure. `more`: more
// words of its command line.
inline std::unique_ptr<TQdbsrv> ServerKeepingDeadSessions(const std::string& graceSeconds,
                                                          std::vector<std::string> more = {}) {
  auto server = std::make_unique<TQdbsrv>();
  more.insert(more.begin(), {"--transaction-grace", graceSeconds});
  server->RestartWith(std::move(more));
  KeepDeadSessions(*server);
  return server;
}

// The engine error code an action raises; 0 when it raises none.
inline uint16_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQDBEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The engine, prepared for short lock waits, reaching servers through socket channels.
inline void PrepareClientEngine() {
  storage_testing::PrepareEngine();
  RegisterRemoteChannels(GetDataEngine());
}

// A session of this process on the server's folder, and its "Biblioteca" opened there.
inline std::unique_ptr<TDataSession> LocalSession(const TQdbsrv& server, TDataDirectory*& library) {
  auto session = std::make_unique<TDataSession>(&GetDataEngine());
  storage_testing::PrepareSession(*session);
  library = session->OpenDataDirectory("Biblioteca", server.DataPath(), false, true);
  return session;
}

// The integer codes of the table's first field as committed, read by a local session's cursor.
inline std::vector<int32_t> StoredCodes(TDataDirectory& library, const std::string& table) {
  TDataCursor* reader = TDataCursor::Create(library);
  reader->SetTableName(table);
  reader->OpenCursor();
  std::vector<int32_t> codes;
  std::vector<uint8_t> record(reader->RecordSize(), 0);
  reader->SetToBegin();
  while (reader->GetNextRecord(record.data()) == 0) {
    int32_t code = 0;
    reader->GetField(1, record.data(), &code);
    codes.push_back(code);
  }
  library.FreeDataCursor(reader);
  return codes;
}

// Logs the session in as "Admin" on a test server's main port.
inline void LogInAsAdmin(TDataSession& session, int32_t port) {
  session.SetIsRemote(true);
  TRemoteSession& remote = session.Remote();
  remote.Address = "127.0.0.1";
  remote.Port = port;
  remote.TimeOut = test_support::kReplyTimeOutSeconds;
  remote.SetEncryptPassword(server_test::kPassword);
  remote.UserName = "Admin";
  remote.Password = server_test::kAdminPassword;
  remote.Login();
}

}  // namespace qdb::remote_test

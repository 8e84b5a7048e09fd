// A client process of the remote filter and BLOB tests that the test ends with SIGKILL: logs in
// to a qdbsrv as the given user (port, user, password, traffic password), opens "Itens" of
// "Biblioteca" through an engine cursor, locks the table, answers "ready", then serves commands
// from its input, one a line:
//   stall   adds a callback filter and activates it; the first record the server asks about
//           answers "asked" and the callback never returns
//   append  answers "appending", then appends a row with a 5 MB binary BLOB
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "tests/server/client_login_support.h"
#include "tests/support/server_waits.h"

namespace {

bool Stall(void*, qdb::TDataCursor&, int32_t, const uint8_t*, int32_t) {
  std::cout << "asked" << std::endl;
  for (;;) pause();
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qdb;
  if (argc != 5) return 2;
  try {
    TDataSession session(&server_testing::StartClientEngine());
    server_testing::LogInFromArguments(session, argv, test_support::kReplyTimeOutSeconds);
    TDataDirectory* library = session.OpenDataDirectory("Biblioteca", "", false, true);
    TDataCursor& cursor = *TDataCursor::Create(*library);
    cursor.SetTableName("Itens");
    cursor.OpenCursor();
    cursor.LockTable();
    std::cout << "ready" << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
      if (command == "stall") {
        cursor.ActivateFilter(cursor.AddFilter({.Callback = Stall}, {}));
      } else if (command == "append") {
        std::cout << "appending" << std::endl;
        std::vector<uint8_t> record(cursor.RecordSize(), 0);
        const int32_t code = 9990;
        cursor.PutField(1, record.data(), &code, false, false);
        const std::vector<uint8_t> data(5 << 20, 0x5A);
        cursor.OpenBlob(5, record.data(), bmReadWrite);
        cursor.PutBlob(5, record.data(), 0, data.data(), static_cast<int32_t>(data.size()));
        cursor.AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
        std::cout << "appended" << std::endl;
      }
    }
  } catch (const std::exception& error) {
    std::cout << "error " << error.what() << std::endl;
    return 1;
  }
  return 0;
}

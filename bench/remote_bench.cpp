// What a call through the database server costs beside the same call on the local files: a qdbsrv
// child and a local session share one folder. Prints the time of 10,000 existence tests each way
// (the floor of every remote call) and of backing up a table of 100,000 records through the
// server, plain, compressed (level 6) and encrypted, against a local backup. Then cursors on a
// keyed table of 100,000 rows: 10,000 finds of random keys, a front-to-back scan reading every
// field at read-ahead 100 and 1, and a scan by record blocks of 100, remote against local. Last,
// server procedures on a procedure host: one row by key, and a count over the 100,000 rows,
// against the same work done locally through the components.
#include <algorithm>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <memory>
#include <random>
#include <vector>

#include "components/qdb_database.h"
#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/storage/data_file.h"
#include "tests/server/book_table_fixture.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/support/qdbsrv_process.h"

namespace {

using namespace qdb;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 10000;
constexpr int kRecords = 100000;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A table of kRecords records, appended under one write lock and flushed once.
void MakeBenchTable(TDataDirectory& directory) {
  storage_testing::CreateTestTable(directory, "T_BENCH");
  TDataTable* table = directory.OpenDataTable("T_BENCH", "T_BENCH");
  table->WriteLockTable();
  for (int i = 0; i < kRecords; ++i) {
    if (TRecordPin record = table->DataFile()->AllocateRecord(nullptr)) {
      record->SetStatus(kRecordActive);
      record->SetID(table->DataFile()->GetNextRecordID());
      table->DataFile()->IncRecordCount();
    }
  }
  table->FlushBuffers();
  table->WriteUnlockTable();
  directory.CloseDataTable(table);
}

// "Livros" with kRecords rows, written through an exclusive cursor so the writes stay cached.
void MakeKeyedTable(TDataDirectory& directory) {
  TDataCursor& filler = book_table::Make(directory, 0);
  directory.FreeDataCursor(&filler);
  TDataCursor* cursor = TDataCursor::Create(directory);
  cursor->SetTableName(book_table::kTableName);
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  for (int32_t code = 1; code <= kRecords; ++code) {
    std::vector<uint8_t> row = book_table::Row(*cursor, code, "Nome" + std::to_string(code));
    cursor->AppendRecord(row.data(), {.SetRecordHash = true});
  }
  directory.FreeDataCursor(cursor);
}

// The cursor cases: finds, scans by read-ahead and by blocks, remote against local.
void BenchCursors(TDataDirectory& library, TDataDirectory& remote, const char* traffic,
                  bool all) {
  TDataCursor* local = TDataCursor::Create(library);
  local->SetTableName(book_table::kTableName);
  local->OpenCursor();
  TRemoteTableCursor cursor(remote);
  cursor.OpenCursor(book_table::kTableName);
  std::vector<uint8_t> record(local->RecordSize());
  int32_t code = 0;
  char name[32];
  const auto readFields = [&](TDataCursor& fields, const uint8_t* row) {
    fields.GetField(1, row, &code);
    fields.GetField(2, row, name);
  };

  if (all) {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < kCalls; ++i) {
      std::vector<uint8_t> row = book_table::Row(
          *local, static_cast<int32_t>(random() % kRecords) + 1, "x");
      std::vector<uint8_t> key(kKeyBufferSize, 0);
      local->GetKeyValues(row.data(), key.data());
      keys.push_back(std::move(key));
    }
    const double localFind = Seconds([&] {
      for (const auto& key : keys)
        local->Find(key.data(), {.KeyProvided = true}, record.data());
    });
    const double remoteFind = Seconds([&] {
      for (const auto& key : keys) cursor.Find(key.data(), 0, false, record.data());
    });
    std::printf("Find x %d random keys: local %.2f us, remote %.2f us a find, ratio %.1f (goal: "
                "at most 3.0)\n",
                kCalls, localFind * 1e6 / kCalls, remoteFind * 1e6 / kCalls,
                remoteFind / localFind);
  }

  const double localScan = Seconds([&] {
    local->SetToBegin();
    while (local->GetNextRecord(record.data()) == 0) readFields(*local, record.data());
  });
  for (const int32_t readSize : {100, 1}) {
    if (!all && readSize == 1) continue;
    cursor.Link().SetRecordsToRead(readSize);
    const double remoteScan = Seconds([&] {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == 0) readFields(*local, record.data());
    });
    std::printf("Scan of %d rows, %s, read-ahead %d: local %.3f s, remote %.3f s, ratio %.2f%s\n",
                kRecords, traffic, readSize, localScan, remoteScan, remoteScan / localScan,
                readSize == 100 ? " (goal: at most 1.5)" : " (reported)");
  }

  constexpr int32_t kBlock = 100;
  std::vector<uint8_t> rows(static_cast<size_t>(kBlock) * local->RecordSize());
  std::vector<uint8_t> bookmarks(static_cast<size_t>(kBlock) * kKeyBufferSize);
  const auto blockScan = [&](auto& reader) {
    reader.SetToBegin();
    for (;;) {
      int32_t count = kBlock;
      const uint16_t result = reader.ReadNextRecordBlock(count, rows.data(), bookmarks.data());
      for (int32_t i = 0; i < count; ++i)
        readFields(*local, rows.data() + static_cast<size_t>(i) * local->RecordSize());
      if (result != 0 || count == 0) break;
    }
  };
  const double localBlocks = Seconds([&] { blockScan(*local); });
  const double remoteBlocks = Seconds([&] { blockScan(cursor); });
  std::printf("Record blocks of %d, %s: local %.3f s, remote %.3f s, ratio %.2f (goal: at most "
              "1.3)\n",
              kBlock, traffic, localBlocks, remoteBlocks, remoteBlocks / localBlocks);
  library.FreeDataCursor(local);
}


// ---- Server procedures ----
// Besides the wall-clock times, the CPU time each side used is printed. CPU seconds this process has used, and those the process `pid` has used (from /proc), so
// that the work of a procedure can be set against the same work locally whatever the load of
// the machine does to wall-clock times.
double OwnCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number)
    if (number >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A procedure host (an engine component running as the server, tests/components/procedure_host)
// on a folder of its own holding "Livros": its procedure "Livro" gives one row's fields by key,
// against FindKey on the same table opened locally through the components; its procedure
// "Contar" counts the rows whose code a divisor divides, against the same scan locally.
void BenchProcedures(TDataEngine& engine) {
  static TQDBStartup startup;
  qdbsrv_test::TQdbsrv host(PROCEDURE_HOST_PATH);
  {
    TDataSession maker(&engine);
    MakeKeyedTable(*maker.OpenDataDirectory("Procedimentos", host.DataPath(), false, true));
  }
  const auto session = [&](const std::string& name, int32_t port, const std::string& user,
                           const std::string& password) {
    auto made = std::make_unique<TQDBSession>();
    made->SetSessionName(name);
    made->SetSessionType(stRemote);
    made->SetRemoteAddress("127.0.0.1");
    made->SetRemotePort(port);
    made->SetRemoteEncryption(port == host.AdminPort());
    made->SetRemoteEncryptionPassword(qdbsrv_test::kTrafficPassword);
    made->SetRemoteUser(user);
    made->SetRemotePassword(password);
    made->Open();
    return made;
  };
  {
    auto admin = session("Administrador", host.AdminPort(), "Admin", qdbsrv_test::kAdminPassword);
    admin->AddRemoteProcedureUser("Livro", "ana", TProcedureRights{prExecute});
    admin->AddRemoteProcedureUser("Contar", "ana", TProcedureRights{prExecute});
  }
  auto client = session("Chamadas", host.MainPort(), "ana", qdbsrv_test::kAnaPassword);
  TQDBDatabase database;
  database.SetDatabaseName("LivrosLocais");
  database.SetDirectory(host.DataPath());
  database.Open();
  TQDBTable table;
  table.SetDatabaseName("LivrosLocais");
  table.SetTableName(book_table::kTableName);
  table.Open();

  std::mt19937 random(11);
  std::vector<int32_t> codes;
  for (int i = 0; i < kCalls; ++i) codes.push_back(static_cast<int32_t>(random() % kRecords) + 1);
  // Local and remote take turns, a thousand keys at a time, so that a load that comes and goes
  // on the machine weighs on both alike.
  size_t localBytes = 0;
  size_t remoteBytes = 0;
  double localFind = 0;
  double remoteFind = 0;
  constexpr size_t kTurn = 1000;
  double localFindCpu = 0;
  double remoteFindCpu = 0;
  for (size_t from = 0; from < codes.size(); from += kTurn) {
    const size_t to = std::min(codes.size(), from + kTurn);
    double ownBefore = OwnCpuSeconds();
    localFind += Seconds([&] {
      for (size_t i = from; i < to; ++i) {
        if (!table.FindKey({Variant(codes[i])})) continue;
        localBytes += table.FieldByName("Nome")->AsString().size() +
                      static_cast<size_t>(table.FieldByName("Codigo")->AsInteger() > 0);
      }
    });
    localFindCpu += OwnCpuSeconds() - ownBefore;
    ownBefore = OwnCpuSeconds();
    const double hostBefore = ProcessCpuSeconds(host.Process().Pid());
    remoteFind += Seconds([&] {
      for (size_t i = from; i < to; ++i) {
        client->RemoteParams().Clear();
        client->RemoteParams().CreateParam(ftInteger, "Codigo")->SetAsInteger(codes[i]);
        client->CallRemoteProcedure("Livro");
        if (TQDBParam* name = client->RemoteParamByName("Nome"))
          remoteBytes += name->AsString().size() +
                         static_cast<size_t>(client->RemoteParamByName("Codigo")->AsInteger() > 0);
      }
    });
    remoteFindCpu += OwnCpuSeconds() - ownBefore + ProcessCpuSeconds(host.Process().Pid()) -
                     hostBefore;
  }
  std::printf("Procedure Livro x %d random keys: local FindKey %.2f us, procedure %.2f us a "
              "call, ratio %.2f (goal: at most 3.0)%s\n",
              kCalls, localFind * 1e6 / kCalls, remoteFind * 1e6 / kCalls,
              remoteFind / localFind, localBytes == remoteBytes ? "" : " ANSWERS DIFFER");
  std::printf("Procedure Livro, CPU time of client and host: local %.2f us, procedure %.2f us "
              "a call, ratio %.2f\n",
              localFindCpu * 1e6 / kCalls, remoteFindCpu * 1e6 / kCalls,
              remoteFindCpu / localFindCpu);

  constexpr int32_t kDivisor = 7;
  constexpr int kCounts = 5;
  int32_t localCount = 0;
  int32_t remoteCount = 0;
  double localScan = 0;
  double remoteScan = 0;
  TField* code = table.FieldByName("Codigo");
  double localCpu = 0;
  double hostCpu = 0;
  for (int round = 0; round < kCounts; ++round) {
    const double ownBefore = OwnCpuSeconds();
    localScan += Seconds([&] {
      localCount = 0;
      for (table.First(); !table.Eof(); table.Next())
        if (code->AsInteger() % kDivisor == 0) ++localCount;
    });
    localCpu += OwnCpuSeconds() - ownBefore;
    const double hostBefore = ProcessCpuSeconds(host.Process().Pid());
    remoteScan += Seconds([&] {
      client->RemoteParams().Clear();
      client->RemoteParams().CreateParam(ftInteger, "Divisor")->SetAsInteger(kDivisor);
      client->CallRemoteProcedure("Contar");
      remoteCount = client->RemoteParamByName("Quantos")->AsInteger();
    });
    hostCpu += ProcessCpuSeconds(host.Process().Pid()) - hostBefore;
  }
  std::printf("Procedure Contar over %d rows: local scan %.3f s, procedure %.3f s, ratio %.2f "
              "(goal: at most 1.1)%s\n",
              kRecords, localScan / kCounts, remoteScan / kCounts, remoteScan / localScan,
              localCount == remoteCount ? "" : " ANSWERS DIFFER");
  std::printf("Procedure Contar, CPU time: local %.3f s, host %.3f s a count, ratio %.2f "
              "(clock ticks of %.3f s)\n",
              localCpu / kCounts, hostCpu / kCounts, hostCpu / localCpu,
              1.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
}
// ---- end of server procedures ----

}  // namespace

int main() {
  TDataEngine& engine = GetDataEngine();
  engine.Initialize("qdb.lck");
  RegisterRemoteChannels(engine);
  qdbsrv_test::TQdbsrv server;
  TDataSession local(&engine);
  TDataDirectory* library = local.OpenDataDirectory("Biblioteca", server.DataPath(), false, true);
  MakeBenchTable(*library);

  const auto remoteLibrary = [&](const qdbsrv_test::TTraffic& traffic) {
    auto session = qdbsrv_test::RemoteSession(server, traffic);
    session->Remote().Login();
    return session;
  };
  auto plain = remoteLibrary({"Plain", false, 0});
  TDataDirectory* remote = plain->OpenDataDirectory("Biblioteca", "", false, true);

  const double localExists = Seconds([&] {
    for (int i = 0; i < kCalls; ++i) library->DataTableExists("T_BENCH", false, false);
  });
  const double remoteExists = Seconds([&] {
    for (int i = 0; i < kCalls; ++i) remote->DataTableExists("T_BENCH", false, false);
  });
  std::printf("DataTableExists x %d: local %.2f us, remote %.2f us a call, ratio %.1f (goal: "
              "remote at most 30 us)\n",
              kCalls, localExists * 1e6 / kCalls, remoteExists * 1e6 / kCalls,
              remoteExists / localExists);

  const double localBackup =
      Seconds([&] { library->Backup(server.DataPath() + "local.bkp", "", 0, {"T_BENCH"}); });
  std::printf("Backup of %d records: local %.3f s\n", kRecords, localBackup);
  const qdbsrv_test::TTraffic variants[] = {
      {"plain", false, 0}, {"compressed 6", false, 6}, {"encrypted", true, 0}};
  for (const auto& traffic : variants) {
    auto session = remoteLibrary(traffic);
    TDataDirectory* directory = session->OpenDataDirectory("Biblioteca", "", false, true);
    const std::string name = std::string("remote_") + traffic.Name[0] + ".bkp";
    const double seconds = Seconds([&] { directory->Backup(name, "", 0, {"T_BENCH"}); });
    std::printf("Backup through the server, %s: %.3f s, ratio %.2f (goal: at most 1.2)\n",
                traffic.Name, seconds, seconds / localBackup);
  }

  MakeKeyedTable(*library);
  BenchCursors(*library, *remote, "plain", true);
  for (const auto& traffic : {qdbsrv_test::TTraffic{"compressed 6", false, 6},
                              qdbsrv_test::TTraffic{"encrypted", true, 0}}) {
    auto session = remoteLibrary(traffic);
    BenchCursors(*library, *session->OpenDataDirectory("Biblioteca", "", false, true),
                 traffic.Name, false);
  }
  BenchProcedures(engine);
  return 0;
}

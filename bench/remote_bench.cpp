// What a call through the database server costs beside the same call on the local files: a qdbsrv
// child and a local session share one folder. Prints the time of 10,000 existence tests each way
// (the floor of every remote call) and of backing up a table of 100,000 records through the
// server, plain, compressed (level 6) and encrypted, against a local backup. Then cursors on a
// keyed table of 100,000 rows: 10,000 finds of random keys, a front-to-back scan reading every
// field at read-ahead 100 and 1, and a scan by record blocks of 100, remote against local. Last,
// server procedures on a procedure host: one row by key, and a count over the 100,000 rows,
// against the same work done locally through the components. The table component reads a table
// of 100,000 rows whole (three fields a row) and under filters, remote against local. And the
// library's point lookup and written-off list run by the query component on the server against
// the same run locally. Last, 10 and 50 writers on one table, each with a session of its own,
// in transactions of two appends: the percentiles of a transaction's time, remote and local.
//
// On a shared machine the wall-clock ratios swing with the load: beside them the cases with a
// goal print the CPU time they took, this thread's and the server's together, and its ratio.
//
// QDB_BENCH_RECEIVE_SPIN=N sets how many microseconds both ends look for a reply or the next
// request before they block (the transport's default without it; 0 never).
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "bench/library/library_generator.h"
#include "bench/library/library_queries.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_session.h"
#include "components/qdb_startup.h"
#include "components/qdb_table.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/remote/data_socket.h"
#include "engine/storage/data_file.h"
#include "tests/components/remote_session_support.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/storage/database_test_support.h"
#include "tests/server/book_table_fixture.h"
#include "tests/support/qdbsrv_process.h"

namespace {

using namespace qdb;
using Clock = std::chrono::steady_clock;
using components_testing::OpenLocalDatabase;
using components_testing::OpenRemoteDatabase;

// The component session `name` logged in to the server as "ana".
void OpenAnaSession(TQDBSession& session, const std::string& name,
                    const qdbsrv_test::TQdbsrv& server) {
  components_testing::OpenRemoteSession(session, name, server.MainPort(), "ana",
                                        qdbsrv_test::kAnaPassword, qdbsrv_test::kTrafficPassword);
}

constexpr int kCalls = 10000;
constexpr int kRecords = 100000;

// The server's process, whose threads' CPU time counts with the client's.
pid_t gServerPid = 0;
// The CPU seconds of the last Seconds() call: this thread's and the server's.
double gLastCpu = 0;

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The time every thread of the server has run so far (the first figure of each schedstat).
int64_t ServerCpuNs() {
  if (gServerPid <= 0) return 0;
  const std::string tasks = "/proc/" + std::to_string(gServerPid) + "/task";
  int64_t total = 0;
  if (DIR* folder = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      int64_t ns = 0;
      std::ifstream(tasks + "/" + entry->d_name + "/schedstat") >> ns;
      total += ns;
    }
    closedir(folder);
  }
  return total;
}

double Seconds(const std::function<void()>& work) {
  const int64_t cpu = ThreadCpuNs() + ServerCpuNs();
  const auto start = Clock::now();
  work();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  gLastCpu = static_cast<double>(ThreadCpuNs() + ServerCpuNs() - cpu) * 1e-9;
  return seconds;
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Rounds in which the local run and then the remote run take their turn: the seconds of each in
// all, and the medians of the rounds' wall-clock and CPU ratios.
struct TTurns {
  double Local = 0;
  double Remote = 0;
  double Ratio = 0;
  double CpuRatio = 0;
};

TTurns TakeTurns(int rounds, const std::function<void(int round)>& local,
                 const std::function<void(int round)>& remote) {
  TTurns turns;
  std::vector<double> ratios;
  std::vector<double> cpuRatios;
  for (int round = 0; round < rounds; ++round) {
    const double localTime = Seconds([&] { local(round); });
    const double localCpu = gLastCpu;
    const double remoteTime = Seconds([&] { remote(round); });
    ratios.push_back(remoteTime / localTime);
    cpuRatios.push_back(gLastCpu / localCpu);
    turns.Local += localTime;
    turns.Remote += remoteTime;
  }
  turns.Ratio = Median(ratios);
  turns.CpuRatio = Median(cpuRatios);
  return turns;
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
      for (const auto& key : keys)
        cursor.Find(key.data(), local->KeySize(), 0, false, record.data());
    });
    std::printf("Find x %d random keys: local %.2f us, remote %.2f us a find, ratio %.1f (goal: "
                "at most 3.0)\n",
                kCalls, localFind * 1e6 / kCalls, remoteFind * 1e6 / kCalls,
                remoteFind / localFind);
  }

  // Each case runs in rounds, local then remote, so that a load that comes and goes weighs on
  // both; the ratios are the medians of the rounds'.
  constexpr int kRounds = 5;
  const auto localScan = [&](int) {
    local->SetToBegin();
    while (local->GetNextRecord(record.data()) == 0) readFields(*local, record.data());
  };
  for (const int32_t readSize : {100, 1}) {
    if (!all && readSize == 1) continue;
    const auto remoteScan = [&](int) {
      cursor.Link().SetRecordsToRead(readSize);
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == 0) readFields(*local, record.data());
    };
    const int rounds = readSize == 1 ? 1 : kRounds;
    const TTurns scan = TakeTurns(rounds, localScan, remoteScan);
    std::printf("Scan of %d rows, %s, read-ahead %d: local %.3f s, remote %.3f s, ratio %.2f%s; "
                "CPU ratio %.2f\n",
                kRecords, traffic, readSize, scan.Local / rounds, scan.Remote / rounds, scan.Ratio,
                readSize == 100 ? " (goal: at most 1.5)" : " (reported)", scan.CpuRatio);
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
  const TTurns blocks = TakeTurns(
      kRounds, [&](int) { blockScan(*local); }, [&](int) { blockScan(cursor); });
  std::printf("Record blocks of %d, %s: local %.3f s, remote %.3f s, ratio %.2f (goal: at most "
              "1.3); CPU ratio %.2f\n",
              kBlock, traffic, blocks.Local / kRounds, blocks.Remote / kRounds, blocks.Ratio,
              blocks.CpuRatio);
  library.FreeDataCursor(local);
}

// ---- Server procedures ----
// A procedure host (an engine component running as the server, tests/components/procedure_host)
// on a folder of its own holding "Livros": its procedure "Livro" gives one row's fields by key,
// against FindKey on the same table opened locally through the components; its procedure
// "Contar" counts the rows whose code a divisor divides, against the same scan locally.
void BenchProcedures(TDataEngine& engine) {
  static TQDBStartup startup;
  qdbsrv_test::TQdbsrv host(PROCEDURE_HOST_PATH);
  // The CPU time of each timed run counts the host's threads beside this one.
  const pid_t serverPid = gServerPid;
  gServerPid = host.Process().Pid();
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
    localFind += Seconds([&] {
      for (size_t i = from; i < to; ++i) {
        if (!table.FindKey({Variant(codes[i])})) continue;
        localBytes += table.FieldByName("Nome")->AsString().size() +
                      static_cast<size_t>(table.FieldByName("Codigo")->AsInteger() > 0);
      }
    });
    localFindCpu += gLastCpu;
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
    remoteFindCpu += gLastCpu;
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
  double remoteCpu = 0;
  for (int round = 0; round < kCounts; ++round) {
    localScan += Seconds([&] {
      localCount = 0;
      for (table.First(); !table.Eof(); table.Next())
        if (code->AsInteger() % kDivisor == 0) ++localCount;
    });
    localCpu += gLastCpu;
    remoteScan += Seconds([&] {
      client->RemoteParams().Clear();
      client->RemoteParams().CreateParam(ftInteger, "Divisor")->SetAsInteger(kDivisor);
      client->CallRemoteProcedure("Contar");
      remoteCount = client->RemoteParamByName("Quantos")->AsInteger();
    });
    remoteCpu += gLastCpu;
  }
  std::printf("Procedure Contar over %d rows: local scan %.3f s, procedure %.3f s, ratio %.2f "
              "(goal: at most 1.1)%s\n",
              kRecords, localScan / kCounts, remoteScan / kCounts, remoteScan / localScan,
              localCount == remoteCount ? "" : " ANSWERS DIFFER");
  std::printf("Procedure Contar, CPU time of client and host: local %.3f s, procedure %.3f s a "
              "count, ratio %.2f\n",
              localCpu / kCounts, remoteCpu / kCounts, remoteCpu / localCpu);
  gServerPid = serverPid;
}
// ---- end of server procedures ----

// ---- Filtered table scans ----
// "Obras", 100,000 rows (Codigo the primary index, Nome, Ano without an index), read front to
// back through TQDBTable under a filter text that passes a tenth of the rows, remote (read size
// 100) against local on the same folder: once served by the index, once read record by record
// on the side that holds the table. Setting the filter and the scan are timed together; each
// case runs five times, local and remote in turns, and the medians are compared. Before them the
// same table is read whole, its three fields each row, at read size 100 (and once at 1).
void MakeFilterTable(TDataDirectory& directory) {
  TIndexDefinitionSlots indexes{};
  indexes[0] = btree_testing::MakeIndex({.Name = "", .Fields = {1}, .Unique = true});
  TDataCursor* cursor = TDataCursor::Create(directory);
  cursor->SetTableName("Obras");
  cursor->SetExclusive(true);
  cursor->CreateTable({},
                      cursor_testing::Numbered({cursor_testing::Field("Codigo", kTypeInteger),
                                                cursor_testing::Field("Nome", kTypeString, 0, 20),
                                                cursor_testing::Field("Ano", kTypeInteger)}),
                      0, indexes);
  cursor->OpenCursor();
  std::vector<uint8_t> row(cursor->RecordSize());
  for (int32_t code = 1; code <= kRecords; ++code) {
    std::fill(row.begin(), row.end(), 0);
    const std::string name = "Obra" + std::to_string(code);
    const int32_t year = 1900 + code % 100;
    cursor->PutField(1, row.data(), &code, false, false);
    cursor->PutField(2, row.data(), name.c_str(), false, false);
    cursor->PutField(3, row.data(), &year, false, false);
    cursor->AppendRecord(row.data(), {.SetRecordHash = true});
  }
  directory.FreeDataCursor(cursor);
}

void BenchFilteredScans(qdbsrv_test::TQdbsrv& server, TDataDirectory& library) {
  static std::unique_ptr<TQDBStartup> startup;
  if (GetEngineComponent() == nullptr) startup = std::make_unique<TQDBStartup>();
  MakeFilterTable(library);
  TQDBDatabase localDatabase;
  OpenLocalDatabase(localDatabase, "ObrasLocais", server.DataPath());
  TQDBSession session;
  OpenAnaSession(session, "ObrasRemotas", server);
  TQDBDatabase remoteDatabase(&session);
  OpenRemoteDatabase(remoteDatabase, "ObrasNoServidor");
  TQDBTable local;
  local.SetDatabaseName("ObrasLocais");
  local.SetTableName("Obras");
  local.Open();
  TQDBTable remote;
  remote.SetSessionName("ObrasRemotas");
  remote.SetDatabaseName("ObrasNoServidor");
  remote.SetTableName("Obras");
  remote.SetRemoteReadSize(100);
  remote.Open();

  constexpr int kRounds = 5;
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  // The whole table front to back reading its three fields, as a form showing every row would.
  for (const int32_t readSize : {100, 1}) {
    remote.SetRemoteReadSize(readSize);
    std::vector<double> times[2];
    std::vector<double> cpus[2];
    int64_t sums[2] = {0, 0};
    const int rounds = readSize == 1 ? 1 : kRounds;
    for (int round = 0; round < rounds; ++round) {
      for (int side = 0; side < 2; ++side) {
        TQDBTable& table = side == 0 ? local : remote;
        TField* code = table.FieldByName("Codigo");
        TField* name = table.FieldByName("Nome");
        TField* year = table.FieldByName("Ano");
        int64_t sum = 0;
        times[side].push_back(Seconds([&] {
          for (table.First(); !table.Eof(); table.Next())
            sum += code->AsInteger() + year->AsInteger() +
                   static_cast<int64_t>(name->AsString().size());
        }));
        cpus[side].push_back(gLastCpu);
        sums[side] = sum;
      }
    }
    std::printf("TQDBTable scan of %d rows reading three fields, read size %d: local %.4f s, "
                "remote %.4f s, ratio %.2f%s; CPU ratio %.2f%s\n",
                kRecords, readSize, median(times[0]), median(times[1]),
                median(times[1]) / median(times[0]),
                readSize == 100 ? " (goal: at most 1.5)" : " (reported)",
                median(cpus[1]) / median(cpus[0]), sums[0] == sums[1] ? "" : " ANSWERS DIFFER");
  }
  remote.SetRemoteReadSize(100);
  struct TCase {
    const char* Name;
    const char* Filter;
  };
  for (const TCase& c : {TCase{"served by the index", "Codigo <= 10000"},
                         TCase{"read record by record", "Ano < 1910"}}) {
    std::vector<double> times[2];
    std::vector<double> cpus[2];
    int64_t sums[2] = {0, 0};
    int32_t rows = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int side = 0; side < 2; ++side) {
        TQDBTable& table = side == 0 ? local : remote;
        int64_t sum = 0;
        times[side].push_back(Seconds([&] {
          table.SetFilterText(c.Filter);
          table.SetFiltered(true);
          TField* code = table.FieldByName("Codigo");
          rows = 0;
          for (table.First(); !table.Eof(); table.Next()) {
            sum += code->AsInteger();
            ++rows;
          }
        }));
        cpus[side].push_back(gLastCpu);
        table.SetFiltered(false);
        sums[side] = sum;
      }
    }
    std::printf("TQDBTable scan of the %d of %d rows a filter passes, %s: local %.4f s, "
                "remote %.4f s, ratio %.2f (goal: at most 1.5); CPU ratio %.2f%s\n",
                rows, kRecords, c.Name, median(times[0]), median(times[1]),
                median(times[1]) / median(times[0]), median(cpus[1]) / median(cpus[0]),
                sums[0] == sums[1] ? "" : " ANSWERS DIFFER");
  }
  remote.Close();
  local.Close();
  remoteDatabase.Close();
  localDatabase.Close();
}
// ---- end of filtered table scans ----

// ---- SQL statements through the query component ----
// The library of the benchmarks (QDB_BENCH_ITEMS items, the default library without it) in the
// server's database "Privado"; its point lookup (one prepared statement run for 10,000 item
// numbers, each result opened and read) and its written-off list (the server walks the items,
// only the result crosses) through TQDBQuery on the remote database against the same on the
// folder opened locally. Local and remote take turns so that a load that comes and goes weighs
// on both; each ratio is the median of five rounds.
void BenchQueries(qdbsrv_test::TQdbsrv& server) {
  static std::unique_ptr<TQDBStartup> startup;
  if (GetEngineComponent() == nullptr) startup = std::make_unique<TQDBStartup>();
  const bench::TLibrarySize size = bench::BenchLibrarySize();
  bench::LoadEngineLibrary(server.PrivatePath(), [&](const bench::TRowSink& sink) {
    bench::GenerateLibrary(size, sink);
  });
  TQDBDatabase local;
  OpenLocalDatabase(local, "BibliotecaLocal", server.PrivatePath());
  TQDBSession session;
  OpenAnaSession(session, "Consultas", server);
  TQDBDatabase remote(&session);
  OpenRemoteDatabase(remote, "BibliotecaRemota", "Privado");
  const auto query = [](TQDBDatabase& database, const std::string& sql) {
    auto made = std::make_unique<TQDBQuery>();
    made->SetSessionName(database.SessionName());
    made->SetDatabaseName(database.DatabaseName());
    made->SetSQLText(sql);
    return made;
  };
  const auto textOf = [](const char* name) {
    for (const bench::TLibraryQuery& query : bench::LibraryQueries())
      if (query.Name == name) return query.Text;
    return std::string();
  };
  constexpr int kRounds = 5;

  std::string lookup = textOf("LibraryPointLookup");
  lookup.replace(lookup.find('?'), 1, ":Numero");
  auto localLookup = query(local, lookup);
  auto remoteLookup = query(remote, lookup);
  localLookup->Prepare();
  remoteLookup->Prepare();
  const std::vector<int32_t> keys = bench::LookupKeys(kCalls, size.Items);
  const auto lookups = [&](TQDBQuery& run, size_t from, size_t to, int64_t& lent) {
    TQDBParam* number = run.ParamByName("Numero");
    for (size_t i = from; i < to; ++i) {
      number->SetAsInteger(keys[i]);
      run.Open();
      if (!run.Eof()) lent += run.Fields()[0]->AsBoolean() ? 1 : 0;
      run.Close();
    }
  };
  int64_t localLent = 0;
  int64_t remoteLent = 0;
  const size_t turn = keys.size() / kRounds;
  const TTurns lookupTurns = TakeTurns(
      kRounds,
      [&](int round) {
        lookups(*localLookup, turn * static_cast<size_t>(round),
                turn * static_cast<size_t>(round + 1), localLent);
      },
      [&](int round) {
        lookups(*remoteLookup, turn * static_cast<size_t>(round),
                turn * static_cast<size_t>(round + 1), remoteLent);
      });
  std::printf("LibraryPointLookup through TQDBQuery x %d: local %.2f us, remote %.2f us a lookup, "
              "ratio %.2f (goal: at most 1.5); CPU ratio %.2f%s\n",
              kCalls, lookupTurns.Local * 1e6 / kCalls, lookupTurns.Remote * 1e6 / kCalls,
              lookupTurns.Ratio, lookupTurns.CpuRatio,
              localLent == remoteLent ? "" : " ANSWERS DIFFER");

  auto localList = query(local, textOf("LibraryWrittenOff"));
  auto remoteList = query(remote, textOf("LibraryWrittenOff"));
  // The list crosses a hundred rows a request, as the cursor scans do.
  remoteList->SetRemoteReadSize(100);
  const auto walk = [](TQDBQuery& run, int64_t& sum) {
    run.Open();
    for (run.First(); !run.Eof(); run.Next()) sum += run.Fields()[0]->AsInteger();
    run.Close();
  };
  int64_t localSum = 0;
  int64_t remoteSum = 0;
  const TTurns listTurns = TakeTurns(
      kRounds, [&](int) { walk(*localList, localSum); }, [&](int) { walk(*remoteList, remoteSum); });
  std::printf("LibraryWrittenOff through TQDBQuery: local %.3f s, remote %.3f s a list, ratio "
              "%.2f (goal: at most 1.2); CPU ratio %.2f%s\n",
              listTurns.Local / kRounds, listTurns.Remote / kRounds, listTurns.Ratio,
              listTurns.CpuRatio, localSum == remoteSum ? "" : " ANSWERS DIFFER");
}
// ---- end of SQL statements ----


// A backup of the 100,000-record table locally, then through the server plain, compressed and
// encrypted.
template <typename OpenRemote>
void BenchBackups(TDataDirectory& library, qdbsrv_test::TQdbsrv& server,
                  const OpenRemote& remoteLibrary) {
  const double localBackup =
      Seconds([&] { library.Backup(server.DataPath() + "local.bkp", "", 0, {"T_BENCH"}); });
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
}

// qdbsrv, or with QDB_BENCH_RECEIVE_SPIN a script starting it with that spin (this process's
// sockets take it too).
// Writers on one table: each thread a session of its own, through the server or on the folder,
// running transactions of two appends with a flushed commit. A transaction that fails (a lock
// wait that ran out) is started again; its time counts from its first start.
struct TWriterRun {
  std::vector<double> Seconds;
  int Retries = 0;
};

void MakeWriterTable(TDataDirectory& directory) {
  TIndexDefinitionSlots indexes{};
  indexes[0] = btree_testing::MakeIndex({.Name = "", .Fields = {1}, .Unique = true});
  indexes[1] = btree_testing::MakeIndex({.Name = "PorNome", .Fields = {2}, .Unique = false});
  TDataCursor* maker = TDataCursor::Create(directory);
  maker->SetTableName("Escritas");
  maker->SetExclusive(true);
  maker->CreateTable(
      {},
      cursor_testing::Numbered({cursor_testing::Field("Codigo", kTypeInteger, kSubTypeAutoInc),
                                cursor_testing::Field("Nome", kTypeString, 0, 20)}),
      1, indexes);
  directory.FreeDataCursor(maker);
}

TWriterRun RunWriters(int writers, int transactions,
                      const std::function<std::unique_ptr<TDataSession>()>& openSession,
                      const std::string& path) {
  TWriterRun run;
  std::mutex lock;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < writers; ++writer) {
    threads.emplace_back([&, writer] {
      std::unique_ptr<TDataSession> session = openSession();
      TDataDirectory* directory = session->OpenDataDirectory("Biblioteca", path, false, true);
      TDataCursor* cursor = TDataCursor::Create(*directory);
      cursor->SetTableName("Escritas");
      cursor->OpenCursor();
      std::vector<uint8_t> row(cursor->RecordSize());
      std::vector<double> seconds;
      int retries = 0;
      ++ready;
      while (ready.load() < writers) std::this_thread::yield();
      for (int transaction = 0; transaction < transactions; ++transaction) {
        const auto start = Clock::now();
        for (bool done = false; !done;) {
          try {
            directory->StartTransaction();
            for (int append = 0; append < 2; ++append) {
              std::fill(row.begin(), row.end(), 0);
              const std::string name = std::to_string(writer) + "-" +
                                       std::to_string(transaction) + "-" + std::to_string(append);
              cursor->PutField(2, row.data(), name.c_str(), false, false);
              cursor->AppendRecord(row.data(), {.SetRecordHash = true});
            }
            directory->CommitTransaction({.ForceFlush = true, .ReleaseLocks = true});
            done = true;
          } catch (const EQDBEngineError&) {
            ++retries;
            try {
              directory->RollbackTransaction();
            } catch (const EQDBEngineError&) {
            }
          }
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      }
      directory->FreeDataCursor(cursor);
      std::lock_guard<std::mutex> guard(lock);
      run.Seconds.insert(run.Seconds.end(), seconds.begin(), seconds.end());
      run.Retries += retries;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::sort(run.Seconds.begin(), run.Seconds.end());
  return run;
}

double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(fraction * sorted.size()));
  return sorted[at];
}

void BenchWriters(qdbsrv_test::TQdbsrv& server, TDataDirectory& library) {
  MakeWriterTable(library);
  for (const int writers : {10, 50}) {
    const int transactions = writers == 10 ? 20 : 8;
    const TWriterRun local = RunWriters(
        writers, transactions,
        [] { return std::make_unique<TDataSession>(&GetDataEngine()); },
        server.DataPath());
    const TWriterRun remote = RunWriters(
        writers, transactions,
        [&] {
          auto session = qdbsrv_test::RemoteSession(server, {"Plain", false, 0});
          session->Remote().TimeOut = 120;
          session->Remote().Login();
          return session;
        },
        "");
    std::printf("Writers on one table, %d threads x %d transactions of 2 appends: local p50 %.1f "
                "ms p99 %.1f ms max %.1f ms (%d retries); remote p50 %.1f ms p99 %.1f ms max "
                "%.1f ms (%d retries)\n",
                writers, transactions, Percentile(local.Seconds, 0.5) * 1e3,
                Percentile(local.Seconds, 0.99) * 1e3, local.Seconds.back() * 1e3, local.Retries,
                Percentile(remote.Seconds, 0.5) * 1e3, Percentile(remote.Seconds, 0.99) * 1e3,
                remote.Seconds.back() * 1e3, remote.Retries);
    std::fflush(stdout);
  }
}

std::string ServerProgram() {
  const char* spin = std::getenv("QDB_BENCH_RECEIVE_SPIN");
  if (spin == nullptr) return QDBSRV_PATH;
  TDataSocket::SetDefaultReceiveSpin(std::atoi(spin));
  const std::string script =
      std::filesystem::temp_directory_path() / ("qdbsrv_spin_" + std::to_string(getpid()));
  std::ofstream(script) << "#!/bin/sh\nexec '" << QDBSRV_PATH << "' --receive-spin "
                        << TDataSocket::DefaultReceiveSpin() << " \"$@\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

}  // namespace

// With arguments, only the cases named run: exists, backup, procedures, filters, queries, cursors,
// scans (all but scans, which the cursor cases hold, by default).
int main(int argc, char** argv) {
  const auto runs = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  // The machine's load beside the figures: on a shared machine the ratios move with it.
  double load[3] = {0, 0, 0};
  std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
  TDataEngine& engine = GetDataEngine();
  engine.Initialize("qdb.lck");
  RegisterRemoteChannels(engine);
  const std::string program = ServerProgram();
  std::printf("Load average %.2f %.2f %.2f; receive spin %d us\n", load[0], load[1], load[2],
              TDataSocket::DefaultReceiveSpin());
  qdbsrv_test::TQdbsrv server(program);
  if (program != QDBSRV_PATH) std::filesystem::remove(program);
  gServerPid = server.Process().Pid();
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

  if (runs("exists")) {
    const double localExists = Seconds([&] {
      for (int i = 0; i < kCalls; ++i) library->DataTableExists("T_BENCH", false, false);
    });
    const double remoteExists = Seconds([&] {
      for (int i = 0; i < kCalls; ++i) remote->DataTableExists("T_BENCH", false, false);
    });
    std::printf("DataTableExists x %d: local %.2f us, remote %.2f us a call, ratio %.1f (goal: "
                "remote at most 30 us); CPU %.2f us a remote call, client and server\n",
                kCalls, localExists * 1e6 / kCalls, remoteExists * 1e6 / kCalls,
                remoteExists / localExists, gLastCpu * 1e6 / kCalls);
  }
  if (runs("backup")) BenchBackups(*library, server, remoteLibrary);
  if (runs("procedures")) BenchProcedures(engine);
  if (runs("filters")) BenchFilteredScans(server, *library);
  if (runs("queries")) BenchQueries(server);
  if (runs("writers")) BenchWriters(server, *library);
  // "scans" runs only the plain scans at read-ahead 100 and by blocks.
  if (!runs("cursors") && !runs("scans")) return 0;

  MakeKeyedTable(*library);
  BenchCursors(*library, *remote, "plain", runs("cursors"));
  if (!runs("cursors")) return 0;
  for (const auto& traffic : {qdbsrv_test::TTraffic{"compressed 6", false, 6},
                              qdbsrv_test::TTraffic{"encrypted", true, 0}}) {
    auto session = remoteLibrary(traffic);
    BenchCursors(*library, *session->OpenDataDirectory("Biblioteca", "", false, true),
                 traffic.Name, false);
  }
  return 0;
}

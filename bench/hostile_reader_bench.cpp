// What a hostile reader costs honest clients of the same qdbsrv. Twenty honest clients (a user
// with every right on the library) lend for a while: each loan a transaction that reads a reader
// and an item, inserts the loan, counts it on the item and commits; each loan followed by a read
// of an item. Beside them, in one run of each pair and not in the other (same seed, same
// duration), and from a process of its own as a hostile program would be (this one, started
// again with --hostile PORT LOOPS), a user with the read right alone does at once and again and
// again what could hold them off or cost the server: exclusive opens (read-only and not),
// transactions by request and by SQL, table, record and semaphore locks and an exclusive SELECT,
// all in sessions it drops; a flood of 100 logins dropped at once, from four addresses of its own;
// sessions that each leave an in-memory table of 131,072 rows; sessions filled with every cursor
// and statement they may have; sessions that keep as many ordered results of the items as they may.
// Dropped sessions are kept for half a day (at most 64 beyond their grace of 5 s), swept every
// second.
//
// Printed for each run: operations a second, loans acknowledged and kept (every acknowledged loan
// must be in the table, and the items' counts must add up to the loans), the honest clients'
// errors by code apart from the lock conflicts they retry, whatever of the reader's was let
// through, and the server's resident memory at the start, at its peak, when the run ends and
// once the sweep has had the dropped sessions' grace and more. Then the throughput with the
// reader against without it (goal: at least 0.80), pair by pair.
//
// hostile_reader_bench [SECONDS [PAIRS [CLIENTS [LOOPS]]]]: 60 s runs, 2 pairs, 20 honest clients
// and every loop of the reader by default (LOOPS: a sum of 1 holds, 2 flood, 4 in-memory tables,
// 8 filled sessions, 16 kept ordered results). QDB_BENCH_SERVER_ARGS, when set, adds its words
// (separated by spaces or commas) to the server's command line, e.g. "--main-threads,64".
// QDB_BENCH_ONCE, when set, has the reader do each thing once instead of without end: one round
// of holds, one flood of 100 logins, four in-memory tables, twenty filled sessions, four sessions
// of kept results. QDB_BENCH_SCANNERS=N adds N sessions of the reader that do nothing but count
// the items, one statement after another, for as long as the run lasts (readers that read
// without pause, the way several report screens at once would).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "server/session_handles.h"
#include "tests/server/hostile_rights_fixture.h"
#include "tests/server/raw_sql_client.h"
#include "tests/server/remote_test_support.h"
#include "tests/support/process_usage.h"

namespace {

using namespace qdb;
using Clock = std::chrono::steady_clock;
using hostile_test::PackByte;
using hostile_test::PackStrings;
using hostile_test::TUser;
using server_test::RunSql;
using server_test::TRawClient;

int gHonest = 20;
// The reader's loops that run, by their bits in the order of Run's list (all by default).
int gLoops = 31;
constexpr uint32_t kSeed = 20260;
constexpr int kReaderDoublings = 9;  // 512 readers
constexpr int kItemDoublings = 11;   // 2,048 items
constexpr int kFlood = 100;
constexpr int kMemoryDoublings = 17;  // 131,072 rows
constexpr const char* kGrace = "5";
constexpr int kSettleSeconds = 15;

// A lock conflict between honest writers, which the client rolls back and tries again.
bool Retryable(int32_t result) {
  return result == QDB_WRITELOCK || result == QDB_TRANSLOCK || result == QDB_READLOCK ||
         result == QDB_LOCKED || result == QDB_RECLOCKFAILED;
}

// What a run's clients did.
struct TTally {
  std::atomic<int64_t> Loans{0};
  std::atomic<int64_t> Reads{0};
  std::atomic<int64_t> Retries{0};
  std::mutex Lock;
  std::map<int32_t, int64_t> Errors;      // honest results other than retried conflicts
  std::map<std::string, int64_t> Passed;  // the reader's holds the server let through
  std::vector<int32_t> Acknowledged;      // loan numbers whose commit answered 0
  std::map<std::string, int64_t> Hostile;  // rounds of each of the reader's loops

  void Error(int32_t code) {
    std::lock_guard<std::mutex> guard(Lock);
    ++Errors[code];
  }
  void Count(const std::string& what, std::map<std::string, int64_t>& to) {
    std::lock_guard<std::mutex> guard(Lock);
    ++to[what];
  }
};

// The library: readers, items with the count of their loans, and the loans.
void MakeLibrary(const remote_test::TQdbsrv& server) {
  int32_t database = 0;
  auto owner = server_test::DatabaseClient(server.MainPort(), "ana", remote_test::kAnaPassword,
                                           "Biblioteca", database);
  const auto run = [&](const std::string& sql) {
    if (RunSql(*owner, database, sql) != 0) throw std::runtime_error("setup failed: " + sql);
  };
  run("CREATE TABLE Leitores (Codigo INTEGER, Nome VARCHAR(40), PRIMARY KEY (Codigo))");
  run("CREATE TABLE Itens (Codigo INTEGER, Titulo VARCHAR(40), Vezes INTEGER, "
      "PRIMARY KEY (Codigo))");
  run("CREATE TABLE Emprestimos (Codigo INTEGER, Leitor INTEGER, Item INTEGER, "
      "PRIMARY KEY (Codigo))");
  run("INSERT INTO Leitores VALUES (1, 'Capitu')");
  for (int i = 0, rows = 1; i < kReaderDoublings; ++i, rows *= 2)
    run("INSERT INTO Leitores SELECT Codigo + " + std::to_string(rows) + ", Nome FROM Leitores");
  run("INSERT INTO Itens VALUES (1, 'Dom Casmurro', 0)");
  for (int i = 0, rows = 1; i < kItemDoublings; ++i, rows *= 2)
    run("INSERT INTO Itens SELECT Codigo + " + std::to_string(rows) + ", Titulo, 0 FROM Itens");
  owner->Send(REQUEST_LOGOUT);
}

// One honest client: loans and reads until the deadline. A statement that fails rolls the loan
// back; a lock conflict is tried again with a new loan, any other failure is counted, and a
// connection that stops answering is replaced.
void Lend(int32_t port, int client, Clock::time_point deadline, TTally& tally) {
  std::mt19937 random(kSeed + static_cast<uint32_t>(client));
  int32_t database = 0;
  const auto connect = [&] {
    return server_test::DatabaseClient(port, "ana", remote_test::kAnaPassword, "Biblioteca",
                                       database);
  };
  std::unique_ptr<TRawClient> session = connect();
  std::vector<int32_t> acknowledged;
  const auto failed = [&](int32_t result) {
    if (result == -1) {
      tally.Error(-1);
      session = connect();
      return;
    }
    if (Retryable(result))
      ++tally.Retries;
    else
      tally.Error(result);
  };
  for (int32_t next = 0; Clock::now() < deadline; ++next) {
    const std::string reader = std::to_string(random() % (1u << kReaderDoublings) + 1);
    const std::string item = std::to_string(random() % (1u << kItemDoublings) + 1);
    const int32_t loan = (client + 1) * 10000000 + next;
    int32_t result = 0;
    for (const std::string& sql :
         {std::string("START TRANSACTION"), "SELECT * FROM Leitores WHERE Codigo = " + reader,
          "SELECT * FROM Itens WHERE Codigo = " + item,
          "INSERT INTO Emprestimos VALUES (" + std::to_string(loan) + ", " + reader + ", " + item +
              ")",
          "UPDATE Itens SET Vezes = Vezes + 1 WHERE Codigo = " + item, std::string("COMMIT")}) {
      result = RunSql(*session, database, sql);
      if (result != 0) break;
    }
    if (result == 0) {
      acknowledged.push_back(loan);
      ++tally.Loans;
    } else {
      if (result != -1) RunSql(*session, database, "ROLLBACK");
      failed(result);
    }
    const std::string read = std::to_string(random() % (1u << kItemDoublings) + 1);
    result = RunSql(*session, database, "SELECT * FROM Itens WHERE Codigo = " + read);
    if (result == 0)
      ++tally.Reads;
    else
      failed(result);
  }
  session->Send(REQUEST_LOGOUT);
  std::lock_guard<std::mutex> guard(tally.Lock);
  tally.Acknowledged.insert(tally.Acknowledged.end(), acknowledged.begin(), acknowledged.end());
}

// ---- The hostile reader's loops, each until `stop` ----

// Whether each loop does its work once (the number of rounds given) instead of again and again:
// QDB_BENCH_ONCE set.
bool gOnce = false;
int Rounds(int once) { return gOnce ? once : std::numeric_limits<int>::max(); }

// The holds, each tried in a session of the reader that then drops: any answered 0 is counted
// as let through.
void TryHolds(int32_t port, const std::atomic<bool>& stop, TTally& tally) {
  for (int round = 0; !stop.load() && round < Rounds(1); ++round) {
    try {
      TUser user(port, "leitor", remote_test::kLeitorPassword);
      const int32_t database = user.Open("Biblioteca");
      const auto expectRefused = [&](const std::string& name, int32_t result) {
        if (result == 0) tally.Count(name, tally.Passed);
      };
      for (const bool readOnly : {false, true}) {
        int32_t result = 0;
        user.Cursor(database, "Itens", true, readOnly, &result);
        expectRefused(readOnly ? "exclusive read-only open" : "exclusive open", result);
      }
      for (const std::vector<std::string>& tables :
           {std::vector<std::string>{}, std::vector<std::string>{"Itens"}})
        expectRefused("STARTTRANS", user.Client().Request(REQUEST_STARTTRANS, [&](TMessageCodec& c) {
          c.PackInteger(database);
          PackStrings(c, tables);
        }));
      expectRefused("START TRANSACTION", user.Sql(database, "START TRANSACTION"));
      expectRefused("START TRANSACTION WITH", user.Sql(database, "START TRANSACTION WITH Itens"));
      expectRefused("SELECT EXCLUSIVE", user.Sql(database, "SELECT * FROM Itens EXCLUSIVE"));
      const int32_t cursor = user.Cursor(database, "Itens");
      const auto onCursor = [&](TMessageCodec& c) { c.PackInteger(cursor); };
      expectRefused("LOCKTABLE", user.Client().Request(REQUEST_LOCKTABLE, onCursor));
      expectRefused("record lock", user.LockFirstRecord(cursor));
      expectRefused("LOCKSEMAPHORE", user.Client().Request(REQUEST_LOCKSEMAPHORE,
                                                           [&](TMessageCodec& c) {
                                                             c.PackInteger(cursor);
                                                             c.PackInteger(3);
                                                           }));
      tally.Count("hold rounds", tally.Hostile);
    } catch (const std::exception&) {
      tally.Count("hold rounds refused a login", tally.Hostile);
    }
  }
}

// 100 logins at once from four addresses, all dropped together; logins the server refuses (its
// caps) are counted.
void Flood(int32_t port, const std::atomic<bool>& stop, TTally& tally) {
  static const char* const kAddresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  for (int round = 0; !stop.load() && round < Rounds(1); ++round) {
    std::vector<std::unique_ptr<TRawClient>> logins;
    for (int i = 0; i < kFlood && !stop.load(); ++i) {
      try {
        auto client = std::make_unique<TRawClient>(port, 44300, kAddresses[i % 4]);
        if (client->Connect() == 0 && client->Login("leitor", remote_test::kLeitorPassword) == 0)
          logins.push_back(std::move(client));
        else
          tally.Count("flood logins refused", tally.Hostile);
      } catch (const std::exception&) {
        tally.Count("flood connections refused", tally.Hostile);
      }
    }
    {
      std::lock_guard<std::mutex> guard(tally.Lock);
      tally.Hostile["flood logins"] += static_cast<int64_t>(logins.size());
    }
    logins.clear();
  }
}

// Sessions of process texts of their own, each leaving an in-memory table of 131,072 rows.
void LeaveMemoryTables(int32_t port, const std::atomic<bool>& stop, TTally& tally) {
  for (int round = 0; !stop.load() && round < Rounds(4); ++round) {
    try {
      TRawClient client(port);
      client.SetProcess("hostil-" + std::to_string(round));
      int32_t memory = 0;
      if (client.Connect() != 0 || client.Login("leitor", remote_test::kLeitorPassword) != 0 ||
          client.Request(REQUEST_OPENDATADIR, [&](TMessageCodec& c) {
            c.PackString("Memory");
            PackByte(c, 0);
          }) != 0) {
        tally.Count("memory sessions refused", tally.Hostile);
        continue;
      }
      memory = client.Codec().UnpackInteger();
      bool made = RunSql(client, memory, "CREATE TABLE Lista (Codigo INTEGER, Titulo VARCHAR(40))") ==
                      0 &&
                  RunSql(client, memory, "INSERT INTO Lista VALUES (1, 'Quincas Borba')") == 0;
      for (int i = 0; made && i < kMemoryDoublings && !stop.load(); ++i)
        made = RunSql(client, memory, "INSERT INTO Lista SELECT * FROM Lista") == 0;
      tally.Count(made ? "memory tables left" : "memory tables cut short", tally.Hostile);
    } catch (const std::exception&) {
      tally.Count("memory sessions refused", tally.Hostile);
    }
  }
}

// Statements made, prepared with the text and run, and kept with their results, as many as the
// session may have or until the first refusal or the stop: how many.
int32_t KeepStatements(TUser& user, int32_t database, const std::string& sql,
                       const std::atomic<bool>& stop) {
  int32_t kept = 0;
  for (; kept < TSessionHandles::kStatementCapacity && !stop.load(); ++kept) {
    const int32_t statement = user.Statement(database);
    if (statement == 0 || user.Prepare(statement, sql) != 0 || user.Execute(statement) != 0) break;
  }
  return kept;
}

// Sessions filled with every statement (each run) and cursor they may have, then dropped.
void FillSessions(int32_t port, const std::atomic<bool>& stop, TTally& tally) {
  for (int round = 0; !stop.load() && round < Rounds(20); ++round) {
    try {
      TUser user(port, "leitor", remote_test::kLeitorPassword);
      const int32_t database = user.Open("Biblioteca");
      int32_t held = KeepStatements(user, database, "SELECT * FROM Itens", stop);
      for (; held < TSessionHandles::kCursorCapacity && !stop.load(); ++held)
        if (user.Cursor(database, "Itens") == 0) break;
      tally.Count(held == TSessionHandles::kCursorCapacity ? "filled sessions" : "sessions cut short",
                  tally.Hostile);
    } catch (const std::exception&) {
      tally.Count("filled sessions refused", tally.Hostile);
    }
  }
}

// Sessions that each keep as many ordered results of the items as they may (each statement
// prepared and run, its result left open), then dropped.
void KeepOrderedResults(int32_t port, const std::atomic<bool>& stop, TTally& tally) {
  for (int round = 0; !stop.load() && round < Rounds(4); ++round) {
    try {
      TUser user(port, "leitor", remote_test::kLeitorPassword);
      const int32_t database = user.Open("Biblioteca");
      const int32_t kept =
          KeepStatements(user, database, "SELECT * FROM Itens ORDER BY Titulo DESC, Codigo", stop);
      tally.Count(kept == TSessionHandles::kStatementCapacity ? "sessions of kept results"
                                                              : "kept results cut short",
                  tally.Hostile);
    } catch (const std::exception&) {
      tally.Count("kept-result sessions refused", tally.Hostile);
    }
  }
}

// A session of the reader that counts the items again and again.
void Scan(int32_t port, const std::atomic<bool>& stop, TTally& tally) {
  try {
    TUser user(port, "leitor", remote_test::kLeitorPassword);
    const int32_t database = user.Open("Biblioteca");
    while (!stop.load())
      tally.Count(user.Sql(database, "SELECT COUNT(*) FROM Itens WHERE Titulo <> ''") == 0
                      ? "scans"
                      : "scans refused",
                  tally.Hostile);
  } catch (const std::exception&) {
    tally.Count("scanner sessions refused", tally.Hostile);
  }
}

// The reader's loops, in a process of their own as a hostile program would be, until the parent
// closes its standard input; then what they did, a line each ("passed NAME COUNT", "reader NAME
// COUNT") on standard output.
int RunHostileProcess(int32_t port, int loops) {
  TTally tally;
  std::atomic<bool> stop{false};
  std::vector<std::thread> hostiles;
  int bit = 1;
  for (const auto loop : {TryHolds, Flood, LeaveMemoryTables, FillSessions, KeepOrderedResults}) {
    if ((loops & bit) != 0) hostiles.emplace_back(loop, port, std::cref(stop), std::ref(tally));
    bit *= 2;
  }
  const char* scanners = std::getenv("QDB_BENCH_SCANNERS");
  for (int i = 0; i < (scanners != nullptr ? std::atoi(scanners) : 0); ++i)
    hostiles.emplace_back(Scan, port, std::cref(stop), std::ref(tally));
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  stop = true;
  for (std::thread& thread : hostiles) thread.join();
  for (const auto& [name, count] : tally.Passed)
    std::printf("passed %lld %s\n", static_cast<long long>(count), name.c_str());
  for (const auto& [name, count] : tally.Hostile)
    std::printf("reader %lld %s\n", static_cast<long long>(count), name.c_str());
  std::fflush(stdout);
  return 0;
}

// The reader's process: started with a pipe on its standard input and one on its output.
struct THostileProcess {
  pid_t Pid = -1;
  int Input = -1;
  int Output = -1;
};

THostileProcess StartHostileProcess(int32_t port) {
  int in[2];
  int out[2];
  THostileProcess child;
  if (::pipe(in) != 0 || ::pipe(out) != 0) return child;
  child.Pid = ::fork();
  if (child.Pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[1]);
    ::close(out[0]);
    const std::string portText = std::to_string(port);
    const std::string loopsText = std::to_string(gLoops);
    ::execl("/proc/self/exe", "hostile_reader_bench", "--hostile", portText.c_str(),
            loopsText.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  child.Input = in[1];
  child.Output = out[0];
  return child;
}

// Stops the reader's process and counts what it did into the tally.
void StopHostileProcess(const THostileProcess& child, TTally& tally) {
  if (child.Pid <= 0) return;
  ::close(child.Input);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(child.Output, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  ::close(child.Output);
  ::waitpid(child.Pid, nullptr, 0);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const int64_t count = std::atoll(line.substr(first + 1, second - first - 1).c_str());
    const std::string name = line.substr(second + 1);
    (line.compare(0, first, "passed") == 0 ? tally.Passed : tally.Hostile)[name] += count;
  }
}

// ---- A run ----

struct TRunFigures {
  double Seconds = 0;
  int64_t Operations = 0;
  int64_t Loans = 0;
};

// The loans stored, by number, and the sum of the items' counts.
void StoredLoans(const remote_test::TQdbsrv& server, std::set<int32_t>& loans, int64_t& counted) {
  TDataDirectory* library = nullptr;
  auto local = remote_test::LocalSession(server, library);
  const auto walk = [&](const char* table, const std::function<void(TDataCursor&, uint8_t*)>& row) {
    TDataCursor* cursor = TDataCursor::Create(*library);
    cursor->SetTableName(table);
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) row(*cursor, record.data());
    library->FreeDataCursor(cursor);
  };
  walk("Emprestimos", [&](TDataCursor& cursor, uint8_t* record) {
    int32_t code = 0;
    cursor.GetField(1, record, &code);
    loans.insert(code);
  });
  counted = 0;
  walk("Itens", [&](TDataCursor& cursor, uint8_t* record) {
    int32_t times = 0;
    cursor.GetField(3, record, &times);
    counted += times;
  });
}

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

TRunFigures Run(int seconds, bool hostile) {
  remote_test::TQdbsrv server;
  std::vector<std::string> args{"--transaction-grace", kGrace};
  if (const char* extra = std::getenv("QDB_BENCH_SERVER_ARGS")) {
    std::string word;
    for (const char* c = extra;; ++c) {
      if (*c == ' ' || *c == ',' || *c == 0) {
        if (!word.empty()) args.push_back(word);
        word.clear();
        if (*c == 0) break;
      } else {
        word += *c;
      }
    }
  }
  server.RestartWith(args);
  remote_test::KeepDeadSessions(server);
  MakeLibrary(server);
  const pid_t pid = server.Process().Pid();
  const int32_t port = server.MainPort();
  const int64_t startKB = test_support::ResidentKB(pid);
  const double loadBefore = LoadAverage();

  TTally tally;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> peakKB{startKB};
  std::thread sampler([&] {
    while (!stop.load()) {
      peakKB = std::max(peakKB.load(), test_support::ResidentKB(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  THostileProcess reader;
  if (hostile) reader = StartHostileProcess(port);

  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  std::vector<std::thread> honest;
  for (int client = 0; client < gHonest; ++client)
    honest.emplace_back([&, client] {
      try {
        Lend(port, client, deadline, tally);
      } catch (const std::exception&) {
        tally.Error(-2);  // a client that could not log in again
      }
    });
  for (std::thread& thread : honest) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  StopHostileProcess(reader, tally);
  sampler.join();
  const int64_t endKB = test_support::ResidentKB(pid);
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
  const int64_t afterKB = test_support::ResidentKB(pid);

  std::set<int32_t> stored;
  int64_t counted = 0;
  StoredLoans(server, stored, counted);
  int64_t lost = 0;
  for (const int32_t loan : tally.Acknowledged) lost += stored.count(loan) == 0 ? 1 : 0;

  TRunFigures figures{elapsed, tally.Loans + tally.Reads, tally.Loans};
  std::printf("%s the hostile reader: %.0f s, load %.2f -> %.2f; %lld operations, %.1f a second; "
              "%lld loans acknowledged, %zu stored, %lld lost, items count %lld; %lld conflicts "
              "retried\n",
              hostile ? "With" : "Without", elapsed, loadBefore, LoadAverage(),
              static_cast<long long>(figures.Operations), figures.Operations / elapsed,
              static_cast<long long>(figures.Loans), stored.size(), static_cast<long long>(lost),
              static_cast<long long>(counted), static_cast<long long>(tally.Retries.load()));
  for (const auto& [code, count] : tally.Errors)
    std::printf("  HONEST ERROR %d: %lld times\n", code, static_cast<long long>(count));
  for (const auto& [name, count] : tally.Passed)
    std::printf("  LET THROUGH to the reader: %s, %lld times\n", name.c_str(),
                static_cast<long long>(count));
  for (const auto& [name, count] : tally.Hostile)
    std::printf("  reader: %s %lld\n", name.c_str(), static_cast<long long>(count));
  std::printf("  server memory: %.1f MB at the start, %.1f MB at the peak, %.1f MB at the end, "
              "%.1f MB %d s later\n",
              startKB / 1024.0, peakKB.load() / 1024.0, endKB / 1024.0, afterKB / 1024.0,
              kSettleSeconds);
  std::fflush(stdout);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--hostile") {
    gOnce = std::getenv("QDB_BENCH_ONCE") != nullptr;
    remote_test::PrepareClientEngine();
    return RunHostileProcess(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int pairs = argc > 2 ? std::atoi(argv[2]) : 2;
  if (argc > 3) gHonest = std::atoi(argv[3]);
  if (argc > 4) gLoops = std::atoi(argv[4]);
  remote_test::PrepareClientEngine();
  std::printf("%d honest clients for %d s beside a hostile reader and without it, %d pairs; %u "
              "processors\n",
              gHonest, seconds, pairs, std::thread::hardware_concurrency());
  for (int pair = 0; pair < pairs; ++pair) {
    const TRunFigures without = Run(seconds, false);
    const TRunFigures with = Run(seconds, true);
    std::printf("Pair %d: throughput with the reader %.2f of without (goal: at least 0.80); loans "
                "%.2f of without\n",
                pair + 1,
                (with.Operations / with.Seconds) / (without.Operations / without.Seconds),
                static_cast<double>(with.Loans) / static_cast<double>(without.Loans));
  }
  return 0;
}

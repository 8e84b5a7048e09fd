// Comma joins of small tables without indexes that SQLite answers at once, the engine beside it
// on the same rows (tables made by SQL in a scratch folder, SQLite's in a file there):
//   JoinOnePair<order>  p, q, r of 1,000 rows (0 to 999): WHERE a = b, the third table a
//                       cartesian product, in every order of the FROM list (JoinOnePairPQR is
//                       FROM p, q, r; JoinOnePairRPQ has the unjoined table first)
//   JoinTwoPairs<order> p, q, r, s of 1,000 rows: WHERE a = b AND c = d, two independent pairs,
//                       in several orders of the FROM list (the pairs apart and interleaved)
//   JoinChain<n>        n tables of 10 rows (0 to 9) joined along one chain of equalities,
//                       t1.x = t2.x AND t2.x = t3.x ..., in the FROM list's order
//   JoinChain<n>Shuffled  the same with the FROM list and the comparisons in a fixed shuffled
//                       order, each comparison's sides either way round
//   JoinKeyPair         kf and kp of 10,000 rows, each value of kf.x once in kp.x:
//                       WHERE kf.x = kp.x
//   JoinKeyStar         kf, kp and kq of 10,000 rows: WHERE kf.x = kp.x AND kf.y = kq.y
//   ...Indexed          the same over copies with indexes (kfi, kpi, kqi): on kpi (x), kqi (y),
//                       kfi (x) and kfi (y); an index must not make the join slower than the
//                       engine's plan without it
//   JoinKeyLargeTarget  hf of 1,024 rows and hp of 131,072, no index: WHERE hf.x = hp.x, a
//                       target past the bounds of a hash held in memory
//   JoinKeyHugeTarget   hg of 64 rows and hq of 2,000,000, no index: WHERE hg.x = hq.x
//   JoinKeyExpression<side>  hf and hs of 32,768 rows, an expression on one side of the
//                       equality: hf.x = hs.x + 0 (Target), hf.x + 0 = hs.x (Outer), and
//                       hf JOIN hs ON hs.x + 0 = hf.x (On)
//   JoinKeyCartesianIndexed  p, r and si (s's copy with an index on d): WHERE c = d, the pair
//                       beside a cartesian product
//   JoinKeyFewProbes<n>Into<target>  fo<n> of 100, 1,000 or 5,000 rows whose values lie
//                       scattered over hmi (500,000 rows) or hqi (2,000,000 rows), each indexed
//                       on x: WHERE fo<n>.x = <target>.x, a few probes into a large target
// Each statement is prepared once and run per iteration; both engines must give the same count
// before a shape is timed. Goal: the pairs at most 2 times SQLite's time plus 10 ms whatever the
// FROM order, the chains at most 10 times SQLite's plus 10 ms and none over 0.1 s, the key
// joins (JoinKey...) at most 2 times SQLite's plus 50 ms with or without indexes
// (scripts/bench.py checks them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/library/library_cases.h"
#include "bench/library/library_engines.h"
#include "bench/library/library_generator.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace qdb::bench {
namespace {

struct TJoinShape {
  std::string Name;
  std::string Text;
};

std::string FromList(const std::vector<int>& tables) {
  std::string list;
  for (const int t : tables) list += (list.empty() ? "t" : ", t") + std::to_string(t);
  return list;
}

TJoinShape Chain(int tables, bool shuffled) {
  std::vector<int> order(static_cast<size_t>(tables));
  std::iota(order.begin(), order.end(), 1);
  std::vector<std::pair<int, int>> links;
  for (int t = 1; t < tables; ++t) links.emplace_back(t, t + 1);
  std::mt19937 random(static_cast<uint32_t>(20261215 + tables));
  if (shuffled) {
    std::shuffle(order.begin(), order.end(), random);
    std::shuffle(links.begin(), links.end(), random);
    for (auto& link : links)
      if (random() % 2 == 1) std::swap(link.first, link.second);
  }
  std::string where;
  for (const auto& [left, right] : links)
    where += (where.empty() ? " WHERE t" : " AND t") + std::to_string(left) + ".x = t" +
             std::to_string(right) + ".x";
  return {"JoinChain" + std::to_string(tables) + (shuffled ? "Shuffled" : ""),
          "SELECT COUNT(*) FROM " + FromList(order) + where};
}

constexpr int kChainTables = 20;
constexpr int kChainRows = 10;
constexpr int kPairRows = 1000;
constexpr int kKeyRows = 10000;
// The outer tables' rows of the few probes into a large indexed target.
constexpr int kFewOuterRows[] = {100, 1000, 5000};

// The pair shapes with the tables of the FROM list in the order of `order` ("rpq": FROM r, p, q).
TJoinShape Pairs(const std::string& name, const std::string& order, const std::string& where) {
  std::string from;
  std::string suffix;
  for (const char table : order) {
    from += (from.empty() ? "" : ", ") + std::string(1, table);
    suffix += static_cast<char>(table - 'a' + 'A');
  }
  return {name + suffix, "SELECT COUNT(*) FROM " + from + " WHERE " + where};
}

std::vector<TJoinShape> Shapes() {
  std::vector<TJoinShape> shapes;
  for (const char* order : {"pqr", "prq", "qpr", "qrp", "rpq", "rqp"})
    shapes.push_back(Pairs("JoinOnePair", order, "a = b"));
  for (const char* order : {"pqrs", "prqs", "psrq", "rspq", "srqp", "qspr"})
    shapes.push_back(Pairs("JoinTwoPairs", order, "a = b AND c = d"));
  for (const int tables : {2, 8, 14, 20})
    for (const bool shuffled : {false, true}) shapes.push_back(Chain(tables, shuffled));
  for (const std::string indexed : {"", "i"}) {
    const std::string suffix = indexed.empty() ? "" : "Indexed";
    const std::string f = "kf" + indexed;
    const std::string p = "kp" + indexed;
    const std::string q = "kq" + indexed;
    shapes.push_back({"JoinKeyPair" + suffix, "SELECT COUNT(*) FROM " + f + ", " + p + " WHERE " +
                                                  f + ".x = " + p + ".x"});
    shapes.push_back({"JoinKeyStar" + suffix, "SELECT COUNT(*) FROM " + f + ", " + p + ", " + q +
                                                  " WHERE " + f + ".x = " + p + ".x AND " + f +
                                                  ".y = " + q + ".y"});
  }
  shapes.push_back({"JoinKeyLargeTarget", "SELECT COUNT(*) FROM hf, hp WHERE hf.x = hp.x"});
  shapes.push_back({"JoinKeyHugeTarget", "SELECT COUNT(*) FROM hg, hq WHERE hg.x = hq.x"});
  shapes.push_back(
      {"JoinKeyExpressionTarget", "SELECT COUNT(*) FROM hf, hs WHERE hf.x = hs.x + 0"});
  shapes.push_back({"JoinKeyExpressionOuter", "SELECT COUNT(*) FROM hf, hs WHERE hf.x + 0 = hs.x"});
  shapes.push_back(
      {"JoinKeyExpressionOn", "SELECT COUNT(*) FROM hf INNER JOIN hs ON hs.x + 0 = hf.x"});
  shapes.push_back({"JoinKeyCartesianIndexed", "SELECT COUNT(*) FROM p, r, si WHERE c = d"});
  for (const char* target : {"hmi", "hqi"})
    for (const int outer : kFewOuterRows)
      shapes.push_back({"JoinKeyFewProbes" + std::to_string(outer) + "Into" + target,
                        "SELECT COUNT(*) FROM fo" + std::to_string(outer) + ", " + target +
                            " WHERE fo" + std::to_string(outer) + ".x = " + target + ".x"});
  return shapes;
}

// The tables made by the same statements in both engines.
std::vector<std::string> TableStatements() {
  std::vector<std::string> statements;
  const auto table = [&](const std::string& name, const std::string& column, int rows) {
    statements.push_back("CREATE TABLE " + name + " (" + column + " INTEGER)");
    for (int value = 0; value < rows; ++value)
      statements.push_back("INSERT INTO " + name + " VALUES (" + std::to_string(value) + ")");
  };
  table("p", "a", kPairRows);
  table("q", "b", kPairRows);
  table("r", "c", kPairRows);
  table("s", "d", kPairRows);
  for (int t = 1; t <= kChainTables; ++t) table("t" + std::to_string(t), "x", kChainRows);
  // The key joins' tables: every value once in each column, in a different order in each.
  for (const char* copy : {"", "i"}) {
    statements.push_back("CREATE TABLE kf" + std::string(copy) + " (x INTEGER, y INTEGER)");
    statements.push_back("CREATE TABLE kp" + std::string(copy) + " (x INTEGER)");
    statements.push_back("CREATE TABLE kq" + std::string(copy) + " (y INTEGER)");
  }
  for (const char* index : {"CREATE INDEX kpi_x ON kpi (x)", "CREATE INDEX kqi_y ON kqi (y)",
                            "CREATE INDEX kfi_x ON kfi (x)", "CREATE INDEX kfi_y ON kfi (y)"})
    statements.push_back(index);
  for (int row = 0; row < kKeyRows; ++row) {
    const auto value = [&](int factor) { return std::to_string(row * factor % kKeyRows); };
    statements.push_back("INSERT INTO kf VALUES (" + value(1) + ", " + value(7) + ")");
    statements.push_back("INSERT INTO kp VALUES (" + value(3) + ")");
    statements.push_back("INSERT INTO kq VALUES (" + value(9) + ")");
  }
  for (const char* copy : {"kf", "kp", "kq"})
    statements.push_back("INSERT INTO " + std::string(copy) + "i SELECT * FROM " + copy);
  statements.push_back("CREATE TABLE si (d INTEGER)");
  statements.push_back("CREATE INDEX si_d ON si (d)");
  statements.push_back("INSERT INTO si SELECT * FROM s");
  // The large targets, made from a product of a table of 0 to 1,999: each value once; the outer
  // tables' values among them.
  table("k2000", "x", 2000);
  const auto spread = [&](const std::string& name, int64_t rows, int64_t step) {
    statements.push_back("CREATE TABLE " + name + " (x INTEGER)");
    statements.push_back("INSERT INTO " + name + " SELECT (a.x * 2000 + b.x) * " +
                         std::to_string(step) + " FROM k2000 a, k2000 b WHERE a.x <= " +
                         std::to_string((rows - 1) / 2000) + " AND a.x * 2000 + b.x < " +
                         std::to_string(rows));
  };
  spread("hp", 131072, 1);
  spread("hs", 32768, 1);
  spread("hq", 2000000, 1);
  spread("hf", 1024, 31);
  spread("hg", 64, 31249);
  // Large indexed targets (500,000 and 2,000,000 rows) and a few outer rows whose values lie
  // scattered over them, each a probe to a block of its own.
  for (const auto& [name, rows] :
       {std::pair<std::string, int64_t>{"hmi", 500000}, {"hqi", 2000000}}) {
    statements.push_back("CREATE TABLE " + name + " (x INTEGER)");
    statements.push_back("CREATE INDEX " + name + "_x ON " + name + " (x)");
    statements.push_back("INSERT INTO " + name + " SELECT x FROM " +
                         (rows == 2000000 ? "hq" : "hq WHERE x < 500000"));
  }
  for (const int outer : kFewOuterRows) {
    const std::string name = "fo" + std::to_string(outer);
    statements.push_back("CREATE TABLE " + name + " (x INTEGER)");
    for (int64_t row = 0; row < outer; ++row)
      statements.push_back("INSERT INTO " + name + " VALUES (" +
                           std::to_string(row * 7919 % 500000) + ")");
  }
  return statements;
}

// The engine's tables made through a database of their own that keeps no table open: an index is
// made only on a table no one holds, and the benchmarks' database may keep its tables open.
void MakeEngineTables(const std::string& folder) {
  TDataSession session(&LibraryEngine());
  const std::filesystem::path results = std::filesystem::path(folder) / "resultados";
  std::filesystem::create_directories(results);
  session.SetPrivateDirectory(results.string() + "/");
  TDataDirectory* directory = session.OpenDataDirectory("Tabelas", folder, false, false);
  for (const std::string& text : TableStatements()) {
    TQueryStatement* statement = TQueryStatement::Create(*directory);
    statement->PrepareStatement(text, 1, 1);
    TDataCursor* result = nullptr;
    std::string plan;
    statement->ExecuteStatement(result, {}, false, plan);
    directory->FreeQueryStatement(statement);
  }
  session.CloseDataDirectory(directory);
}

struct TJoinTables {
  explicit TJoinTables(const std::string& folder) : Engine(folder), Sqlite(folder) {}
  TEngineLibrary Engine;
  TSqliteLibrary Sqlite;
};

TJoinTables& Tables() {
  static const std::unique_ptr<TJoinTables> tables = [] {
    const std::string folder =
        EmptyFolder((std::filesystem::path(DefaultLibraryRoot()) / "join-shapes").string());
    MakeEngineTables(folder);
    auto made = std::make_unique<TJoinTables>(folder);
    // One transaction for SQLite's tables: it would otherwise sync each row to the disk.
    made->Sqlite.Execute("BEGIN");
    for (const std::string& text : TableStatements()) made->Sqlite.Execute(text);
    made->Sqlite.Execute("COMMIT");
    return made;
  }();
  return *tables;
}

// The tables, once both engines have counted the shape alike.
TJoinTables& CheckedTables(const TJoinShape& shape) {
  TJoinTables& tables = Tables();
  TQueryStatement& statement = tables.Engine.Prepare(shape.Text, false);
  const TQueryAnswer ours = tables.Engine.Run(statement);
  tables.Engine.Directory().FreeQueryStatement(&statement);
  const TQueryAnswer peer = tables.Sqlite.Run(tables.Sqlite.Prepare(shape.Text));
  if (!(ours == peer)) {
    std::fprintf(stderr, "The engines count %s differently; no more is timed.\n",
                 shape.Text.c_str());
    std::exit(1);
  }
  return tables;
}

void RunShapeOnEngine(benchmark::State& state, const TJoinShape& shape) {
  TEngineLibrary& engine = CheckedTables(shape).Engine;
  TQueryStatement& statement = engine.Prepare(shape.Text, false);
  TQueryAnswer answer;
  for (auto _ : state) answer = engine.Run(statement);
  engine.Directory().FreeQueryStatement(&statement);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

void RunShapeOnSqlite(benchmark::State& state, const TJoinShape& shape) {
  TSqliteLibrary& sqlite = CheckedTables(shape).Sqlite;
  sqlite3_stmt* statement = sqlite.Prepare(shape.Text);
  TQueryAnswer answer;
  for (auto _ : state) answer = sqlite.Run(statement);
  state.counters["rows"] = static_cast<double>(answer.Rows);
}

const bool kRegistered = [] {
  for (const TJoinShape& shape : Shapes()) {
    benchmark::RegisterBenchmark((shape.Name + "/Engine").c_str(), RunShapeOnEngine, shape)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((shape.Name + "/Sqlite").c_str(), RunShapeOnSqlite, shape)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace qdb::bench

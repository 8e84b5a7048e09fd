// The benchmark program's main: the runs in Google Benchmark's table, then each measure's ratio of
// the engine's CPU time to SQLite's. A measure is a pair of runs "<measure>/Engine..." and
// "<measure>/Sqlite"; each engine variant (EngineLive, EngineUnprepared) gets a ratio of its own.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/app_statements.h"

namespace qdb::bench {
namespace {

// The goal of a ratio, by engine run or else by measure; one not listed has 1.0, and a negative
// goal is reported only.
const std::map<std::string, double> kGoals = {
    {"Scan", 0.8},
    {"Scan/EngineUnprepared", -1.0},
    {"SqlClassLoansNoJoinOptimize", -1.0},
    {"SqlClassLoansLoansFirst", 1.5},
    {"SqlClassLoansReadersFirst", 1.5},
    {"SqlOpenLoans", 1.5},
    {"LibrarySevenTableCommaJoin", 2.0},
};

// The join written loans first against the same join written readers first, both on the engine.
constexpr const char* kJoinWrittenFirst = "SqlClassLoansLoansFirst/Engine";
constexpr const char* kJoinReadersFirst = "SqlClassLoansReadersFirst/Engine";
constexpr double kJoinOrderGoal = 1.1;
// The table component's scan against the same scan through its cursor alone.
constexpr const char* kDatasetScan = "TableScan/Dataset";
constexpr const char* kCursorScan = "TableScan/Cursor";
constexpr double kDatasetScanGoal = 2.0;
// The query component's parameterised INSERTs against the same INSERTs through the statement.
constexpr const char* kQueryInsert = "ParamInsert/Query";
constexpr const char* kStatementInsert = "ParamInsert/Statement";
constexpr double kQueryInsertGoal = 1.3;

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions the median stands for the measure, else the single run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string& name = run.run_name.function_name;
      if (times_.find(name) == times_.end()) order_.push_back(name);
      times_[name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nEngine CPU time / SQLite CPU time (medians):\n");
    for (const std::string& name : order_) {
      const size_t slash = name.rfind('/');
      if (slash == std::string::npos || name.compare(slash + 1, 6, "Engine") != 0) continue;
      const std::string measure = name.substr(0, slash);
      const auto sqlite = times_.find(measure + "/Sqlite");
      if (sqlite == times_.end() || sqlite->second <= 0) continue;
      auto goal = kGoals.find(name);
      if (goal == kGoals.end()) goal = kGoals.find(measure);
      const bool app = measure.starts_with("App") || measure.starts_with("PrepareApp");
      // The join shapes' goal is a time (bench/join_shapes_bench.cpp), which scripts/bench.py
      // checks.
      const bool joinShape = measure.starts_with("Join");
      const double target = joinShape              ? -1.0
                            : goal != kGoals.end() ? goal->second
                            : app                  ? AppStatementGoal(measure)
                                                   : 1.0;
      PrintRatio(name, times_[name] / sqlite->second, target);
    }
    const auto loansFirst = times_.find(kJoinWrittenFirst);
    const auto readersFirst = times_.find(kJoinReadersFirst);
    if (loansFirst != times_.end() && readersFirst != times_.end() && readersFirst->second > 0)
      PrintRatio("SqlClassLoans loans first / readers first (engine)",
                 loansFirst->second / readersFirst->second, kJoinOrderGoal);
    const auto dataset = times_.find(kDatasetScan);
    const auto cursor = times_.find(kCursorScan);
    if (dataset != times_.end() && cursor != times_.end() && cursor->second > 0)
      PrintRatio("TableScan dataset / cursor", dataset->second / cursor->second,
                 kDatasetScanGoal);
    const auto query = times_.find(kQueryInsert);
    const auto statement = times_.find(kStatementInsert);
    if (query != times_.end() && statement != times_.end() && statement->second > 0)
      PrintRatio("ParamInsert query / statement", query->second / statement->second,
                 kQueryInsertGoal);
  }

 private:
  static void PrintRatio(const std::string& what, double ratio, double goal) {
    if (goal < 0)
      std::printf("  %-52s %6.2f (reported only)\n", what.c_str(), ratio);
    else
      std::printf("  %-52s %6.2f (goal at most %.1f%s)\n", what.c_str(), ratio, goal,
                  ratio > goal ? ", missed" : "");
  }

  std::map<std::string, double> times_;
  std::vector<std::string> order_;
};

}  // namespace
}  // namespace qdb::bench

int main(int argc, char** argv) {
  qdb::bench::RegisterAppStatements();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qdb::bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

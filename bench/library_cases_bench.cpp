// The library's cases that are not one SELECT, the engine beside SQLite (bench/library/
// library_cases.h):
//   LibraryBulkLoad         the generated rows of a library of a tenth of the measured size into
//                           empty tables that already have their indexes, 10,000 rows a
//                           transaction
//   LibraryLoanTransaction  one loan as the lending screen writes it, committed with a forced
//                           flush (SQLite: rollback journal, synchronous FULL); per transaction,
//                           with the counter fsyncs_per_loan: the calls that flush a file or a
//                           folder to the disk (fsync, fdatasync, and the engine's flushes handed
//                           to the kernel together) one loan makes
//   LibraryColdOpen         a new session and database (SQLite: a new connection) opening the
//                           sixteen tables and reading each first row; the file cache is not
//                           dropped
// The loans and the cold opens work on copies of the library, so that the other measures keep
// their answers. Before a case is first timed both engines must answer it alike.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/library/library_cases.h"
#include "bench/library/library_queries.h"
#include "bench/open_library.h"
#include "engine/base/disk_flush_batch.h"

namespace {

// Every flush to the disk the program makes, the engine's and the SQL library's alike: the
// program's own definitions of the two calls are the ones both link to.
std::atomic<int64_t> gDiskFlushes{0};

}  // namespace

extern "C" int fsync(int fd) {
  gDiskFlushes.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  gDiskFlushes.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

namespace qdb::bench {
namespace {

std::string InRoot(const std::string& name) {
  return (std::filesystem::path(DefaultLibraryRoot()) / name).string();
}

std::string LibraryCopy(const std::string& name) {
  return CopyFolder(BuildLibraryFolder(DefaultLibraryRoot(), BenchLibrarySize()), InRoot(name));
}

const TGeneratedRows& BulkRows() {
  static const TGeneratedRows rows = [] {
    TGeneratedRows generated = GenerateRows(LibrarySizeFor(BenchLibrarySize().Items / 10));
    StopOnDifference(CompareBulkLoad(InRoot("bulk-check"), generated));
    return generated;
  }();
  return rows;
}

void BulkLoad(benchmark::State& state, bool onEngine) {
  const TGeneratedRows& rows = BulkRows();
  const auto replay = [&](const TRowSink& sink) {
    for (const auto& [table, row] : rows) sink(table, row);
  };
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = EmptyFolder(InRoot(onEngine ? "bulk-engine" : "bulk-sqlite"));
    state.ResumeTiming();
    if (onEngine)
      LoadEngineLibrary(folder, replay);
    else
      LoadSqliteLibrary(folder, replay);
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}

struct TLoanLibraries {
  TLoanLibraries() : Folder(LibraryCopy("loans")), Engine(Folder), Sqlite(Folder) {
    StopOnDifference(CompareFirstLoans(Folder, Engine, Sqlite));
  }
  std::string Folder;
  TEngineLoans Engine;
  TSqliteLoans Sqlite;
};

TLoanLibraries& Loans() {
  static const std::unique_ptr<TLoanLibraries> loans = std::make_unique<TLoanLibraries>();
  return *loans;
}

template <typename TLoans>
void LoanTransaction(benchmark::State& state, TLoans& loans) {
  const std::vector<int32_t> items = LookupKeys(100000, BenchLibrarySize().Items);
  size_t next = 0;
  const auto flushes = [] { return gDiskFlushes.load() + DiskFilesFlushedTogether(); };
  const int64_t flushesBefore = flushes();
  for (auto _ : state) {
    const int32_t item = items[next++ % items.size()];
    loans.Lend(1 + item % 100, item);
  }
  if (state.iterations() > 0)
    state.counters["fsyncs_per_loan"] = static_cast<double>(flushes() - flushesBefore) /
                                        static_cast<double>(state.iterations());
}

const std::string& ColdFolder() {
  static const std::string folder = [] {
    std::string copy = LibraryCopy("cold");
    StopOnDifference(CompareColdOpen(copy));
    return copy;
  }();
  return folder;
}

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("LibraryBulkLoad/Engine", BulkLoad, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LibraryBulkLoad/Sqlite", BulkLoad, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LibraryLoanTransaction/Engine", [](benchmark::State& state) {
    LoanTransaction(state, Loans().Engine);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LibraryLoanTransaction/Sqlite", [](benchmark::State& state) {
    LoanTransaction(state, Loans().Sqlite);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LibraryColdOpen/Engine", [](benchmark::State& state) {
    const std::string& folder = ColdFolder();
    for (auto _ : state) benchmark::DoNotOptimize(EngineColdOpen(folder));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LibraryColdOpen/Sqlite", [](benchmark::State& state) {
    const std::string& folder = ColdFolder();
    for (auto _ : state) benchmark::DoNotOptimize(SqliteColdOpen(folder));
  })->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace qdb::bench

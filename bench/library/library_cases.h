// The library's cases that are not one SELECT, written once for the benchmark program and the
// answer check: a bulk load of generated rows, the lending screen's loan transaction and a cold
// open of the sixteen tables, each on either engine, and the checks that both answer alike.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/library/library_engines.h"
#include "bench/library/library_generator.h"

namespace qdb::bench {

using TGeneratedRows = std::vector<std::pair<TLibraryTableId, TLibraryRow>>;

TGeneratedRows GenerateRows(const TLibrarySize& size);

// `folder` made anew and empty, or made a copy of `source`.
std::string EmptyFolder(const std::string& folder);
std::string CopyFolder(const std::string& source, const std::string& copy);

// The rows loaded into an empty folder by each engine; empty when every table then holds the same
// rows in both, else the differences.
std::string CompareBulkLoad(const std::string& folder, const TGeneratedRows& rows);

// One loan as the lending screen writes it, in one transaction committed with a forced flush:
// header, one line with the header's new number, the item flagged lent, the loan number read.
class TEngineLoans {
 public:
  explicit TEngineLoans(const std::string& folder);
  TQueryAnswer Lend(int32_t reader, int32_t item);

 private:
  TEngineLibrary library_;
  TQueryStatement& header_;
  TQueryStatement& line_;
  TQueryStatement& flag_;
  TQueryStatement& number_;
};

// The same with SQLite's rollback journal and synchronous FULL.
class TSqliteLoans {
 public:
  explicit TSqliteLoans(const std::string& folder);
  TQueryAnswer Lend(int32_t reader, int32_t item);

 private:
  TSqliteLibrary library_;
  sqlite3_stmt* header_;
  sqlite3_stmt* line_;
  sqlite3_stmt* flag_;
  sqlite3_stmt* number_;
};

// The first loan of each on the folder: the same loan number, and the loan lines alike after.
std::string CompareFirstLoans(const std::string& folder, TEngineLoans& engine,
                              TSqliteLoans& sqlite);

// A new session and database, or a new connection, opening the sixteen tables and reading each
// first row; the answer counts the first rows read.
TQueryAnswer EngineColdOpen(const std::string& folder);
TQueryAnswer SqliteColdOpen(const std::string& folder);
std::string CompareColdOpen(const std::string& folder);

}  // namespace qdb::bench

// The library's folder opened in each engine, a query run on either with every row and column of
// its answer read, and the answer reduced to what both must agree on: the row count and a
// checksum of one integer column (the first, unless another is named) that does not depend on the
// order of the rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench/library/library_generator.h"

namespace qdb {
class TDataCursor;
class TDataEngine;
class TDataDirectory;
class TDataSession;
class TQueryStatement;
}  // namespace qdb

namespace qdb::bench {

// The value of one "?" of a statement's text: an integer or a date.
using TParameterValue = std::variant<int32_t, TCalendarDate>;

struct TQueryAnswer {
  int64_t Rows = 0;
  uint64_t Checksum = 0;
  bool operator==(const TQueryAnswer&) const = default;
};

// A session of its own on the folder, named database "Biblioteca"; canned results are written to
// the folder's "resultados" subfolder.
// The process's engine, initialised on first use with the library's lock file name.
TDataEngine& LibraryEngine();

class TEngineLibrary {
 public:
  explicit TEngineLibrary(const std::string& folder);
  ~TEngineLibrary();
  TEngineLibrary(const TEngineLibrary&) = delete;
  TEngineLibrary& operator=(const TEngineLibrary&) = delete;

  TDataDirectory& Directory() { return *directory_; }

  // The database frees the statement.
  TQueryStatement& Prepare(const std::string& text, bool live);
  // `parameter` is the value of the text's one "?", when it has one.
  TQueryAnswer Run(TQueryStatement& statement, std::optional<int32_t> parameter = {});
  // `values` are those of the text's "?" in their order; the checksum is of the column of that
  // name, or of the first column when it is empty.
  TQueryAnswer Run(TQueryStatement& statement, const std::vector<TParameterValue>& values,
                   const std::string& checksumColumn);

 private:
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
};

// A connection to the folder's "library.db". In the configured runs (bench_caches.h) its page
// cache is given the engine's block cache budget of one table (SqliteCacheKib).
class TSqliteLibrary {
 public:
  explicit TSqliteLibrary(const std::string& folder);
  ~TSqliteLibrary();
  TSqliteLibrary(const TSqliteLibrary&) = delete;
  TSqliteLibrary& operator=(const TSqliteLibrary&) = delete;

  sqlite3* Db() const { return db_; }
  // Runs statements that return no rows; a failure throws with SQLite's message.
  void Execute(const std::string& text);
  // The connection finalizes the statement when it closes.
  sqlite3_stmt* Prepare(const std::string& text);
  // `parameter` is bound to the text's one "?", when it has one.
  TQueryAnswer Run(sqlite3_stmt* statement, std::optional<int32_t> parameter = {});
  // As the engine's Run: dates are bound as the ISO texts the library's dates are stored as.
  TQueryAnswer Run(sqlite3_stmt* statement, const std::vector<TParameterValue>& values,
                   const std::string& checksumColumn);

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// A date as the engine stores it (its day number) and as SQLite's library file does (ISO text).
int32_t EngineDay(const TCalendarDate& date);
std::string IsoDate(const TCalendarDate& date);

}  // namespace qdb::bench

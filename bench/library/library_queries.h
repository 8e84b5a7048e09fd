// The queries both engines run on the library, and the check that they answer alike.
#pragma once

#include <string>
#include <vector>

#include "bench/library/library_engines.h"

namespace qdb::bench {

struct TLibraryQuery {
  // The measure's name in the benchmark program.
  std::string Name;
  std::string Text;
  // SQLite's text where its dialect differs; empty when it takes Text as it is.
  std::string SqliteText;
  // A single-table query, which the engine also runs with a live result.
  bool SingleTable = false;
  // When above 0 the text has one "?" and a run is this many executions of it, each with the next
  // item number of LookupKeys; the answer adds theirs up.
  int32_t Lookups = 0;

  const std::string& TextForSqlite() const { return SqliteText.empty() ? Text : SqliteText; }
};

const std::vector<TLibraryQuery>& LibraryQueries();

// `count` item numbers from 1 to `items`, the same ones every run.
std::vector<int32_t> LookupKeys(int32_t count, int32_t items);
// The number of items of the library SQLite holds.
int32_t ItemCount(TSqliteLibrary& sqlite);

// One run of the query: once, or once per key when it is a lookup.
TQueryAnswer RunQuery(TEngineLibrary& engine, TQueryStatement& statement,
                      const TLibraryQuery& query, const std::vector<int32_t>& keys);
TQueryAnswer RunQuery(TSqliteLibrary& sqlite, sqlite3_stmt* statement, const TLibraryQuery& query,
                      const std::vector<int32_t>& keys);

// The query on both engines, on the engine live and canned when it is a single-table one. Empty
// when they agree, else one line per difference with both answers.
std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite,
                           const TLibraryQuery& query);
// The same for every query.
std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite);

}  // namespace qdb::bench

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

  const std::string& TextForSqlite() const { return SqliteText.empty() ? Text : SqliteText; }
};

const std::vector<TLibraryQuery>& LibraryQueries();

// The query on both engines, on the engine live and canned when it is a single-table one. Empty
// when they agree, else one line per difference with both answers.
std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite,
                           const TLibraryQuery& query);
// The same for every query.
std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite);

}  // namespace qdb::bench

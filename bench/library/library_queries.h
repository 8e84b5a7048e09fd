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

// Every query on both engines, the engine's single-table ones live and canned. Empty when all
// agree, else one line per difference with both answers.
std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite);

}  // namespace qdb::bench

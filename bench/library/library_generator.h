// The one generator of the benchmarks' library: from a fixed seed, the same rows every run, handed
// table by table to a writer, and the folder that holds them in both engines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "bench/library/library_schema.h"

namespace qdb::bench {

// Items have 1 to 3 authors and 0 to 4 index topics each; every loan is one header with one
// line, most of them returned, some with a fine.
struct TLibrarySize {
  int32_t Items = 100000;
  int32_t Readers = 5000;
  int32_t Classes = 40;
  int32_t Loans = 200000;
  int32_t Authors = 20000;
  int32_t Publishers = 2000;
  int32_t Classifications = 50;
  int32_t ItemTypes = 10;
  int32_t Languages = 10;
  int32_t Reservations = 2000;
};

// The library's shape at another number of items: authors, publishers, loans and reservations
// grow with the items, the small lists and the readers stay.
TLibrarySize LibrarySizeFor(int32_t items);

struct TCalendarDate {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
};

// A value of a row: NULL, an integer, a Windows-1252 text, a date, a Boolean or a float. A row
// shorter than its table leaves the remaining columns NULL.
using TLibraryValue =
    std::variant<std::monostate, int32_t, std::string, TCalendarDate, bool, double>;
using TLibraryRow = std::vector<TLibraryValue>;

// Called for each row in the order of LibraryTables(), each table's rows by their key 1, 2, 3 ...
using TRowSink = std::function<void(TLibraryTableId table, const TLibraryRow& row)>;

// The word every title search looks for; it appears only in lower case, inside titles.
inline constexpr const char* kTitleWord = "floresta";
// The same word as the application's title search looks for it, upper-cased.
inline constexpr const char* kUpperTitleWord = "FLORESTA";

void GenerateLibrary(const TLibrarySize& size, const TRowSink& sink);

// Hands every row of a library to the sink, as GenerateLibrary does.
using TRowSource = std::function<void(const TRowSink& sink)>;

// The rows into the empty folder's new tables, those of the engine or SQLite's "library.db",
// each table made with its indexes first, kRowsPerTransaction rows a transaction.
void LoadEngineLibrary(const std::string& folder, const TRowSource& rows);
void LoadSqliteLibrary(const std::string& folder, const TRowSource& rows);

// The folder under `root` that holds the library of that size in both engines: the engine's
// tables and SQLite's file "library.db". A folder left complete by an earlier run is reused; any
// other is emptied and built again.
std::string BuildLibraryFolder(const std::string& root, const TLibrarySize& size);

// The folder the benchmarks use: $QDB_BENCH_DATA, else qdb_library_bench in the temporary folder.
std::string DefaultLibraryRoot();
// The size the benchmarks use: LibrarySizeFor($QDB_BENCH_ITEMS), else the default library.
TLibrarySize BenchLibrarySize();

}  // namespace qdb::bench

/*
 * Runs a fixed list of SQL statements on both engines and reports where their answers differ.
 * CompareAnswers takes SQLite's answer as the expected one, then runs the same query on the
 * engine, canned and, for a single-table query, live as well. Lookups draw their keys from a fixed
 * seed, so both engines execute the same sequence and their summed answers can be compared.
 * Differences come back as text, and an empty string means agreement.
 */
#include "bench/library/library_queries.h"

#include "bench/library/library_generator.h"

#include <random>
#include "engine/base/engine_error.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb::bench {
namespace {

// Texts rather than strings: the benchmark program registers its measures from the list while
// the program's statics are still being made.
constexpr const char* kClassJoinSelect = "SELECT e.codigo, a.titulo, l.nome FROM ";
// The filter is on the table joined last, so a plan that follows the written order reads loans and
// items before it can drop a reader of another class. SqlClassLoansReadersFirst asks the same with
// the filtered table in front.
constexpr const char* kLoansFirst =
    "emprestimos e INNER JOIN acervo a ON e.item = a.codigo "
    "INNER JOIN leitores l ON e.leitor = l.codigo WHERE l.turma = 7";

// The application's item sheet over items 1 to 1,000: five tables and the item's index topics.
constexpr const char* kItemSheet =
    "Select DISTINCT * From T09_ACER, T06_EDIT, T07_CLAS, T08_TIPO, T14_IDIO "
    "Left Outer Join T12_INDC on T09_NumAcervo = T12_NumAcervo "
    "Where T09_Exclusao is Null and T09_Baixa    is Null and "
    "T09_NumEditora   = T06_NumEditora   and T09_NumClassific = T07_NumClassific and "
    "T09_NumTipoItem  = T08_NumTipoItem  and T09_NumIdioma    = T14_NumIdioma    and "
    "T09_NumAcervo   >= 1 and T09_NumAcervo   <= 1000 order by T09_NumAcervo, T12_Pagina";

// The collection list of the search screens, before the condition of the search mode.
constexpr const char* kCollectionList =
    "Select T09.*, T07_Classificacao, T06_Editora, T08_TipoItem      "
    "From T09_ACER T09, T07_CLAS T07, T06_EDIT T06, T08_TIPO T08 "
    "Where T09_NumClassific = T07_NumClassific and T09_NumEditora   = T06_NumEditora   and "
    "T09_NumTipoItem  = T08_NumTipoItem  and T09_Exclusao is Null ";

// Shows both numbers, since two answers can have equally many rows and still differ in their
// values.
std::string AnswerText(const TQueryAnswer& answer) {
  return std::to_string(answer.Rows) + " rows, checksum " + std::to_string(answer.Checksum);
}

}  // namespace

// The list is made on the first call and lives until the program ends, so callers may keep the
// reference. The constants it joins are literals, ready before any static initialiser runs.
const std::vector<TLibraryQuery>& LibraryQueries() {
  // Each entry gives name, text, SQLite's text, single-table flag and lookups, in that order; one
  // that leaves out the last runs once. Only the NOJOINOPTIMIZE entry needs its own SQLite text,
  // because that word is not in SQLite's grammar.
  static const std::vector<TLibraryQuery> queries = {
      {"SqlLoansOfReaders",
       "SELECT codigo, item, leitor, data_emprestimo FROM emprestimos "
       "WHERE leitor >= 1 AND leitor <= 100",
       "", true},
      {"SqlLoansOfMonth",
       "SELECT codigo, item, leitor, data_emprestimo FROM emprestimos "
       "WHERE data_emprestimo >= '2024-03-01' AND data_emprestimo <= '2024-03-31'",
       "", true},
      {"SqlTitleSearch",
       "SELECT codigo, titulo FROM acervo WHERE titulo LIKE '%" + std::string(kTitleWord) + "%'",
       "", true},
      {"SqlClassLoansLoansFirst", std::string(kClassJoinSelect) + kLoansFirst, "", false},
      {"SqlClassLoansNoJoinOptimize", std::string(kClassJoinSelect) + kLoansFirst + " NOJOINOPTIMIZE",
       std::string(kClassJoinSelect) + kLoansFirst, false},
      {"SqlClassLoansReadersFirst",
       std::string(kClassJoinSelect) +
           "leitores l INNER JOIN emprestimos e ON l.codigo = e.leitor "
           "INNER JOIN acervo a ON e.item = a.codigo WHERE l.turma = 7",
       "", false},
      {"SqlOpenLoans",
       "SELECT l.codigo, l.nome, e.codigo, e.data_emprestimo FROM leitores l "
       "LEFT OUTER JOIN emprestimos e ON l.codigo = e.leitor AND e.data_devolucao IS NULL",
       "", false},
      // The application's own statements on its tables.
      {"LibraryPointLookup", "Select T09_Emprestado from T09_ACER Where T09_NumAcervo = ?", "",
       true, 10000},
      {"LibraryTitleSearch",
       std::string(kCollectionList) + "and Upper(T09_Titulo) like '%" + kUpperTitleWord + "%'"
       " Order By T09_Titulo, T09_Volume ",
       "", false},
      // The collection search by author and by keyword, as the alteration and consultation
      // screens build them. The generator writes its keywords in lower case, so the word is too.
      {"LibraryAuthorSearch",
       std::string(kCollectionList) +
           "and T09_NumAcervo in (Select T10_NumAcervo From T10_AUAC, T05_AUTO  Where  "
           "T10_NumAutor = T05_NumAutor and  Upper(T05_Autor) like '%SILVA%' ) Order By "
           "T09_Titulo       ",
       "", false},
      {"LibraryKeywordSearch",
       std::string(kCollectionList) + "and (T09_Palavras1    like '%" + kTitleWord +
           "%' or  T09_Palavras2    like '%" + kTitleWord + "%' or  T09_Palavras3    like '%" +
           kTitleWord + "%' or  T09_Palavras4    like '%" + kTitleWord +
           "%' or  T09_Palavras5    like '%" + kTitleWord + "%') Order By T09_Titulo       ",
       "", false},
      {"LibraryItemSheet", kItemSheet, "", false},
      // Seven tables, one join condition and a filter of IN or OR on each other table.
      {"LibrarySevenTableCommaJoin",
       "Select T09_NumAcervo, T06_Editora, T07_Classificacao, T08_TipoItem, T14_Idioma, "
       "T16_Turma, T05_Autor "
       "From T09_ACER, T06_EDIT, T07_CLAS, T08_TIPO, T14_IDIO, T16_TURM, T05_AUTO "
       "Where T09_NumEditora = T06_NumEditora and T09_NumAcervo in (10, 20, 30, 40) "
       "and (T07_NumClassific = 1 or T07_NumClassific = 3) and T08_NumTipoItem in (1, 2) "
       "and T14_NumIdioma in (1, 2) and (T16_NumTurma = 2 or T16_NumTurma = 5) "
       "and T05_NumAutor in (7, 9)",
       "", false},
      {"LibraryWrittenOff",
       "Select * From T09_Acer Where T09_Exclusao is  Null and       T09_Baixa is not Null "
       "Order By T09_NumAcervo",
       "", true},
  };
  return queries;
}

// Keys may repeat, and `items` must be above 0 because it is the divisor below.
std::vector<int32_t> LookupKeys(int32_t count, int32_t items) {
  std::mt19937 random(6102);
  std::vector<int32_t> keys(static_cast<size_t>(count));
  // The C++ standard fixes the numbers mt19937 draws but not those of its distributions, so the
  // plain remainder gives the same keys with every standard library. With 100,000 items a draw of
  // 250,007 leaves 50,007 and becomes key 50,008.
  for (int32_t& key : keys) key = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(items));
  return keys;
}

int32_t ItemCount(TSqliteLibrary& sqlite) {
  sqlite3_stmt* count = sqlite.Prepare("SELECT count(*) FROM T09_ACER");
  int32_t items = 0;
  if (sqlite3_step(count) == SQLITE_ROW) items = sqlite3_column_int(count, 0);
  // One step leaves the statement on its row; without the reset it would stay active and hold its
  // read transaction open.
  sqlite3_reset(count);
  return items;
}

// The number of executions is the size of `keys`, not query.Lookups, so the caller must pass a
// list of the wanted length. Without lookups the keys are ignored. Three keys that find one row
// each give 3 rows and the sum of the three checksums.
TQueryAnswer RunQuery(TEngineLibrary& engine, TQueryStatement& statement,
                      const TLibraryQuery& query, const std::vector<int32_t>& keys) {
  if (query.Lookups == 0) return engine.Run(statement);
  TQueryAnswer total;
  for (const int32_t key : keys) {
    const TQueryAnswer answer = engine.Run(statement, key);
    total.Rows += answer.Rows;
    total.Checksum += answer.Checksum;
  }
  return total;
}

// Adds up exactly as the engine's overload does; a change to one sum must be made in the other, or
// equal answers would be reported as different.
TQueryAnswer RunQuery(TSqliteLibrary& sqlite, sqlite3_stmt* statement, const TLibraryQuery& query,
                      const std::vector<int32_t>& keys) {
  if (query.Lookups == 0) return sqlite.Run(statement);
  TQueryAnswer total;
  for (const int32_t key : keys) {
    const TQueryAnswer answer = sqlite.Run(statement, key);
    total.Rows += answer.Rows;
    total.Checksum += answer.Checksum;
  }
  return total;
}

std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite,
                           const TLibraryQuery& query) {
  std::string differences;
  // Drawn once and shared by all the runs below. Other queries get an empty list and skip the
  // count of items.
  const std::vector<int32_t> keys =
      query.Lookups > 0 ? LookupKeys(query.Lookups, ItemCount(sqlite)) : std::vector<int32_t>{};
  // Stands outside the try block: an exception from SQLite's side leaves the function instead of
  // becoming a difference, as there would be nothing to compare with.
  const TQueryAnswer expected = RunQuery(sqlite, sqlite.Prepare(query.TextForSqlite()), query, keys);
  // The canned run comes first, then the live one, both held against the same expected answer.
  for (const bool live : {false, true}) {
    if (live && !query.SingleTable) continue;
    const std::string name = query.Name + (live ? " (live)" : "");
    TQueryAnswer seen;
    try {
      TQueryStatement& statement = engine.Prepare(query.Text, live);
      seen = RunQuery(engine, statement, query, keys);
      engine.Directory().FreeQueryStatement(&statement);
    } catch (const EQDBEngineError& e) {
      // An engine error counts as a difference of this run only, so a failed canned run does not
      // keep the live one from being tried.
      differences += name + ": the engine failed: " + e.what() + "\n";
      continue;
    }
    if (seen != expected)
      differences +=
          name + ": engine " + AnswerText(seen) + "; SQLite " + AnswerText(expected) + "\n";
  }
  return differences;
}

// Goes on after a difference, so one call reports on the whole list, in its order.
std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite) {
  std::string differences;
  for (const TLibraryQuery& query : LibraryQueries())
    differences += CompareAnswers(engine, sqlite, query);
  return differences;
}

}  // namespace qdb::bench

#include "bench/library/library_queries.h"

#include "bench/library/library_generator.h"
#include "engine/base/engine_error.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace qdb::bench {
namespace {

// Texts rather than strings: the benchmark program registers its measures from the list while
// the program's statics are still being made.
constexpr const char* kClassJoinSelect = "SELECT e.codigo, a.titulo, l.nome FROM ";
constexpr const char* kLoansFirst =
    "emprestimos e INNER JOIN acervo a ON e.item = a.codigo "
    "INNER JOIN leitores l ON e.leitor = l.codigo WHERE l.turma = 7";

std::string AnswerText(const TQueryAnswer& answer) {
  return std::to_string(answer.Rows) + " rows, checksum " + std::to_string(answer.Checksum);
}

}  // namespace

const std::vector<TLibraryQuery>& LibraryQueries() {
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
  };
  return queries;
}

std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite,
                           const TLibraryQuery& query) {
  std::string differences;
  const TQueryAnswer expected = sqlite.Run(sqlite.Prepare(query.TextForSqlite()));
  for (const bool live : {false, true}) {
    if (live && !query.SingleTable) continue;
    const std::string name = query.Name + (live ? " (live)" : "");
    TQueryAnswer seen;
    try {
      TQueryStatement& statement = engine.Prepare(query.Text, live);
      seen = engine.Run(statement);
      engine.Directory().FreeQueryStatement(&statement);
    } catch (const EQDBEngineError& e) {
      differences += name + ": the engine failed: " + e.what() + "\n";
      continue;
    }
    if (seen != expected)
      differences +=
          name + ": engine " + AnswerText(seen) + "; SQLite " + AnswerText(expected) + "\n";
  }
  return differences;
}

std::string CompareAnswers(TEngineLibrary& engine, TSqliteLibrary& sqlite) {
  std::string differences;
  for (const TLibraryQuery& query : LibraryQueries())
    differences += CompareAnswers(engine, sqlite, query);
  return differences;
}

}  // namespace qdb::bench

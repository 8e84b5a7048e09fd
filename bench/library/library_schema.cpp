/*
 * Keeps the one list of tables that both engines are built from and turns a table's definition
 * into SQLite's statements. The list's order is a contract, because TLibraryTableId values are
 * positions in it.
 */
#include "bench/library/library_schema.h"

namespace qdb::bench {

const std::vector<TLibraryTable>& LibraryTables() {
  static const std::vector<TLibraryTable> tables = [] {
    // These three must stay first and in this order, to match kItems, kReaders and kLoans. Index
    // columns count from 1: {3} in leitores is turma.
    std::vector<TLibraryTable> all = {
        {"acervo",
         {{"codigo", TColumnKind::Integer}, {"titulo", TColumnKind::Text, 60},
          {"ano", TColumnKind::Integer}},
         {}},
        {"leitores",
         {{"codigo", TColumnKind::Integer}, {"nome", TColumnKind::Text, 40},
          {"turma", TColumnKind::Integer}},
         {{"leitores_turma", {3}}}},
        {"emprestimos",
         {{"codigo", TColumnKind::Integer}, {"item", TColumnKind::Integer},
          {"leitor", TColumnKind::Integer}, {"data_emprestimo", TColumnKind::Date},
          {"data_devolucao", TColumnKind::Date}},
         {{"emprestimos_item", {2}}, {"emprestimos_leitor", {3}}, {"emprestimos_data", {4}}}},
    };
    for (const TLibraryTable& table : schema::ApplicationTables()) all.push_back(table);
    return all;
  }();
  return tables;
}

std::string SqliteCreateText(const TLibraryTable& table) {
  std::string text = "CREATE TABLE " + table.Name + " (";
  for (size_t i = 0; i < table.Columns.size(); ++i) {
    const TLibraryColumn& column = table.Columns[i];
    if (i > 0) text += ", ";
    text += column.Name;
    // The key's declared kind is not looked at here; a keyless table's first column gets its type
    // by kind like the others.
    if (i == 0 && !table.Keyless)
      text += " INTEGER PRIMARY KEY";
    else if (column.Kind == TColumnKind::Text || column.Kind == TColumnKind::Date)
      text += " TEXT";  // dates are ISO texts, which compare as the dates do
    else if (column.Kind == TColumnKind::Float)
      text += " REAL";
    else  // Booleans are 0 and 1
      text += " INTEGER";
  }
  text += ");";
  for (const TLibraryIndex& index : table.Indexes) {
    text += " CREATE INDEX " + index.Name + " ON " + table.Name + " (";
    for (size_t i = 0; i < index.Columns.size(); ++i) {
      if (i > 0) text += ", ";
      // Column 3 of emprestimos is element 2, which gives "CREATE INDEX emprestimos_leitor ON
      // emprestimos (leitor);".
      text += table.Columns[index.Columns[i] - 1].Name;
      // The flag belongs to the whole index, so DESC follows each of its columns.
      if (index.Descending) text += " DESC";
    }
    text += ");";
  }
  return text;
}

}  // namespace qdb::bench

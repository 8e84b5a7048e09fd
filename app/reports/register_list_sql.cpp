/*
 * Builds the statements of the register lists from the screens' choices. The reader lists start
 * from LiveReaders, add their conditions and end with ReaderOrder, in that sequence because the
 * order clause must come last. The others are single selects that leave out rows with an exclusion
 * mark.
 */
#include "app/reports/register_list_sql.h"

namespace {

// The readers joined to their classes, deleted readers left out.
TReportSql LiveReaders() {
  // The text ends inside a complete Where clause, so callers can append further conditions
  // starting with "and".
  TReportSql sql;
  sql.Add({"Select * From T04_LEIT, T16_TURM ", "Where ", "T04_Exclusao is Null and    ",
           "T04_NumTurma = T16_NumTurma "});
  return sql;
}

const char* ReaderOrder(int order) {
  switch (order) {
    case 0: return "Order By T04_NumLeitor";
    case 2: return "Order By T16_Turma";
    // Covers 1 and any unexpected value, so the statement always has an order.
    default: return "Order By T04_Leitor";
  }
}

}  // namespace

TReportSql Form300Sql(int order, int which) {
  TReportSql sql = LiveReaders();
  // Any value of which other than 0 or 1 adds no condition and lists both groups.
  if (which == 0) sql.Add("and T04_Desativado = False");
  if (which == 1) sql.Add("and T04_Desativado = True ");
  return sql.Add(ReaderOrder(order));
}

TReportSql Form302Sql(int month) {
  TReportSql sql;
  // "Order By 5" means the fifth selected column, qDia, so birthdays run by day within each class.
  // A column inserted before it would change the sort.
  sql.Add({"Select T04_Internet   , ", "       T04_Leitor     , ", "       T04_NumLeitor  , ",
           "       T16_Turma      , ", "Extract(Day from T04_DataNasc) as qDia ",
           "From T04_LEIT, T16_TURM ", "Where ", "T04_Exclusao is Null        and ",
           "T04_Desativado = False      and ", "T04_NumTurma = T16_NumTurma and ",
           "Extract(Month from T04_DataNasc) = :p0 ", "Order By T16_Turma, 5, T04_Leitor      "});
  return sql.Integer("p0", month);
}

TReportSql Form305Sql(int order, int32_t reader) {
  TReportSql sql = LiveReaders();
  // A reader number of 0 or below means no filter, so all live readers are listed.
  if (reader > 0) sql.Add("and T04_NumLeitor = :p00  ").Integer("p00", reader);
  return sql.Add(ReaderOrder(order));
}

TReportSql Form310Sql() {
  return TReportSql().Add(
      {"Select * From T05_Auto     ", "Where T05_Exclusao is Null ", "Order By T05_Autor"});
}

TReportSql Form320Sql(int order) {
  // Only 0 sorts by T06_Editora; every other value sorts by T06_Localizacao.
  return TReportSql().Add({"Select * From T06_EDIT    ", "Where T06_Exclusao is Null",
                           order == 0 ? "Order By T06_Editora" : "Order By T06_Localizacao"});
}

TReportSql Form330Sql() {
  return TReportSql().Add({"Select * From T07_Clas      ", "Where T07_Exclusao is Null  ",
                           "Order By T07_Classificacao"});
}

TReportSql Form340Sql() {
  return TReportSql().Add(
      {"Select * From T08_Tipo    ", "Where T08_Exclusao is Null", "Order By T08_TipoItem"});
}

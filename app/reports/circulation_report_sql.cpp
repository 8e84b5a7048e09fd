/*
 * Builds each report's select statement as text pieces plus named parameters collected in one
 * TReportSql. The loan tables are listed with commas and joined in the Where clause, so a table
 * named in From needs its join line or the rows multiply. The shared join lines end in "and ", the
 * last fixed condition does not, and each optional filter starts with "and ", so a filter can be
 * left out and the text stays valid. The histories run from LoanLines through Period to the
 * filters and the sort, which must keep the rows of a report's group together.
 */
#include "app/reports/circulation_report_sql.h"

namespace {

// T08_TIPO is not in this list, so a statement that uses kItemToType has to write its own From, as
// ReaderHistory and Form456Sql do.
const char* const kLoanTables = "Select * From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T16_TURM ";
const char* const kHeaderToLine = "T13_NumEmprestimo = T11_NumEmprestimo and ";
const char* const kLineToItem = "T11_NumAcervo     = T09_NumAcervo     and ";
const char* const kHeaderToReader = "T13_NumLeitor     = T04_NumLeitor     and ";
const char* const kReaderToClass = "T04_NumTurma      = T16_NumTurma      and ";
const char* const kItemToType = "T09_NumTipoItem   = T08_NumTipoItem   and ";

// The live lines of live loans of items in the collection, joined up to the reader; `last` is
// the join that ends the list (the class, or the item type then the class).
TReportSql LoanLines(std::initializer_list<const char*> select,
                     std::initializer_list<const char*> last_joins) {
  // The text comes back ending in "and " and is not yet a valid statement; the callers pass it
  // straight to Period, which supplies the closing conditions.
  TReportSql sql;
  sql.Add(select);
  sql.Add({"Where", "T09_Baixa     is Null and ", "T13_Exclusao  is Null and ",
           "T11_Exclusao  is Null and ", kHeaderToLine, kLineToItem, kHeaderToReader});
  sql.Add(last_joins);
  return sql;
}

// The loan dates of the period.
TReportSql& Period(TReportSql& sql, TDateTime start, TDateTime end) {
  // Both ends count: a loan dated exactly on `start` or `end` is listed. The second condition has
  // no "and" after it, so the optional filters and the sort can follow directly. The same object
  // is returned for chaining.
  sql.Add({"T13_Data         >= :pData1           and ", "T13_Data         <= :pData2"});
  return sql.Date("pData1", start).Date("pData2", end);
}

// The histories by reader and by class read the same columns.
TReportSql ReaderHistory(TDateTime start, TDateTime end) {
  // The join to the class is an inner one: a reader with no matching T16_TURM row drops out of
  // both histories.
  TReportSql sql = LoanLines(
      {"Select T13_Data, T09_Titulo, T04_Leitor, T04_NumLeitor, T08_TipoItem, ",
       "       T16_Turma, T11_Devolucao, T11_NumEmprestimo, T11_Previsao ",
       "  From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T08_TIPO, T16_TURM "},
      {kItemToType, kReaderToClass});
  return Period(sql, start, end);
}

}  // namespace

TReportSql Form450Sql(const TOnLoanChoice& choice) {
  TReportSql sql;
  // The class join is written out here instead of using kReaderToClass, because as the last fixed
  // condition it must not end in "and ".
  sql.Add({kLoanTables, "Where", "T09_Baixa     is Null and ", "T11_Devolucao is Null and ",
           "T13_Exclusao  is Null and ", "T11_Exclusao  is Null and ", kHeaderToLine, kLineToItem,
           kHeaderToReader, "T04_NumTurma      = T16_NumTurma      "});
  sql.Optional(choice.item_type, "and T09_NumTipoItem = :pNumTipo ", "pNumTipo")
      .Optional(choice.reader, "and T04_NumLeitor = :pNumLeitor ", "pNumLeitor")
      .Optional(choice.item, "and T09_NumAcervo = :pNumAcervo ", "pNumAcervo")
      .Optional(choice.class_, "and T16_NumTurma  = :pNumTurma  ", "pNumTurma");
  // An item due today is not yet overdue. With today at 10 March, one due on 9 March belongs to
  // choice 0 and one due on 10 March to choice 1. Choice 2 adds neither the condition nor pData.
  if (choice.which == 0) sql.Add("and  T11_Previsao <  :pData").Date("pData", choice.today);
  if (choice.which == 1) sql.Add("and  T11_Previsao >= :pData").Date("pData", choice.today);
  // TForm450 groups on T16_Turma, so the class must lead the sort when the groups show; otherwise
  // one class would be split into several.
  return sql.Add(choice.by_class ? "Order by T16_Turma, T04_Leitor "
                                 : "Order by T04_Leitor, T16_Turma ");
}

TReportSql Form455Sql(TDateTime start, TDateTime end, TKey item_type, TKey reader) {
  TReportSql sql = LoanLines({kLoanTables}, {kReaderToClass});
  Period(sql, start, end)
      .Optional(item_type, "and T09_NumTipoItem = :Parametro1 ", "Parametro1")
      .Optional(reader, "and T04_NumLeitor = :Parametro2 ", "Parametro2");
  return sql.Add("Order By T13_Data, T04_Leitor, T09_Titulo");
}

TReportSql Form456Sql(TDateTime start, TDateTime end, TKey item) {
  // Neither the class table nor its join is used, so loans of readers without a class are listed
  // here.
  TReportSql sql = LoanLines({"Select T13_Data, T09_Titulo, T04_Leitor, T09_NumAcervo, T08_TipoItem, ",
                              "       T11_Devolucao, T11_Previsao ",
                              "  From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T08_TIPO"},
                             {kItemToType});
  Period(sql, start, end).Optional(item, "and T09_NumAcervo = :pNumAcervo", "pNumAcervo");
  return sql.Add("Order By T09_Titulo, T09_NumAcervo, T13_Data, T11_Previsao, T04_Leitor");
}

TReportSql Form457Sql(TDateTime start, TDateTime end, TKey reader) {
  TReportSql sql = ReaderHistory(start, end);
  sql.Optional(reader, "and T04_NumLeitor = :pLeitor ", "pLeitor");
  // The number follows the name so that the loans of two readers with the same name do not mix;
  // TForm457 breaks its group on the number.
  return sql.Add("Order By T04_Leitor, T04_NumLeitor, T13_Data, T09_Titulo");
}

TReportSql Form458Sql(TDateTime start, TDateTime end, TKey class_) {
  TReportSql sql = ReaderHistory(start, end);
  sql.Optional(class_, "and T16_NumTurma = :pTurma ", "pTurma");
  return sql.Add("Order By T16_Turma, T04_Leitor, T04_NumLeitor, T13_Data, T09_Titulo");
}

TReportSql Form460Sql(TDateTime start, TDateTime end, TKey item_type) {
  TReportSql sql;
  // Rows are grouped by title, not by item number: two copies of one title lent 3 and 2 times give
  // a single row with vQtd 5. Titles with equal counts come in title order.
  sql.Add({"Select Count(T11_NumAcervo) as vQtd, T09_Titulo", "From T13_MOVM, T11_MOVI, T09_ACER ",
           "Where  ", "T11_Exclusao     is Null              and ", kHeaderToLine, kLineToItem,
           "T13_Data         >= :pData1           and ", "T13_Data         <= :pData2 "});
  sql.Date("pData1", start).Date("pData2", end);
  sql.Optional(item_type, "and T09_NumTipoItem = :Parametro1 ", "Parametro1");
  return sql.Add({"Group By T09_Titulo", "Order By vQtd Desc, T09_Titulo"});
}

TReportSql Form465Sql(TDateTime start, TDateTime end, TKey item_type, TKey reader) {
  TReportSql sql;
  // A reservation matches if it covers the first day, covers the last day, or lies inside the
  // period. For days 1 to 30, one valid from 25 to 40 passes the second test and one from 10 to 20
  // the third. The outer parentheses keep the "or" branches under the joins and the filters.
  sql.Add({"Select * From T15_RESE, T09_ACER, T04_LEIT, T16_TURM ", "Where ",
           "T09_Baixa    is Null and ", "T09_Exclusao is Null and ", "T15_Exclusao is Null and ",
           "T04_Exclusao is Null and ", "T15_NumAcervo = T09_NumAcervo and ",
           "T15_NumLeitor = T04_NumLeitor and ", "T04_NumTurma  = T16_NumTurma  and ",
           "((:pData1 >= T15_Validade1 and :pData1 <= T15_Validade2)  or ",
           " (:pData2 >= T15_Validade1 and :pData2 <= T15_Validade2)  or  ",
           " (:pData1 <= T15_Validade1 and :pData2 >= T15_Validade2))"});
  sql.Optional(item_type, "and T09_NumTipoItem = :Parametro1 ", "Parametro1")
      .Optional(reader, "and T04_NumLeitor = :Parametro2 ", "Parametro2");
  sql.Date("pData1", start).Date("pData2", end);
  return sql.Add("Order By T09_Titulo");
}

TReportSql Form495Sql(TDateTime until, TKey item_type, TKey reader) {
  TReportSql sql;
  sql.Add({kLoanTables, "Where", "T09_Baixa     is Null and ", "T11_Devolucao is Null and ",
           "T11_Exclusao  is Null and ", "T13_Exclusao  is Null and ", kHeaderToLine, kLineToItem,
           kHeaderToReader, kReaderToClass, "T11_Previsao     <= :DataHoje"});
  sql.Optional(item_type, "and T09_NumTipoItem = :Parametro1 ", "Parametro1")
      .Optional(reader, "and T04_NumLeitor = :Parametro2 ", "Parametro2");
  // Two readers of one name get a letter each: the number follows the name.
  return sql.Date("DataHoje", until).Add("Order by T04_Leitor, T04_NumLeitor");
}

TReportSql FineListSql(bool paid, TDateTime start, TDateTime end, TKey class_, TKey reader) {
  TReportSql sql;
  // The period applies to the return date, not the loan date. A null T11_Multa fails the "> 0"
  // test, so lines without a fine drop out.
  sql.Add({"Select T13_NumEmprestimo, T13_Data  , T11_NumAcervo, T09_Titulo, T16_Turma,    ",
           "       T11_PgtoMulta    , T04_NumLeitor, T04_Leitor, T11_Multa , T11_Devolucao ",
           "From T13_MOVM, T11_MOVI, T09_ACER, T04_LEIT, T16_TURM ", "Where ",
           "T11_Exclusao  is     Null and ", "T11_Devolucao is not Null and ",
           paid ? "T11_PgtoMulta is not Null and " : "T11_PgtoMulta is     Null and ",
           "T11_Multa         > 0     and ", kHeaderToLine, kHeaderToReader, kLineToItem,
           kReaderToClass, "T11_Devolucao    >= :pData1           and ",
           "T11_Devolucao    <= :pData2"});
  // When both keys are given, the reader's is ignored and its parameter is not added.
  if (class_)
    sql.Optional(class_, "and T16_NumTurma  = :pNumTurma  ", "pNumTurma");
  else
    sql.Optional(reader, "and T04_NumLeitor = :pNumLeitor ", "pNumLeitor");
  sql.Add(" Order By T04_Leitor, T04_NumLeitor, T11_Devolucao, T09_Titulo ");
  return sql.Date("pData1", start).Date("pData2", end);
}

TReportSql Form440Sql(int32_t first, int32_t last) {
  TReportSql sql;
  // The outer join keeps items without a T12_INDC row. An item with three such rows comes back
  // three times, in T12_Pagina order, so a reader of the result must expect repeated item data.
  sql.Add(
      "Select DISTINCT * From T09_ACER, T06_EDIT, T07_CLAS, T08_TIPO, T14_IDIO Left Outer Join "
      "T12_INDC on T09_NumAcervo = T12_NumAcervo Where T09_Exclusao is Null and T09_Baixa    is "
      "Null and T09_NumEditora   = T06_NumEditora   and T09_NumClassific = T07_NumClassific and "
      "T09_NumTipoItem  = T08_NumTipoItem  and T09_NumIdioma    = T14_NumIdioma    and "
      "T09_NumAcervo   >= :pNumAcervo1     and T09_NumAcervo   <= :pNumAcervo2 order by "
      "T09_NumAcervo, T12_Pagina");
  return sql.Integer("pNumAcervo1", first).Integer("pNumAcervo2", last);
}

/*
 * Builds the SQL text of each collection list from the order index and the optional lookup keys. A
 * statement starts from fixed Select, From and Where lines, then takes one line and one parameter
 * for each key given, and last its Order By line. The fixed conditions end without "and", because
 * each optional line brings its own, so a key must be added after them and before the order. Lists
 * that differ little share a helper for their common part. The leading sort field matters as well,
 * since the layouts that group by a name need its rows next to each other.
 */
#include "app/reports/collection_list_sql.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The order line of `order` among `orders`; the last one for an index past them.
const char* Pick(int order, std::initializer_list<const char*> orders) {
  // Copied to a vector because an initializer_list has no index operator. The list must hold at
  // least one order, since the fallback below is the last element.
  const std::vector<const char*> all(orders);
  // A negative index falls back too: with five orders, both 7 and -1 give element 4. The cast
  // keeps the comparison signed.
  return all[order >= 0 && order < static_cast<int>(all.size()) ? order : all.size() - 1];
}

// Adds no condition of its own: the tests on T09_Exclusao and T09_Baixa are among the lines the
// caller passes, and Form425Sql passes the opposite test on T09_Baixa.
TReportSql Live(std::initializer_list<const char*> lines) { return TReportSql().Add(lines); }

// Joins onto T09, so T09_Acer has to stay the last table of the From line before it. An item
// without an author link keeps one row with null author columns, and an item with two links gets
// two rows.
const char* const kOuterJoin = "Left Outer Join T10_AuAc on T09_NumAcervo = T10_NumAcervo ";
// The author of each link is joined outer too: an inner join after the outer one applies to its
// rows, which would drop an item without authors from the lists that print it with none.
const char* const kJoin = "Left Outer Join T05_Auto on T10_NumAutor  = T05_NumAutor  ";

// The classification is Parametro2 even where it is the only key, as in Form417Sql, which leaves
// Parametro1 free for a statement's first key. It returns the same `sql`, so that the order line
// can be chained on.
TReportSql& Classification2(TReportSql& sql, TKey classification) {
  return sql.Optional(classification, "and T09_NumClassific = :Parametro2 ", "Parametro2");
}

// Common part of Form415Sql and Form416Sql. `upper` changes nothing but the letter case of the
// table names; the conditions and parameters are the same either way. The order line is left to
// the caller.
TReportSql ByClassification(TKey item_type, TKey classification, bool upper) {
  TReportSql sql;
  sql.Add(upper ? "Select * From T07_CLAS, T09_ACER" : "Select * From T07_Clas, T09_Acer");
  sql.Add(upper ? "Left Outer Join T10_AUAC on T09_NumAcervo = T10_NumAcervo " : kOuterJoin);
  sql.Add(upper ? "Left Outer Join T05_AUTO on T10_NumAutor  = T05_NumAutor  " : kJoin);
  // The test on T05_Exclusao also passes for the null author row of an item without authors, so
  // the outer joins keep their effect. An author marked in T05_Exclusao loses its row.
  sql.Add({"Where", "T07_Exclusao is Null and", "T09_Exclusao is Null and",
           "T05_Exclusao is Null and", "T09_Baixa    is Null and ",
           "T07_NumClassific = T09_NumClassific "});
  // The item type is tested on T09's own column, so T08 is not needed in the From line.
  sql.Optional(item_type, "and T09_NumTipoItem = :Parametro1 ", "Parametro1");
  Classification2(sql, classification);
  return sql;
}

// Common part of Form420Sql and Form422Sql. With `authors` there is a row for each author of an
// item; without it there is exactly one row per item, which the counts of TForm422 rely on.
TReportSql ByItemType(int order, TKey item_type, TKey classification, bool authors) {
  TReportSql sql;
  sql.Add("Select * From T08_Tipo, T09_Acer");
  if (authors) sql.Add({kOuterJoin, kJoin});
  sql.Add({"Where", "T08_Exclusao is Null and", "T09_Exclusao is Null and"});
  // Goes with the joins above: without them the statement has no T05 table to test.
  if (authors) sql.Add("T05_Exclusao is Null and");
  sql.Add({"T09_Baixa    is Null and ", "T08_NumTipoItem = T09_NumTipoItem"});
  sql.Optional(item_type, "and T09_NumTipoItem = :Parametro1 ", "Parametro1");
  Classification2(sql, classification);
  return sql.Add(Pick(order, {"Order By T08_TipoItem, T09_NumAcervo", "Order By T08_TipoItem, T09_Titulo",
                              "Order By T08_TipoItem, T09_CDD", "Order By T08_TipoItem, T09_Cutter",
                              "Order By T08_TipoItem, T09_Tombo"}));
}

// Inner joins through T10, so an item shows only with both an author and a publisher, once per
// author. A chosen author leaves just that author's rows, without the co-authors. The caller adds
// the order.
TReportSql ByAuthorAndPublisher(TKey author, TKey publisher) {
  TReportSql sql = Live({"Select * From T05_Auto, T09_Acer, T10_AuAc, T06_Edit", "Where",
                         "T05_Exclusao is Null and ", "T09_Exclusao is Null and ",
                         "T09_Baixa    is Null and ", "T09_NumEditora= T06_NumEditora and ",
                         "T09_NumAcervo = T10_NumAcervo  and ", "T05_NumAutor  = T10_NumAutor"});
  sql.Optional(author, "and T05_NumAutor = :Parametro1 ", "Parametro1");
  return sql.Optional(publisher, "and T06_NumEditora = :Parametro2 ", "Parametro2");
}

}  // namespace

TReportSql Form400Sql(int order) {
  return Live({"Select * From T09_ACER", "Where T09_Exclusao is Null and ",
               "      T09_Baixa    is Null"})
      .Add(Pick(order, {"Order By T09_NumAcervo", "Order By T09_Titulo", "Order By T09_Aquisicao",
                        "Order By T09_Titulo, T09_Volume"}));
}

// Has no order choice: the list is by T09_Tombo. Both T06 and T07 are inner joined, so an item
// needs a publisher and a classification to appear.
TReportSql Form402Sql(TKey publisher, TKey classification) {
  TReportSql sql = Live({"Select * From T06_EDIT, T09_ACER, T07_CLAS", "Where ",
                         "T06_Exclusao is Null and ", "T09_Exclusao is Null and ",
                         "T09_Baixa    is Null and ", "T06_NumEditora   = T09_NumEditora  and ",
                         "T09_NumClassific = T07_NumClassific"});
  sql.Optional(publisher, "and T09_NumEditora = :Parametro1 ", "Parametro1");
  return Classification2(sql, classification).Add("Order By T09_Tombo");
}

// An item with two authors appears twice, once under each. T05_Autor leads every order because
// TForm405 groups on it.
TReportSql Form405Sql(int order, TKey author, TKey classification) {
  TReportSql sql = Live({"Select * From T05_Auto, T09_Acer, T10_AuAc", "Where",
                         "T05_Exclusao is Null and ", "T09_Exclusao is Null and ",
                         "T09_Baixa    is Null and ", "T09_NumAcervo = T10_NumAcervo and  ",
                         "T05_NumAutor  = T10_NumAutor"});
  sql.Optional(author, "and T05_NumAutor = :Parametro1 ", "Parametro1");
  return Classification2(sql, classification)
      .Add(Pick(order, {"Order By T05_Autor, T09_NumAcervo", "Order By T05_Autor, T09_Titulo",
                        "Order By T05_Autor, T09_CDD", "Order By T05_Autor, T09_CUTTER"}));
}

// T09_NumAcervo is in every order, as the first or the second key, so that the author rows of one
// item stay together for the item group of TForm408, even when two items share a title or a year.
TReportSql Form408Sql(int order, TKey author, TKey publisher) {
  return ByAuthorAndPublisher(author, publisher)
      .Add(Pick(order, {"Order By T09_NumAcervo", "Order By T09_Titulo    , T09_NumAcervo",
                        "Order By T06_Editora   , T09_NumAcervo",
                        "Order By T09_AnoEdicao2, T09_NumAcervo",
                        "Order By T09_Edicao    , T09_NumAcervo"}));
}

TReportSql Form409Sql(TKey author, TKey publisher) {
  return ByAuthorAndPublisher(author, publisher).Add("Order By T05_Autor");
}

TReportSql Form410Sql(int order, TKey publisher, TKey classification) {
  TReportSql sql = Live({"Select * From T06_Edit, T09_Acer ", "Where ", "T06_Exclusao is Null and ",
                         "T09_Exclusao is Null and ", "T09_Baixa    is Null and ",
                         "T06_NumEditora = T09_NumEditora"});
  sql.Optional(publisher, "and T09_NumEditora = :Parametro1 ", "Parametro1");
  return Classification2(sql, classification)
      .Add(Pick(order, {"Order By T06_Editora, T09_NumAcervo", "Order By T06_Editora, T09_Titulo",
                        "Order By T06_Editora, T09_CDD", "Order By T06_Editora, T09_CUTTER"}));
}

TReportSql Form415Sql(int order, TKey item_type, TKey classification) {
  return ByClassification(item_type, classification, false)
      .Add(Pick(order, {"Order By T07_Classificacao, T09_NumAcervo",
                        "Order By T07_Classificacao, T09_Titulo",
                        "Order By T07_Classificacao, T09_CDD",
                        "Order By T07_Classificacao, T09_Cutter",
                        "Order By T07_Classificacao, T09_Tombo"}));
}

TReportSql Form416Sql(int order, TKey item_type, TKey classification) {
  return ByClassification(item_type, classification, true)
      .Add(Pick(order, {"Order By T07_Classificacao, T09_NumAcervo",
                        "Order By T07_Classificacao, T09_Titulo",
                        "Order By T07_Classificacao, T09_AnoEdicao2, T09_Exemplar",
                        "Order By T07_Classificacao, T09_CDD",
                        "Order By T07_Classificacao, T09_Cutter",
                        "Order By T07_Classificacao, T09_Tombo"}));
}

// Reads only the name, one row per item; the layout does the counting, so the rows must not be
// made distinct here.
TReportSql Form417Sql(TKey classification) {
  TReportSql sql = Live({"Select T07_Classificacao From T07_Clas, T09_Acer ", "Where",
                         "T07_Exclusao is Null and", "T09_Exclusao is Null and",
                         "T09_Baixa    is Null and ", "T07_NumClassific = T09_NumClassific"});
  return Classification2(sql, classification).Add("Order By T07_Classificacao");
}

TReportSql Form420Sql(int order, TKey item_type, TKey classification) {
  return ByItemType(order, item_type, classification, true);
}

TReportSql Form422Sql(int order, TKey item_type, TKey classification) {
  return ByItemType(order, item_type, classification, false);
}

// The one list that asks for T09_Baixa to be filled.
TReportSql Form425Sql(int order) {
  return Live({"Select * From T09_Acer", "Where T09_Exclusao is  Null and ",
               "      T09_Baixa is not Null"})
      .Add(Pick(order, {"Order By T09_NumAcervo", "Order By T09_Titulo", "Order By T09_Baixa",
                        "Order By T09_CDD"}));
}

TReportSql Form430Sql(int order) {
  return Live({"Select * From T09_Acer", "Where T09_Exclusao is  Null and ",
               "      T09_Baixa    is  Null"})
      .Add(Pick(order, {"Order By T09_Tombo", "Order By T09_Titulo", "Order By T09_CDD"}));
}

// One row for each pair of title and publisher name: three items with the same title and publisher
// give one row with vQtd 3. The layout reads the count by the alias vQtd.
TReportSql Form435Sql(int order) {
  return Live({"Select T09_Titulo, T06_Editora, Count(T09_NumAcervo) as vQtd ",
               "  From T06_EDIT, T09_ACER", "Where ", "T06_Exclusao is Null and ",
               "T09_Exclusao is Null and ", "T09_Baixa    is Null and ",
               "T06_NumEditora = T09_NumEditora", "Group By T06_Editora, T09_Titulo"})
      .Add(order == 0 ? "Order By T09_Titulo , T06_Editora" : "Order By T06_Editora, T09_Titulo");
}

// Same rows and first three orders as Form400Sql; only the last order differs, T09_Local in place
// of title and volume.
TReportSql Form438Sql(int order) {
  return Live({"Select * From T09_ACER", "Where T09_Exclusao is Null and ",
               "      T09_Baixa    is Null"})
      .Add(Pick(order, {"Order By T09_NumAcervo", "Order By T09_Titulo", "Order By T09_Aquisicao",
                        "Order By T09_Local"}));
}

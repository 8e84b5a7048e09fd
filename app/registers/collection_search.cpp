#include "app/registers/collection_search.h"

#include <array>
#include <cstdint>

#include "app/core/shared_routines.h"
#include "platform/rtl/integer_text.h"
#include "platform/rtl/string_utils.h"

namespace {

constexpr const char* kBase =
    "Select T09.*, T07_Classificacao, T06_Editora, T08_TipoItem      "
    "From T09_ACER T09, T07_CLAS T07, T06_EDIT T06, T08_TIPO T08 "
    "Where T09_NumClassific = T07_NumClassific and T09_NumEditora   = T06_NumEditora   "
    "and T09_NumTipoItem  = T08_NumTipoItem  and T09_Exclusao is Null ";

// The ORDER BY text of each mode, appended whatever the filter.
constexpr std::array<const char*, 12> kOrdem = {
    " Order By T09_Titulo, T09_Volume ",  // title
    " Order By T09_NumAcervo    ",        // number
    " Order By T09_Titulo       ",        // lent items
    " Order By T06_Editora      ",        // publisher
    " Order By T08_TipoItem     ",        // item type
    " Order By T07_Classificacao",        // literary classification
    " Order By T09_Titulo       ",        // keywords
    " Order By T09_Titulo       ",        // index topic
    " Order By T09_Titulo       ",        // author
    " Order By T09_Tombo        ",        // accession number
    " Order By T09_CDD          ",        // CDD or CDU
    " Order By T09_Cutter       ",        // CUTTER
};

// The filter's value: the number read from it in the number modes, else the pattern that holds
// it anywhere; empty for a blank filter.
std::string Valor(int vModo, const std::string& vFiltro) {
  if (AllTrim(vFiltro).empty()) return std::string();
  if (vModo == mpaNumero || vModo == mpaTombo) {
    int32_t numero = 0;
    if (!TryStrToInt(vFiltro, numero)) numero = 0;
    return std::to_string(numero);
  }
  return "%" + vFiltro + "%";
}

// The condition of a mode with a value (the filter is not blank).
std::string Condicao(int vModo, const std::string& v) {
  const std::string q = QuotedSql(v);
  switch (vModo) {
    case mpaTitulo:
      return "and Upper(T09_Titulo) like " + QuotedSql(UpperCase(v));
    case mpaNumero:
      return "and T09_NumAcervo     =    " + v;
    case mpaEditora:
      return "and T06_Editora       like " + q;
    case mpaTipoItem:
      return "and T08_TipoItem      like " + q;
    case mpaClassificacao:
      return "and T07_Classificacao like " + q;
    case mpaPalavraChave:
      return "and (T09_Palavras1    like " + q + " or  T09_Palavras2    like " + q +
             " or  T09_Palavras3    like " + q + " or  T09_Palavras4    like " + q +
             " or  T09_Palavras5    like " + q + ")";
    case mpaTombo:
      return "and T09_Tombo         =    " + v;
    case mpaCddCdu:
      return "and (T09_CDD          like " + q + " or  T09_CDU          like " + q + ")";
    case mpaCutter:
      return "and Upper(T09_Cutter) like " + q;
    default:  // lent items take no filter; index and author have their sub-select
      return std::string();
  }
}

}  // namespace

std::string QuotedSql(const std::string& texto) {
  std::string quoted = "'";
  for (char c : texto) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

std::string SqlPesquisaAcervo(int vModo, const std::string& vFiltro) {
  const std::string v = Valor(vModo, vFiltro);
  std::string sql = kBase;
  if (vModo == mpaIndice)
    sql += std::string("and T09_NumAcervo in ") + "(Select Distinct T12_NumAcervo From T12_INDC " +
           " Where Upper(T12_Indice) like " + QuotedSql(v) + " )";
  if (vModo == mpaAutor)
    sql += std::string("and T09_NumAcervo in ") + "(Select T10_NumAcervo From T10_AUAC, T05_AUTO " +
           " Where  T10_NumAutor = T05_NumAutor and " + " Upper(T05_Autor) like " + QuotedSql(v) +
           " )";
  if (vModo == mpaEmprestados) sql += " and T09_Emprestado = True";
  if (!v.empty()) sql += Condicao(vModo, v);
  if (vModo >= 0 && vModo < static_cast<int>(kOrdem.size())) sql += kOrdem[vModo];
  return sql;
}

std::string SqlIndiceFiltrado(const std::string& vFiltro) {
  return "Select Distinct T12_NumAcervo, T12_Pagina, T12_Indice From T12_INDC Where "
         "T12_NumAcervo = :pNumAcervo and Upper(T12_Indice) like " +
         QuotedSql("%" + vFiltro + "%");
}

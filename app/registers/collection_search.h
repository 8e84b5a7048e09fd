// The search of the collection, shared by the alteration screen (TForm162) and the consultation
// screen (TForm166): the text of the item list for one search mode and one filter, and the texts
// of the side lists of the current item (its authors, its index topics, and the topics that match
// the filter in the index mode).
//
// The builders are pure: the same mode and filter always give the same text, byte for byte.
// Every text value is written as an SQL literal with its inner quotes doubled, and the number
// modes write the integer read from the filter (0 when the filter is not one), so nothing the user
// types ever reaches the statement as SQL.
#pragma once

#include <string>

// The search modes, by the index of the radio group's items.
enum TModoPesquisaAcervo {
  mpaTitulo = 0,
  mpaNumero = 1,
  mpaEmprestados = 2,
  mpaEditora = 3,
  mpaTipoItem = 4,
  mpaClassificacao = 5,
  mpaPalavraChave = 6,
  mpaIndice = 7,
  mpaAutor = 8,
  mpaTombo = 9,
  mpaCddCdu = 10,
  mpaCutter = 11,
};

// The key field of the item list.
inline constexpr const char* kCampoChaveAcervo = "T09_NumAcervo";

// The authors of the current item (parameter pNumAcervo).
inline constexpr const char* kSqlAutoresDoItem =
    "Select T05_Autor, T05_NumAutor, T10_NumAutor, T10_Sequencia From T10_AUAC, T05_AUTO          "
    "Where T05_Exclusao is null         and T10_NumAutor  = T05_NumAutor and T10_NumAcervo = "
    ":pNumAcervo      Order By T05_Autor ";
// The index topics of the current item (parameter pNumAcervo).
inline constexpr const char* kSqlIndiceDoItem =
    "Select * from T12_INDC      Where T12_NumAcervo = :pNumAcervo  Order By T12_Pagina";

// The item list's text for a search mode and the filter as typed. A filter that is blank after
// trimming adds no condition, except in the index and author modes, whose sub-select is always
// there (a blank filter then matches only empty texts). A mode outside 0..11 lists every live
// item with no order.
std::string SqlPesquisaAcervo(int vModo, const std::string& vFiltro);

// The current item's index topics that contain the filter (parameter pNumAcervo), shown beside
// the list in the index mode.
std::string SqlIndiceFiltrado(const std::string& vFiltro);

// The text as an SQL string literal: in single quotes, inner single quotes doubled.
std::string QuotedSql(const std::string& texto);

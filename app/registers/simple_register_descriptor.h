// TSimpleRegister: everything that tells one of the six small registers (item types, authors,
// publishers, literary classifications, languages, reader classes) from the others. The
// registers' four generic screens (simple_register_screens.h) and their checker
// (simple_register_checker.h) read it and hold no text of their own; every SQL line here is
// written as the screens send it, trailing spaces included.
#pragma once

#include <string>
#include <vector>

// The second edited field of two registers.
enum class TExtraField {
  None,
  LoanDays,  // T08_QtdDias: loan days of an item type, 1 to 999, 7 for a new type
  Location,  // T06_Localizacao: a publisher's location, 20 characters, upper case
};

struct TSimpleRegister {
  const char* Tabela;    // "T08_TIPO"
  const char* Chave;     // the engine-numbered key: "T08_NumTipoItem"
  const char* Campo;     // the descriptive text: "T08_TipoItem"
  const char* Exclusao;  // the deletion date: "T08_Exclusao"
  int Tamanho;           // the descriptive edit's limit
  bool Maiusculas;       // the descriptive edit forces capitals (all but the authors)
  TExtraField Extra;

  // Lists.
  const char* ListaVaziaSQL;  // the inclusion's list that never has a row
  const char* ListaSQL;       // the other screens' list before the filter
  const char* FiltroLinha;    // followed by '%text%'
  const char* OrdemLinha;

  // The duplicate check (the first lines follow from Tabela, Chave and Exclusao).
  const char* Comparacao;       // the line that compares with :p00
  bool ComparaMaiusculas;       // :p00 upper-cased first (the authors)
  const char* LinhaAlteracao;   // the line with :p01 when an existing row is altered
  const char* MsgVazio;
  const char* MsgDuplicado;

  // What blocks a deletion: the query's lines on the exclusion screen's Query0 (:P0 the key).
  std::vector<const char*> Dependencia;
  const char* MsgEmUso;

  const char* Flag;  // the lookup-cache flag DM->AtualizaFlagBancoDados raises after a write

  // Texts: the four screens' titles, the descriptive column's title on the alteration, exclusion
  // and consultation lists, their filter labels, the field labels and the alteration page.
  const char* TituloInclusao;
  const char* TituloAlteracao;
  const char* TituloExclusao;
  const char* TituloConsulta;
  const char* ColunaAlteracao;
  const char* ColunaExclusao;
  const char* ColunaConsulta;
  const char* FiltroAlteracao;
  const char* FiltroExclusao;
  const char* FiltroConsulta;
  const char* RotuloCampo;
  const char* RotuloExtra;  // above the extra field's edit; null without one
  const char* PaginaAlteracao;
};

extern const TSimpleRegister kTiposDeItens;
extern const TSimpleRegister kAutores;
extern const TSimpleRegister kEditoras;
extern const TSimpleRegister kClassificacoes;
extern const TSimpleRegister kIdiomas;
extern const TSimpleRegister kTurmas;

// The six, in the order above.
const std::vector<const TSimpleRegister*>& SimpleRegisters();

// The data-base error text of every checker, before the error's own message.
inline constexpr const char* kErroAcessoBanco =
    "Ocorreu um erro no acesso ao banco de dados.\rMensagem original: ";

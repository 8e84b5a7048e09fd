// TOpenLineScreen: the list of open loan lines (not returned, neither the line nor its loan
// deleted) that the return and renewal screens act on, on the list template TForm944. A line is
// found one of three ways:
//   by the item number or the accession number typed into frNumAcervo (six digits): leaving the
//     field lists the item's open line and starts the screen's action at once, so a number and
//     Enter ask the question in one go; 0 lists nothing and shows no notice;
//   by a filter (frFiltro) on the reader or the item, by name or by number, chosen in
//     RadioGroup1; an empty filter lists every open line.
// The screen's action (BotaoExclui, a double click or Del in the grid) is the derived class's.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/circulation/late_fine.h"
#include "app/registers/form944_list_action_template.h"

class TDBSpinEdit;
class TRadioGroup;

enum class TBuscaLinha { Numero, Tombo, Nome };

// The texts that differ between the list of the returns and that of the renewals.
struct TListaLinhas {
  // The statement up to its conditions on the item or the reader.
  const char* inicio = nullptr;
  // The name filter's comparison: the names in capitals ("Upper(T09_Titulo)") or as stored.
  bool maiusculas = true;
};

// The whole statement: `inicio`, the condition of `busca` for the typed text (for Nome, `item`
// says whether the filter is on the item rather than the reader), and the order.
std::string SQLLinhasAbertas(const TListaLinhas& lista, TBuscaLinha busca,
                             const std::string& texto, bool item);

// The " Filtrar por: " choice of a list screen, two columns, added to the filter panel in the
// panel's own text colour.
TRadioGroup* CriaFiltrarPor(QFrame* panel);

class TOpenLineScreen : public TForm944 {
 public:
  TOpenLineScreen(QWidget* parent, TBuscaLinha busca, const TListaLinhas& lista);

  // Number screens: the field and its label. Name screens: Label1 is the filter's label.
  TDBSpinEdit* frNumAcervo = nullptr;
  QLabel* Label1 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;

  void FormActivate() override;
  void FormClose(TCloseAction& action) override;
  void BotaoFiltrarClick() override;
  void Query1AfterOpen() override {}
  void frNumAcervoExit();
  void RadioGroup1Click();

  TBuscaLinha Busca() const { return busca_; }

 protected:
  // The filter's two choices, their labels, and which is chosen at start.
  void ConfiguraFiltro(const char* leitor, const char* item, const char* rotuloLeitor,
                       const char* rotuloItem, bool itemNoInicio);
  // The message shown when the grid cannot take the focus.
  void SetErroSegundaTabela(const char* texto) { erro_segunda_tabela_ = texto; }
  // Whether the no-rows notice of a name screen is shown only for a filled filter (never on the
  // number screens with 0).
  bool ItemEscolhido() const;
  // The field the user types into: frNumAcervo or frFiltro.
  QWidget* Entrada() const;
  // Puts ClientDS1 on a real row.
  void PosicionaLinha();
  // The current row's lateness today.
  TAtraso AtrasoDaLinha() const;
  // frNumAcervo back to 0 (number screens).
  void ZeraNumero();
  // Refreshes the list in place; answers whether it then stands past its last row.
  bool AtualizaNoFim();
  int32_t Inteiro(const char* campo) const;

 private:
  void ListaEmprestimos();
  void MostraLista();
  std::string TextoDaBusca() const;

  TBuscaLinha busca_;
  TListaLinhas lista_;
  const char* erro_segunda_tabela_ =
      "Ocorreu um erro na leitura dos dados da segunda tabela. Tente novamente.";
  const char* rotulo_leitor_ = "";
  const char* rotulo_item_ = "";
};

// The failure of a return's or renewal's write: the message with the exception's own text on the
// next line.
std::string MensagemErroGravacao(const std::string& motivo);
inline constexpr const char* kJaDevolvido =
    "Este item já foi devolvido em um outro computador da rede.";

namespace qdb {
class TQDBQuery;
}

// How the write of a return or a renewal ended.
enum class TGravacaoLinha { Gravada, JaDevolvida, Falhou };

// Runs `escreve` on DM->Query0 in one transaction of DM->Database1, committed with a forced
// flush. `escreve` answers false when the line was no longer open (another workstation returned
// it first): everything is rolled back. Any exception rolls back too, its text in `erro`.
TGravacaoLinha GravaEmTransacao(const std::function<bool(qdb::TQDBQuery&)>& escreve,
                                std::string& erro);
// Closes `query` and gives it the statement's lines.
void PreparaComando(qdb::TQDBQuery& query, std::initializer_list<const char*> linhas);

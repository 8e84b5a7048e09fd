/*
 * Moves the due date of an open loan line forward from a list that the reader searches by item
 * number, accession number or name. The three forms differ in search mode, texts and statement
 * head; the search mode also decides what the shared click handler in TRenewalScreen does after a
 * write or a refusal. That handler reads the chosen row, runs its checks in order, asks for
 * confirmation and hands the line's key and the new date to GravaRenovacao. The write tests again
 * that the line is open, because the list on screen may be older than the table.
 */
#include "app/circulation/form240_renewals.h"

#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/circulation/receipt_offer.h"
#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/screen_names.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/message_service.h"

// Ends inside the Where clause, with a trailing space, so that a further "and ..." or an Order By
// can follow directly. The tables are joined by equality, so a line whose item has no matching row
// in T08_TIPO does not appear.
const char* const kSQLRenovacao =
    "Select T11_Previsao , T11_NumMovimento , T04_Leitor,         T09_Titulo   , T09_NumAcervo    "
    ", T09_Tombo ,         T13_Data     , T11_NumEmprestimo, T08_QtdDias  From T13_MOVM, "
    "T04_LEIT, T11_MOVI, T09_ACER, T08_TIPO Where    T13_NumLeitor     = T04_NumLeitor     and "
    "T13_NumEmprestimo = T11_NumEmprestimo and T11_NumAcervo     = T09_NumAcervo     and "
    "T09_NumTipoItem   = T08_NumTipoItem   and T13_Exclusao  is Null and T11_Exclusao  is Null "
    "and T11_Devolucao is Null ";
// Same tables and conditions as kSQLRenovacao, with the columns in another order.
const char* const kSQLRenovacaoNome =
    "Select T11_Previsao , T11_NumMovimento , T04_Leitor   , T08_QtdDias,        T09_Titulo   , "
    "T11_NumEmprestimo, T09_NumAcervo, T09_Tombo  , T13_Data From T13_MOVM, T04_LEIT, T11_MOVI, "
    "T09_ACER, T08_TIPO Where    T13_NumLeitor     = T04_NumLeitor     and T13_NumEmprestimo = "
    "T11_NumEmprestimo and T11_NumAcervo     = T09_NumAcervo     and T09_NumTipoItem   = "
    "T08_NumTipoItem   and T13_Exclusao  is Null and T11_Exclusao  is Null and T11_Devolucao is "
    "Null ";

namespace {

constexpr char kSegundaTabela[] =
    "Ocorreu um erro na leitura dos dados da segunda tabela.. Tente novamente.";

}  // namespace

// Updates by the line's key and also requires T11_Devolucao to be null. A line returned since the
// list was read matches no row, RowsAffected is 0 and the step reports false, which keeps a
// returned line's due date as it was.
TGravacaoLinha GravaRenovacao(int32_t numMovimento, TDateTime novaData, std::string& erro) {
  return GravaEmTransacao(
      [&](qdb::TQDBQuery& query) {
        PreparaComando(query, {"Update T11_MOVI ", "Set   ", "T11_Previsao     = :P0 ", "Where ",
                               "T11_NumMovimento = :P1 ", "and T11_Devolucao is Null "});
        // Parameters go by position: item 0 fills :P0, the new date, and item 1 fills :P1, the
        // line's key. Changing the order of the markers in the text means changing it here too.
        query.Params().Items(0)->SetAsDate(novaData);
        query.Params().Items(1)->SetAsInteger(numMovimento);
        query.ExecSQL();
        return query.RowsAffected() > 0;
      },
      erro);
}

// The inherited BotaoExclui serves as the renewal button: its click is forwarded to
// BotaoRenovaClick, so the tooltip is replaced to match.
TRenewalScreen::TRenewalScreen(QWidget* parent, const std::string& caption, TBuscaLinha busca)
    : TOpenLineScreen(parent, busca,
                      {busca == TBuscaLinha::Nome ? kSQLRenovacaoNome : kSQLRenovacao,
                       busca != TBuscaLinha::Nome}) {
  setWindowTitle(QString::fromStdString(caption));
  BotaoExclui->setToolTip(QString::fromUtf8("Renova o empréstimo selecionado."));
  if (busca != TBuscaLinha::Numero) SetErroSegundaTabela(kSegundaTabela);
}

TForm240::TForm240(QWidget* parent)
    : TRenewalScreen(parent, "Renov. dos Emprést. por Número", TBuscaLinha::Numero) {
  Label1->setText(QString::fromUtf8("Informe o No. do Item a ter o empréstimo renovado"));
}

TForm242::TForm242(QWidget* parent)
    : TRenewalScreen(parent, "Renov. dos Emprést. por Tombo", TBuscaLinha::Tombo) {
  Label1->setText(QString::fromUtf8("Informe o No. do Tombo a ter o empréstimo renovado"));
}

TForm244::TForm244(QWidget* parent)
    : TRenewalScreen(parent, "Renov. dos Emprést. por Nome", TBuscaLinha::Nome) {
  ConfiguraFiltro("Leitor", "Item do acervo", "Filtro: Informe o nome ou o número do leitor",
                  "Filtro: Informe o nome ou o número do item do acervo", false);
}

// A list already on screen is read again, as its lines may have changed while another window was
// in front; otherwise the search is run. Nothing is read while the program is not open.
void TRenewalScreen::FormActivate() {
  TForm944::FormActivate();
  if (!DM->vProgramaAberto) return;
  if (DBGrid1->isVisible()) {
    AtualizaNoFim();
    return;
  }
  BotaoFiltrarClick();
}

// Each check returns before the write, so a refused line is left untouched. PosicionaLinha comes
// first because the fields read below belong to the current row of ClientDS1.
void TRenewalScreen::BotaoRenovaClick() {
  if (DBGrid1->isHidden()) return;
  const bool porNome = Busca() == TBuscaLinha::Nome;
  PosicionaLinha();
  const int32_t movimento = Inteiro("T11_NumMovimento");
  if (movimento <= 0) {
    DM->MyMessage("É necessário escolher um item para renová-lo.", kBotaoOK, mtError, this);
    Foca(Entrada());
    return;
  }
  // A null loan period is refused here, before it is used as a number. A period of 0 passes and
  // gives today as the new date.
  TField* qtdDias = ClientDS1->FieldByName("T08_QtdDias");
  if (qtdDias->IsNull()) {
    DM->MyMessage("O tipo deste item do acervo não possui a quantidade de dias para devolução.",
                  kBotaoOK, mtError, this);
    Foca(Entrada());
    return;
  }
  // Counted from today, not from the old due date. With today the 10th and 7 loan days the new
  // date is the 17th: a line due on the 20th is refused, one due on the 17th passes, since the
  // comparison is strict.
  const TDateTime novaData = ServiceToday() + qtdDias->AsInteger();
  if (novaData < ClientDS1->FieldByName("T11_Previsao")->AsDateTime()) {
    DM->MyMessage(
        "A nova data de devolução está inferior à data atual de devolução.\rVerifique se a data "
        "do computador está atualizada.",
        kBotaoOK, mtError, this);
    return;
  }
  const TAtraso atraso = AtrasoDaLinha();
  if (atraso.presente) {
    DM->MyMessage("Existe um atraso de " + std::to_string(atraso.dias) +
                      " dias na devolução.\rA multa é de R$ " + FormataMulta(atraso.multa) +
                      "\rSendo assim, este item não poderá ter o prazo de devolução renovado.\r"
                      "Será necessário devolvê-lo e depois emprestá-lo novamente.",
                  kBotaoOK, mtError, this);
    Foca(Entrada());
    return;
  }
  if (DM->MyMessage("Confirma a renovação ?", kBotaoYesNo, mtConfirmation, this) != mrYes) {
    if (porNome) frFiltro->SetText("");
    ZeraNumero();
    Foca(Entrada());
    return;
  }
  // Read before the write, because the name search rereads the list before the receipt is offered,
  // and the current row may then be another one.
  const int32_t numEmprestimo = Inteiro("T11_NumEmprestimo");
  std::string erro;
  const TGravacaoLinha gravacao = GravaRenovacao(movimento, novaData, erro);
  if (gravacao != TGravacaoLinha::Gravada) {
    DM->MyMessage(
        gravacao == TGravacaoLinha::JaDevolvida ? kJaDevolvido : MensagemErroGravacao(erro),
        kBotaoOK, mtError, this);
    // A line found already returned makes the list out of date, so it is read again. After any
    // other failure the list stays as it is and the user can try again.
    if (gravacao == TGravacaoLinha::JaDevolvida) AtualizaNoFim();
    return;
  }
  if (porNome) {
    // The list read again shows the new due date.
    AtualizaNoFim();
    OfereceRecibo(numEmprestimo, movimento);
    // With no current row left after the reread, the filter is emptied and the search run again.
    if (ClientDS1->Eof()) {
      frFiltro->SetText("");
      BotaoFiltrarClick();
    }
    return;
  }
  OfereceRecibo(numEmprestimo, movimento);
  ZeraNumero();
  BotaoFiltrarClick();
}

// The leading :: in the call reaches the free function of the same name; without it the name would
// resolve to this method, whose parameters differ.
void TRenewalScreen::OfereceRecibo(int32_t numEmprestimo, int32_t numMovimento) {
  if (!DM->vEmiteRecibo) return;
  try {
    ::OfereceRecibo("Deseja imprimir o recibo de empréstimo ?", screen_name::TForm385,
                    numEmprestimo, numMovimento, this);
  } catch (const std::exception&) {
    // The renewal is written: a receipt that fails, whatever the failure, takes nothing back.
  }
}

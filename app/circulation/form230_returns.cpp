/*
 * Carries out the return of a borrowed item for three screens that differ in how the open line is
 * found. TReturnScreen holds the common click handler: it places the row, asks its questions,
 * calls GravaDevolucao for the write, then refreshes the list and offers the receipt. The outcome
 * of the write steers the rest, since a line returned elsewhere in the meantime is told apart from
 * a failure. The name screen keeps its list after a return, while the other two reset the typed
 * number.
 */
#include "app/circulation/form230_returns.h"

#include <QApplication>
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

// An open line here means neither the loan nor the line deleted and no return date. The text ends
// in a space so that further conditions can be added behind it.
const char* const kSQLDevolucaoPorNumero =
    "Select T11_Previsao , T11_NumMovimento, T04_Leitor, T11_NumEmprestimo,        T09_Titulo   "
    ", T09_NumAcervo   , T09_Tombo , T04_NumLeitor  From T13_MOVM, T04_LEIT, T11_MOVI, T09_ACER "
    "Where    T13_NumLeitor     = T04_NumLeitor     and T13_NumEmprestimo = T11_NumEmprestimo "
    "and T11_NumAcervo     = T09_NumAcervo     and T13_Exclusao  is Null and T11_Exclusao  is "
    "Null and T11_Devolucao is Null ";
const char* const kSQLDevolucao =
    "Select T11_Previsao , T11_NumMovimento, T04_Leitor, T11_NumEmprestimo,        T09_Titulo   "
    ", T09_NumAcervo   , T09_Tombo   From T13_MOVM, T04_LEIT, T11_MOVI, T09_ACER Where    "
    "T13_NumLeitor     = T04_NumLeitor     and T13_NumEmprestimo = T11_NumEmprestimo and "
    "T11_NumAcervo     = T09_NumAcervo     and T13_Exclusao  is Null and T11_Exclusao  is Null "
    "and T11_Devolucao is Null ";

// The number search gets the statement that also selects T04_NumLeitor; the accession and name
// searches share the shorter one.
TReturnScreen::TReturnScreen(QWidget* parent, const std::string& caption, TBuscaLinha busca)
    : TOpenLineScreen(parent, busca,
                      {busca == TBuscaLinha::Numero ? kSQLDevolucaoPorNumero : kSQLDevolucao,
                       true}) {
  setWindowTitle(QString::fromStdString(caption));
  BotaoExclui->setToolTip(QString::fromUtf8("Efetiva a devolução do empréstimo selecionado."));
}

TForm230::TForm230(QWidget* parent)
    : TReturnScreen(parent, "Dev. dos Emprést. por Número", TBuscaLinha::Numero) {
  Label1->setText(QString::fromUtf8("Informe o No. do Item a ser devolvido"));
}

TForm232::TForm232(QWidget* parent)
    : TReturnScreen(parent, "Dev. dos Emprést. por Tombo", TBuscaLinha::Tombo) {
  Label1->setText(QString::fromUtf8("Informe o No. do Tombo a ser devolvido"));
}

TForm234::TForm234(QWidget* parent)
    : TReturnScreen(parent, "Dev. dos Emprést. por Nome", TBuscaLinha::Nome) {
  ConfiguraFiltro("Leitor", "Item do Acervo", "Filtro: Informe o número ou o nome do leitor",
                  "Filtro: Informe o número ou o nome do item do acervo", true);
}

// Writes the line first and the item second. The lambda's false means that the line was no longer
// open, which reaches the caller as JaDevolvida.
TGravacaoLinha GravaDevolucao(int32_t numMovimento, int32_t numAcervo, TDateTime hoje,
                              double multa, bool pago, std::string& erro) {
  return GravaEmTransacao(
      [&](qdb::TQDBQuery& query) {
        PreparaComando(query, {"Update T11_MOVI ", "Set   ", "T11_Devolucao    = :P0,",
                               "T11_Multa        = :P1,", "T11_PgtoMulta    = :P2 ", "Where ",
                               "T11_NumMovimento = :P3 ", "and T11_Devolucao is Null "});
        query.Params().Items(0)->SetAsDate(hoje);
        query.Params().Items(1)->SetAsFloat(multa);
        query.Params().Items(3)->SetAsInteger(numMovimento);
        // The payment date may be null, and a null value carries no type of its own, so the
        // parameter is declared as a date before it is filled or cleared.
        auto* pagamento = query.Params().ParamByName("P2");
        pagamento->SetDataType(ftDate);
        if (multa > 0 && pago)
          pagamento->SetAsDate(hoje);
        else
          pagamento->Clear();
        query.ExecSQL();
        // No row changed means that the line is already returned. Stopping here leaves the item
        // untouched, as it may be out on a later loan.
        if (query.RowsAffected() == 0) return false;
        PreparaComando(query, {"Update T09_ACER ", "Set   ", "T09_Reservado  = False, ",
                               "T09_Emprestado = False  ", "Where ", "T09_NumAcervo  = :P0    "});
        query.Params().Items(0)->SetAsInteger(numAcervo);
        query.ExecSQL();
        return true;
      },
      erro);
}

void TReturnScreen::BotaoExcluiClick() {
  if (DBGrid1->isHidden()) return;
  const bool porNome = Busca() == TBuscaLinha::Nome;
  PosicionaLinha();
  if (!porNome) QApplication::processEvents();
  const int32_t movimento = Inteiro("T11_NumMovimento");
  // A movement number of 0 or below means that no line is chosen, and the focus goes back to the
  // entry.
  if (movimento <= 0) {
    DM->MyMessage("É necessário escolher um item para devolvê-lo.", kBotaoOK, mtError, this);
    Foca(Entrada());
    return;
  }
  const TAtraso atraso = AtrasoDaLinha();
  std::string pergunta = "Confirma a devolução ?";
  // The question depends on the line: 3 days late gives "Atraso de 3 dias na devolução." and the
  // fine above the question. A line on time shows the title on the number and accession screens
  // and the bare question on the name screen.
  if (atraso.presente)
    pergunta = "Atraso de " + std::to_string(atraso.dias) + " dias na devolução.\rA multa é de R$ " +
               FormataMulta(atraso.multa) + "\r" + pergunta;
  else if (!porNome)
    pergunta = ClientDS1->FieldByName("T09_Titulo")->AsString() + "\r" + pergunta;
  if (DM->MyMessage(pergunta, kBotaoYesNo, mtConfirmation, this) != mrYes) {
    ZeraNumero();
    Foca(Entrada());
    return;
  }
  const double multa = atraso.presente ? atraso.multa : 0;
  // The second question comes up only for a fine above 0, because && stops before the message
  // otherwise. Any answer but Yes leaves the fine unpaid without stopping the return.
  const bool pago = multa > 0 && DM->MyMessage("Deseja efetuar o pagamento da multa agora ?",
                                               kBotaoYesNo, mtConfirmation, this) == mrYes;
  // Taken before the write and the refresh, after which the list may stand on another line; the
  // receipt still needs the loan number.
  const int32_t numEmprestimo = Inteiro("T11_NumEmprestimo");
  const int32_t numAcervo = Inteiro("T09_NumAcervo");
  std::string erro;
  const TGravacaoLinha gravacao =
      GravaDevolucao(movimento, numAcervo, ServiceToday(), multa, pago, erro);
  if (gravacao != TGravacaoLinha::Gravada) {
    DM->MyMessage(
        gravacao == TGravacaoLinha::JaDevolvida ? kJaDevolvido : MensagemErroGravacao(erro),
        kBotaoOK, mtError, this);
    // The list still shows a line that is no longer open, so it is brought up to date. After any
    // other failure the list and the entry stay as they are, and the user can try again.
    if (gravacao == TGravacaoLinha::JaDevolvida) {
      if (porNome) {
        AtualizaNoFim();
      } else {
        ZeraNumero();
        BotaoFiltrarClick();
      }
    }
    return;
  }
  // The refresh runs for the name screen alone, since && skips it elsewhere. Its result is kept
  // until after the receipt offer, when a true value clears the filter and lists again.
  const bool vazia = porNome && AtualizaNoFim();
  DM->AtualizaFlagBancoDados("AtualizaAcervo", true);
  OfereceRecibo(numEmprestimo);
  if (porNome) {
    if (vazia) {
      frFiltro->SetText("");
      BotaoFiltrarClick();
    }
    return;
  }
  ZeraNumero();
  BotaoFiltrarClick();
}

// This member hides the free function of the same name, so the call inside needs its leading :: to
// reach that one instead of calling itself.
void TReturnScreen::OfereceRecibo(int32_t numEmprestimo) {
  if (!DM->vReciboDevol) return;
  try {
    ::OfereceRecibo(
        "Deseja imprimir o recibo de devolução do empréstimo ?\r\rEscolhe NÃO se houver mais "
        "livros a serem devolvidos \rneste momento desse mesmo No. de empréstimo.",
        screen_name::TForm387, numEmprestimo, 0, this);
  } catch (const std::exception&) {
    // The return is written: a receipt that fails, whatever the failure, takes nothing back.
  }
}

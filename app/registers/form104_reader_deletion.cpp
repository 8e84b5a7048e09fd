/*
 * Changes the deletion date of one listed reader, in either direction. TReaderAction carries the
 * whole flow of filter, permission, question, write and follow-up; TForm104 and TForm108 supply
 * the list kind, the texts and, for deletion, the loan check. The value of kind_ decides both
 * which readers are listed and what is written to T04_Exclusao.
 */
#include "app/registers/form104_reader_deletion.h"

#include <QPushButton>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/error_log.h"

TReaderAction::TReaderAction(QWidget* parent, TReaderList kind) : TForm944(parent), kind_(kind) {}

void TReaderAction::FormActivate() {
  // A hidden grid means that no list is on show, so there is nothing to refresh.
  if (!DM->vProgramaAberto || DBGrid1->isHidden()) return;
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("Reader list: refreshing", error);
  }
}

void TReaderAction::Query1AfterOpen() {
  TForm944::Query1AfterOpen();
  ExcluiTurmaDaGravacao(*this);
}

void TReaderAction::BotaoFiltrarClick() {
  TForm944::BotaoFiltrarClick();
  CarregaListaLeitores(*this, kind_, TituloLista());
}

void TReaderAction::BotaoExcluiClick() {
  TForm944::BotaoExcluiClick();
  // Tested after the template's handler has run, since that handler comes first in deciding
  // whether the action may go on.
  if (!vExclui || DBGrid1->isHidden()) return;
  // PodeAlterar runs before the question, so a refused reader gets only the refusal and no
  // confirmation.
  if (PodeAlterar() && DM->MyMessage(Pergunta(), kBotaoYesNo, mtConfirmation, this) != mrNo) {
    const bool exclui = kind_ == TReaderList::Live;
    if (!GravaAcao(
            [exclui](TClientDataSet& list) {
              TField* exclusao = list.FieldByName("T04_Exclusao");
              // On the live list the date becomes today and the reader counts as deleted; on the
              // deleted list it goes back to Null and the reader is live again.
              if (exclui)
                exclusao->SetAsDateTime(MessageService().Today());
              else
                exclusao->Clear();
            },
            ErroGravacao()))
      return;
    DM->AtualizaFlagBancoDados("AtualizaLeitor", true);
    AposGravacao();
    return;
  }
  // Reached after a refusal or the answer No, when nothing was written.
  PosicionaRegistroDBgrid();
}

TForm104::TForm104(QWidget* parent) : TReaderAction(parent, TReaderList::Live) {
  setWindowTitle(QString::fromUtf8("Exclusão dos Leitores"));
  PreparaListaLeitores(*this, TReaderList::Live,
                       "Filtro: Informe o nome ou o número do leitor a ser excluído");
}

bool TForm104::PodeAlterar() {
  // Starts as true, so the reader counts as having a loan until the query shows otherwise; a
  // failed read also refuses the deletion.
  bool aberto = true;
  try {
    Query0->Close();
    Query0->SQL().Clear();
    // T13_MOVM names the reader and T11_MOVI the state of the loan, joined by the loan number. A
    // loan with T11_Devolucao filled gives no row, so the query is at its end, aberto becomes
    // false and the deletion may go on.
    Query0->SQL().Add("Select T13_NumLeitor From T13_MOVM , T11_MOVI ");
    Query0->SQL().Add("Where ");
    Query0->SQL().Add("T11_Exclusao     is  Null             and ");
    Query0->SQL().Add("T11_Devolucao    is  Null             and ");
    Query0->SQL().Add("T13_NumEmprestimo = T11_NumEmprestimo and ");
    Query0->SQL().Add("T13_NumLeitor     = :P0 ");
    Query0->Params().Items(0)->SetAsInteger(ClientDS1->FieldByName("T04_NumLeitor")->AsInteger());
    Query0->Open();
    aberto = !Query0->Eof();
    Query0->Close();
  } catch (const std::exception&) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return false;
  }
  if (aberto)
    DM->MyMessage(
        "Existem livros emprestados para este leitor.\r\rPor este motivo a exclusão não pode ser "
        "realizada.",
        kBotaoOK, mtError, this);
  return !aberto;
}

// PodeAlterar is not overridden here, so a restore is not checked against loans.
TForm108::TForm108(QWidget* parent) : TReaderAction(parent, TReaderList::Deleted) {
  setWindowTitle(QString::fromUtf8("Desfaz Exclusão dos Leitores"));
  BotaoExclui->setText(QString::fromUtf8("Desfaz Exclusão"));
  BotaoExclui->setToolTip(QString::fromUtf8("Desfaz a exclusão do leitor selecionado."));
  PreparaListaLeitores(*this, TReaderList::Deleted,
                       "Filtro: Informe o nome ou o número do leitor a ser restituído");
}

/*
 * Carries an action on one listed row from its start to the list's new state. BotaoExcluiClick
 * checks for a row and keeps its bookmark, GravaAcao writes the change or takes it back, and
 * AposGravacao reloads the list and returns to the bookmark. vExclui and vPonteiro link these
 * steps, so the start has to run before the others.
 */
#include "app/registers/form944_list_action_template.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <exception>
#include <string>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/write_failure_message.h"
#include "app/registers/list_sorting.h"
#include "platform/data/client_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/error_log.h"
#include "platform/ui/page_control.h"

TForm944::TForm944(QWidget* parent) : TRegisterListTemplate(parent) {
  PageControl1->setTabText(PageControl1->indexOf(TabSheet1), "");
  BotaoExclui = MakeButton(Panel1, "BotaoExclui", "Exclui", "Exclui o registro selecionado.");
  BarLayout()->insertWidget(0, BotaoExclui);
  QObject::connect(BotaoExclui, &QPushButton::clicked, this, [this] { BotaoExcluiClick(); });
}

void TForm944::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers shift) {
  TRegisterListTemplate::DBGrid1KeyDown(key, shift);
  if (key == Qt::Key_Delete) {
    key = 0;
    BotaoExcluiClick();
  }
}

void TForm944::BotaoExcluiClick() {
  // Cleared first, so a start refused below cannot leave true from an earlier row for an override
  // to act on.
  vExclui = false;
  if (!HaRegistroEscolhido(*ClientDS1)) {
    DM->MyMessage("Não há registro selecionado para ser excluído.", kBotaoOK, mtError, this);
    Foca(frFiltro);
    return;
  }
  vPonteiro = ClientDS1->GetBookmark();
  vExclui = true;
}

void TForm944::PosicionaRegistroDBgrid() {
  Foca(DBGrid1);
  try {
    if (ClientDS1->Active() && !vPonteiro.empty() && ClientDS1->BookmarkValid(vPonteiro))
      ClientDS1->GotoBookmark(vPonteiro);
  } catch (const EDatabaseError&) {
    // A row deleted meanwhile has no bookmark to go back to; the list keeps its place.
  }
}

void TForm944::DepoisDaAcao(bool naUltimaPosicao, bool umaLinha) {
  // With umaLinha true the acted-on row was the whole list, so the search runs again, and the
  // screen's own BotaoFiltrarClick deals with a result that may now be empty.
  if (naUltimaPosicao || umaLinha) {
    BotaoFiltrarClick();
    return;
  }
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("List action: refreshing the list", error);
  }
}

bool TForm944::GravaAcao(const std::function<void(TClientDataSet&)>& muda, const char* padrao) {
  bool ok = false;
  // Starts as the default text, so there is a message even when the write answers false without an
  // exception.
  std::string erro = padrao;
  try {
    ClientDS1->Edit();
    muda(*ClientDS1);
    ok = GravaRegistro(*ClientDS1, padrao, erro);
  } catch (const std::exception& error) {
    ok = false;
    erro = MensagemDeGravacao(error, padrao);
  }
  if (ok) return true;
  // Cancel ends an edit still open and CancelUpdates drops a change already posted but not
  // applied. Their own try lets the user still get the message below if the undoing fails.
  try {
    ClientDS1->Cancel();
    ClientDS1->CancelUpdates();
  } catch (const EDatabaseError& error) {
    LogError("List action: cancelling the refused change", error);
  }
  DM->MyMessage(erro, kBotaoOK, mtError, this);
  Foca(DBGrid1);
  return false;
}

void TForm944::AposGravacao() {
  if (ClientDS1->Eof() || ClientDS1->RecordCount() == 1) {
    BotaoFiltrarClick();
    return;
  }
  // Both flags are false because the test above has already handled those cases, so this goes
  // straight to the refresh.
  DepoisDaAcao(false, false);
  PosicionaRegistroDBgrid();
}

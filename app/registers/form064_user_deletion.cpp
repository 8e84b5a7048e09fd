/*
 * Lists users by a part of their name and deletes the chosen one by dating its T01_Exclusao field,
 * so the row itself stays in the table. FormActivate loads or refreshes the list, and
 * BotaoExcluiClick relies on the base class to set vExclui before it asks and writes.
 */
#include "app/registers/form064_user_deletion.h"

#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/registers/user_lists.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/error_log.h"
#include "platform/ui/page_control.h"

TForm064::TForm064(QWidget* parent) : TForm944(parent) {
  setWindowTitle(QString::fromUtf8("Exclusão de Usuários"));
  PageControl1->setTabText(PageControl1->indexOf(TabSheet1),
                           QString::fromUtf8("EXCLUSÃO DE USUÁRIOS"));
  PreparaListaUsuarios(*this, "Filtro: Informe o nome do usuário a ser excluído");
}

void TForm064::FormActivate() {
  if (!DM->vProgramaAberto) return;
  TForm944::FormActivate();
  // A hidden grid means no list is on show, so the filter is run; otherwise the open list is only
  // refreshed, and a database error there is just logged.
  if (DBGrid1->isHidden()) {
    BotaoFiltrarClick();
    return;
  }
  try {
    ClientDS1->Refresh();
  } catch (const EDatabaseError& error) {
    LogError("TForm064: refreshing the list", error);
  }
}

void TForm064::BotaoFiltrarClick() {
  TForm944::BotaoFiltrarClick();
  CarregaListaUsuarios(*this, TUserFilter::Containing,
                       "Selecione o usuário e clique no botão \"Exclui\"");
}

void TForm064::BotaoExcluiClick() {
  TForm944::BotaoExcluiClick();
  if (!vExclui || DBGrid1->isHidden()) return;
  // User 1 can never be deleted here, whatever its name; the message suggests changing its name
  // and password instead.
  if (ClientDS1->FieldByName("T01_NumUsuario")->AsInteger() == 1) {
    DM->MyMessage(
        "Este usuário (001) não pode ser excluído.\rVocê pode alterar o nome e senha ao invés de "
        "excluí-lo.",
        kBotaoOK, mtError, this);
  } else if (DM->MyMessage("Confirma a exclusão ?", kBotaoYesNo, mtConfirmation, this) != mrNo) {
    if (GravaAcao(
            [](TClientDataSet& list) {
              // Queries that ask for T01_Exclusao is Null, like the one in TForm060, leave the
              // user out from now on.
              list.FieldByName("T01_Exclusao")->SetAsDateTime(MessageService().Today());
            },
            "Ocorreu um erro na exclusão do registro. Tente novamente."))
      AposGravacao();
    return;
  }
  // Reached when user 1 was refused or the answer was No; after a try at deleting, the method has
  // already returned.
  PosicionaRegistroDBgrid();
}

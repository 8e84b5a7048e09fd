/*
 * Lets a user be picked from a filtered list and changes the name, the password or the denied
 * actions. The list page and the edit page come from TForm942; this class fills the list, checks
 * the input and reports the result. BotaoOKClick validates before GravaRegistro saves the row.
 * BotaoAcessosClick passes the chosen number to TForm052 through DM->vConsulta.
 */
#include "app/registers/form062_user_alteration.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/screen_registry.h"
#include "app/core/shared_routines.h"
#include "app/registers/form052_access_denials.h"
#include "app/registers/list_sorting.h"
#include "app/registers/user_fields.h"
#include "app/registers/user_lists.h"
#include "components/qdb_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/edit.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/page_control.h"

TForm062::TForm062(QWidget* parent) : TForm942(parent) {
  setWindowTitle(QString::fromUtf8("Alteração de Usuários"));
  PreparaListaUsuarios(*this, "Filtro: Informe o nome do usuário a ser alterado");
  BotaoAcessos = MakeButton(Panel1, "BotaoAcessos", "Acessos", "Altera os acessos do usuário.");
  BarLayout()->insertWidget(1, BotaoAcessos);
  QObject::connect(BotaoAcessos, &QPushButton::clicked, this, [this] { BotaoAcessosClick(); });

  PageControl1->setTabText(PageControl1->indexOf(TabSheet2),
                           QString::fromUtf8("ALTERAÇÃO DE USUÁRIOS"));
  T01_SENHA = PreparaCamposUsuario(*GroupBox1, *GroupLayout(), DataSource1, *Label1, *frNome,
                                   *frNumero, LabelSenha);
  // The number identifies the user in the duplicate check and in the denial rows, so it is shown
  // but cannot be edited.
  frNumero->SetReadOnly(true);
}

void TForm062::FormActivate() {
  if (!DM->vProgramaAberto) return;
  AtivaLista();
}

void TForm062::BotaoCancelaClick() {
  TForm942::BotaoCancelaClick();
  // The list is loaded again after the base class has cancelled, with the filter as it stands now.
  BotaoFiltrarClick();
}

void TForm062::BotaoFiltrarClick() {
  TForm942::BotaoFiltrarClick();
  CarregaListaUsuarios(*this, TUserFilter::Beginning,
                       "Selecione o usuário e clique no botão \"Altera\"");
}

void TForm062::BotaoAcessosClick() {
  if (!HaRegistroEscolhido(*ClientDS1)) return;
  const int32_t numero = ClientDS1->FieldByName("T01_NumUsuario")->AsInteger();
  // Denial rows are stored by user number, so a row without a positive one has nothing to open.
  if (numero <= 0) return;
  DM->MyMessage(
      "Você deverá marcar apenas as opções que o usuário NÃO poderá acessar.\r\rPor padrão todas "
      "as opções estarão disponíveis.",
      kBotaoOK, mtInformation, this);
  // TForm052 takes no argument and reads this field when it loads and when it saves, so it must be
  // set before the form is shown.
  DM->vConsulta = numero;
  ShowModalAndFree(CreateForm<TForm052>());
}

void TForm062::BotaoOKClick() {
  // Saving counts only on the edit page; on the list page the click does nothing.
  if (!ClientDS1->Active() || PageControl1->ActivePage() != TabSheet2) return;
  try {
    // The row's own number goes along so that an unchanged name is not taken for a duplicate of
    // itself.
    if (!ValidaUsuario(*this, *Query0, frNome->Text(), T01_SENHA->Text(),
                       ClientDS1->FieldByName("T01_NumUsuario")->AsInteger(), frNome, T01_SENHA))
      return;
  } catch (const std::exception&) {
    DM->MyMessage(kErroLeitura, kBotaoOK, mtError, this);
    return;
  }
  std::string erro;
  // On failure GravaRegistro leaves the text to show in erro.
  if (GravaRegistro(*ClientDS1, kErroGravacao, erro))
    DM->MyMessage("Alteração efetuada com sucesso.", kBotaoOK, mtInformation, this);
  else
    DM->MyMessage(erro, kBotaoOK, mtError, this);
  Foca(frNome);
}

#include "app/registers/form062_user_alteration.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/form052_access_denials.h"
#include "app/core/screen_registry.h"
#include "app/core/shared_routines.h"
#include "app/core/user_edits.h"
#include "app/registers/list_sorting.h"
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
  Label1->setText(QString::fromUtf8("Nome do Usuário"));
  frNome->SetDataField("T01_USUARIO");
  FormatUserEdit(*frNome, false);
  frNome->setMinimumWidth(260);
  frNumero->SetDataField("T01_NumUsuario");
  frNumero->SetReadOnly(true);
  LabelSenha = new QLabel("Senha", GroupBox1);
  LabelSenha->setObjectName("LabelSenha");
  T01_SENHA = new TDBEdit(GroupBox1);
  T01_SENHA->setObjectName("T01_SENHA");
  T01_SENHA->SetDataSource(DataSource1);
  T01_SENHA->SetDataField("T01_SENHA");
  FormatUserEdit(*T01_SENHA, true);
  GroupLayout()->addWidget(LabelSenha, 2, 0, 1, 2);
  GroupLayout()->addWidget(T01_SENHA, 3, 0, 1, 2);
}

void TForm062::FormActivate() {
  if (!DM->vProgramaAberto) return;
  if (!DBGrid1->isHidden()) {
    BotaoCancelaClick();
    try {
      ClientDS1->Refresh();
    } catch (const std::exception&) {
    }
    return;
  }
  TForm942::FormActivate();
  BotaoCancelaClick();
  Foca(frFiltro);
}

void TForm062::BotaoCancelaClick() {
  TForm942::BotaoCancelaClick();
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
  if (numero <= 0) return;
  DM->MyMessage(
      "Você deverá marcar apenas as opções que o usuário NÃO poderá acessar.\r\rPor padrão todas "
      "as opções estarão disponíveis.",
      "OK", mtInformation, this);
  DM->vConsulta = numero;
  ShowModalAndFree(CreateForm<TForm052>());
}

bool TForm062::Valida(const std::string& nome, const std::string& senha, int32_t numero) {
  if (AllTrim(nome).empty()) {
    DM->MyMessage("O nome do usuário precisa ser informado.", "OK", mtError, this);
    PageControl1->SetActivePage(TabSheet2);
    Foca(frNome);
    return false;
  }
  if (AllTrim(senha).empty()) {
    DM->MyMessage("A senha precisa ser informada.", "OK", mtError, this);
    Foca(T01_SENHA);
    return false;
  }
  SetQueryLines(*Query0,
                {"Select T01_NumUsuario From T01_USUA ", "Where ", "T01_Exclusao   is Null and ",
                 "T01_Usuario     = :P0  and ", "T01_NumUsuario <> :P1      "});
  Query0->ParamByName("P0")->SetAsString(nome);
  Query0->ParamByName("P1")->SetAsInteger(numero);
  Query0->Open();
  const bool existe = !Query0->Eof();
  Query0->Close();
  if (existe) {
    DM->MyMessage(
        "Um usuário com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode "
        "ser efetuada.",
        "OK", mtError, this);
    Foca(frNome);
    return false;
  }
  return true;
}

void TForm062::BotaoOKClick() {
  if (!ClientDS1->Active() || PageControl1->ActivePage() != TabSheet2) return;
  try {
    if (!Valida(frNome->Text(), T01_SENHA->Text(),
                ClientDS1->FieldByName("T01_NumUsuario")->AsInteger()))
      return;
  } catch (const std::exception&) {
    DM->MyMessage(kErroLeitura, "OK", mtError, this);
    return;
  }
  if (GravaRegistro(*ClientDS1))
    DM->MyMessage("Alteração efetuada com sucesso.", "OK", mtInformation, this);
  else
    DM->MyMessage(kErroGravacao, "OK", mtError, this);
  Foca(frNome);
}

/*
 * Asks for a name and password, looks them up in T01_USUA and lets the program go on or requests
 * its end. The constructor lays out the controls and wires the events; OK runs the lookup on the
 * shared DM->Query0. A match copies the user's fields into DM, sets logged_ and closes, while a
 * miss raises a counter kept outside the form. FormClose reads logged_ to tell a login from a
 * dismissal. DM must exist before the form is created, because FormCreate takes the title from it.
 */
#include "app/core/form070_login.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/screen_registry.h"
#include "app/core/settings_file.h"
#include "app/core/terminate_request.h"
#include "app/core/user_edits.h"
#include "app/widgets/url_label.h"
#include "components/qdb_query.h"
#include "platform/ui/edit.h"

namespace {
// Kept outside the form, so the count carries over when one dialog is freed and another is created
// in the same run.
int login_failures = 0;
}

int TForm070::Failures() { return login_failures; }
void TForm070::ResetFailures() { login_failures = 0; }

TForm070::TForm070(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Acesso ao Sistema"));
  setWindowFlag(Qt::Dialog, true);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  SetPosition(poScreenCenter);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 12);
  frTitulo = new QLabel(this);
  frTitulo->setObjectName("frTitulo");
  QFont title = frTitulo->font();
  title.setBold(true);
  title.setPointSize(title.pointSize() + 3);
  frTitulo->setFont(title);
  column->addWidget(frTitulo);
  auto* grid = new QGridLayout;
  frNome = MakeUserEdit(this, "frNome", false);
  frSenha = MakeUserEdit(this, "frSenha", true);
  grid->addWidget(new QLabel(QString::fromUtf8("Nome do Usuário"), this), 0, 0);
  grid->addWidget(frNome, 0, 1);
  grid->addWidget(new QLabel("Senha", this), 1, 0);
  grid->addWidget(frSenha, 1, 1);
  column->addLayout(grid);
  column->addWidget(new QLabel(
      QString::fromUtf8("Informe o nome do usuário e a senha cadastrados pelo responsável "
                        "pela biblioteca.\nEm caso de dúvida, fale com o suporte técnico:"),
      this));
  const TSettingsFile settings(ProgramFolder() + kSettingsFileName);
  LinkSite = new TUrlLabel(this);
  LinkSite->SetCaption(settings.Value("Suporte", "Site"));
  LinkEmail = new TUrlLabel(this);
  LinkEmail->SetCaption(settings.Value("Suporte", "Email"));
  column->addWidget(LinkSite);
  column->addWidget(LinkEmail);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setDefault(true);
  BotaoFim = new QPushButton("Fim", this);
  BotaoFim->setObjectName("BotaoFim");
  buttons->addWidget(BotaoOK);
  buttons->addWidget(BotaoFim);
  column->addLayout(buttons);
  connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  connect(BotaoFim, &QPushButton::clicked, this, [this] { BotaoFimClick(); });
  // Enter in the password logs in; in the name it does nothing, so a name is never taken
  // before its password was typed.
  SetKeyPreview(true);
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
    // Return and the keypad's Enter are both accepted. The keypad modifier is not among those
    // tested, so it does not block the key.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !(shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        QApplication::focusWidget() == frSenha) {
      // A zero key marks the press as handled, so the same Enter is not processed further after
      // the click.
      key = 0;
      BotaoOK->click();
    }
  };
  OnCreate = [this] { FormCreate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
}

void TForm070::FormCreate() {
  frTitulo->setText(QString::fromStdString(DM->vCabecalho + " - " + DM->vDataVersao));
  logged_ = false;
}

void TForm070::BotaoOKClick() {
  qdb::TQDBQuery& query = *DM->Query0;
  // Name and password travel as parameters, so a quote typed in either stays part of the value.
  SetQueryLines(query, {"Select * From T01_USUA   ", "Where ", "T01_Exclusao is Null and ",
                        "T01_Usuario  = :P00  and ", "T01_Senha    = :P01      "});
  query.ParamByName("P00")->SetAsString(frNome->Text());
  query.ParamByName("P01")->SetAsString(frSenha->Text());
  query.Open();
  // An unknown name, a wrong password and a user with T01_Exclusao filled all give an empty
  // result, hence one message for the three.
  if (!query.IsEmpty()) {
    // The row has to be copied before Close, since FormClose closes Query0.
    DM->vNumUsuario = query.FieldByName("T01_NumUsuario")->AsInteger();
    DM->vUsuario = query.FieldByName("T01_Usuario")->AsString();
    DM->vSenha = query.FieldByName("T01_Senha")->AsString();
    DM->vLogado.assign(1, 'S');
    // Set before Close: FormClose requests the program's end when it finds this false.
    logged_ = true;
    Close();
    return;
  }
  query.Close();
  ++login_failures;
  // Misses 1 and 2 leave the dialog open for another try. Miss 3 takes the same way out as Fim and
  // still shows the message; the end is then already requested, so the focus is not moved.
  if (login_failures >= 3) BotaoFimClick();
  DM->MyMessage("Usuário inexistente ou senha inválida.", kBotaoOK, mtError, this);
  if (!TerminateRequested()) FocusControl(frNome);
}

void TForm070::BotaoFimClick() {
  DM->Query0->Close();
  RequestTerminate();
  // The program ends: the dialog goes with it.
  PostClose();
}

void TForm070::FormClose(TCloseAction& action) {
  // The form is hidden and not freed here; the ShowModalAndFree call in the login hook takes care
  // of its lifetime.
  action = caHide;
  DM->Query0->Close();
  if (!logged_) RequestTerminate();
}

void RegisterLoginHook(TScreenRegistry& registry) {
  registry.RegisterStartHook(TStartHook::Login,
                             [] { ShowModalAndFree(CreateForm<TForm070>()); });
}

/*
 * Lets the logged user replace the password, checking the current one against the copy DM holds
 * instead of querying the database. The constructor builds the dialog, FormCreate fills in the
 * user's name and restarts the count of wrong attempts, and BotaoOKClick does the checks, the
 * update and the refresh of DM->vSenha, in that order. The stored password and DM's copy have to
 * change together, since the next check relies on the copy.
 */
#include "app/core/form013_password.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/shared_routines.h"
#include "app/core/terminate_request.h"
#include "app/core/user_edits.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/transaction_guard.h"
#include "platform/ui/edit.h"

TForm013::TForm013(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Mudança da Senha"));
  setWindowFlag(Qt::Dialog, true);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 12);
  auto* grid = new QGridLayout;
  frUsuario = MakeUserEdit(this, "frUsuario", false);
  frUsuario->setReadOnly(true);
  frSenha = MakeUserEdit(this, "frSenha", true);
  frNovaSenha = MakeUserEdit(this, "frNovaSenha", true);
  grid->addWidget(new QLabel(QString::fromUtf8("Nome do Usuário"), this), 0, 0);
  grid->addWidget(frUsuario, 0, 1);
  grid->addWidget(new QLabel("Senha Atual", this), 1, 0);
  grid->addWidget(frSenha, 1, 1);
  grid->addWidget(new QLabel("Nova Senha", this), 2, 0);
  grid->addWidget(frNovaSenha, 2, 1);
  column->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setToolTip(QString::fromUtf8("Efetua a gravação dos dados."));
  BotaoFechar = new QPushButton("Fechar", this);
  BotaoFechar->setObjectName("BotaoFechar");
  buttons->addWidget(BotaoOK);
  buttons->addWidget(BotaoFechar);
  column->addLayout(buttons);
  connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  connect(BotaoFechar, &QPushButton::clicked, this, [this] { BotaoFecharClick(); });
  OnCreate = [this] { FormCreate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

void TForm013::FormCreate() {
  failures_ = 0;
  frUsuario->SetText(DM->vUsuario);
}

// The form is hidden, not freed, when it closes.
void TForm013::FormClose(TCloseAction& action) { action = caHide; }

void TForm013::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void TForm013::BotaoOKClick() {
  if (frSenha->Text() != DM->vSenha) {
    // Counts 1 and 2 put the focus back on the current password; count 3 ends the program. A
    // correct entry does not reset the count: two misses, a correct one with a blank new password,
    // then another miss still make three.
    ++failures_;
    DM->MyMessage("Senha atual incorreta.", kBotaoOK, mtError, this);
    // The third wrong password ends the program, once its message has been read.
    if (failures_ >= 3) {
      RequestTerminate();
      PostClose();
      return;
    }
    FocusControl(frSenha);
    return;
  }
  // Trimming serves this test only: the password is saved with any outer blanks, which must then
  // be typed as well, because the comparison above is exact.
  if (AllTrim(frNovaSenha->Text()).empty()) {
    DM->MyMessage("Informe a nova senha.", kBotaoOK, mtError, this);
    FocusControl(frNovaSenha);
    return;
  }
  try {
    qdb::TTransactionGuard transaction(*DM->Database1);
    qdb::TQDBQuery& query = *DM->Query0;
    SetQueryLines(query, {"Update T01_USUA ", "Set   ", "T01_Senha      = :P00 ", "Where ",
                          "T01_NumUsuario = :P01 "});
    query.ParamByName("P00")->SetAsString(frNovaSenha->Text());
    query.ParamByName("P01")->SetAsInteger(DM->vNumUsuario);
    query.ExecSQL();
    query.Close();
    transaction.Commit();
  } catch (const std::exception& error) {
    DM->MyMessage(
        MensagemDeGravacao(error, "Ocorreu um erro na gravação dos dados. Tente novamente."),
        kBotaoOK, mtError, this);
    return;
  }
  DM->MyMessage("Senha alterada com sucesso.", kBotaoOK, mtInformation, this);
  // Set after the commit: a failed write returns above, so DM keeps the old password, which still
  // matches the table, and the user can try again.
  DM->vSenha = frNovaSenha->Text();
  Close();
}

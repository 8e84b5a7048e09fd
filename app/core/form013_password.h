// TForm013: the logged user's password change ("Mudança da Senha"), opened by FER_AlteraSenha
// after a login.
//
// The current password must match DM.vSenha exactly; the third mismatch within one opening
// requests the program's end. A new password blank after trimming is refused. The change is
// written in a transaction of its own and then kept in DM.vSenha.
#pragma once

#include "platform/ui/form.h"

class QPushButton;
class TEdit;

class TForm013 : public TForm {
 public:
  explicit TForm013(QWidget* parent = nullptr);

  TEdit* frUsuario = nullptr;
  TEdit* frSenha = nullptr;
  TEdit* frNovaSenha = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFechar = nullptr;

  void FormCreate();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void BotaoOKClick();
  void BotaoFecharClick() { Close(); }

 private:
  int failures_ = 0;
};

// TForm070: the login at start ("Acesso ao Sistema"), run by the main window through the Login
// start-up hook when the configuration asks for a login.
//
// The name and password are looked up as typed among the live users (T01_Exclusao null); the
// right pair fills DM's vNumUsuario, vUsuario, vSenha and sets vLogado "S". A wrong pair is
// reported and counted; the third wrong pair of the run, "Fim", or closing the dialog without a
// login requests the program's end. Two link labels lead to the support web site and mailbox of
// the settings file ([Suporte] Site and Email). Enter in the password presses OK; Enter in the
// name does not.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;
class TEdit;
class TScreenRegistry;
class TUrlLabel;

class TForm070 : public TForm {
 public:
  explicit TForm070(QWidget* parent = nullptr);

  QLabel* frTitulo = nullptr;
  TEdit* frNome = nullptr;
  TEdit* frSenha = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFim = nullptr;
  TUrlLabel* LinkSite = nullptr;
  TUrlLabel* LinkEmail = nullptr;

  void FormCreate();
  void FormClose(TCloseAction& action);
  void BotaoOKClick();
  void BotaoFimClick();

  // The wrong logins of this run.
  static int Failures();
  // Starts the count again (a new run; tests).
  static void ResetFailures();

 private:
  bool logged_ = false;
};

// Registers the login as the registry's Login start-up hook.
void RegisterLoginHook(TScreenRegistry& registry);

// TForm062 "Alteração de Usuários": changes a user's name and password on TForm942. The list
// holds the live users whose names begin with the filter; BotaoAcessos opens the chosen user's
// denied actions (TForm052).
//
// A save checks the name, the password and that no other live user has the name, then posts and
// applies the row: a post or an apply that fails shows the write error and never the success.
// A new password of the logged user counts from the next login.
#pragma once

#include "app/registers/form942_alteration_template.h"

class TDBEdit;

class TForm062 : public TForm942 {
 public:
  explicit TForm062(QWidget* parent = nullptr);

  QPushButton* BotaoAcessos = nullptr;
  QLabel* LabelSenha = nullptr;
  TDBEdit* T01_SENHA = nullptr;

  void FormActivate() override;
  void BotaoFiltrarClick() override;
  void BotaoCancelaClick() override;
  void BotaoOKClick() override;
  void BotaoAcessosClick();
};

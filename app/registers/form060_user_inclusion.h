// TForm060 "Inclusão de Usuários": enters new users of the program on TForm940 (name and password,
// upper case, 20 characters, the password masked with "#"), and switches the login at start on
// or off through CheckBox1.
//
// A save is one transaction of DM->Database1: the one new row is applied, the number the engine
// gave it is read with LastAutoInc into DM->vConsulta, and the commit is flushed; only then is
// success told, with the offer to mark the actions the new user may not run (TForm052). Any
// failure on the way (the row refused by its post, by the apply or by another workstation's
// transaction) rolls everything back, shows the error's own text and keeps what was typed in a
// fresh row for another try.
//
// The check box writes T03_PedeSenha at each change the user makes; while the screen loads it
// from the configuration (DM->T03_Config open) it writes nothing.
#pragma once

#include <string>

#include "app/registers/form940_inclusion_template.h"
#include "platform/data/provider.h"

class QCheckBox;
class TDBEdit;

class TForm060 : public TForm940 {
 public:
  explicit TForm060(QWidget* parent = nullptr);

  QLabel* LabelSenha = nullptr;
  TDBEdit* T01_SENHA = nullptr;
  QLabel* LabelAviso = nullptr;
  QCheckBox* CheckBox1 = nullptr;

  void FormActivate() override;
  void CheckBox1Click();
  void BotaoOKClick() override;
  void BotaoCancelaClick() override;
  // A row the apply could not write ends the save with the engine's message.
  void DSprovider1UpdateError(TDataSetProvider* sender, TDataSet* dataSet, EUpdateError& e,
                              TUpdateKind updateKind, TResolverResponse& response);

 private:
  // A new row, holding `nome` and `senha` (empty for a blank one), with the focus on the name.
  void NovoRegistro(const std::string& nome = "", const std::string& senha = "");
  // Applies the posted row in a transaction and reads its number into DM->vConsulta.
  void Grava();
};

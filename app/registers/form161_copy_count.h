// TForm161 "Gravação simultânea de vários exemplares": the small modal dialog that asks how many
// items to record at once (1 to 999, 1 when it opens). OK and closing keep the typed count;
// Cancel gives 0; Enter in the count is OK. It has no border icons and opens centred on the
// screen.
//
//   const int count = TForm161::PedeQuantidade();
#pragma once

#include "platform/ui/form.h"

class QPushButton;
class TDBSpinEdit;

class TForm161 : public TForm {
 public:
  explicit TForm161(QWidget* parent = nullptr);

  // Shows the dialog modally and answers the count typed (0 after Cancel).
  static int PedeQuantidade();

  TDBSpinEdit* frQtd = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoCancela = nullptr;

  void BotaoOKClick();
  void BotaoCancelaClick();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
};

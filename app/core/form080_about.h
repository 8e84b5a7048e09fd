// TForm080: the about box ("Apresentação"): the program's name, version and date, what it needs,
// where to find the makers. Shown modally by the action SIS_Sobre and at start when no login is
// asked. Borderless, centred on the screen; its close button or Escape closes it.
#pragma once

#include "platform/ui/form.h"

class QLabel;
class QPushButton;

class TForm080 : public TForm {
 public:
  explicit TForm080(QWidget* parent = nullptr);

  QLabel* frTitulo = nullptr;
  QLabel* Image2 = nullptr;
  QPushButton* BKclose = nullptr;

  void FormCreate();
  void FormShow();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void BKcloseClick();
};

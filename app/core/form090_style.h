// TForm090: the choice of the program's visual style ("Skin"). The choice is kept as a position
// in TStyleManager's list of style names, in T03_Skin of the configuration row.
//
// Created, its list holds the style names with the active style selected, then the stored
// position when it is one of the list (a position outside it keeps the active style). A
// configuration row that cannot be read is reported and the screen closes itself.
// Shown modally (the action SIS_Skin), every way of closing it stores the selected position:
// there is no cancel; a failure to store is rolled back silently. Created and freed without being
// shown (the main window's start, which applies the stored style) it stores nothing. Callers read
// the selected name with SelectedStyle() and apply it.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QComboBox;
class QPushButton;

class TForm090 : public TForm {
 public:
  explicit TForm090(QWidget* parent = nullptr);

  QComboBox* ComboBox1 = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFechar = nullptr;

  std::string SelectedStyle() const;

  void FormCreate();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void BotaoOKClick();

 private:
  bool shown_ = false;
};

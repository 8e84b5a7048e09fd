// TForm020: the read-only history of the program's versions and changes, newest first, shown
// modally by the action SIS_Historico. Escape closes it.
#pragma once

#include "platform/ui/form.h"

class QPlainTextEdit;

class TForm020 : public TForm {
 public:
  explicit TForm020(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1 = nullptr;

  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
};

// The history text the screen shows.
const char* VersionHistoryText();

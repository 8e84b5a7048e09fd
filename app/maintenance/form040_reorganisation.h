// TForm040: the reorganisation screen. Fifteen check boxes, all ticked at first, choose the
// tables to check and re-index; beside each a status ("OK" or "Erro") and the table's record
// count. OK runs TTableReorganisation (table_reorganisation.h), which also upgrades the schema,
// counts every table and recomputes the flags and photo paths whatever is ticked.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TTableReorganisation;

class TForm040 : public TForm {
 public:
  explicit TForm040(QWidget* parent = nullptr);
  ~TForm040() override;

  QPlainTextEdit* Memo1 = nullptr;
  std::vector<QCheckBox*> CheckBoxes;  // in the order of ReorganisationBoxes()
  std::vector<QLabel*> Status;
  std::vector<QLineEdit*> Counts;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFechar = nullptr;

  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void BotaoOKClick();

 private:
  void ShowBox(const TTableReorganisation& run, size_t box);
};

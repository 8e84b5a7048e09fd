// TForm045: empties the reservations and both loan tables (T15_RESE, T13_MOVM, T11_MOVI) in one
// transaction, physically: the one place where loans and reservations are removed rather than
// stamped as deleted. Afterwards it notes the date of the deletion in "Quorvel8.ini" of the
// program folder, section [Zera], key Data; nothing in the program reads it back.
//
// The items' lent and reserved flags are left as they are: they show the old loans until the
// next reorganisation recomputes them from the emptied tables.
//
// A failure anywhere in the transaction (its start included: another workstation holding the
// tables) rolls it back, reports "Ocorreu um erro na exclusão dos lançamentos. Tente
// novamente." and leaves the settings file untouched. A failure to write the file is ignored.
#pragma once

#include <string>

#include "platform/rtl/date_time.h"
#include "platform/ui/form.h"

class QPushButton;

class TForm045 : public TForm {
 public:
  explicit TForm045(QWidget* parent = nullptr);

  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoCancelar = nullptr;

  void FormCreate();
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  // The deletion; true when the three tables were emptied.
  bool BotaoOKClick();
};

// Sets `key` of `section` to `value` in the INI text file (made when missing), keeping every
// other line as it was; sections and keys compare letter case aside. False when the file cannot
// be written.
bool GravaValorIni(const std::string& fileName, const std::string& section,
                   const std::string& key, const std::string& value);

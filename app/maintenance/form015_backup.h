// TForm015: the backup of the library's tables into one backup file of the engine, kept in the
// folder "Backup" of the program folder and copied to the configuration's alternate folder.
//
// Created, it reconnects TDM::Database1 (so no dataset holds a table) and fills its fields from
// "today": the mask of the table files, the destination folder, the daily file name
// "b8QV-YYYY-MM-DD.bkp" and the alternate folder (TDM::vPastaAlternat). Every field may be
// changed before OK.
//
// The same screen, never shown, is the main window's automatic daily backup
// (RealizaBackupAutomatico): with vBackupAutomatico set, a file of today already in the
// destination folder ends the run without a word, so the backup happens at most once a day,
// and a library that holds no data yet (a folder just made) is not backed up at all.
//
// The engine writes the file in the program folder; only after a successful backup is it copied
// to the alternate folder (replacing the copy there) and moved to the destination folder, so a
// failed backup never touches a good copy. An empty alternate folder means no alternate copy.
// Messages go through TDM::MyMessage.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QPushButton;
class TDM;
class TEdit;

class TForm015 : public TForm {
 public:
  explicit TForm015(QWidget* parent = nullptr);

  TEdit* frOrigem1 = nullptr;   // mask of the table files
  TEdit* frDestino1 = nullptr;  // destination folder
  TEdit* frArquivo = nullptr;   // backup file name
  TEdit* frDestino3 = nullptr;  // alternate folder
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFechar = nullptr;
  bool vBackupAutomatico = false;

  void FormCreate();
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  // The backup; true when the file was written (what the steps after it did aside).
  bool BotaoOKClick();

 private:
  void KeepCopies(const std::string& folder, const std::string& fileName);
};

// The daily backup file name of the date: "b8QV-2018-11-22.bkp".
std::string NomeArquivoBackup(TDateTime date);
// Whether any table but the configuration holds a row (a table that cannot be read counts as
// holding some).
bool BibliotecaTemDados(TDM& dm);
// The automatic backup of the main window's first activation: the screen made, run without
// being shown, and freed. A library with no data yet gets no backup and no message.
void RealizaBackupAutomatico();

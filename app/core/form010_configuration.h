// TForm010: the configuration screen ("Configuração do Sistema"), opened by SIS_Configura. It
// edits the one row of T03_CONF: receipts, report footer and margin, loan limit, logo file,
// locations, overdue warning, fine per day, second backup folder, report previews and the five
// lines of the overdue letter.
//
// Every activation reads the row into the controls. Saving writes the row in one statement in a
// transaction of its own (T03_TamCar always False) and refreshes DM's copies of the values; the
// logo takes effect at the next start. A failed save is rolled back, reported, and the screen
// stays open. A logo chosen outside the program folder is copied into it, unless a file of that
// name is already there (that one is kept and shown); a chosen logo that cannot be shown is
// reported, while the stored (or proposed) one is previewed when it can be and silently not
// otherwise.
#pragma once

#include <string>

#include "platform/ui/form.h"

class QPushButton;
class TDBCheckBox;
class TDBSpinEdit;
class TEdit;
class TFileNameEdit;
class TFolderEdit;
class TImageBox;

class TForm010 : public TForm {
 public:
  explicit TForm010(QWidget* parent = nullptr);

  TEdit* frRodape = nullptr;
  TDBCheckBox* frRecibo1 = nullptr;
  TDBCheckBox* frRecibo2 = nullptr;
  TDBCheckBox* frReciboA5 = nullptr;
  TDBCheckBox* CheckRelat = nullptr;
  TFileNameEdit* frArquivo = nullptr;
  TImageBox* Image1 = nullptr;
  TDBSpinEdit* frMargem = nullptr;
  TDBSpinEdit* frLimite = nullptr;
  TDBCheckBox* frExibirLocal = nullptr;
  TDBCheckBox* frMsgEmAtraso = nullptr;
  TDBSpinEdit* frMultaDia = nullptr;
  TFolderEdit* frDestino3 = nullptr;
  TEdit* frCarta[5] = {};
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoCancela = nullptr;

  void FormActivate();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void BotaoOKClick();
  void BotaoCancelaClick() { Close(); }
  void frArquivoAfterDialog(std::string& name, bool& accept);
  // Brings the chosen file into the program folder (unless one of its name is there) and shows
  // it.
  void ExibeFoto(const std::string& vNomeArquivo);

 private:
  // The picture named in frArquivo in the preview; false when it cannot be shown.
  bool ShowPicture();
};

// TForm016: brings the sixteen tables back from a backup file of the engine and then ends the
// program, so every workstation starts again on the restored tables.
//
// The file is typed into frOrigem (a name pasted with surrounding double quotes is taken without
// them), chosen through its browse button, or clicked in the file list of the folder tree, which
// start on the folder "Backup" of the program folder. A missing file or a failed restore is
// reported and the program goes on; closing the screen reconnects TDM::Database1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/form.h"

class QLabel;
class QPushButton;
class TCaptionPanel;
class TEnterAsTab;
class TFileList;
class TFileNameEdit;
class TFolderTree;

class TForm016 : public TForm {
 public:
  explicit TForm016(QWidget* parent = nullptr);
  ~TForm016() override;

  TFileNameEdit* frOrigem = nullptr;
  TCaptionPanel* Panel1 = nullptr;
  TFolderTree* JvDirectoryListBox1 = nullptr;
  TFileList* JvFileListBox1 = nullptr;
  QLabel* frDestino = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoFechar = nullptr;

  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void FormClose(TCloseAction& action);
  // The restore; true when the engine brought the tables back (the end of the program then
  // requested).
  bool BotaoOKClick();

 private:
  std::unique_ptr<TEnterAsTab> enterAsTab_;
};

// The sixteen table files a restore brings back, in table order ("T01_USUA.dat", ...).
const std::vector<std::string>& ArquivosRestaurados();

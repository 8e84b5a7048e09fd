/*
 * Restores the library's tables from a backup file that the user types or picks in the folder
 * browser. Both ways end in frOrigem, which BotaoOKClick reads, checks and hands to the engine
 * together with the names from ArquivosRestaurados. A failure leaves the screen open for another
 * try, while a success asks the whole program to end, so that the user starts again on the
 * restored data. FormClose reconnects the database when the screen closes.
 */
#include "app/maintenance/form016_restore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <vector>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/maintenance_support.h"
#include "app/core/message_buttons.h"
#include "app/core/ok_close_bar.h"
#include "app/core/program_folder.h"
#include "app/core/terminate_request.h"
#include "components/qdb_database.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/caption_panel.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/file_controls.h"
#include "platform/ui/message_service.h"

const std::vector<std::string>& ArquivosRestaurados() {
  // Restore is given exactly these names, so a new table file has to be added here as well. The
  // list is built on the first call and lives to the end of the process, which keeps the returned
  // reference valid.
  static const std::vector<std::string> names = {
      "T01_USUA.dat", "T02_ACES.dat", "T03_CONF.dat", "T04_LEIT.dat",
      "T05_AUTO.dat", "T06_EDIT.dat", "T07_CLAS.dat", "T08_TIPO.dat",
      "T09_ACER.dat", "T10_AUAC.dat", "T11_MOVI.dat", "T12_INDC.dat",
      "T13_MOVM.dat", "T14_IDIO.dat", "T15_RESE.dat", "T16_TURM.dat"};
  return names;
}

TForm016::TForm016(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Restaura Cópia de Segurança (Restore)"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  enterAsTab_ = std::make_unique<TEnterAsTab>(*this);
  // This is the folder the backup screen offers as its default destination, so both the file
  // dialog and the browser start where the daily files are kept.
  const std::string backups = ProgramFolder() + "Backup/";
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);

  column->addWidget(new QLabel(QString::fromUtf8("Arquivo de backup a ser restaurado"), this));
  frOrigem = new TFileNameEdit(this);
  frOrigem->setObjectName("frOrigem");
  frOrigem->SetFilter("Backup|*.bkp|All files (*.*)|*.*");
  frOrigem->SetInitialDir(backups);
  column->addWidget(frOrigem);

  Panel1 = new TCaptionPanel(this, "Vantrel Explorer");
  auto* browse = new QHBoxLayout(Panel1->Content());
  JvDirectoryListBox1 = new TFolderTree(Panel1->Content());
  JvFileListBox1 = new TFileList(Panel1->Content());
  JvFileListBox1->SetMask("*.bkp");
  JvDirectoryListBox1->SetFileList(JvFileListBox1);
  JvDirectoryListBox1->SetFolder(backups);
  // A click only fills in frOrigem; nothing is restored until OK.
  JvFileListBox1->OnFileClick = [this](const std::string& path) { frOrigem->SetText(path); };
  browse->addWidget(JvDirectoryListBox1, 1);
  browse->addWidget(JvFileListBox1, 1);
  column->addWidget(Panel1, 1);

  column->addWidget(new QLabel(QString::fromUtf8("Pasta de destino dos arquivos"), this));
  // The destination is a label for information only: it cannot be edited, and BotaoOKClick does
  // not read it.
  frDestino = new QLabel(QString::fromStdString(ProgramFolder()), this);
  frDestino->setObjectName("frDestino");
  column->addWidget(frDestino);

  QLabel* attention = new QLabel(QString::fromUtf8("Atenção"), this);
  attention->setStyleSheet("font-weight: bold; color: #b00000;");
  column->addWidget(attention);
  for (const char* line : {"O programa não pode estar em uso neste momento em outro computador.",
                           "Na utilização em rede, esta operação precisa ser executada no servidor.",
                           "Exemplo de arquivo de backup criado pelo sistema: b8QV-2018-11-22.bkp",
                           "Sendo 2018 é o ano, 11 o mês e 22 o dia que o backup foi gerado."})
    column->addWidget(new QLabel(QString::fromUtf8(line), this));

  AdicionaBarraOKFechar(*this, *column, BotaoOK, BotaoFechar, [this] { BotaoOKClick(); });
  resize(620, 520);

  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
}

// A unique_ptr needs the complete type to delete its object, and TEnterAsTab is complete here
// through its include.
TForm016::~TForm016() = default;

void TForm016::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

void TForm016::FormClose(TCloseAction&) {
  ReconectaBanco(*DM);
}

bool TForm016::BotaoOKClick() {
  std::string fileName = frOrigem->Text();
  // A path pasted as "/dados/b8QV-2018-11-22.bkp" with its quotes loses the first and last
  // characters. Only the opening quote is tested, so the last character goes whatever it is. The
  // inner check covers a lone quote, since pop_back on an empty string is undefined.
  if (!fileName.empty() && fileName.front() == '"') {
    fileName.erase(0, 1);
    if (!fileName.empty()) fileName.pop_back();
  }
  if (!IsExistingFile(fileName)) {
    DM->MyMessage("Arquivo de origem do backup a ser restaurado não foi encontrado.", kBotaoOK,
                  mtError, this);
    return false;
  }
  bool done = false;
  {
    // The inner block destroys the hourglass before any message is shown.
    THourglass hourglass;
    TStringList tables;
    for (const std::string& name : ArquivosRestaurados()) tables.Add(name);
    try {
      done = DM->Database1->Restore(PathWithSlashes(fileName), tables);
    } catch (const std::exception&) {
      done = false;
    }
  }
  if (!done) {
    DM->MyMessage("Não foi possível restaurar o backup dos dados.", kBotaoOK, mtError, this);
    return false;
  }
  DM->MyMessage("O backup dos dados foi restaurado com sucesso.", kBotaoOK, mtInformation, this);
  DM->MyMessage("O programa será fechado e você deverá entrar novamente no Pradimo.", kBotaoOK,
                mtInformation, this);
  // The request comes after both messages, because while the event loop runs it ends modal loops
  // at once and the user could not read them.
  RequestTerminate();
  return true;
}

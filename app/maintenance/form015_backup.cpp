/*
 * Backs up the table files into one file and then distributes it, for the visible screen and the
 * unattended daily run alike. The constructor builds the fields, FormCreate fills in their
 * defaults and BotaoOKClick reads them back, so the automatic run passes through the same checks
 * as a user pressing OK. The engine writes in the program folder first, and KeepCopies takes the
 * result to the alternate and destination folders. RealizaBackupAutomatico asks BibliotecaTemDados
 * whether there is anything to keep before it creates the screen.
 */
#include "app/maintenance/form015_backup.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/maintenance_support.h"
#include "app/core/message_buttons.h"
#include "app/core/ok_close_bar.h"
#include "app/core/program_folder.h"
#include "app/core/shared_routines.h"
#include "app/schema/application_tables.h"
#include "components/qdb_database.h"
#include "components/qdb_table.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/string_list.h"
#include "platform/ui/edit.h"
#include "platform/ui/message_service.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBackupCompression = 6;

QLabel* Note(const char* text, QWidget* parent) {
  return new QLabel(QString::fromUtf8(text), parent);
}

TEdit* LabelledEdit(const char* caption, const char* name, QVBoxLayout* column, QWidget* parent) {
  column->addWidget(Note(caption, parent));
  auto* edit = new TEdit(parent);
  edit->setObjectName(name);
  column->addWidget(edit);
  return edit;
}

// Moves a file, by a copy and a deletion when the two names lie on different file systems.
void MoveFile(const fs::path& from, const fs::path& to, std::error_code& error) {
  fs::rename(from, to, error);
  if (!error) return;
  // An existing destination or a failed copy ends the move with the source still in place, so the
  // source is deleted only after its copy succeeded.
  if (fs::exists(to, error) || !fs::copy_file(from, to, error)) return;
  fs::remove(from, error);
}

}  // namespace

std::string NomeArquivoBackup(TDateTime date) {
  // The zero padding makes the names sort by date: "b8QV-2018-09-05.bkp" comes before
  // "b8QV-2018-11-22.bkp", while a bare 9 would sort after 11.
  return "b8QV-" + StrZero(4, 0, YearOfDate(date)) + "-" + StrZero(2, 0, MonthOfDate(date)) +
         "-" + StrZero(2, 0, DayOfDate(date)) + ".bkp";
}

TForm015::TForm015(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Realiza Cópia de Segurança (Backup)"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);

  auto* origin = new QGroupBox(QString::fromUtf8(" Origem dos Arquivos "), this);
  auto* originColumn = new QVBoxLayout(origin);
  frOrigem1 = new TEdit(origin);
  frOrigem1->setObjectName("frOrigem1");
  originColumn->addWidget(frOrigem1);
  column->addWidget(origin);

  auto* target = new QGroupBox(QString::fromUtf8(" Destino "), this);
  auto* targetColumn = new QVBoxLayout(target);
  frDestino1 = LabelledEdit("Nome da pasta aonde será gravado o arquivo", "frDestino1",
                            targetColumn, target);
  frArquivo = LabelledEdit("Nome do arquivo a ser gerado com o backup dos dados", "frArquivo",
                           targetColumn, target);
  frDestino3 = LabelledEdit("Pasta alternativa para a gravação do backup", "frDestino3",
                            targetColumn, target);
  frDestino3->setToolTip(QString::fromUtf8(
      "O caminho da pasta de destino não pode conter espaços ou caracteres especiais.\n"
      "Informado na tela de configuração do sistema."));
  column->addWidget(target);

  auto* notes = new QGroupBox(this);
  auto* notesColumn = new QVBoxLayout(notes);
  QLabel* attention = Note("Atenção", notes);
  attention->setStyleSheet("font-weight: bold; color: #b00000;");
  notesColumn->addWidget(attention);
  for (const char* line : {"Normalmente não é necessário alterar nada nesta tela, bastando o OK.",
                           "Após a conclusão do backup, copie o arquivo gerado para um pendrive.",
                           "As fotos dos livros e dos leitores não são copiadas junto com o backup,",
                           "devendo ser realizadas manualmente, através do Windows Exporer."})
    notesColumn->addWidget(Note(line, notes));
  column->addWidget(notes);

  AdicionaBarraOKFechar(*this, *column, BotaoOK, BotaoFechar, [this] { BotaoOKClick(); });
  resize(520, 430);

  // FormCreate is only hooked up here; it writes to the edits, so they must all exist before
  // OnCreate fires.
  OnCreate = [this] { FormCreate(); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

void TForm015::FormCreate() {
  ReconectaBanco(*DM);
  frOrigem1->SetText(ProgramFolder() + "T*.dat");
  frDestino1->SetText(ProgramFolder() + "Backup");
  // The name is fixed when the screen is created, so a screen left open past midnight still offers
  // the earlier day's name.
  frArquivo->SetText(NomeArquivoBackup(ServiceToday()));
  frDestino3->SetText(DM->vPastaAlternat);
}

void TForm015::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    // Zeroing the key marks it as handled before the screen closes.
    key = 0;
    Close();
  }
}

bool TForm015::BotaoOKClick() {
  // The trimmed copies of folder and file name are used from here on, so a field holding only
  // blanks counts as empty.
  const std::string folder = AllTrim(frDestino1->Text());
  const std::string fileName = AllTrim(frArquivo->Text());
  if (folder.empty()) {
    DM->MyMessage("É necessário informar a pasta de destino para realizar o backup.", kBotaoOK,
                  mtError, this);
    frDestino1->setFocus();
    return false;
  }
  if (fileName.empty()) {
    DM->MyMessage("É necessário informar o nome do arquivo de destino para realizar o backup.",
                  kBotaoOK, mtError, this);
    frArquivo->setFocus();
    return false;
  }
  std::error_code error;
  // create_directory makes only the last folder of the path; when its parent is missing too, the
  // call fails and the message below is shown.
  if (!IsExistingFolder(folder) && !fs::create_directory(PathWithSlashes(folder), error)) {
    DM->MyMessage(
        "Não foi possível criar a pasta de destino para realizar o backup.\rVerifique se você "
        "possui permissões para isso e tente novamente. ",
        kBotaoOK, mtError, this);
    return false;
  }
  const std::string target = PathWithSlashes(folder) + "/" + fileName;
  // The daily limit rests on this name check: a run on 2018-11-22 leaves "b8QV-2018-11-22.bkp" in
  // the folder, a second start that day finds it, and the next day's name ends in 23 and is free
  // again.
  if (IsExistingFile(target)) {
    // The automatic run finds today's backup already made.
    if (vBackupAutomatico) return false;
    // Any answer other than mrYes keeps the existing file and ends the run.
    if (DM->MyMessage("Já existe um arquivo de backup com este nome.\rDeseja excluir este arquivo "
                      "e fazer um novo backup ?",
                      kBotaoSN, mtConfirmation, this) != mrYes)
      return false;
    fs::remove(target, error);
  }

  TStringList tables;
  // The mask is expanded at this moment, so the backup covers the files present now and follows a
  // mask the user has changed.
  ListFolderFiles(frOrigem1->Text(), tables);
  THourglass hourglass;
  bool done = false;
  try {
    // A false result and an exception count alike as failure, so both reach the cleanup and the
    // message below. The file name is appended directly, which requires ProgramFolder to end with
    // a separator.
    done = DM->Database1->Backup(ProgramFolder() + fileName,
                                 "Backup do dia " + DateTimeToStr(ServiceNow()),
                                 kBackupCompression, tables);
  } catch (const std::exception&) {
    done = false;
  }
  if (!done) {
    // What the engine may have left half-written goes; the copies of a good earlier backup
    // stay where they are.
    if (fs::is_regular_file(ProgramFolder() + fileName, error))
      fs::remove(ProgramFolder() + fileName, error);
    DM->MyMessage("Não foi possível realizar o backup dos dados.", kBotaoOK, mtError, this);
    return false;
  }
  if (vBackupAutomatico) {
    DM->MyMessage("Backup diário realizado com sucesso.\r\rO nome do arquivo gerado foi " +
                      fileName + "\rNa pasta " + folder +
                      "\r\rCopie este arquivo para um pendrive para se prevenir\rde qualquer "
                      "problema que possa ocorrer\r\rÉ sua responsabilidade manter uma cópia do "
                      "backup em outro local",
                  kBotaoOK, mtInformation, this);
  } else {
    DM->MyMessage("Backup realizado com sucesso.", kBotaoOK, mtInformation, this);
  }
  // By now the backup itself has succeeded, so trouble while distributing the file does not change
  // the result returned.
  KeepCopies(folder, fileName);
  return true;
}

void TForm015::KeepCopies(const std::string& folder, const std::string& fileName) {
  try {
    std::error_code error;
    const fs::path written = fs::path(ProgramFolder()) / fileName;
    const std::string alternate = PathWithSlashes(AllTrim(frDestino3->Text()));
    if (!alternate.empty()) {
      const fs::path copy = fs::path(alternate) / fileName;
      // copy_file without options refuses a target that exists, so an earlier copy of the same
      // name has to go first; when there is none, remove does nothing.
      fs::remove(copy, error);
      fs::copy_file(written, copy, error);
    }
    // The move must come after the alternate copy, because it takes away the file which that copy
    // reads.
    MoveFile(written, fs::path(PathWithSlashes(folder)) / fileName, error);
  } catch (const std::exception& e) {
    DM->MyMessage(
        std::string("Ocorreu um erro. no acesso ao banco de dados.\rMensagem original: ") +
            e.what(),
        kBotaoOK, mtError, this);
  }
}

bool BibliotecaTemDados(TDM& dm) {
  // Tables are opened one at a time, and the search ends at the first that has a row or cannot be
  // read.
  for (const schema::TSchemaTable& definition : schema::ApplicationTables()) {
    if (definition.Keyless) continue;  // the configuration row, there from the first start
    qdb::TQDBTable table;
    table.SetSessionName(dm.Database1->SessionName());
    table.SetDatabaseName(dm.Database1->DatabaseName());
    table.SetTableName(definition.Name);
    try {
      table.Open();
      const bool rows = table.RecordCount() > 0;
      table.Close();
      if (rows) return true;
    } catch (const std::exception&) {
      // A table that cannot be read may hold what matters: the backup is worth trying.
      return true;
    }
  }
  return false;
}

void RealizaBackupAutomatico() {
  // A library just made has nothing to keep; its first backup waits for its first data.
  if (!BibliotecaTemDados(*DM)) return;
  std::unique_ptr<TForm015> screen = CreateForm<TForm015>();
  // The flag must be set before BotaoOKClick, which reads it to skip the question about an
  // existing file and to choose the closing message; FormCreate has already run without needing
  // it.
  screen->vBackupAutomatico = true;
  screen->BotaoOKClick();
}

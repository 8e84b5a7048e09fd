/*
 * Builds the configuration screen in code and moves its values between the controls, the database
 * row and the copies DM keeps for the running program. The constructor lays out the controls and
 * wires the events; activation loads the row; OK limits the numbers, writes the row and, after the
 * commit, refreshes DM's copies and closes. A logo choice goes through the file dialog's handler,
 * which brings the picture in and previews it at once, while its name is stored when OK is
 * pressed. The statement runs on DM->Query0, which other screens use too, so closing this screen
 * also closes the query.
 */
#include "app/core/form010_configuration.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>

#include "app/core/data_module.h"
#include "app/core/file_routines.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/shared_routines.h"
#include "app/core/user_edits.h"
#include "app/core/write_failure_message.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/qdb_table.h"
#include "components/transaction_guard.h"
#include "platform/ui/check_box.h"
#include "platform/ui/edit.h"
#include "platform/ui/file_controls.h"
#include "platform/ui/image_box.h"
#include "platform/ui/number_edits.h"

namespace {

// The logo's name the screen proposes when none is configured.
constexpr const char* kProposedLogo = "foto1.jpg";

constexpr const char* kPictureError =
    "Não foi possível exibir a foto selecionada. É possível que o arquivo não exista.\rou não "
    "esteja no formato válido(JPG). Verifique e tente novamente. ";

// Creating the QVBoxLayout with the group as its parent installs it there. The constructor relies
// on this: it casts layout() back to QVBoxLayout to nest a row, so another layout type here would
// make those casts invalid.
QGroupBox* Group(QWidget* parent, const char* caption) {
  auto* group = new QGroupBox(QString::fromUtf8(caption), parent);
  new QVBoxLayout(group);
  return group;
}

// Unlike Text and Number, this adds the control to the group's layout itself, so the boxes appear
// in the order of the calls.
TDBCheckBox* Check(QGroupBox* group, const char* name, const char* caption) {
  auto* box = new TDBCheckBox(group);
  box->setObjectName(name);
  box->setText(QString::fromUtf8(caption));
  group->layout()->addWidget(box);
  return box;
}

TEdit* Text(QWidget* parent, const char* name, int length) {
  auto* edit = new TEdit(parent);
  edit->setObjectName(name);
  edit->SetMaxLength(length);
  return edit;
}

// The digits argument counts characters, the decimal separator included: the fine's limit of
// 999.99 needs 6, while 90 needs 2 and 999 needs 3. The bounds set here are the ones BotaoOKClick
// applies through Clamped.
TDBSpinEdit* Number(QWidget* parent, const char* name, double low, double high, int digits,
                    int decimals, const char* format) {
  auto* edit = new TDBSpinEdit(parent);
  edit->setObjectName(name);
  edit->SetMinValue(low);
  edit->SetMaxValue(high);
  edit->SetMaxLength(digits);
  edit->SetDecimals(decimals);
  edit->SetDisplayFormat(format);
  return edit;
}

}  // namespace

TForm010::TForm010(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8("Configuração do Sistema"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  // Three columns and six rows: the logo takes column 2 over rows 0 to 2, beside reports (row 0),
  // margin and limit (row 1) and compatibility (row 2); loans and backup share row 3; the letter
  // and the buttons span the width in rows 4 and 5. A new group needs a free cell, or it overlaps
  // another.
  auto* page = new QGridLayout(this);
  page->setContentsMargins(12, 10, 12, 10);

  QGroupBox* reports = Group(this, " Dados para Emissão de Relatórios ");
  auto* footer = new QHBoxLayout;
  footer->addWidget(new QLabel(QString::fromUtf8("Rodapé"), reports));
  frRodape = Text(reports, "frRodape", 60);
  footer->addWidget(frRodape);
  static_cast<QVBoxLayout*>(reports->layout())->addLayout(footer);
  frRecibo1 = Check(reports, "frRecibo1", "Solicitar a emissão do recibo no momento do empréstimo");
  frRecibo2 =
      Check(reports, "frRecibo2", "Solicitar a emissão do recibo no momento da devolução do emprést.");
  frReciboA5 = Check(reports, "frReciboA5", "Usar tamanho A5 (metade da folha A4) nos recibos");
  CheckRelat =
      Check(reports, "CheckRelat", "Exibir os relatórios com o mesmo tamanho da tela principal.");
  page->addWidget(reports, 0, 0, 1, 2);

  QGroupBox* logo = Group(this, " Nome  do arquivo com exibição da  foto da paisagem ");
  frArquivo = new TFileNameEdit(logo);
  frArquivo->setObjectName("frArquivo");
  frArquivo->SetFilter("JPG|*.jpg");
  frArquivo->OnAfterDialog = [this](std::string& name, bool& accept) {
    frArquivoAfterDialog(name, accept);
  };
  logo->layout()->addWidget(frArquivo);
  logo->layout()->addWidget(new QLabel(
      QString::fromUtf8("Observações: O arquivo deve estar no formato JPG. \n A alteração só terá "
                        "efeito na próxima vez que o programa for iniciado."),
      logo));
  Image1 = new TImageBox(logo);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(211, 169);
  logo->layout()->addWidget(Image1);
  page->addWidget(logo, 0, 2, 3, 1);

  QGroupBox* margin = Group(this, " Margem Superior nos Relatórios ");
  frMargem = Number(margin, "frMargem", 10, 90, 2, 0, "");
  margin->layout()->addWidget(frMargem);
  page->addWidget(margin, 1, 0);
  QGroupBox* limit = Group(this, " Limite de itens a serem emprestados ");
  frLimite = Number(limit, "frLimite", 1, 999, 3, 0, "");
  limit->layout()->addWidget(frLimite);
  page->addWidget(limit, 1, 1);

  QGroupBox* older =
      Group(this, " Compatibilidade com versões anteriores (não recomendamos o uso) ");
  frExibirLocal = Check(older, "frExibirLocal",
                        "Exibir campo \"local\" na janela de cadastro dos itens do acervo");
  page->addWidget(older, 2, 0, 1, 2);

  QGroupBox* loans = Group(this, " Na janela de empréstimos ");
  frMsgEmAtraso = Check(loans, "frMsgEmAtraso",
                        "Exibir mensagem que o usuário possui empréstimos em atraso.");
  auto* fine = new QHBoxLayout;
  fine->addWidget(
      new QLabel(QString::fromUtf8("Multa diária por atraso na devolução (em R$)"), loans));
  frMultaDia = Number(loans, "frMultaDia", 0, 999.99, 6, 2, ",0.00");
  fine->addWidget(frMultaDia);
  static_cast<QVBoxLayout*>(loans->layout())->addLayout(fine);
  page->addWidget(loans, 3, 0, 1, 2);

  QGroupBox* backup = Group(this, " Nome da pasta alternativa aonde serão gravados os backups ");
  frDestino3 = new TFolderEdit(backup);
  frDestino3->setObjectName("frDestino3");
  frDestino3->setToolTip(QString::fromUtf8(
      "O caminho da pasta de destino não pode conter espaços ou caracteres especiais."));
  backup->layout()->addWidget(frDestino3);
  page->addWidget(backup, 3, 2);

  QGroupBox* letter = Group(this, " Texto a ser impresso na carta de cobrança ");
  for (int i = 0; i < 5; ++i) {
    const std::string name = "frCarta" + std::to_string(i + 1);
    frCarta[i] = Text(letter, name.c_str(), 85);
    letter->layout()->addWidget(frCarta[i]);
  }
  page->addWidget(letter, 4, 0, 1, 3);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoCancela = new QPushButton("Cancela", this);
  BotaoCancela->setObjectName("BotaoCancela");
  buttons->addWidget(BotaoOK);
  buttons->addWidget(BotaoCancela);
  page->addLayout(buttons, 5, 0, 1, 3);
  connect(BotaoOK, &QPushButton::clicked, this, [this] { BotaoOKClick(); });
  connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });

  OnActivate = [this] { FormActivate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

void TForm010::FormActivate() {
  // Closing before opening makes the table read the row afresh, even if it was left open.
  qdb::TQDBTable& config = *DM->T03_Config;
  config.Close();
  config.Open();
  auto field = [&config](const char* name) { return config.FieldByName(name); };
  frRodape->SetText(field("T03_Rodape")->AsString());
  frMargem->SetValue(field("T03_MarSup")->AsInteger());
  frRecibo1->SetChecked(field("T03_ImpRecibo")->AsBoolean());
  frRecibo2->SetChecked(field("T03_ReciboDevolucao")->AsBoolean());
  frReciboA5->SetChecked(field("T03_ReciboA5")->AsBoolean());
  frExibirLocal->SetChecked(field("T03_ExibirLocal")->AsBoolean());
  frLimite->SetValue(field("T03_LimiteItensEmpr")->AsInteger());
  frArquivo->SetText(field("T03_ArqFoto")->AsString());
  frMsgEmAtraso->SetChecked(field("T03_MsgEmAtraso")->AsBoolean());
  frDestino3->SetText(field("T03_PastaBackup")->AsString());
  CheckRelat->SetChecked(field("T03_Relatorio")->AsBoolean());
  static const char* const kLetter[5] = {"T03_CartaCobranca1", "T03_CartaCobranca2",
                                         "T03_CartaCobranca3", "T03_CartaCobranca4",
                                         "T03_CartaCobranca5"};
  for (int i = 0; i < 5; ++i) frCarta[i]->SetText(field(kLetter[i])->AsString());
  frMultaDia->SetValue(field("T03_MultaDia")->AsFloat());
  if (AllTrim(DM->vArqFoto).empty()) frArquivo->SetText(kProposedLogo);
  FocusControl(frRodape);
  // The values now sit in the controls, so the table need not stay open while they are edited;
  // saving goes through Query0 instead.
  config.Close();
  // The stored or proposed name is no choice of the librarian's: a picture that is not there
  // (the proposed one in every new folder, and so the one stored by saving it) leaves the
  // preview empty without a word.
  if (!AllTrim(frArquivo->Text()).empty()) ShowPicture();
}

// Loads into a local pixmap first and touches Image1 only on success. It reports nothing itself:
// FormActivate ignores the result, while ExibeFoto turns false into a message.
bool TForm010::ShowPicture() {
  // The preview keeps what it showed when the file cannot be shown.
  QPixmap picture;
  if (!picture.load(QString::fromStdString(ProgramFolder() + frArquivo->Text()))) return false;
  Image1->SetPicture(picture);
  Image1->setVisible(true);
  return true;
}

// ExibeFoto leaves the bare file name in frArquivo, and that goes back to the dialog through name:
// choosing D:/fotos/casa.jpg gives casa.jpg. An empty name returns with both arguments untouched.
void TForm010::frArquivoAfterDialog(std::string& name, bool& accept) {
  if (name.empty()) return;
  ExibeFoto(name);
  // The edit holds the name within the program folder, not the path chosen.
  name = frArquivo->Text();
  accept = true;
}

void TForm010::ExibeFoto(const std::string& vNomeArquivo) {
  namespace fs = std::filesystem;
  const std::string file_name = fs::path(vNomeArquivo).filename().string();
  const std::string target = ProgramFolder() + file_name;
  std::error_code error;
  if (!fs::exists(target, error)) CopiaArquivoParaPasta(vNomeArquivo, ProgramFolder());
  // The edit must get the name before ShowPicture runs, since that method takes the file to load
  // from the edit and not from an argument.
  frArquivo->SetText(file_name);
  if (!ShowPicture()) DM->MyMessage(kPictureError, kBotaoOK, mtError, this);
}

// Works in three steps: settle the values, write them, then publish them to DM. An error during
// the write returns before the third step, so DM's copies keep the old values and the edits stay
// on screen for another try.
void TForm010::BotaoOKClick() {
  // The numbers are brought within the limits set in the constructor, so a margin of 95 is saved
  // as 90. The same locals feed both the statement and DM, which keeps the two equal.
  const int margin = static_cast<int>(frMargem->Clamped(frMargem->Value()));
  const int limit = static_cast<int>(frLimite->Clamped(frLimite->Value()));
  const double fine = frMultaDia->Clamped(frMultaDia->Value());
  // Drops any folder in front of the name, since ShowPicture looks in the program folder:
  // fotos/casa.jpg becomes casa.jpg. Empty text stays empty.
  const std::string logo = std::filesystem::path(frArquivo->Text()).filename().string();
  try {
    // The guard lives inside the try block, so it is destroyed before the catch body runs: no
    // transaction stays open while the error message waits for an answer.
    qdb::TTransactionGuard transaction(*DM->Database1);
    qdb::TQDBQuery& query = *DM->Query0;
    // The update has no Where clause because the table holds one row; a second row would be
    // overwritten too.
    SetQueryLines(query, {"Update T03_CONF ",
                          "Set ",
                          "T03_Rodape          = :P00 , ",
                          "T03_MarSup          = :P01 , ",
                          "T03_ImpRecibo       = :P02 , ",
                          "T03_TamCar          = :P03 , ",
                          "T03_LimiteItensEmpr = :P04 , ",
                          "T03_ArqFoto         = :P05 , ",
                          "T03_ExibirLocal     = :P06 , ",
                          "T03_ReciboA5        = :P07 , ",
                          "T03_MsgEmAtraso     = :P08 , ",
                          "T03_ReciboDevolucao = :P09 , ",
                          "T03_PastaBackup     = :P10 , ",
                          "T03_Relatorio       = :P11 , ",
                          "T03_CartaCobranca1  = :P12 , ",
                          "T03_CartaCobranca2  = :P13 , ",
                          "T03_CartaCobranca3  = :P14 , ",
                          "T03_CartaCobranca4  = :P15 , ",
                          "T03_CartaCobranca5  = :P16 , ",
                          "T03_MultaDia        = :P17   "});
    query.ParamByName("P00")->SetAsString(frRodape->Text());
    query.ParamByName("P01")->SetAsInteger(margin);
    query.ParamByName("P02")->SetAsBoolean(frRecibo1->Checked());
    query.ParamByName("P03")->SetAsBoolean(false);
    query.ParamByName("P04")->SetAsInteger(limit);
    query.ParamByName("P05")->SetAsString(logo);
    query.ParamByName("P06")->SetAsBoolean(frExibirLocal->Checked());
    query.ParamByName("P07")->SetAsBoolean(frReciboA5->Checked());
    query.ParamByName("P08")->SetAsBoolean(frMsgEmAtraso->Checked());
    query.ParamByName("P09")->SetAsBoolean(frRecibo2->Checked());
    query.ParamByName("P10")->SetAsString(frDestino3->Text());
    query.ParamByName("P11")->SetAsBoolean(CheckRelat->Checked());
    // Builds P12 for i = 0 up to P16 for i = 4. The fixed "P1" holds only while the letter's
    // parameters stay between P10 and P19, so renumbering the statement means changing this loop.
    for (int i = 0; i < 5; ++i)
      query.ParamByName("P1" + std::to_string(2 + i))->SetAsString(frCarta[i]->Text());
    query.ParamByName("P17")->SetAsFloat(fine);
    query.ExecSQL();
    transaction.Commit();
  } catch (const std::exception& error) {
    DM->MyMessage(
        MensagemDeGravacao(error, "Ocorreu um erro na gravação dos dados. Tente novamente."),
        kBotaoOK, mtError, this);
    return;
  }
  // Reached only after the commit. Apart from the logo, a setting added to the statement needs its
  // line here too, or the running program goes on with the old value.
  DM->vRodape = frRodape->Text();
  DM->vMargemSuperior = margin;
  DM->vTamanhoCarta = false;
  DM->vEmiteRecibo = frRecibo1->Checked();
  DM->vReciboA5 = frReciboA5->Checked();
  DM->vExibirLocal = frExibirLocal->Checked();
  DM->vLimiteItensEmpr = limit;
  DM->vReciboDevol = frRecibo2->Checked();
  DM->vMsgEmAtraso = frMsgEmAtraso->Checked();
  DM->vPastaAlternat = frDestino3->Text();
  DM->vCheckRelat = CheckRelat->Checked();
  DM->vMultaDia = fine;
  Close();
}

// Hiding instead of freeing keeps the controls for the next activation to fill. Saving, Cancela
// and Escape all end in Close, so Query0 is closed whichever way the user leaves.
void TForm010::FormClose(TCloseAction& action) {
  action = caHide;
  DM->Query0->Close();
}

// Setting the key to 0 marks it as handled, so the focused control does not act on the same
// Escape. Leaving this way drops the edits, as Cancela does.
void TForm010::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    key = 0;
    Close();
  }
}

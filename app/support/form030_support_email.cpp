/*
 * Collects a support message with its attachments and mails it through smtp_. FormActivate fills
 * the recipient and login fields from the settings file, the hidden ones included, and Deliver
 * later reads them back from those widgets. BotaoOKClick checks the entries in order and calls
 * Deliver, which connects, sends and retries. While that runs, the client reports its progress
 * through IdSMTPStatus to the status label.
 */
#include "app/support/form030_support_email.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_buttons.h"
#include "app/core/program_folder.h"
#include "app/core/screen_work.h"
#include "app/core/settings_file.h"
#include "app/core/shared_routines.h"
#include "platform/ui/edit.h"
#include "platform/ui/message_service.h"
#include "platform/ui/radio_group.h"

namespace {

// Both the starting text of frOrigem and the mark of an untouched field, which BotaoOKClick
// compares exactly. It must stay in lower case, as the edit is set to ecLowerCase.
constexpr const char* kAddressPrompt = "** informe aqui o seu endereço de e-mail **";
// In the order of the RadioGroup1 items, which index this array: item 2, "Erro no programa", gives
// "Possível erro no programa". A new item needs an entry here and a wider range in
// RadioGroup1Click.
constexpr const char* kSubjects[4] = {"Dúvida no uso do programa", "*** Sugestão ***",
                                      "Possível erro no programa", "*** Outro motivo ***"};

TEdit* Field(QWidget* parent, const char* name, int length) {
  auto* edit = new TEdit(parent);
  edit->setObjectName(name);
  edit->SetMaxLength(length);
  return edit;
}

// Hands the Delete key of the attachment list to the screen.
class TListKeys : public QObject {
 public:
  // The list box is passed as parent, so the filter is freed along with it. The form is only
  // pointed to, not owned.
  TListKeys(QObject* parent, TForm030* form) : QObject(parent), form_(form) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    int key = static_cast<QKeyEvent*>(event)->key();
    form_->ListBox1KeyDown(key);
    // A key set to 0 was used by the form, and true then keeps it from the list. Other keys come
    // back unchanged and go on to the list as usual.
    return key == 0;
  }

 private:
  TForm030* form_;
};

}  // namespace

TForm030::TForm030(QWidget* parent) : TForm(parent) {
  setWindowTitle(QString::fromUtf8(
      "Enviar e-mail ao suporte técnico da Vantrel Softwares (TERÃO PRIORIDADE NAS RESPOSTAS)"));
  setWindowFlag(Qt::Dialog, true);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  auto* column = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  column->addWidget(PageControl1);

  auto* mail = new QWidget(PageControl1);
  auto* grid = new QGridLayout(mail);
  grid->addWidget(new QLabel("Seu e-mail", mail), 0, 0);
  frOrigem = Field(mail, "frOrigem", 200);
  frOrigem->SetCharCase(ecLowerCase);
  frOrigem->SetText(kAddressPrompt);
  grid->addWidget(frOrigem, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QString::fromUtf8(
                      " Digite a sua Mensagem  (o prazo de resposta é de até 24 horas) "),
                             mail),
                  1, 0, 1, 3);
  Memo1 = new QPlainTextEdit(mail);
  Memo1->setObjectName("Memo1");
  grid->addWidget(Memo1, 2, 0, 1, 3);
  RadioGroup1 = new TRadioGroup(mail, " Este e-mail se refere a: ");
  RadioGroup1->setObjectName("RadioGroup1");
  RadioGroup1->SetItems({"Dúvida", "Sugestão", "Erro no programa", "Outro"});
  RadioGroup1->SetItemIndex(0);
  // Set after SetItemIndex(0), and before frAssunto exists: RadioGroup1Click writes to that edit,
  // so it must not run until the constructor has made it.
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  grid->addWidget(RadioGroup1, 3, 0);
  ListBox1 = new QListWidget(mail);
  ListBox1->setObjectName("ListBox1");
  ListBox1->installEventFilter(new TListKeys(ListBox1, this));
  grid->addWidget(ListBox1, 3, 1);
  BotaoAnexo = new QPushButton("Adicionar Anexo", mail);
  BotaoAnexo->setObjectName("BotaoAnexo");
  grid->addWidget(BotaoAnexo, 3, 2, Qt::AlignTop);
  frStatus = new QLabel(mail);
  frStatus->setObjectName("frStatus");
  grid->addWidget(frStatus, 4, 0, 1, 3);
  PageControl1->addTab(mail, "e-mail");

  auto* setup = new QWidget(PageControl1);
  auto* form = new QVBoxLayout(setup);
  form->addWidget(new QLabel(QString::fromUtf8(
      "Em alguns casos, é necessário liberar o acesso deste programa no firewall."), setup));
  form->addWidget(new QLabel(QString::fromUtf8("A porta utilizada é a 587"), setup));
  frAssunto = Field(setup, "frAssunto", 60);
  frAssunto->SetText(QString::fromUtf8("Solicitação de suporte técnico").toStdString());
  frPara = Field(setup, "frPara", 60);
  frTitulo = Field(setup, "frTitulo", 200);
  // Disabled, so the user sees it but cannot edit it; its text becomes the first line of the mail
  // body.
  frTitulo->setEnabled(false);
  frHost = Field(setup, "frHost", 60);
  frUserName = Field(setup, "frUserName", 60);
  frPassword = Field(setup, "frPassword", 60);
  frPassword->SetPasswordChar('*');
  Memo2 = new QPlainTextEdit(setup);
  // The list type is spelled out because the widgets have different classes, from which no common
  // element type would be deduced.
  for (QWidget* widget : std::initializer_list<QWidget*>{frAssunto, frPara, frTitulo, frHost,
                                                         frUserName, frPassword, Memo2})
    form->addWidget(widget);
  // Hidden but in use: Deliver reads host, account and password from these edits and writes a copy
  // of the body to Memo2.
  for (QWidget* hidden : std::initializer_list<QWidget*>{frHost, frUserName, frPassword, Memo2})
    hidden->setVisible(false);
  PageControl1->addTab(setup, QString::fromUtf8("Configuração"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  BotaoOK = new QPushButton("OK", this);
  BotaoOK->setObjectName("BotaoOK");
  BotaoOK->setToolTip("Enviar e-mail");
  BotaoCancela = new QPushButton("Cancela", this);
  BotaoCancela->setObjectName("BotaoCancela");
  buttons->addWidget(BotaoOK);
  buttons->addWidget(BotaoCancela);
  column->addLayout(buttons);
  resize(640, 480);

  smtp_.OnStatus = [this](const std::string& status) { IdSMTPStatus(status); };
  connect(BotaoOK, &QPushButton::clicked, this, [this] {
    // Lives until BotaoOKClick returns, so it covers the connection, all attempts and the waits
    // between them.
    const TScreenWork work(*this);
    BotaoOKClick();
  });
  connect(BotaoCancela, &QPushButton::clicked, this, [this] { BotaoCancelaClick(); });
  connect(BotaoAnexo, &QPushButton::clicked, this, [this] { BotaoAnexoClick(); });
  OnActivate = [this] { FormActivate(); };
  OnClose = [this](TCloseAction& action) { FormClose(action); };
  OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { FormKeyDown(key, shift); };
}

// One mailbox serves as recipient, login and, through Deliver, sender. The user's own address
// therefore travels only in the body. Running on activation, this overwrites whatever these edits
// held, the subject included.
void TForm030::FormActivate() {
  frTitulo->SetText(DM->vCabecalho + " [" + DM->vCliente + "] ");
  frAssunto->SetText(kSubjects[0]);
  const TSettingsFile settings(ProgramFolder() + kSettingsFileName);
  const std::string mailbox = AllTrim(settings.Value("Suporte", "Email"));
  frPara->SetText(mailbox);
  frHost->SetText(AllTrim(settings.Value("Suporte", "ServidorSmtp")));
  frUserName->SetText(mailbox);
  // The password is taken as written, without the AllTrim the other values get.
  frPassword->SetText(settings.Value("Suporte", "Senha"));
}

void TForm030::RadioGroup1Click() {
  const int index = RadioGroup1->ItemIndex();
  // The range test covers a group with no choice, whose index is negative, and keeps the array
  // access inside its four entries.
  if (index >= 0 && index < 4) frAssunto->SetText(kSubjects[index]);
}

void TForm030::BotaoAnexoClick() {
  TFileChoice choice;
  choice.filter = "PDF - Adobe Acrobat|*.pdf|XLS - Excel|*.xls|DOC - Word|*.doc|Todos os arquivos|*.*";
  choice.default_ext = "*.pdf";
  const std::optional<std::string> file = MessageService().OpenFileName(choice);
  // A cancelled dialog gives no value and adds nothing. Paths are not compared, so a file chosen
  // twice is listed and attached twice.
  if (file && !file->empty()) ListBox1->addItem(QString::fromStdString(*file));
}

// The key is passed by reference to answer the event filter: 0 means used. Delete is used up even
// with no row selected, when currentRow() is -1 and nothing is removed.
void TForm030::ListBox1KeyDown(int& key) {
  if (key != Qt::Key_Delete) return;
  const int row = ListBox1->currentRow();
  // The list hands the taken item over to its caller.
  if (row >= 0) std::unique_ptr<QListWidgetItem>(ListBox1->takeItem(row));
  key = 0;
}

void TForm030::IdSMTPStatus(const std::string& status) {
  frStatus->setText(QString::fromStdString(status));
}

void TForm030::Refuse(const char* text, QWidget* focus) {
  DM->MyMessage(text, kBotaoOK, mtError, this);
  // The page is switched before the focus is set, because the fields that can be refused are on
  // the first page and may be out of sight.
  PageControl1->setCurrentIndex(0);
  FocusControl(focus);
}

// The checks run in order and the first failure ends the click with its message and focus, so
// Deliver starts only with an address that passed ValidaEmail and a message that is not blank.
void TForm030::BotaoOKClick() {
  // Deliver appends to Memo2, so without this a second click would add its body below the first
  // one.
  Memo2->clear();
  const std::string address = AllTrim(frOrigem->Text());
  if (address.empty() || frOrigem->Text() == kAddressPrompt) {
    Refuse("É necessário informar o seu endereço de e-mail.", frOrigem);
    return;
  }
  if (!ValidaEmail(address)) {
    Refuse("O endereço de e-mail informado não é válido.", frOrigem);
    return;
  }
  if (AllTrim(Memo1->toPlainText().toStdString()).empty()) {
    Refuse("É necessário informar o texto do e-mail a ser enviado.", Memo1);
    return;
  }
  // Receives what Deliver does not handle itself, chiefly a failed Connect. Six failed sends are
  // reported inside Deliver and do not arrive here.
  try {
    Deliver();
  } catch (const std::exception& error) {
    MessageService().ShowException(error);
  }
}

void TForm030::Deliver() {
  TSmtpMessage message;
  message.FromAddress = frUserName->Text();
  message.FromName = "mude o endereço";
  message.To = frPara->Text();
  message.Subject = frAssunto->Text();
  // Empty entries become blank lines, as Send ends each entry with a line break. The whole of
  // Memo1 is one entry, the last.
  message.Body = {frTitulo->Text(), "", "Enviado por: " + frOrigem->Text(), "",
                  "Pasta de instalação: " + ProgramFolder(), "",
                  Memo1->toPlainText().toStdString()};
  for (const std::string& line : message.Body) Memo2->appendPlainText(QString::fromStdString(line));
  for (int i = 0; i < ListBox1->count(); ++i)
    message.Attachments.push_back(ListBox1->item(i)->text().toStdString());
  smtp_.Host = frHost->Text();
  smtp_.UserName = frUserName->Text();
  smtp_.Password = frPassword->Text();
  // Outside the retry loop: if this first connection fails, the exception goes straight to
  // BotaoOKClick and nothing is sent.
  smtp_.Connect();
  // At most six sends with five waits between them. If the first fails and the second succeeds,
  // there is one wait and one new Connect.
  for (int attempt = 1; attempt <= 6; ++attempt) {
    try {
      // Each ESmtpError counts as a failed attempt, including the one for an attachment that
      // cannot be read. Other exceptions leave the loop at once.
      smtp_.Send(message);
    } catch (const ESmtpError&) {
      smtp_.Disconnect();
      if (attempt == 6) {
        DM->MyMessage("Ocorreu um erro no envio do e-mail.", kBotaoOK, mtError, this);
        return;
      }
      DelayMs(RetryDelayMs);
      // An exception from this call is not caught by the handler it runs in: it ends Deliver, and
      // the remaining attempts are dropped.
      smtp_.Connect();
      continue;
    }
    DM->MyMessage("e-mail enviado com sucesso.", kBotaoOK, mtError, this);
    smtp_.Disconnect();
    // Comes after Disconnect, whose status text would otherwise stay in the label.
    frStatus->clear();
    return;
  }
}

void TForm030::FormClose(TCloseAction& action) { action = caHide; }

void TForm030::FormKeyDown(int& key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Escape) {
    // Cleared before the test, so Escape is used up even while Cancela is disabled.
    key = 0;
    // Escape is Cancela's key: not while a send runs, which takes Cancela out of use.
    if (BotaoCancela->isEnabled()) BotaoCancelaClick();
  }
}

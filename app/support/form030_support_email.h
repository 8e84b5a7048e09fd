// TForm030: a message, with attachments, to the technical support, opened by FER_EnviarEmail.
//
// The librarian gives an address of their own, the text and the reason; the message goes from
// and to the support mailbox of the settings file ([Suporte] Email, its password [Suporte] Senha,
// through the server [Suporte] ServidorSmtp), the typed address travelling in the body. A first
// connection that fails is shown as an error; then up to six sends, with a wait (RetryDelayMs)
// and a new connection between them. Every activation sets the subject back to the first
// reason's.
#pragma once

#include <cstdint>
#include <string>

#include "app/support/form030_smtp_client.h"
#include "platform/ui/form.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TEdit;
class TRadioGroup;

class TForm030 : public TForm {
 public:
  explicit TForm030(QWidget* parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  TEdit* frOrigem = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QPushButton* BotaoAnexo = nullptr;
  QLabel* frStatus = nullptr;
  TEdit* frAssunto = nullptr;
  TEdit* frPara = nullptr;
  TEdit* frTitulo = nullptr;
  TEdit* frHost = nullptr;
  TEdit* frUserName = nullptr;
  TEdit* frPassword = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QPushButton* BotaoOK = nullptr;
  QPushButton* BotaoCancela = nullptr;

  // The wait between two sends, in milliseconds.
  uint32_t RetryDelayMs = 5000;

  void FormActivate();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void BotaoOKClick();
  void BotaoCancelaClick() { Close(); }
  void BotaoAnexoClick();
  void ListBox1KeyDown(int& key);
  void RadioGroup1Click();
  void IdSMTPStatus(const std::string& status);

 private:
  void Refuse(const char* text, QWidget* focus);
  void Deliver();
  TSmtpClient smtp_;
};

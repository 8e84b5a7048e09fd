// The support e-mail against a mail server of the test on 127.0.0.1: what is refused before any
// connection, what arrives (sender, account, body lines, attachments in order), the six sends,
// a server that cannot be reached, and the subject the activation puts back.
#include "app/support/form030_support_email.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cctype>
#include <fstream>
#include <mutex>

#include "platform/ui/edit.h"
#include "platform/ui/radio_group.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/app/support/loopback_server.h"

namespace app_testing {
namespace {

// A mail server that refuses the first `refusals` messages at MAIL FROM and keeps what it is
// given.
struct TFakeMailServer {
  explicit TFakeMailServer(int refusals) : refusals_left(refusals) {}
  std::mutex lock;
  int refusals_left;
  int sessions = 0;
  std::vector<std::string> logins, senders, recipients, messages;

  TLoopbackServer::THandler Handler() {
    return [this](TLoopbackConnection& connection) {
      {
        std::lock_guard<std::mutex> guard(lock);
        ++sessions;
      }
      connection.Send("220 teste ESMTP\r\n");
      std::string line;
      while (connection.ReadLine(line)) {
        std::lock_guard<std::mutex> guard(lock);
        const std::string verb = line.substr(0, 4);
        if (verb == "EHLO" || verb == "HELO") {
          connection.Send("250-teste\r\n250 AUTH PLAIN\r\n");
        } else if (line.rfind("AUTH PLAIN", 0) == 0) {
          // The credentials on the line, or on the next one when the client waits to be asked.
          std::string credentials = line.size() > 11 ? line.substr(11) : "";
          if (credentials.empty()) {
            connection.Send("334 \r\n");
            if (!connection.ReadLine(credentials)) return;
          }
          logins.push_back(
              QByteArray::fromBase64(QByteArray::fromStdString(credentials)).toStdString());
          connection.Send("235 ok\r\n");
        } else if (verb == "MAIL") {
          if (refusals_left > 0) {
            --refusals_left;
            connection.Send("451 tente mais tarde\r\n");
          } else {
            senders.push_back(line);
            connection.Send("250 ok\r\n");
          }
        } else if (verb == "RCPT") {
          recipients.push_back(line);
          connection.Send("250 ok\r\n");
        } else if (verb == "DATA") {
          connection.Send("354 envie\r\n");
          std::string data;
          while (connection.ReadLine(line) && line != ".") data += line + "\n";
          messages.push_back(data);
          connection.Send("250 aceito\r\n");
        } else if (verb == "QUIT") {
          connection.Send("221 tchau\r\n");
          return;
        } else {
          connection.Send("250 ok\r\n");
        }
      }
    };
  }
};

// Quoted-printable text back to its bytes.
std::string Unquote(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (text[i] == '=' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
               std::isxdigit(text[i + 2])) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

class SupportEmailTest : public MainWindowTest {
 protected:
  void SetUp() override {
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    DM->vCabecalho = "Pradimo 8.5.1";
    DM->vCliente = "Escola Modelo";
  }
  void Settings(const std::string& host) {
    std::ofstream(Folder() + "/pradimo.ini")
        << "[Suporte]\nEmail=suporte@exemplo.com.br\nSenha=s3nh@!X#9\nServidorSmtp=" << host
        << "\n";
  }
  // The screen shown; `during` fills it and presses what it means to.
  void Run(const std::function<void(TForm030&)>& during) {
    auto screen = CreateForm<TForm030>();
    TForm030* form = screen.get();
    form->RetryDelayMs = 1;
    QTimer::singleShot(0, form, [form, during] {
      during(*form);
      if (TForm::IsLive(form) && form->isVisible()) form->Close();
    });
    ShowModalAndFree(std::move(screen));
  }
  static void Fill(TForm030& form, const std::string& address, const std::string& text) {
    form.frOrigem->SetText(address);
    form.Memo1->setPlainText(QString::fromStdString(text));
  }
};

TEST_F(SupportEmailTest, WhatIsRefusedNeverReachesTheServer) {
  TFakeMailServer fake(0);
  TLoopbackServer server(fake.Handler());
  Settings(server.Address());
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> cases = {
      {{"** informe aqui o seu endereço de e-mail **", "Olá"},
       "É necessário informar o seu endereço de e-mail."},
      {{"   ", "Olá"}, "É necessário informar o seu endereço de e-mail."},
      {{"joao@x.com", "Olá"}, "O endereço de e-mail informado não é válido."},
      {{"joao@escola.com", " \n\t "}, "É necessário informar o texto do e-mail a ser enviado."}};
  Run([&](TForm030& form) {
    for (const auto& [input, refusal] : cases) {
      service->Answer(mrOk);
      Fill(form, input.first, input.second);
      form.BotaoOK->click();
      EXPECT_EQ(service->Texts().back(), refusal) << input.first;
    }
  });
  EXPECT_EQ(service->Texts().size(), cases.size());
  server.Stop();
  EXPECT_EQ(fake.sessions, 0);
}

TEST_F(SupportEmailTest, TheMessageCarriesTheBodyLinesAndTheAttachmentsInOrder) {
  TFakeMailServer fake(0);
  TLoopbackServer server(fake.Handler());
  Settings(server.Address());
  std::vector<std::string> files;
  for (const char* name : {"c_relatorio.pdf", "a_planilha.xls", "b_texto.doc"}) {
    files.push_back(Folder() + "/" + name);
    std::ofstream(files.back()) << "conteudo de " << name;
  }
  Run([&](TForm030& form) {
    for (const std::string& file : files) {
      service->AnswerFile(file);
      form.BotaoAnexo->click();
    }
    Fill(form, "joao@escola.com", "Não consigo emprestar.\nObrigado.");
    service->Answer(mrOk);
    form.BotaoOK->click();
    EXPECT_TRUE(form.frStatus->text().isEmpty());
  });
  ASSERT_EQ(service->Texts(), (std::vector<std::string>{"e-mail enviado com sucesso."}))
      << (service->Unexpected().empty() ? "" : service->Unexpected()[0]);
  server.Stop();
  ASSERT_EQ(fake.messages.size(), 1u);
  // The first connection and the send each log in with the account of the settings file.
  EXPECT_EQ(fake.logins,
            std::vector<std::string>(2, std::string("\0suporte@exemplo.com.br\0s3nh@!X#9", 33)));
  EXPECT_EQ(fake.senders, (std::vector<std::string>{"MAIL FROM:<suporte@exemplo.com.br>"}));
  EXPECT_EQ(fake.recipients, (std::vector<std::string>{"RCPT TO:<suporte@exemplo.com.br>"}));
  const std::string& data = fake.messages[0];
  EXPECT_NE(data.find("Subject: =?UTF-8?B?" +
                      QByteArray("Dúvida no uso do programa").toBase64().toStdString()),
            std::string::npos);
  const std::string body = Unquote(data);
  EXPECT_NE(body.find("Pradimo 8.5.1 [Escola Modelo] \n\nEnviado por: joao@escola.com\n\n"
                      "Pasta de instalação: " + ProgramFolder() +
                      "\n\nNão consigo emprestar.\nObrigado.\n"),
            std::string::npos)
      << body;
  size_t previous = 0;
  for (const std::string& file : files) {
    const std::string name = file.substr(file.rfind('/') + 1);
    const size_t at = data.find("filename=\"" + name + "\"");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, previous) << name;
    previous = at;
    EXPECT_NE(data.find(QByteArray::fromStdString("conteudo de " + name).toBase64().toStdString(), at),
              std::string::npos);
  }
}

TEST_F(SupportEmailTest, SixSendsAtMostWithANewConnectionBetweenThem) {
  for (const auto& [refusals, outcome] : std::vector<std::pair<int, std::string>>{
           {5, "e-mail enviado com sucesso."}, {6, "Ocorreu um erro no envio do e-mail."}}) {
    const size_t before = service->Texts().size();
    TFakeMailServer fake(refusals);
    TLoopbackServer server(fake.Handler());
    Settings(server.Address());
    Run([&](TForm030& form) {
      Fill(form, "joao@escola.com", "Olá");
      service->Answer(mrOk);
      form.BotaoOK->click();
    });
    ASSERT_EQ(service->Texts().size(), before + 1)
        << (service->Unexpected().empty() ? "" : service->Unexpected()[0]);
    EXPECT_EQ(service->Texts().back(), outcome);
    server.Stop();
    EXPECT_EQ(fake.messages.size(), refusals == 5 ? 1u : 0u);
    EXPECT_EQ(fake.refusals_left, 0);  // a seventh send would have been taken
  }
}

// The wait between two sends lets the window system's events through: a second click on OK, a
// click on Cancela and Escape, handed in then, neither send the message again inside the running send
// nor close the screen under it; once the send is over, Cancela closes it.
TEST_F(SupportEmailTest, ClicksDuringTheWaitBetweenSendsNeitherSendAgainNorClose) {
  TFakeMailServer fake(1);
  TLoopbackServer server(fake.Handler());
  Settings(server.Address());
  bool closing_after_send = true;
  Run([&](TForm030& form) {
    Fill(form, "joao@escola.com", "Olá");
    for (QPushButton* button : {form.BotaoOK, form.BotaoCancela}) {
      const QPointF at = QRectF(button->rect()).center();
      for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            button, new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                     : Qt::NoButton,
                                    Qt::NoModifier));
    }
    QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape,
                                                      Qt::NoModifier));
    // The first send refused, the clicks and Escape come in the wait before the second; a send more is
    // answered too, so that it shows.
    service->Answer(mrOk).Answer(mrOk);
    form.BotaoOK->click();
    QCoreApplication::processEvents();
    // A modal screen asked to close goes as soon as the work under way returns.
    closing_after_send = form.ModalResult() != mrNone || !form.isVisible();
    EXPECT_TRUE(form.BotaoCancela->isEnabled());
    form.BotaoCancela->click();
  });
  server.Stop();
  EXPECT_EQ(fake.messages.size(), 1u) << "the message went again";
  EXPECT_EQ(service->Texts(), std::vector<std::string>{"e-mail enviado com sucesso."});
  EXPECT_FALSE(closing_after_send) << "the screen closed under its send";
  while (service->PendingAnswers() > 0) DM->MyMessage("", "OK", mtInformation, nullptr);
}

TEST_F(SupportEmailTest, AFirstConnectionThatFailsIsShownAsAnError) {
  Settings("127.0.0.1:" + std::to_string(TLoopbackServer::ClosedPort()));
  Run([&](TForm030& form) {
    Fill(form, "joao@escola.com", "Olá");
    form.BotaoOK->click();
  });
  EXPECT_TRUE(service->Texts().empty());
  EXPECT_EQ(service->TakeUnexpected().size(), 1u);
}

TEST_F(SupportEmailTest, TheActivationAfterTheFileChoicePutsTheFirstSubjectBack) {
  Settings("127.0.0.1:1");
  Run([&](TForm030& form) {
    form.RadioGroup1->SetItemIndex(1);
    form.RadioGroup1Click();
    EXPECT_EQ(form.frAssunto->Text(), "*** Sugestão ***");
    service->AnswerFile(Folder() + "/anexo.pdf");
    form.BotaoAnexo->click();
    EXPECT_EQ(form.frAssunto->Text(), "Dúvida no uso do programa");
    EXPECT_EQ(form.RadioGroup1->ItemIndex(), 1);
    EXPECT_EQ(form.ListBox1->count(), 1);
  });
}

}  // namespace
}  // namespace app_testing

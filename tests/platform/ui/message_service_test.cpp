// The message service: the scripted service's contract, the Qt service's dialog (caption and
// button texts), the file filters and the route of uncaught exceptions.
#include <QMessageBox>
#include <QPushButton>

#include "platform/rtl/application_exception.h"
#include "platform/ui/qt_message_service.h"
#include "platform/ui/system_texts.h"
#include "tests/platform/ui/ui_fixture.h"

using MessageServiceTest = UiTest;

TEST_F(MessageServiceTest, ScriptedServiceAnswersInOrderAndRecordsTexts) {
  // Answers are used up in the order they were queued, one for each dialog. ShowMessage takes one
  // too, although it returns no result, so three dialogs leave none pending.
  service->Answer(mrYes).Answer(mrNo).Answer(mrOk);
  EXPECT_EQ(MessageDlg("Confirma?", mtConfirmation, {mbYes, mbNo}), mrYes);
  EXPECT_EQ(MessageDlg("De novo?", mtConfirmation, {mbYes, mbNo}), mrNo);
  ShowMessage("Feito.");
  EXPECT_EQ(service->Texts(), (std::vector<std::string>{"Confirma?", "De novo?", "Feito."}));
  EXPECT_EQ(service->Shown()[0].type, mtConfirmation);
  EXPECT_TRUE(service->Shown()[0].buttons.Contains(mbNo));
  EXPECT_EQ(service->PendingAnswers(), 0u);
}

TEST_F(MessageServiceTest, ScriptedServiceFailsOnAnUnexpectedDialog) {
  // With no answer queued the service throws instead of waiting, and still records the text.
  EXPECT_THROW(MessageDlg("Ninguém responde", mtError, {mbOK}), EUnexpectedDialog);
  EXPECT_EQ(service->Unexpected(), std::vector<std::string>{"Ninguém responde"});
  // The fixture insists on no unexpected dialog; this one was meant.
  service->TakeUnexpected();
}

TEST_F(MessageServiceTest, ScriptedServiceSetsTheDate) {
  // A leap day with a time in the afternoon: ServiceToday has to drop the time, while ServiceNow
  // keeps it.
  service->SetNow(EncodeDateTime(2024, 2, 29, 15, 30, 0, 0));
  EXPECT_EQ(ServiceToday(), EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(ServiceNow(), EncodeDateTime(2024, 2, 29, 15, 30, 0, 0));
}

TEST_F(MessageServiceTest, FileChoicesAnswerInOrderAndKeepTheFilter) {
  // A file answer of nullopt stands for a cancelled choice. File and folder choices draw on the
  // same queue, so the folder chosen second gets it.
  service->AnswerFile("/tmp/a.txt").AnswerFile(std::nullopt);
  TFileChoice choice;
  choice.title = "Abrir";
  choice.filter = "Texto|*.txt";
  EXPECT_EQ(MessageService().OpenFileName(choice), std::optional<std::string>("/tmp/a.txt"));
  EXPECT_EQ(MessageService().SelectFolder("Pasta", "/tmp"), std::nullopt);
  EXPECT_EQ(service->Shown()[0].filter, "Texto|*.txt");
}

TEST_F(MessageServiceTest, ExceptionsNobodyCaughtReachTheService) {
  InstallMessageServiceExceptionHandler();
  HandleApplicationException(std::runtime_error("Falhou"));
  // The handler is set for the whole process, so it is removed before the checks, which may end
  // the test early.
  SetApplicationExceptionHandler(nullptr);
  ASSERT_EQ(service->Shown().size(), 1u);
  EXPECT_EQ(service->Shown()[0].kind, TDialogKind::Exception);
  EXPECT_EQ(service->Shown()[0].text, "Falhou");
  service->TakeUnexpected();
}

TEST(QtFileFilter, PairsBecomeQtFilters) {
  EXPECT_EQ(QtFileFilter("Texto|*.txt").toStdString(), "Texto (*.txt)");
  // The text alternates names and masks. Semicolons between masks become spaces, and the finished
  // pairs are joined by two semicolons, as Qt expects.
  EXPECT_EQ(QtFileFilter("Imagens|*.bmp;*.jpg|Todos|*.*").toStdString(),
            "Imagens (*.bmp *.jpg);;Todos (*.*)");
  EXPECT_EQ(QtFileFilter("").toStdString(), "");
}

TEST(DialogText, CarriageReturnsBreakLines) {
  // A carriage return with its line feed counts as one break, so the three characters here give
  // two new lines, not three.
  EXPECT_EQ(DialogText("a\rb\r\nc").toStdString(), "a\nb\nc");
}

// The real dialog, looked at while it shows and answered by pressing one of its buttons.
TEST(QtMessageService, DialogCarriesTheCaptionAndPortugueseButtons) {
  struct Case {
    TMsgDlgButtons buttons;
    std::vector<std::string> texts;
    std::string press;
    int result;
  };
  const std::vector<Case> cases = {
      {{mbOK}, {"OK"}, "OK", mrOk},
      {{mbYes, mbNo}, {"&Sim", "&Não"}, "&Sim", mrYes},
      {{mbYes, mbNo}, {"&Sim", "&Não"}, "&Não", mrNo},
      {{mbAbort, mbRetry, mbIgnore}, {"&Abortar", "&Repetir", "&Ignorar"}, "&Repetir", mrRetry},
  };
  TQtMessageService qt;
  for (const Case& c : cases) {
    std::string caption;
    std::vector<std::string> texts;
    // Set up before the call, because the dialog blocks until one of its buttons is pressed.
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle().toStdString();
      for (QAbstractButton* b : box->buttons()) texts.push_back(b->text().toStdString());
      // A second loop, so that all the texts are collected before a click closes the box.
      for (QAbstractButton* b : box->buttons())
        if (b->text().toStdString() == c.press) b->click();
    });
    EXPECT_EQ(qt.MessageDlg("Linha 1\rLinha 2", mtConfirmation, c.buttons), c.result);
    EXPECT_EQ(caption, "Atenção");
    // The platform's style decides the order of the buttons, so both lists are sorted and only the
    // texts are compared.
    std::sort(texts.begin(), texts.end());
    std::vector<std::string> expected = c.texts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
  }
}

TEST(SystemTexts, ButtonTextsAreTheSystemsOwn) {
  EXPECT_STREQ(ButtonText(mbNoToAll), "N&ao para Tudo");
  EXPECT_STREQ(ButtonText(mbYesToAll), "Sim para &Tudo");
  EXPECT_STREQ(ButtonText(mbClose), "&Fechar");
  EXPECT_STREQ(ButtonText(mbHelp), "&Ajuda");
  // The hint is the button's text without the ampersand that marks its shortcut letter.
  EXPECT_STREQ(HintText(mbHelp), "Ajuda");
  EXPECT_STREQ(ButtonText(mbCancel), "Cancelar");
}

TEST(SystemTexts, QtDialogsSpeakPortuguese) {
  // Installed by the test application, as the program does at start.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open").toStdString(), "Abrir");
  // Qt returns the source text when it finds no translation, so any other text shows that one is
  // installed.
  EXPECT_NE(QCoreApplication::translate("QPrintDialog", "Print").toStdString(), "Print");
}

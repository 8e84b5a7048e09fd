// A maintenance screen's work started by a click on its OK lets the window system's events through
// on its way (each box it shows does, before it stands; the reorganisation's repaints do): a
// second click on OK, a click on Fechar and the window's close request, all handled there, neither
// start the work again inside the running one nor close the screen under it; once the work is
// over, the screen's buttons work again and the keyboard is back on OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/message_buttons.h"
#include "app/maintenance/form015_backup.h"
#include "app/maintenance/form016_restore.h"
#include "app/maintenance/form040_reorganisation.h"
#include "app/maintenance/form045_delete_loans.h"
#include "platform/ui/box_keys.h"
#include "platform/ui/file_controls.h"
#include "tests/app/maintenance/maintenance_fixture.h"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBackupMade[] = "Backup realizado com sucesso.";

// A click of the mouse's left button in the middle of `button`, as the window system hands it in.
void PostClick(QWidget& button) {
  const QPointF at = QRectF(button.rect()).center();
  const QPointF global = button.mapToGlobal(at);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
    QCoreApplication::postEvent(
        &button, new QMouseEvent(type, at, global, Qt::LeftButton,
                                 type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                 Qt::NoModifier));
}

class ScreenWorkTest : public MaintenanceTest {
 public:
  // What the librarian does while the first box of the work comes up: clicks OK again, clicks
  // the button that closes the screen, and asks the window to close; the box lets them through
  // as it comes up, as the real one does before it stands. Then the box is answered `answer`.
  std::function<int()> Impatient(TForm& screen, int answer) {
    return [&screen, answer] {
      PostClick(*screen.findChild<QPushButton*>("BotaoOK"));
      auto* close = screen.findChild<QPushButton*>("BotaoFechar");
      if (close == nullptr) close = screen.findChild<QPushButton*>("BotaoCancelar");
      PostClick(*close);
      QCoreApplication::postEvent(&screen, new QCloseEvent);
      ProcessEventsDroppingKeys();
      return answer;
    };
  }
  const std::string& Folder() const { return MaintenanceTest::Folder(); }
  // A backup of the library as it is, made by the backup screen; its path.
  std::string MadeBackup() {
    DM->vPastaAlternat.clear();
    auto backup = CreateForm<TForm015>();
    backup->frArquivo->SetText("copia.bkp");
    service->Answer(mrOk);
    EXPECT_TRUE(backup->BotaoOKClick());
    return Folder() + "Backup/copia.bkp";
  }
};

struct TWorkCase {
  const char* name;
  // The screen, made ready for its OK (what the run needs made beforehand), and its first
  // answer's result.
  std::function<std::unique_ptr<TForm>(ScreenWorkTest&)> make;
  int first_answer;
  // The answers after the first, and the texts of every box, in order.
  std::vector<int> more_answers;
  std::vector<std::string> texts;
};

TEST_F(ScreenWorkTest, ClicksAndACloseWhileTheWorkRunsNeitherRunItAgainNorCloseTheScreen) {
  const TWorkCase cases[] = {
      {"backup",
       [](ScreenWorkTest&) -> std::unique_ptr<TForm> {
         DM->vPastaAlternat.clear();
         return CreateForm<TForm015>();
       },
       mrOk,
       {},
       {kBackupMade}},
      {"restore",
       [](ScreenWorkTest& test) -> std::unique_ptr<TForm> {
         const std::string kept = test.MadeBackup();
         auto screen = CreateForm<TForm016>();
         screen->frOrigem->SetText(kept);
         return screen;
       },
       mrOk,
       {mrOk},
       {kBackupMade, "O backup dos dados foi restaurado com sucesso.",
        "O programa será fechado e você deverá entrar novamente no Pradimo."}},
      // A table gone: its box comes up in the middle of the run.
      {"reorganisation",
       [](ScreenWorkTest& test) -> std::unique_ptr<TForm> {
         for (const char* file : {"T07_CLAS.DAT", "T07_CLAS.IDX"})
           for (const auto& entry : fs::directory_iterator(test.Folder()))
             if (QString::fromStdString(entry.path().filename().string())
                     .compare(file, Qt::CaseInsensitive) == 0)
               fs::remove(entry.path());
         return CreateForm<TForm040>();
       },
       mrOk,
       {mrOk},
       {"A tabela T07_CLAS.DAT não foi encontrada na pasta atual.",
        "Ocorreu um erro ao abrir a tabela T07_CLAS.DAT.\rTente novamente."}},
      {"delete_loans",
       [](ScreenWorkTest&) -> std::unique_ptr<TForm> { return CreateForm<TForm045>(); },
       mrYes,
       {mrOk},
       {"Confirma a exclusão ?", "Operação realizada com sucesso."}},
  };
  for (const TWorkCase& work : cases) {
    SCOPED_TRACE(work.name);
    const size_t before = service->Texts().size();
    std::unique_ptr<TForm> screen = work.make(*this);
    ASSERT_FALSE(HasFatalFailure());
    screen->show();
    QApplication::processEvents();
    auto* ok = screen->findChild<QPushButton*>("BotaoOK");
    ASSERT_NE(ok, nullptr);
    ok->setFocus();
    service->Answer(Impatient(*screen, work.first_answer));
    for (int answer : work.more_answers) service->Answer(answer);
    // What a second run would be answered: the question it asks refused, every message taken.
    for (int spare = 0; spare < 4; ++spare) service->Answer(mrNo);
    ok->click();
    QApplication::processEvents();
    const std::vector<std::string> texts = service->Texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                       texts.end()),
              work.texts)
        << "the work ran again inside itself";
    EXPECT_TRUE(screen->isVisible()) << "the screen closed under its work";
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(screen->focusWidget(), ok) << "the keyboard is not back on OK";
    // The answers no second run took.
    while (service->PendingAnswers() > 0) DM->MyMessage("", kBotaoOK, mtInformation, nullptr);
    // Once the work is over, the screen closes at a click.
    auto* close = screen->findChild<QPushButton*>("BotaoFechar");
    if (close == nullptr) close = screen->findChild<QPushButton*>("BotaoCancelar");
    ASSERT_TRUE(close->isEnabled());
    close->click();
    EXPECT_FALSE(screen->isVisible()) << "the screen stays after its work";
    ClearTerminateRequest();
  }
}

}  // namespace
}  // namespace app_testing

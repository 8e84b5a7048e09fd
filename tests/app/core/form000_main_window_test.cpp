// The main window's start: caption, status bar and screen checks, the connection with the login
// and its denials or the about box, the configuration copies, the first activation with its hooks
// and the overlay, and the keys.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>
#include <stdexcept>

#include "app/core/action_table.h"
#include "app/core/main_actions.h"
#include "app/core/program_folder.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/image_box.h"
#include "platform/ui/lookup_combo.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_tabs.h"
#include "platform/ui/ui_errors.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

// Drives the main window from creation to closing and checks both what a user would see and what
// the shared DM object holds afterwards. Settings files, configuration rows, stub screens and
// start hooks are put in place before Create or Start, because the start acts on them. A test then
// works through actions, buttons, keys or a direct activation, and reads the outcome from the
// window, from the counters handed to Stub and from the texts the message service recorded. An
// answer for an expected message box is queued before the step that raises the box.
TEST_F(MainWindowTest, CaptionStatusBarAndTheScreenWidthWarning) {
  struct Case {
    int width, height;
    bool warns;
  };
  // 1024 x 768 is exactly the minimum and passes in silence; 1023 x 700 falls short on both
  // measures and must bring one message.
  for (const Case& c : {Case{1024, 768, false}, Case{1023, 700, true}}) {
    SCOPED_TRACE(c.width);
    SetScreenSize(QSize(c.width, c.height));
    if (c.warns) service->Answer(mrOk);
    // The service keeps its texts across passes of the loop, so only the growth since this point
    // belongs to the window being created.
    const size_t before = service->Texts().size();
    TForm000& window = Create();
    const auto texts = service->Texts();
    ASSERT_EQ(texts.size() - before, c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(texts.back(),
                "A resolução de vídeo mínima exigida pelo Pradimo é 1024 x 768\rEste computador "
                "está com a resolução inferior ao necessário:\rLargura: 1023\rAltura: 700\rEsta "
                "diferença poderá provocar que parte das janelas não sejam exibidas "
                "corretamente.");
    }
    // With no library name set, the brackets stay empty; the space after them is part of the
    // title.
    EXPECT_EQ(window.windowTitle().toStdString(), "Pradimo 8.5.1 [] ");
    EXPECT_EQ(DM->vCabecalho, "Pradimo 8.5.1");
    EXPECT_EQ(DM->vDataVersao, "Nov/2019");
    EXPECT_TRUE(DM->vProgramaAberto);
    // vFlag records that the first activation is done. Creating the window is not enough to raise
    // it.
    EXPECT_FALSE(window.vFlag);
    EXPECT_EQ(window.StatusPanel(0)->text().toStdString(),
              "Pasta de instalação: " + ProgramFolder());
    EXPECT_EQ(window.StatusPanel(1)->text().toStdString(), "app_core_tests");
    EXPECT_EQ(window.StatusPanel(2)->text().toStdString(), "15/03/2024");
    EXPECT_EQ(window.Ribbon1->tabText(window.Ribbon1->currentIndex()).toStdString(),
              "Principal");
  }
}

TEST_F(MainWindowTest, TheLibrarysNameFromTheSettingsFileGoesBetweenTheBrackets) {
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before Create looks for them.
  std::ofstream(Folder() + "pradimo.ini") << "[Biblioteca]\nNome=Escola Estadual Rui Barbosa\n";
  EXPECT_EQ(Create().windowTitle().toStdString(), "Pradimo 8.5.1 [Escola Estadual Rui Barbosa] ");
}

TEST_F(MainWindowTest, FirstStartMakesTheTablesAndShowsTheAboutBoxDisablingNothing) {
  int about = 0;
  Stub("SIS_Sobre", &about);
  Stub("CAD_Leitores_Inc");
  TForm000& window = Start();
  EXPECT_EQ(about, 1);
  // One row, not just a table, must exist: the start also fills in the configuration record that
  // the DM copies below come from.
  EXPECT_EQ(Column(*Module().Database1, "Select T03_PedeSenha From T03_CONF").size(), 1u);
  EXPECT_TRUE(window.Actions().Find("SIS_Sobre")->Enabled());
  EXPECT_TRUE(window.Actions().Find("CAD_Leitores_Inc")->Enabled());
  // The configuration copies of a new folder.
  EXPECT_EQ(DM->vLimiteItensEmpr, 999);
  EXPECT_EQ(DM->vMargemSuperior, 10);
  EXPECT_TRUE(DM->vEmiteRecibo);
  EXPECT_FALSE(DM->vExibirLocal);
  // Shown again (after being hidden), the window does not repeat its start.
  window.hide();
  window.Show();
  EXPECT_EQ(about, 1);
}

// Walks the finished ribbon and tallies where each action ended up, then compares the tally with
// the action list. This catches an action left off the ribbon, one placed twice, and one on the
// ribbon that the list does not know.
TEST_F(MainWindowTest, EveryActionIsOnTheRibbonOnceAndUnregisteredOnesWaitDisabled) {
  Stub("SIS_Sobre");
  Stub("REL5_AcervoLocal");
  TForm000& window = Start();
  ASSERT_EQ(window.ActionList1.Count(), 108);
  // An action scores one for each button that has it as default action and one for each menu
  // entry, so a button and a menu sharing an action would give 2.
  std::map<QAction*, int> placed;
  // findChildren searches the whole tree below the ribbon, so buttons on pages that are not
  // current are counted too.
  for (QToolButton* button : window.Ribbon1->findChildren<QToolButton*>()) {
    if (button->defaultAction() != nullptr) ++placed[button->defaultAction()];
    if (button->menu() != nullptr)
      for (QAction* entry : button->menu()->actions())
        if (!entry->isSeparator()) ++placed[entry];
  }
  for (int i = 0; i < window.ActionList1.Count(); ++i) {
    TAction& action = window.ActionList1.Action(i);
    SCOPED_TRACE(action.Name());
    // An action missing from the ribbon is inserted here with 0 and fails the check.
    EXPECT_EQ(placed[&action], 1);
    const bool registered = action.Name() == "SIS_Sobre" || action.Name() == "REL5_AcervoLocal";
    // A hidden action is left out of the enabled check: REL5_AcervoLocal is registered but hidden
    // in this configuration.
    if (action.Visible()) {
      EXPECT_EQ(action.Enabled(), registered);
    }
    if (!registered) {
      EXPECT_EQ(action.toolTip().toStdString(), kNotAvailableHint);
    }
  }
  // The loop above has touched all 108 listed actions, so a larger map means the ribbon holds an
  // action from outside the list.
  EXPECT_EQ(placed.size(), 108u);
  // A picture-only button keeps its caption off; an action button shows its action's caption,
  // on two lines, while the action's own caption (the denials' key) stays whole.
  EXPECT_EQ(window.Actions().Button("MenuBotaoReordena")->toolButtonStyle(),
            Qt::ToolButtonIconOnly);
  EXPECT_EQ(window.Actions().Button("MenuBotaoBackup")->text().toStdString(),
            "Realiza Cópia de\nSegurança (Backup)");
  EXPECT_EQ(window.Actions().Find("FER_Backup")->Caption(), "Realiza Cópia de Segurança (Backup)");
  // The report by location is hidden while the configuration does not show locations.
  QAction* local = window.Actions().MenuEntry("REL5_AcervoLocal");
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(local->isVisible());
}

TEST_F(MainWindowTest, ShowingLocationsShowsTheReportByLocation) {
  // The row is written before Start because the action's visibility is settled from the
  // configuration during the start.
  Configure("T03_ExibirLocal = True");
  Stub("SIS_Sobre");
  TForm000& window = Start();
  EXPECT_TRUE(DM->vExibirLocal);
  EXPECT_TRUE(window.Actions().MenuEntry("REL5_AcervoLocal")->isVisible());
}

// With login asked, the login hook logs user 7 in; its denial rows name actions by caption.
class DenialTest : public MainWindowTest {
 protected:
  // Prepares a start with login: three denials for user 7, one for user 8, and a stub with its own
  // counter for each action the tests look at.
  void SetUp() override {
    Configure("T03_PedeSenha = True");
    qdb::TQDBDatabase& database = *Module().Database1;
    for (const auto& [user, caption] : std::vector<std::pair<int, std::string>>{
             {7, "Inclusão de Leitores"},
             {7, "inclusão de autores"},  // differs from "Inclusão de Autores" in case only
             {7, "Realiza Cópia de Segurança (Backup)"},
             {8, "Alteração de Leitores"}})
      Exec(database, "Insert Into T02_ACES (T02_NumUsuario, T02_Acao, T02_Acesso) Values (" +
                         std::to_string(user) + ", '" + caption + "', 'N')");
    // Stub is given the address of a map element. A std::map never moves its elements, so the
    // pointers stay good while later names are inserted.
    for (const char* action : {"SIS_Sobre", "CAD_Leitores_Inc", "CAD_Leitores_Alt",
                               "CAD_Autores_Inc", "FER_Backup"})
      Stub(action, &made_[action]);
    // Takes the place of a login dialog by setting the user number and the logged flag in DM; the
    // start then applies that user's denials.
    ScreenRegistry().RegisterStartHook(TStartHook::Login, [this] {
      ++logins_;
      DM->vNumUsuario = 7;
      DM->vLogado = "S";
    });
  }
  // Screens made, counted by action name; reading a name that was never stubbed gives 0.
  std::map<std::string, int> made_;
  int logins_ = 0;
};

TEST_F(DenialTest, AnExactCaptionDisablesTheActionItsButtonAndItsMenuEntry) {
  TForm000& window = Start();
  EXPECT_EQ(logins_, 1);
  EXPECT_EQ(made_["SIS_Sobre"], 0);  // no about box after a login
  TMainActions& actions = window.Actions();
  // The row "Inclusão de Leitores" for user 7 equals this action's caption letter for letter,
  // which is what makes the denial apply.
  EXPECT_FALSE(actions.Find("CAD_Leitores_Inc")->Enabled());
  EXPECT_FALSE(actions.MenuEntry("CAD_Leitores_Inc")->isEnabled());
  EXPECT_FALSE(actions.Find("FER_Backup")->Enabled());
  EXPECT_FALSE(actions.Button("MenuBotaoBackup")->isEnabled());
  // Another user's row and a caption differing in case deny nothing.
  EXPECT_TRUE(actions.Find("CAD_Leitores_Alt")->Enabled());
  EXPECT_TRUE(actions.Find("CAD_Autores_Inc")->Enabled());
  // Neither the menu entry nor the button runs a denied action.
  actions.MenuEntry("CAD_Leitores_Inc")->trigger();
  actions.Button("MenuBotaoBackup")->click();
  EXPECT_EQ(made_["CAD_Leitores_Inc"], 0);
  EXPECT_EQ(made_["FER_Backup"], 0);
  // An allowed action run the same way does make its screen, so the zeros above come from the
  // denials and not from stubs that never count.
  actions.MenuEntry("CAD_Autores_Inc")->trigger();
  EXPECT_EQ(made_["CAD_Autores_Inc"], 1);
}

// Termination requested inside the login hook must be noticed before the start goes on. No denial
// is applied, so the action stays enabled, and the about box is not made.
TEST_F(DenialTest, ALoginThatEndsTheProgramStopsTheStart) {
  ScreenRegistry().RegisterStartHook(TStartHook::Login, [] { RequestTerminate(); });
  TForm000& window = Start();
  EXPECT_TRUE(window.Actions().Find("CAD_Leitores_Inc")->Enabled());
  EXPECT_EQ(made_["SIS_Sobre"], 0);
}

// The window is placed once, before it shows: the screen's available height, within its room;
// the first activation runs the start-up hooks and moves it on no screen.
TEST_F(MainWindowTest, FirstActivationRunsTheHooksOnceAndNeverMovesTheWindow) {
  Stub("SIS_Sobre");
  int backups = 0, checks = 0;
  ScreenRegistry().RegisterStartHook(TStartHook::AutomaticBackup, [&] { ++backups; });
  ScreenRegistry().RegisterStartHook(TStartHook::VersionCheck, [&] { ++checks; });
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  // The hooks are registered once and serve both starts, so their counters add up over the loop to
  // 2.
  for (int height : {800, 768}) {
    SCOPED_TRACE(height);
    SetScreenSize(QSize(1024, height));
    TForm000& window = Start();
    EXPECT_EQ(window.height(), room.height());
    EXPECT_EQ(window.frameGeometry().top(), room.top());
    EXPECT_LE(window.width(), kDesignedWidth);
    // Wherever the window stands when it is first activated, it stays there.
    window.move(40, 100);
    // Called directly, so the check does not depend on when the platform delivers an activation.
    window.FormActivate();
    EXPECT_TRUE(window.vFlag);
    EXPECT_EQ(window.pos(), QPoint(40, 100));
  }
  EXPECT_EQ(backups, 2);  // once per start
  EXPECT_EQ(checks, 2);
}

// The flag may rise only after the hooks have finished. The first run makes backups 1 and raises,
// leaving vFlag down; the next activation makes it 2, passes and raises the flag.
TEST_F(MainWindowTest, AHookThatRaisesLeavesTheFlagDownAndTheNextActivationRetries) {
  Stub("SIS_Sobre");
  int backups = 0;
  ScreenRegistry().RegisterStartHook(TStartHook::AutomaticBackup, [&] {
    if (++backups == 1) throw Exception("disco cheio");
  });
  TForm000& window = Start();
  // The platform activates the window once the start's modal windows are gone, or the test does.
  QApplication::processEvents();
  // Fires the event only if the platform has not done so already. A second activation here would
  // be the successful retry and would lift the flag before it is checked.
  if (backups == 0) FireEvent(window.OnActivate);
  EXPECT_EQ(backups, 1);
  EXPECT_FALSE(window.vFlag);
  // The exception does not escape the activation; its text arrives at the message service instead.
  EXPECT_EQ(service->TakeUnexpected(), std::vector<std::string>{"disco cheio"});
  FireEvent(window.OnActivate);
  EXPECT_TRUE(window.vFlag);
  EXPECT_EQ(backups, 2);
}

// A box opened by a hook takes the activation and hands it back on closing. Were that return
// treated as another first activation, the hook would run again and checks would be 2.
TEST_F(MainWindowTest, AHookDialogGivingTheActivationBackDoesNotRunTheHooksAgain) {
  Stub("SIS_Sobre");
  int checks = 0;
  ScreenRegistry().RegisterStartHook(TStartHook::VersionCheck, [&] {
    ++checks;
    DM->MyMessage("Nova versão disponível.", "OK", mtInformation, Form000);
  });
  TForm000& window = Start();
  service->Answer(mrOk);
  window.Activate();
  EXPECT_TRUE(window.vFlag);
  EXPECT_EQ(checks, 1);
}

TEST_F(MainWindowTest, TheOverlayCoversModalWindowsOnlyAfterTheFirstActivationAndOnce) {
  Stub("SIS_Sobre");
  TForm000& window = Start();
  int shows = 0;
  // Counts how often the watched widget is shown. Returning false lets each event go on to the
  // widget, so counting does not change its behaviour.
  struct ShowCounter : QObject {
    int* count;
    explicit ShowCounter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Show) ++*count;
      return false;
    }
  } counter(&shows);
  Form001->installEventFilter(&counter);

  // Starts as true so that the false expected below can only come from the answer having run while
  // the box was open.
  bool covered = true;
  service->Answer([&] {
    covered = Form001->isVisible();
    return int(mrOk);
  });
  DM->MyMessage("Antes da ativação.", "OK", mtInformation, &window);
  EXPECT_FALSE(covered);

  window.FormActivate();
  ASSERT_TRUE(window.vFlag);
  // Starts as false, the opposite of the expected value, so an inner box that never opened would
  // fail the test.
  bool nested_covered = false;
  service->Answer([&] {
    covered = Form001->isVisible();
    // The inner answer is queued from within the outer one, just before the message that uses it,
    // so the two boxes are really nested.
    service->Answer([&] {
      nested_covered = Form001->isVisible();
      return int(mrOk);
    });
    DM->MyMessage("Dentro.", "OK", mtInformation, &window);
    return int(mrOk);
  });
  DM->MyMessage("Depois da ativação.", "OK", mtInformation, &window);
  EXPECT_TRUE(covered);
  EXPECT_TRUE(nested_covered);
  EXPECT_EQ(shows, 1);  // the nested dialog does not lay it again
  EXPECT_FALSE(Form001->isVisible());
  // The counter is a local object, so it is detached from Form001 before it goes out of scope.
  Form001->removeEventFilter(&counter);
}

// A screen of three edits, with or without its own Enter-as-Tab, and a lookup combo.
class KeyScreen : public TForm {
 public:
  // Builds the controls in the order the focus should travel: three edits, then the combo. Qt's
  // default tab order follows creation order.
  explicit KeyScreen(bool enter_as_tab) {
    auto* layout = new QVBoxLayout(this);
    // The loop variable is a reference to the pointer, so the assignment fills the array slot
    // itself.
    for (auto*& edit : edits) {
      edit = new QLineEdit(this);
      layout->addWidget(edit);
    }
    combo = new TDBLookupCombo(this);
    layout->addWidget(combo);
    if (enter_as_tab) moves_on_enter = std::make_unique<TEnterAsTab>(*this);
  }
  QLineEdit* edits[3] = {};
  TDBLookupCombo* combo = nullptr;
  // Null when the screen leaves Enter to the main window.
  std::unique_ptr<TEnterAsTab> moves_on_enter;
};

TEST_F(MainWindowTest, EnterMovesOneControlWhetherTheScreenOrTheMainWindowMoves) {
  Stub("SIS_Sobre");
  TForm000& window = Start();
  // With true, both the screen and the main window could react to one Enter. A double move from
  // edits[0] would land on edits[2] and fail the check for edits[1].
  for (bool screen_moves : {true, false}) {
    SCOPED_TRACE(screen_moves);
    const std::string caption = screen_moves ? "Com Enter" : "Sem Enter";
    // The cast holds because the factory passed here makes a KeyScreen.
    auto* screen = static_cast<KeyScreen*>(window.Actions().AbreFormularioAba(
        [screen_moves] { return std::make_unique<KeyScreen>(screen_moves); }, caption));
    window.activateWindow();
    // A widget has the focus only while its window is active, so the key checks would fail for the
    // wrong reason without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    screen->edits[0]->setFocus();
    QTest::keyClick(screen->edits[0], Qt::Key_Return);
    EXPECT_TRUE(screen->edits[1]->hasFocus());
    // Down goes forward and Up goes back: from edits[1] to edits[2], then to edits[1] again.
    QTest::keyClick(screen->edits[1], Qt::Key_Down);
    EXPECT_TRUE(screen->edits[2]->hasFocus());
    QTest::keyClick(screen->edits[2], Qt::Key_Up);
    EXPECT_TRUE(screen->edits[1]->hasFocus());
  }
}

TEST_F(MainWindowTest, DeleteOnALookupComboClearsItsChoice) {
  Stub("SIS_Sobre");
  TForm000& window = Start();
  auto* screen = static_cast<KeyScreen*>(window.Actions().AbreFormularioAba(
      [] { return std::make_unique<KeyScreen>(false); }, "Combo"));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // A real choice is set first, so the -1 read at the end, the value for no choice, must come from
  // the Delete key.
  screen->combo->SetKeyValue(Variant(12));
  screen->combo->setFocus();
  QTest::keyClick(screen->combo, Qt::Key_Delete);
  EXPECT_EQ(screen->combo->KeyValue(), Variant(-1));
}

TEST_F(MainWindowTest, TheLogoFillsTheDesktopAndItsDoubleClickTellsItsSize) {
  QImage logo(40, 30, QImage::Format_RGB32);
  logo.fill(Qt::darkCyan);
  // The picture must be in the program folder before Start, which decides then whether the logo
  // area shows.
  ASSERT_TRUE(logo.save(QString::fromStdString(Folder() + "logo.png")));
  Configure("T03_ArqFoto = 'logo.png'");
  Stub("SIS_Sobre");
  TForm000& window = Start();
  ASSERT_TRUE(window.Image1->isVisible());
  service->Answer(mrOk);
  QTest::mouseDClick(window.Image1, Qt::LeftButton);
  // The double click leaves the application's button down; the tests after this one start with
  // every button up.
  QTest::mouseRelease(window.Image1, Qt::LeftButton);
  ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
  ASSERT_FALSE(service->Texts().empty());
  // The size told is that of the logo area as laid out at the time, not the 40 x 30 of the
  // picture.
  EXPECT_EQ(service->Texts().back(),
            "A imagem para ocupar toda a área de trabalho no programa deverá ter a dimensão de " +
                std::to_string(window.Image1->width()) + "x" +
                std::to_string(window.Image1->height()));
}

TEST_F(MainWindowTest, AMissingLogoHidesTheLogoAreaWithoutAWord) {
  Configure("T03_ArqFoto = 'nao_existe.png'");
  Stub("SIS_Sobre");
  TForm000& window = Start();
  EXPECT_FALSE(window.Image1->isVisible());
  // No message may appear: a missing file only hides the area.
  EXPECT_TRUE(service->Texts().empty());
}

TEST_F(MainWindowTest, ClosingClosesTheTabsAndTheDatabaseAndEndsTheProgram) {
  Stub("SIS_Sobre");
  Stub("CAD_Turmas_Inc");
  TForm000& window = Start();
  // Leaves a tab open so that closing has something to clear; the count of 1 makes the later 0
  // meaningful.
  window.Actions().Find("CAD_Turmas_Inc")->Execute();
  ASSERT_EQ(window.AdvOfficeMDITabSet1->count(), 1);
  // The exit button used next is on this page, so the page is brought forward before the click.
  window.Ribbon1->SetActivePage("Ferramentas");
  window.Actions().Button("MenuBotaoSair3")->click();
  EXPECT_EQ(window.AdvOfficeMDITabSet1->count(), 0);
  // DM is still there after closing; only its connection and its open flag are down.
  EXPECT_FALSE(DM->Database1->Connected());
  EXPECT_FALSE(DM->vProgramaAberto);
  EXPECT_TRUE(TerminateRequested());
}

}  // namespace
}  // namespace app_testing

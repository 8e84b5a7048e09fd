// Running the main window's actions: tabs one per caption, makers that fail, the maintenance
// tools, the password change's gate and the style choice.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>
#include <stdexcept>

#include "app/core/form090_style.h"
#include "app/core/main_actions.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

// Runs the main window's actions by name and checks what each leaves behind: the tabs, the
// program's state in DM, the active style and the messages shown. SetUp registers plain stubs and
// starts the window; a test then registers its own maker under the same action name, and the next
// Execute uses that one. Makers double as probes, counting their runs or recording the state they
// find.
class MainActionsTest : public MainWindowTest {
 protected:
  // The actions the tests run have screens when the window is made (their makers may be
  // replaced later: the maker is looked up when the action runs).
  void SetUp() override {
    for (const char* action : {"SIS_Sobre", "CAD_Leitores_Inc", "CAD_Autores_Inc",
                               "CAD_Turmas_Inc", "MOV_EmprestimoNumero_Inc", "FER_Reordena",
                               "FER_AlteraSenha", "SIS_Skin"})
      Stub(action);
    window = &Start();
  }
  // Borrowed from the fixture, which owns the window and frees it in its destructor.
  TForm000* window = nullptr;
};

TEST_F(MainActionsTest, ATabActionRunTwiceGivesOneTabMadeCurrent) {
  int made = 0;
  // Replaces the stub from SetUp, which had no counter.
  Stub("CAD_Leitores_Inc", &made);
  Stub("CAD_Autores_Inc");
  TScreenTabs& tabs = *window->AdvOfficeMDITabSet1;
  TAction& readers = *window->Actions().Find("CAD_Leitores_Inc");
  readers.Execute();
  window->Actions().Find("CAD_Autores_Inc")->Execute();
  ASSERT_EQ(tabs.count(), 2);
  EXPECT_EQ(tabs.currentIndex(), 1);
  // The readers' tab is at 0 and the authors' at 1, so this second run must move the current index
  // from 1 back to 0 without calling the maker again.
  readers.Execute();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(tabs.count(), 2);
  EXPECT_EQ(tabs.currentIndex(), 0);
  EXPECT_EQ(tabs.tabText(0).toStdString(), "Inclusão de Leitores");
}

TEST_F(MainActionsTest, AMakerThatRaisesLeavesNoTabAndTheErrorDisplayed) {
  // Throws before any form exists, so there is nothing to put in a tab; the text reaches the
  // message service through the handler the fixture installs.
  ScreenRegistry().RegisterScreen("CAD_Turmas_Inc", []() -> std::unique_ptr<TForm> {
    throw Exception("Tabela T16_TURM bloqueada");
  });
  window->Actions().Find("CAD_Turmas_Inc")->Execute();
  EXPECT_EQ(window->AdvOfficeMDITabSet1->count(), 0);
  EXPECT_EQ(service->TakeUnexpected(), std::vector<std::string>{"Tabela T16_TURM bloqueada"});
}

TEST_F(MainActionsTest, AMaintenanceToolClosesTheTabsFirstAndMarksTheProgramNotOpenMeanwhile) {
  Stub("CAD_Leitores_Inc");
  Stub("MOV_EmprestimoNumero_Inc");
  // Both start at values the checks below reject, so a maker that never ran could not pass.
  bool open_during = true;
  int tabs_during = -1;
  int runs = 0;
  ScreenRegistry().RegisterScreen("FER_Reordena", [&]() -> std::unique_ptr<TForm> {
    open_during = DM->vProgramaAberto;
    tabs_during = window->AdvOfficeMDITabSet1->count();
    // The first run returns a screen that closes itself once shown; the second fails inside the
    // maker.
    if (++runs == 2) throw Exception("falhou");
    return std::make_unique<StubScreen>();
  });
  TMainActions& actions = window->Actions();
  actions.Find("CAD_Leitores_Inc")->Execute();
  actions.Find("MOV_EmprestimoNumero_Inc")->Execute();
  ASSERT_EQ(window->AdvOfficeMDITabSet1->count(), 2);
  actions.Find("FER_Reordena")->Execute();
  EXPECT_FALSE(open_during);
  EXPECT_EQ(tabs_during, 0);
  EXPECT_TRUE(DM->vProgramaAberto);
  // A tool that fails still gives the program back its open state.
  actions.Find("FER_Reordena")->Execute();
  EXPECT_EQ(service->TakeUnexpected(), std::vector<std::string>{"falhou"});
  EXPECT_TRUE(DM->vProgramaAberto);
}

TEST_F(MainActionsTest, ThePasswordChangeOpensOnlyAfterALogin) {
  int made = 0;
  Stub("FER_AlteraSenha", &made);
  service->Answer(mrOk);
  window->Actions().Find("FER_AlteraSenha")->Execute();
  EXPECT_EQ(made, 0);
  EXPECT_EQ(service->Texts().back(),
            "A opção de acesso do usuário com senha não esta ativa no cadastro de usuários.");
  // Stands in for a login: the same action, refused above before its maker ran, now reaches it.
  DM->vLogado = "S";
  window->Actions().Find("FER_AlteraSenha")->Execute();
  EXPECT_EQ(made, 1);
}

TEST_F(MainActionsTest, TheStyleChoiceIsAppliedWhenItsScreenCloses) {
  ScreenRegistry().RegisterScreen("SIS_Skin", [] {
    auto screen = CreateForm<TForm090>();
    TForm090* style = screen.get();
    style->OnShow = [style] {
      style->ComboBox1->setCurrentText("Luna");
      // Queued rather than called directly, so the form closes after its show handler has
      // returned.
      QTimer::singleShot(0, style, [style] { style->Close(); });
    };
    return std::unique_ptr<TForm>(std::move(screen));
  });
  window->Actions().Find("SIS_Skin")->Execute();
  EXPECT_EQ(TStyleManager::ActiveStyle(), "Luna");
}

TEST_F(MainActionsTest, TheHelpButtonSaysSoWithoutTheManual) {
  service->Answer(mrOk);
  window->Actions().Button("MenuBotaoAjuda")->click();
  ASSERT_EQ(service->Texts().size(), 1u);
  EXPECT_EQ(service->Texts()[0], "O manual do Pradimo não foi encontrado na pasta do programa.");
}

}  // namespace
}  // namespace app_testing

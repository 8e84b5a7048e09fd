// Through the program's main window: every action of the register library opens its screen in a
// tab labelled with the action's caption.
#define APP_CORE_HELPER_PATH ""  // the fixture's second workstation is not used here

#include "app/core/action_table.h"
#include "app/core/main_actions.h"
#include "app/registers/register_screens.h"
#include "platform/ui/action_list.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

class RegisterActionsTest : public MainWindowTest {};

TEST_F(RegisterActionsTest, EachOfTheRegisterActionsOpensItsTab) {
  RegisterRegisterScreens(ScreenRegistry());
  std::vector<std::string> actions;
  // Seven registers with five suffixes make 35 names. The undo suffix _Des is kept for the readers
  // only, which removes six and leaves 29. Names without an action entry would be skipped here,
  // and the count below would reveal it.
  for (const char* prefix : {"CAD_Leitores", "CAD_TipoItem", "CAD_Autores", "CAD_Editoras",
                             "CAD_ClassificLiteraria", "CAD_Idiomas", "CAD_Turmas"})
    for (const char* suffix : {"_Inc", "_Alt", "_Exc", "_Con", "_Des"})
      if (FindActionEntry(std::string(prefix) + suffix) != nullptr &&
          (std::string(suffix) != "_Des" || std::string(prefix) == "CAD_Leitores"))
        actions.push_back(std::string(prefix) + suffix);
  ASSERT_EQ(actions.size(), 29u);
  // The five collection actions do not follow the pattern above and are added by name.
  for (const char* name : {"CAD_Acervo_Inc", "CAD_Acervo_Alt", "CAD_Acervo_Exc", "CAD_Acervo_Des",
                           "MOV_ConsultaAcervo"})
    actions.push_back(name);
  TForm000& window = Start();
  DM->vProgramaAberto = true;
  TScreenTabs& tabs = *window.AdvOfficeMDITabSet1;
  for (const std::string& name : actions) {
    SCOPED_TRACE(name);
    const TActionEntry& entry = *FindActionEntry(name);
    ASSERT_TRUE(ScreenRegistry().HasScreen(name));
    window.Actions().Find(name)->Execute();
    ASSERT_EQ(tabs.tabText(tabs.currentIndex()).toStdString(), entry.caption);
    TForm* screen = tabs.CurrentScreen();
    ASSERT_NE(screen, nullptr);
    // The text of a type name depends on the compiler and may carry extra characters, so the
    // screen's class name is only searched for within it.
    EXPECT_NE(std::string(typeid(*screen).name()).find(entry.screen), std::string::npos)
        << typeid(*screen).name();
  }
  // 29 and 5 actions give 34 tabs: each action opened its own, and none replaced another.
  EXPECT_EQ(tabs.count(), 34);
  EXPECT_TRUE(service->Unexpected().empty());
}

}  // namespace
}  // namespace app_testing

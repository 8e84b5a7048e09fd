// Through the program's main window: the three user actions open their screens in tabs
// labelled with the actions' captions, and the inclusion tab is ready for a name at once.
#define APP_CORE_HELPER_PATH ""  // the fixture's second workstation is not used here

#include "app/core/action_table.h"
#include "app/core/main_actions.h"
#include "app/registers/form060_user_inclusion.h"
#include "app/registers/register_screens.h"
#include "platform/data/client_dataset.h"
#include "platform/ui/action_list.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

class UserActionsTest : public MainWindowTest {};

TEST_F(UserActionsTest, TheThreeUserActionsOpenTheirTabs) {
  RegisterRegisterScreens(ScreenRegistry());
  TForm000& window = Start();
  DM->vProgramaAberto = true;
  TScreenTabs& tabs = *window.AdvOfficeMDITabSet1;
  for (const char* name :
       {"FER_CadastraUsuario_Inc", "FER_CadastraUsuario_Alt", "FER_CadastraUsuario_Exc"}) {
    SCOPED_TRACE(name);
    const TActionEntry& entry = *FindActionEntry(name);
    window.Actions().Find(name)->Execute();
    ASSERT_EQ(tabs.tabText(tabs.currentIndex()).toStdString(), entry.caption);
    TForm* screen = tabs.CurrentScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(std::string(typeid(*screen).name()).find(entry.screen), std::string::npos);
  }
  window.Actions().Find("FER_CadastraUsuario_Inc")->Execute();
  auto* inclusion = dynamic_cast<TForm060*>(tabs.CurrentScreen());
  ASSERT_NE(inclusion, nullptr);
  EXPECT_EQ(inclusion->ClientDS1->State(), dsInsert);
  EXPECT_EQ(tabs.count(), 3);
  EXPECT_TRUE(service->Unexpected().empty());
}

}  // namespace
}  // namespace app_testing

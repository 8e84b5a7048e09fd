// What a librarian types while a circulation screen is still opening (on a slow machine, or after
// answering a message that came up during the opening): the keys wait for the screen and land in
// the field it opens in, whatever is drawn meanwhile: the main window's first activation of the
// day, or "Aguarde ..." over the list a screen reads as it is activated. Typed on the test's X
// server, so that they reach the program as a person's keys do.
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/core/main_actions.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/program/program_screens_fixture.h"
#include "tests/app/program/server_paced_keys.h"

namespace app_testing {
namespace {

using program_testing::TServerPacedKeys;

// Has this process's X connection read all the server sent it so far, without handling any of it
// (a sync of the application would handle it): a request's answer comes after everything sent
// before it.
void ReadWhatTheServerSent() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* connection = x11->connection();
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Handles events until `ready` holds, for at most `seconds`.
template <typename F>
bool ProcessUntil(F ready, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready() && std::chrono::steady_clock::now() < end) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready();
}

// Where the keyboard is, and what its field holds.
std::string Focus() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return "the keyboard is nowhere";
  auto* field = qobject_cast<QLineEdit*>(focus);
  return "the keyboard is on " + focus->objectName().toStdString() +
         (field != nullptr ? ", holding \"" + field->text().toStdString() + "\"" : std::string());
}

class ScreenOpeningKeysTest : public ProgramScreensTest {};

TEST_F(ScreenOpeningKeysTest, KeysTypedWhileAScreenOpensLandInItsFirstField) {
  TServerPacedKeys keys(XDisplayName());
  ASSERT_TRUE(keys.Ready());
  TForm000& window = StartProgram();
  window.activateWindow();
  ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &window; }, 60))
      << "the main window never took the keyboard";
  TScreenTabs& tabs = *window.AdvOfficeMDITabSet1;
  struct TOpening {
    const char* action;
    // The opening is the main window's first activation (the day's first screen, chosen from
    // the keyboard), which does the start-up work first.
    bool first_activation;
  };
  // The renewals read their list as they are activated; the returns, loans and reservations
  // are their kin, opened the same way.
  const TOpening openings[] = {
      {"MOV_RenovacaoNumero", false},      {"MOV_RenovacaoTombo", false},
      {"MOV_RenovacaoNome", false},        {"MOV_DevolucaoNumero", false},
      {"MOV_DevolucaoNome", false},        {"MOV_EmprestimoNumero_Inc", false},
      {"MOV_ReservaNumero", false},        {"MOV_EmprestimoNumero_Inc", true},
      {"MOV_RenovacaoNumero", true},
  };
  for (const TOpening& opening : openings) {
    SCOPED_TRACE(std::string(opening.action) +
                 (opening.first_activation ? " as the first activation" : ""));
    const TScreenMaker made = *ScreenRegistry().Maker(opening.action);
    // The keys reach the program while the screen is being made, before any of its work runs.
    ScreenRegistry().RegisterScreen(opening.action, [&keys, made] {
      EXPECT_TRUE(keys.Type({'1', '2'}, 0));
      ReadWhatTheServerSent();
      return made();
    });
    if (opening.first_activation) {
      TForm::DeactivateAll();
      window.vFlag = false;
    }
    window.Actions().Find(opening.action)->Execute();
    ScreenRegistry().RegisterScreen(opening.action, made);
    TForm* screen = tabs.CurrentScreen();
    ASSERT_NE(screen, nullptr);
    const auto typed = [&] {
      auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      // A number field shows its 0 until typed into: "012" is 12.
      return field != nullptr && screen->isAncestorOf(field) && field->text().toInt() == 12;
    };
    EXPECT_TRUE(ProcessUntil(typed, 30)) << Focus();
    EXPECT_TRUE(window.vFlag);
    tabs.CloseAll();
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace app_testing

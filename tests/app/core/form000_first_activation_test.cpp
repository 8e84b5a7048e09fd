// The main window's first activation: the click or the keys that brought it reach what they were
// meant for before anything the start-up work has to say shows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <chrono>
#include <string>
#include <vector>

#include "app/core/main_actions.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

// Handles events until `done` holds; whether it came to hold. The held messages look again every
// few tens of milliseconds whether the program is idle.
template <typename F>
bool ProcessUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  return done();
}

TEST_F(MainWindowTest, AClickThatActivatesTheWindowReachesItsButtonBeforeTheBackupSpeaks) {
  Stub("SIS_Sobre");
  std::vector<std::string> order;
  ScreenRegistry().RegisterScreen("SIS_Atualiza", [&] {
    order.push_back("screen");
    return std::make_unique<StubScreen>();
  });
  ScreenRegistry().RegisterStartHook(TStartHook::AutomaticBackup, [] {
    DM->MyMessage("Backup diário realizado com sucesso.", "OK", mtInformation, Form000);
  });
  service->Answer([&] {
    order.push_back("message");
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton) << "the box would take the release";
    return int(mrOk);
  });
  TForm000& window = Start();
  QToolButton* button = window.Actions().Button("MenuBotaoAtualiza");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  QWindow* handle = window.windowHandle();
  ASSERT_NE(handle, nullptr);
  const QPoint at = button->mapTo(&window, button->rect().center());

  // The press comes first and activates the window; the release follows.
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_NE(QGuiApplication::mouseButtons(), Qt::NoButton);
  window.FormActivate();
  EXPECT_TRUE(window.vFlag);
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at);
  ProcessUntil([&] { return order.size() >= 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"screen", "message"}));
}

class FirstActivationBoxTest : public MainWindowTest {
 protected:
  // The main window started and activated, its backup telling so in a box; `spoke` turns true
  // once the box is shown.
  TForm000& ActivatedWithABackupBox(bool& spoke) {
    Stub("SIS_Sobre");
    ScreenRegistry().RegisterStartHook(TStartHook::AutomaticBackup, [] {
      DM->MyMessage("Backup diário realizado com sucesso.", "OK", mtInformation, Form000);
    });
    service->Answer([&spoke] {
      spoke = true;
      return int(mrOk);
    });
    TForm000& window = Start();
    window.FormActivate();
    return window;
  }
};

// Without a click too, the backup's box waits for the activation to be over: the activation comes
// inside the opening of the day's first screen, whose field the keys typed meanwhile are for.
TEST_F(FirstActivationBoxTest, WithoutAClickTheBackupSpeaksOnceTheActivationIsOver) {
  bool spoke = false;
  TForm000& window = ActivatedWithABackupBox(spoke);
  EXPECT_TRUE(window.vFlag);
  EXPECT_FALSE(spoke);
  EXPECT_TRUE(ProcessUntil([&] { return spoke; }));
}

// The program closed before the activation's box could show: it shows no more, over a window gone
// and a database closed.
TEST_F(FirstActivationBoxTest, TheBackupsHeldBoxIsNotShownOnceTheProgramIsClosed) {
  bool spoke = false;
  TForm000& window = ActivatedWithABackupBox(spoke);
  ASSERT_FALSE(spoke);
  window.Close();
  ASSERT_FALSE(window.isVisible());
  // The held box looks at once when nothing holds it back: a few passes of the loop are enough.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(spoke);
}

}  // namespace
}  // namespace app_testing

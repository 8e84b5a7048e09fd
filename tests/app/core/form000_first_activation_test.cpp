// The main window's first activation brought by a click: the click reaches the button it was
// meant for before anything the start-up work has to say shows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <string>
#include <vector>

#include "app/core/main_actions.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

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
  for (int i = 0; i < 5 && order.size() < 2; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<std::string>{"screen", "message"}));
}

TEST_F(MainWindowTest, WithoutAClickTheBackupSpeaksDuringTheActivation) {
  Stub("SIS_Sobre");
  bool spoke = false;
  ScreenRegistry().RegisterStartHook(TStartHook::AutomaticBackup, [] {
    DM->MyMessage("Backup diário realizado com sucesso.", "OK", mtInformation, Form000);
  });
  service->Answer([&] {
    spoke = true;
    return int(mrOk);
  });
  TForm000& window = Start();
  window.FormActivate();
  EXPECT_TRUE(spoke);
}

}  // namespace
}  // namespace app_testing

// The main window's first activation: the click or the keys that brought it reach what they were
// meant for before anything the start-up work has to say shows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <chrono>
#include <string>
#include <vector>

#include "app/core/main_actions.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

// Runs the program's event loop, as its main loop, until `done` holds (30 s at most); whether it
// came to hold. The held messages look only as that loop waits.
template <typename F>
bool ProcessUntil(F done) {
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  look.start(10);
  QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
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
  // The main window started, its backup telling so in a box at its first activation; `spoke`
  // turns true once the box is shown.
  TForm000& StartedWithABackupBox(bool& spoke) {
    Stub("SIS_Sobre");
    ScreenRegistry().RegisterStartHook(TStartHook::AutomaticBackup, [] {
      DM->MyMessage("Backup diário realizado com sucesso.", "OK", mtInformation, Form000);
    });
    service->Answer([&spoke] {
      spoke = true;
      return int(mrOk);
    });
    return Start();
  }
  TForm000& ActivatedWithABackupBox(bool& spoke) {
    TForm000& window = StartedWithABackupBox(spoke);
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

// The activation comes inside the opening of the day's first screen, work that lets events through
// as it goes, in passes of its own and in a loop of its own (a menu's): the box waits for that work
// to be over and for the program's loop to wait again, rather than stopping the work halfway.
TEST_F(FirstActivationBoxTest, TheBackupsBoxWaitsForTheWorkTheActivationCameInside) {
  bool spoke = false;
  TForm000& window = StartedWithABackupBox(spoke);
  bool worked = false;
  bool spoke_in_work = false;
  QTimer::singleShot(0, [&] {
    window.FormActivate();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QEventLoop nested;
    QTimer::singleShot(200, &nested, &QEventLoop::quit);
    nested.exec();
    spoke_in_work = spoke;
    worked = true;
  });
  EXPECT_TRUE(ProcessUntil([&] { return worked && spoke; }));
  EXPECT_FALSE(spoke_in_work);
}

// The program closed before the activation's box could show: it shows no more, over a window gone
// and a database closed.
TEST_F(FirstActivationBoxTest, TheBackupsHeldBoxIsNotShownOnceTheProgramIsClosed) {
  bool spoke = false;
  TForm000& window = ActivatedWithABackupBox(spoke);
  ASSERT_FALSE(spoke);
  window.Close();
  ASSERT_FALSE(window.isVisible());
  // The held box looks each time the loop waits when nothing holds it back: a few looks are enough.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  ProcessUntil([&] { return spoke || std::chrono::steady_clock::now() >= end; });
  EXPECT_FALSE(spoke);
}

}  // namespace
}  // namespace app_testing

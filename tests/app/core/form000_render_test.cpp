// The main window as the librarian sees it, one picture per ribbon page and one with a screen in
// a tab, saved where UI_SNAPSHOT names (to be looked at), under the program's start-up style.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/core/form020_history.h"
#include "app/core/form080_about.h"
#include "app/core/form090_style.h"
#include "app/core/main_actions.h"
#include "platform/ui/ribbon.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/platform/ui/drawn_controls.h"
#include "tests/platform/ui/ui_fixture.h"

namespace app_testing {
namespace {

// Draws the main window and the system screens under one fixed style and checks that their
// controls appear in the saved pictures. The main window is taken page by page and then with a
// screen in a tab; the system screens are created one at a time once the start has set up what
// they show.
TEST_F(MainWindowTest, RendersEachRibbonPage) {
  TStyleManager::SetStyle("Cyan Night");
  Stub("SIS_Sobre");
  // Screens are registered before Start so that this category's actions come out enabled in the
  // pictures; unregistered ones are drawn disabled.
  for (const TActionEntry& entry : ActionTable())
    if (std::string(entry.category) == "1 Cadastros") Stub(entry.name);
  TForm000& window = Start();
  window.resize(1006, 691);
  for (int page = 0; page < window.Ribbon1->count(); ++page) {
    window.Ribbon1->setCurrentIndex(page);
    const QImage picture = window.grab().toImage();
    // A grab matches the window's size in pixels only when the device pixel ratio is 1, which the
    // pictures rely on.
    EXPECT_EQ(picture.size(), window.size());
    EXPECT_TRUE(drawn_controls::SnapshotShowsControls(
        window, "main_window_page" + std::to_string(page + 1) + ".png"));
  }
  // A register screen in its tab.
  window.Ribbon1->setCurrentIndex(0);
  window.Actions().AbreFormularioAba(
      [] {
        auto screen = std::make_unique<TForm>();
        auto* layout = new QVBoxLayout(screen.get());
        layout->addWidget(new QLabel("Tela de inclusão de leitores"));
        return screen;
      },
      "Inclusão de Leitores");
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(window, "main_window_tab.png"));
}

TEST_F(MainWindowTest, RendersTheSystemScreens) {
  TStyleManager::SetStyle("Cyan Night");
  Stub("SIS_Sobre");
  Start();
  auto about = CreateForm<TForm080>();
  EXPECT_EQ(about->frTitulo->text().toStdString(), "Pradimo 8.5.1 - Nov/2019");
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*about, "form080_about.png"));
  auto style = CreateForm<TForm090>();
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*style, "form090_style.png"));
  auto history = CreateForm<TForm020>();
  // rfind with position 0 tests for a prefix: the history must open with this version's entry.
  EXPECT_EQ(history->Memo1->toPlainText().toStdString().rfind("8.5.1 Correções diversas.", 0), 0u);
  EXPECT_TRUE(history->Memo1->isReadOnly());
  EXPECT_TRUE(drawn_controls::SnapshotShowsControls(*history, "form020_history.png"));
}

}  // namespace
}  // namespace app_testing

// The style screen: what it selects when made, what it stores when it closes, and the start that
// applies the stored style.
#include "app/core/form090_style.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <filesystem>

#include "app/core/file_routines.h"
#include "tests/app/core/main_window_fixture.h"

namespace app_testing {
namespace {

class StyleTest : public MainWindowTest {
 protected:
  // DM connected to the bootstrapped folder, as after the main window's FormShow.
  void SetUp() override {
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    DM->ConectaBancoDados(Folder());
    TStyleManager::SetStyle("Cyan Night");
  }
  std::string StoredSkin() { return Column(*Module().Database1, "Select T03_Skin From T03_CONF")[0]; }
  static int Position(const std::string& name) {
    const auto& names = TStyleManager::StyleNames();
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
  }
};

TEST_F(StyleTest, EscapeStoresTheSelectionAndTheNextStartAppliesIt) {
  auto screen = CreateForm<TForm090>();
  EXPECT_EQ(screen->SelectedStyle(), "Cyan Night");  // the stored default, 4
  QTimer::singleShot(0, screen.get(), [&screen] {
    screen->ComboBox1->setCurrentText("Luna");
    QTest::keyClick(screen->ComboBox1, Qt::Key_Escape);
  });
  screen->ShowModal();
  EXPECT_FALSE(screen->isVisible());
  screen.reset();
  EXPECT_EQ(StoredSkin(), std::to_string(Position("Luna")));
  EXPECT_EQ(TStyleManager::ActiveStyle(), "Cyan Night");  // the caller applies it

  // The next start reads it before the database is pointed at the folder: through the current
  // folder, which the entry made the program folder.
  Create();
  EXPECT_EQ(TStyleManager::ActiveStyle(), "Luna");
}

TEST_F(StyleTest, MadeWithoutShowingItStoresNothing) {
  Configure("T03_Skin = 1");
  auto screen = CreateForm<TForm090>();
  EXPECT_EQ(screen->SelectedStyle(), TStyleManager::StyleNames()[1]);
  screen->ComboBox1->setCurrentIndex(6);
  screen.reset();
  EXPECT_EQ(StoredSkin(), "1");
}

TEST_F(StyleTest, AStoredPositionOutsideTheListKeepsTheActiveStyle) {
  for (int stored : {42, -1}) {
    Configure("T03_Skin = " + std::to_string(stored));
    auto screen = CreateForm<TForm090>();
    EXPECT_EQ(screen->SelectedStyle(), "Cyan Night") << stored;
  }
  EXPECT_TRUE(service->Texts().empty());
}

TEST_F(StyleTest, AnUnreadableRowIsReportedAndTheScreenClosesItself) {
  Exec(*Module().Database1, "Drop Table T03_CONF");
  service->Answer(mrOk);
  auto screen = CreateForm<TForm090>();
  ASSERT_EQ(service->Texts().size(), 1u);
  EXPECT_EQ(service->Texts()[0].rfind(
                "Não foi possível acessar os arquivos de dados. Tente novamente.\r", 0),
            0u);
  EXPECT_EQ(screen->SelectedStyle(), "Cyan Night");
  // Shown, it closes at once; storing fails and is rolled back without a word.
  screen->ShowModal();
  EXPECT_FALSE(screen->isVisible());
  EXPECT_EQ(service->Texts().size(), 1u);
  EXPECT_FALSE(DM->Database1->InTransaction());
}

}  // namespace
}  // namespace app_testing

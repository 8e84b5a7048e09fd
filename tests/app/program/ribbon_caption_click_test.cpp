// The real program on the smallest screen it supports (Xvfb, 1024 x 768), clicked as a librarian
// clicks: the word under the picture of a one-button group of the ribbon ("Sair", "Ajuda") is
// part of the button, whether the window was clicked before or this click is the one that
// activates it (the window stays where it was placed, so the click lands where it was aimed).
#include <QLabel>

#include "tests/app/core/program_fixture.h"

namespace program_testing {
namespace {

// Where the main window shows the caption under a ribbon button, from its top-left corner.
QPoint CaptionPoint(const std::string& page, const std::string& button) {
  TProgramStyle style;
  TForm000 window;
  window.OnShow = nullptr;
  window.OnActivate = nullptr;
  window.setAttribute(Qt::WA_ShowWithoutActivating);
  window.show();
  window.Ribbon1->SetActivePage(page);
  QCoreApplication::processEvents();
  QToolButton* found = window.Ribbon1->FindButton(button);
  if (found == nullptr) return {-1, -1};
  auto* caption = found->parentWidget()->findChild<QLabel*>("RibbonGroupCaption");
  if (caption == nullptr) return {-1, -1};
  return caption->mapTo(&window, caption->rect().center());
}

class RibbonCaptionClickTest : public ProgramTest {
 protected:
  RibbonCaptionClickTest() : ProgramTest("1024x768") {}

  // The middle of the main window's empty working area.
  QPoint Centre() const {
    const QRect where = Geometry(WindowId(kMainTitle, true));
    return {where.width() / 2, where.height() / 2};
  }
};

TEST_F(RibbonCaptionClickTest, TheWordSairEndsTheProgramAfterAClickInTheWindowOrAsTheFirstClick) {
  const QPoint sair = CaptionPoint("Principal", "MenuBotaoSair");
  ASSERT_GE(sair.x(), 0);
  for (const bool clicked_before : {true, false}) {
    SCOPED_TRACE(clicked_before ? "after a click in the window" : "the activating click");
    const fs::path output = root_ / (clicked_before ? "before.txt" : "first.txt");
    auto program = StartToMainWindow("data1", output);
    Screenshot(clicked_before ? "sair_after_a_click" : "sair_as_first_click");
    if (clicked_before) Click(kMainTitle, Centre());
    Click(kMainTitle, sair);
    EXPECT_EQ(program->Wait(60), 0) << ReadFile(output);
  }
}

TEST_F(RibbonCaptionClickTest, TheWordAjudaTellsTheManualIsMissing) {
  const fs::path output = root_ / "help.txt";
  auto program = StartToMainWindow("data1", output);
  Click(kMainTitle, Centre());
  Click(kMainTitle, CaptionPoint("Principal", "MenuBotaoAjuda"));
  EXPECT_TRUE(WaitForDialog(output, kManualMissingMessage)) << ReadFile(output);
  Click(kMainTitle, CaptionPoint("Principal", "MenuBotaoSair"));
  EXPECT_EQ(program->Wait(60), 0) << ReadFile(output);
}

}  // namespace
}  // namespace program_testing

// The link label: what a click opens, how the label looks while pressed, and the copy item.
#include <QAction>
#include <QClipboard>
#include <QMouseEvent>

#include "app/widgets/url_label.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// Checks what a click on the label hands to the URL opener, how the label looks during the click,
// what its copy action does, and how a target is turned into an address. The fixture puts its own
// opener in place of the program's, so targets land in a list and no browser or mail program
// starts. Mouse events are sent straight to the label and are handled before the call returns.
class UrlLabelTest : public UiTest {
 protected:
  UrlLabelTest() {
    previous_ = SetUrlOpener([this](const std::string& target) { opened.push_back(target); });
  }
  // The opener set above captures this fixture, so it must be replaced before the fixture is gone.
  ~UrlLabelTest() override { SetUrlOpener(std::move(previous_)); }

  static void Mouse(QWidget* widget, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }

  std::vector<std::string> opened;

 private:
  TUrlOpener previous_;
};

TEST_F(UrlLabelTest, OpensTheUrlOrElseTheCaption) {
  TUrlLabel label;
  int clicks = 0;
  label.OnClick = [&] { ++clicks; };
  struct Case {
    const char* caption;
    const char* url;
    std::vector<std::string> opened;
  } cases[] = {
      {"suporte@biblioteca.com.br", "", {"suporte@biblioteca.com.br"}},
      {"Página do programa", "  www.biblioteca.com.br ", {"www.biblioteca.com.br"}},
      {"www.biblioteca.com.br", "   ", {"www.biblioteca.com.br"}},
      {"  ", "", {}},
  };
  // The URL wins once its outer spaces are trimmed. A URL of spaces only counts as empty and the
  // caption is used, and if that is blank too nothing is opened.
  for (const Case& c : cases) {
    opened.clear();
    label.SetCaption(c.caption);
    label.SetURL(c.url);
    label.Click();
    EXPECT_EQ(opened, c.opened) << c.caption;
  }
  // All four clicks are counted, even the one that had nothing to open.
  EXPECT_EQ(clicks, 4);
}

TEST_F(UrlLabelTest, LooksLikeALinkAndTakesTheActiveColourWhilePressed) {
  TUrlLabel label;
  label.SetCaption("www.biblioteca.com.br");
  // Fixes the size so that x = 5 falls inside the label and x = 500 outside it.
  label.resize(200, 20);
  EXPECT_EQ(label.FontColor(), QColor(Qt::blue));
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label.ActiveColor(), QColor(0x80, 0x00, 0x80));

  Mouse(&label, QEvent::MouseButtonPress, {5, 5});
  EXPECT_EQ(label.FontColor(), label.ActiveColor());
  // The press only changes the colour; opening waits for the release.
  EXPECT_TRUE(opened.empty());
  Mouse(&label, QEvent::MouseButtonRelease, {5, 5});
  EXPECT_EQ(label.FontColor(), QColor(Qt::blue));
  EXPECT_EQ(opened, std::vector<std::string>{"www.biblioteca.com.br"});

  // Let go outside the label: the colour comes back, nothing opens.
  Mouse(&label, QEvent::MouseButtonPress, {5, 5});
  Mouse(&label, QEvent::MouseButtonRelease, {500, 5});
  EXPECT_EQ(label.FontColor(), QColor(Qt::blue));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(UrlLabelTest, CopyPutsTheCaptionOnTheClipboard) {
  TUrlLabel label;
  label.SetCaption("suporte@biblioteca.com.br");
  // Stops the test here if the list is empty, since front() below needs an element.
  ASSERT_EQ(label.actions().size(), 1);
  QAction* copy = label.actions().front();
  EXPECT_EQ(copy->text(), "Copy");
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "suporte@biblioteca.com.br");
}

TEST(DesktopUrl, EveryKindOfTargetBecomesAnAddress) {
  const std::string folder = testing::TempDir();
  struct Case {
    std::string target, url;
  } cases[] = {
      {"https://www.biblioteca.com.br/ajuda", "https://www.biblioteca.com.br/ajuda"},
      {"mailto:suporte@biblioteca.com.br", "mailto:suporte@biblioteca.com.br"},
      {"suporte@biblioteca.com.br", "mailto:suporte@biblioteca.com.br"},
      {"www.biblioteca.com.br", "http://www.biblioteca.com.br"},
  };
  // A target that already has a scheme stays as it is, even with an @ in it. Otherwise an @ makes
  // it a mail address, and the www name gets http.
  for (const Case& c : cases) EXPECT_EQ(DesktopUrl(c.target), c.url) << c.target;
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(DesktopUrl(folder).rfind("file:///", 0), 0u) << DesktopUrl(folder);
}

}  // namespace

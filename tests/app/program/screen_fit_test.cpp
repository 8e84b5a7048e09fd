// Every screen of the program on the smallest screen it supports (1024 x 768, a real X server):
// each action of the action table opens its screen, and while it shows every window lies inside
// the screen with its buttons' captions whole, and a report's options show without scrolling.
// Pictures of the screens a librarian meets first are saved where UI_SNAPSHOT names.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>

#include "app/circulation/circulation_screens.h"
#include "app/core/action_table.h"
#include "app/core/main_actions.h"
#include "app/core/program_entry.h"
#include "app/registers/register_screens.h"
#include "app/reports/form960_report_base.h"
#include "app/reports/report_screens.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/app/program/xvfb_application.h"
#include "tests/platform/ui/ui_fixture.h"

namespace app_testing {
namespace {

// Answers every dialog as a librarian who only looks would: OK, or No to a question, and no
// file chosen.
class TLookingLibrarian : public TScriptedMessageService {
 public:
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    if (PendingAnswers() == 0) Answer(buttons.Contains(mbOK) ? mrOk : mrNo);
    return TScriptedMessageService::MessageDlg(text, type, buttons);
  }
  std::optional<std::string> OpenFileName(const TFileChoice& choice) override {
    if (PendingAnswers() == 0) AnswerFile(std::nullopt);
    return TScriptedMessageService::OpenFileName(choice);
  }
};

// The caption as drawn: without the mnemonic marks, its widest line.
int CaptionWidth(const QAbstractButton& button) {
  QString text = button.text();
  text.replace("&&", "\x01").remove('&').replace("\x01", "&");
  int widest = 0;
  for (const QString& line : text.split('\n'))
    widest = std::max(widest, button.fontMetrics().horizontalAdvance(line));
  return widest;
}

// The room a button's caption needs inside it: the caption, its picture beside it (or above it,
// for a tool button with the text under the picture) and the style's margins.
int NeededWidth(const QAbstractButton& button) {
  const int caption = CaptionWidth(button);
  QStyle* style = button.style();
  if (auto* tool = qobject_cast<const QToolButton*>(&button)) {
    const int picture = tool->icon().isNull() ? 0 : tool->iconSize().width();
    const int margin = 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, tool) / 3;
    switch (tool->toolButtonStyle()) {
      case Qt::ToolButtonIconOnly: return 0;
      case Qt::ToolButtonTextBesideIcon: return caption + picture + 4 + margin;
      default: return std::max(caption, picture) + margin;
    }
  }
  const int picture = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
  return caption + picture + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
}

class ProgramScreensTest : public MainWindowTest {
 protected:
  void SetUp() override {
    if (!OnXServer()) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    auto librarian = std::make_unique<TLookingLibrarian>();
    librarian->SetNow(TestToday() + 0.5);
    looking_ = librarian.get();
    kept_ = SetMessageService(std::move(librarian));
    // The real screen's size reaches the start-up's checks.
    SetScreenSize(std::nullopt);
    TStyleManager::SetStyle("Cyan Night");
  }
  void TearDown() override {
    if (kept_) SetMessageService(std::move(kept_));
  }

  // The program's every screen; the about box of the start stands aside until the window shows.
  TForm000& StartProgram() {
    TScreenRegistry& registry = ScreenRegistry();
    RegisterCoreScreens(registry);
    RegisterRegisterScreens(registry);
    RegisterCirculationScreens(registry);
    RegisterReportScreens(registry);
    Stub("SIS_Sobre");
    TForm000& window = Start();
    RegisterCoreScreens(registry);
    window.activateWindow();
    window.FormActivate();
    QApplication::processEvents();
    return window;
  }

  static QRect ScreenArea() { return QGuiApplication::primaryScreen()->geometry(); }

  // What must hold of every window on the screen while `what` shows.
  void ExpectEverythingFits(const std::string& what) {
    QApplication::processEvents();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->windowType() == Qt::ToolTip ||
          window->windowType() == Qt::Popup)
        continue;
      const std::string name =
          what + " / " + window->windowTitle().toStdString() + " (" +
          window->metaObject()->className() + ")";
      const QRect frame = window->frameGeometry();
      EXPECT_TRUE(ScreenArea().contains(frame))
          << name << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
          << frame.height();
      for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty() ||
            (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button)))
          continue;
        EXPECT_LE(NeededWidth(*button), button->width())
            << name << ": \"" << button->text().toStdString() << "\" in "
            << button->objectName().toStdString();
      }
      if (auto* report = dynamic_cast<TForm960*>(window)) {
        EXPECT_FALSE(report->ScrollBox->verticalScrollBar()->isVisible()) << name;
        EXPECT_FALSE(report->ScrollBox->horizontalScrollBar()->isVisible()) << name;
      }
    }
  }

  // Runs the action; `during` runs on each modal window that shows, which is then closed.
  void RunAction(TForm000& window, const TActionEntry& entry,
                 const std::function<void(QWidget*)>& during) {
    QTimer watch;
    int tries = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (tries++ == 0) during(modal);
      if (auto* form = dynamic_cast<TForm*>(modal)) {
        form->Close();
      } else {
        modal->close();
      }
      if (tries > 50) modal->hide();  // a screen that will not close is the test's failure
    });
    watch.start(10);
    window.Actions().Find(entry.name)->Execute();
    watch.stop();
    EXPECT_LE(tries, 50) << entry.caption << " would not close";
  }

  TLookingLibrarian* looking_ = nullptr;
  std::unique_ptr<TMessageService> kept_;
};

TEST_F(ProgramScreensTest, EveryScreenFitsTheSmallestScreenWithItsCaptionsWhole) {
  ASSERT_EQ(ScreenArea().size(), QSize(1024, 768));
  TForm000& window = StartProgram();
  ExpectEverythingFits("the main window");
  for (int page = 0; page < window.Ribbon1->count(); ++page) {
    window.Ribbon1->setCurrentIndex(page);
    ExpectEverythingFits("ribbon page " + std::to_string(page + 1));
  }
  window.Ribbon1->setCurrentIndex(0);
  int opened = 0;
  for (const TActionEntry& entry : ActionTable()) {
    if (!ScreenRegistry().HasScreen(entry.name)) continue;
    ++opened;
    if (entry.opening == TOpening::Tab) {
      window.Actions().Find(entry.name)->Execute();
      ExpectEverythingFits(entry.caption);
      window.AdvOfficeMDITabSet1->CloseAll();
      QApplication::processEvents();
    } else {
      RunAction(window, entry, [&](QWidget*) { ExpectEverythingFits(entry.caption); });
    }
    // A screen must not leave the main window grown past the screen.
    EXPECT_TRUE(ScreenArea().contains(window.frameGeometry())) << "after " << entry.caption;
  }
  EXPECT_GE(opened, 100);
}

}  // namespace
}  // namespace app_testing

// Every screen of the program on the smallest screen it supports (1024 x 768, a real X server):
// each action of the action table opens its screen, and while it shows every window lies inside
// the screen with its buttons' captions whole, a screen in a tab shows its buttons without being
// scrolled, and a report's options show without scrolling.
// Pictures of the screens a librarian meets first are saved where UI_SNAPSHOT names.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <functional>
#include <map>

#include <xcb/xcb.h>

#include "app/circulation/circulation_screens.h"
#include "app/core/action_table.h"
#include "app/core/main_actions.h"
#include "app/core/program_entry.h"
#include "app/maintenance/maintenance_screens.h"
#include "app/registers/register_screens.h"
#include "app/core/form001_overlay.h"
#include "app/reports/form472_reader_card.h"
#include "app/reports/form960_report_base.h"
#include "app/reports/selection_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/number_edits.h"
#include "platform/ui/qt_message_service.h"
#include "app/reports/report_screens.h"
#include "app/support/support_screens.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_tabs.h"
#include "tests/app/program/program_screens_fixture.h"
#include "tests/app/program/xvfb_application.h"
#include "tests/platform/ui/ui_fixture.h"

namespace app_testing {
namespace {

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
  return caption + (button.icon().isNull() ? 0 : button.iconSize().width() + 4);
}

// The room the style leaves a button's caption: the button less its frame and padding (the
// style sheet's too); a tool button draws its caption on the whole of it.
int RoomFor(const QAbstractButton& button) {
  auto* push = qobject_cast<const QPushButton*>(&button);
  if (push == nullptr) return button.width();
  QStyleOptionButton option;
  option.initFrom(push);
  option.text = push->text();
  option.icon = push->icon();
  option.iconSize = push->iconSize();
  if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
  return push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
}

// The whole screen as the X server shows it, saved where UI_SNAPSHOT names.
void SaveScreen(const std::string& name) {
  QApplication::processEvents();
  EXPECT_TRUE(SaveSnapshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), name));
}

// A compositing manager for as long as it lives: a client of the X server that owns the
// selection a compositing manager owns.
class TFakeCompositor {
 public:
  TFakeCompositor() : connection_(xcb_connect(XDisplayName().c_str(), nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
    selection_ = atom->atom;
    free(atom);
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
    WaitForTheServer();
  }
  // The server frees a closed connection's selection only once it notices the close, which a
  // busy machine can leave until after the program's next look: give it up in so many words.
  ~TFakeCompositor() {
    xcb_set_selection_owner(connection_, XCB_WINDOW_NONE, selection_, XCB_CURRENT_TIME);
    xcb_destroy_window(connection_, window_);
    WaitForTheServer();
    xcb_disconnect(connection_);
  }

 private:
  // A question answered means every request before it was done.
  void WaitForTheServer() {
    free(xcb_get_selection_owner_reply(connection_,
                                       xcb_get_selection_owner(connection_, selection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
  xcb_atom_t selection_ = 0;
};

class ProgramFitTest : public ProgramScreensTest {
 protected:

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
        EXPECT_LE(NeededWidth(*button), RoomFor(*button))
            << name << ": \"" << button->text().toStdString() << "\" in "
            << button->objectName().toStdString();
      }
      if (auto* report = dynamic_cast<TForm960*>(window)) {
        EXPECT_FALSE(report->ScrollBox->verticalScrollBar()->isVisible()) << name;
        EXPECT_FALSE(report->ScrollBox->horizontalScrollBar()->isVisible()) << name;
      }
    }
  }

  // A screen in a tab shows its buttons whole without being scrolled: each lies inside the part
  // of the tab the librarian sees while the tab stands at its top, above the status bar.
  void ExpectTheButtonsShowUnscrolled(TForm000& window, const std::string& what) {
    QApplication::processEvents();
    auto* frame = qobject_cast<QAbstractScrollArea*>(window.AdvOfficeMDITabSet1->currentWidget());
    ASSERT_NE(frame, nullptr) << what;
    frame->verticalScrollBar()->setValue(0);
    frame->horizontalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QRect seen = frame->viewport()->rect();
    const QRect status(window.StatusBar1->mapToGlobal(QPoint(0, 0)), window.StatusBar1->size());
    int buttons = 0;
    for (QPushButton* button : frame->viewport()->findChildren<QPushButton*>()) {
      if (!button->isVisibleTo(frame->viewport()) || button->text().isEmpty()) continue;
      ++buttons;
      const QRect where(button->mapTo(frame->viewport(), QPoint(0, 0)), button->size());
      EXPECT_TRUE(seen.contains(where))
          << what << ": \"" << button->text().toStdString() << "\" at " << where.y() << "+"
          << where.height() << " of " << seen.height();
      EXPECT_FALSE(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).intersects(status))
          << what << ": \"" << button->text().toStdString() << "\" under the status bar";
    }
    EXPECT_GT(buttons, 0) << what;
  }
};

// The screens whose pictures are kept.
const std::map<std::string, std::string> kShots = {
    {"CAD_Acervo_Inc", "item_form.png"},
    {"SIS_Configura", "configuration.png"},
    {"REL4_Leitor", "report_options.png"},
};

TEST_F(ProgramFitTest, EveryScreenFitsTheSmallestScreenWithItsCaptionsWhole) {
  ASSERT_EQ(ScreenArea().size(), QSize(1024, 768));
  TForm000& window = StartProgram([&](QWidget*) {
    ExpectEverythingFits("the first start");
    SaveScreen("first_start.png");
  });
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
    const std::string shot = kShots.count(entry.name) ? kShots.at(entry.name) : "";
    if (entry.opening == TOpening::Tab) {
      window.Actions().Find(entry.name)->Execute();
      ExpectEverythingFits(entry.caption);
      ExpectTheButtonsShowUnscrolled(window, entry.caption);
      if (!shot.empty()) SaveScreen(shot);
      window.AdvOfficeMDITabSet1->CloseAll();
      QApplication::processEvents();
    } else {
      WhileModal([&] { window.Actions().Find(entry.name)->Execute(); },
                 [&](QWidget*) {
                   ExpectEverythingFits(entry.caption);
                   if (!shot.empty()) SaveScreen(shot);
                 });
    }
    // A screen must not leave the main window grown past the screen.
    EXPECT_TRUE(ScreenArea().contains(window.frameGeometry())) << "after " << entry.caption;
  }
  EXPECT_GE(opened, 100);
}

// The main window takes the screen's height; Tab through the two longest registers keeps the
// focus where the librarian sees it, inside the visible part of the screen's scrolled page, on
// to OK; the loans by name show their list's last column whole.
TEST_F(ProgramFitTest, TheFocusStaysInSightAndTheListsShowTheirColumns) {
  TForm000& window = StartProgram();
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window.frameGeometry().height(), room.height());
  EXPECT_TRUE(room.contains(window.frameGeometry()));
  for (const char* action : {"CAD_Leitores_Inc", "CAD_Acervo_Inc"}) {
    SCOPED_TRACE(action);
    window.Actions().Find(action)->Execute();
    QApplication::processEvents();
    auto* frame = qobject_cast<QAbstractScrollArea*>(window.AdvOfficeMDITabSet1->currentWidget());
    ASSERT_NE(frame, nullptr);
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    bool reached_ok = false;
    for (int i = 0; i < 100; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QApplication::processEvents();
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      // A control taller than the page shows its top at least.
      const QSize seen(focus->width(), std::min(focus->height(), frame->viewport()->height()));
      const QRect where(focus->mapTo(frame->viewport(), QPoint(0, 0)), seen);
      EXPECT_TRUE(frame->viewport()->rect().contains(where))
          << focus->objectName().toStdString() << " at " << where.y() << " of "
          << frame->viewport()->height();
      EXPECT_TRUE(ScreenArea().contains(QRect(focus->mapToGlobal(QPoint(0, 0)), seen)))
          << focus->objectName().toStdString();
      if (focus->objectName() == "BotaoOK") reached_ok = true;
      if (focus == first) break;
    }
    EXPECT_TRUE(reached_ok);
    window.AdvOfficeMDITabSet1->CloseAll();
    QApplication::processEvents();
  }

  window.Actions().Find("MOV_EmprestimoNome_Inc")->Execute();
  QApplication::processEvents();
  TForm* loans = window.AdvOfficeMDITabSet1->CurrentScreen();
  ASSERT_NE(loans, nullptr);
  auto* grid = loans->findChild<TDBGrid*>("DBGrid2");
  ASSERT_NE(grid, nullptr);
  QHeaderView* header = grid->View()->horizontalHeader();
  const int last = header->count() - 1;
  EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last),
            grid->View()->viewport()->width())
      << header->model()->headerData(last, Qt::Horizontal).toString().toStdString();
  window.AdvOfficeMDITabSet1->CloseAll();
}

TEST_F(ProgramFitTest, TheReaderCardPreviewOpensTheSizeOfTheScreen) {
  TForm000& window = StartProgram();
  Exec(*DM->Database1, "Insert Into T16_TURM (T16_Turma) Values ('1º ano A')");
  Exec(*DM->Database1, "Insert Into T04_LEIT (T04_Leitor, T04_NumTurma, T04_Desativado) Values "
                       "('Ana Clara Souza', 1, False)");
  bool previewed = false;
  WhileModal([&] { window.Actions().Find("REL6_CarteirinhaLeitor")->Execute(); },
             [&](QWidget* modal) {
               auto* card = dynamic_cast<TForm472*>(modal);
               ASSERT_NE(card, nullptr);
               card->frTitulo->SetText("ESCOLA ESTADUAL EXEMPLO");
               card->selection.range.frNumInicial->SetValue(1);
               card->selection.range.frNumFinal->SetValue(1);
               card->BotaoAdiciona1Click();
               WhileModal([&] { card->BotaoVisualizaClick(); },
                          [&](QWidget* preview) {
                            previewed = true;
                            ExpectEverythingFits("the card preview");
                            const QRect room =
                                QGuiApplication::primaryScreen()->availableGeometry();
                            EXPECT_GE(preview->width(), room.width() * 9 / 10);
                            EXPECT_GE(preview->height(), room.height() * 9 / 10);
                            SaveScreen("card_preview.png");
                          });
             });
  EXPECT_TRUE(previewed);
}

TEST_F(ProgramFitTest, AMessageShowsAloneWhereNoCompositorBlendsTheCover) {
  TForm000& window = StartProgram();
  ASSERT_TRUE(window.vFlag);
  // The cover itself: laid only while a compositor runs.
  Form001->Display();
  EXPECT_FALSE(Form001->isVisible()) << "a solid black cover over the whole window";
  {
    TFakeCompositor compositor;
    Form001->Display();
    EXPECT_TRUE(Form001->isVisible());
    Form001->hide();
  }
  // A real message box, as the librarian sees it: the help button without the manual.
  std::unique_ptr<TMessageService> scripted = SetMessageService(std::make_unique<TQtMessageService>());
  bool shown = false;
  WhileModal([&] { window.Actions().Button("MenuBotaoAjuda")->click(); },
             [&](QWidget*) {
               shown = true;
               EXPECT_FALSE(Form001->isVisible());
               ExpectEverythingFits("a message");
               SaveScreen("message_box.png");
             });
  SetMessageService(std::move(scripted));
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace app_testing

// The keys the window system hands to a popup's window after the popup closed (typed while it
// held the keyboard, handled once the choice that closed it was done with) reach the window with
// the keyboard, in the order they came; a popup that is up keeps the keys of its window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

#include "platform/ui/popup_keys.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

class PopupKeysTest : public UiTest {
 protected:
  PopupKeysTest() {
    // The program has it from its start; installed again it is still called once.
    PassOnKeysOfClosedPopups();
    auto* column = new QVBoxLayout(&window_);
    field_ = new QLineEdit(&window_);
    combo_ = new QComboBox(&window_);
    combo_->addItems({"LIVRO", "REVISTA"});
    column->addWidget(combo_);
    column->addWidget(field_);
    menu_ = new QMenu(&window_);
    menu_->addAction("Devoluções - Por Número");
    menu_->addAction("Devoluções - Por Tombo");
  }

 public:
  // Reached by the cases' own ways to show and close a popup.
  QWidget window_;
  QLineEdit* field_ = nullptr;
  QComboBox* combo_ = nullptr;
  QMenu* menu_ = nullptr;
};

struct TPopupCase {
  const char* what;
  // Shows the popup; its widget.
  std::function<QWidget*(PopupKeysTest&)> show;
  // Closes it as a choice does.
  std::function<void(PopupKeysTest&)> close;
};

TEST_F(PopupKeysTest, KeysHandedToAClosedPopupLandInOrderInTheFieldWithTheKeyboard) {
  const TPopupCase cases[] = {
      {"a menu",
       [](PopupKeysTest& t) -> QWidget* {
         t.menu_->popup(t.window_.mapToGlobal(QPoint(10, 10)));
         return t.menu_;
       },
       [](PopupKeysTest& t) { t.menu_->hide(); }},
      {"a combo's list",
       [](PopupKeysTest& t) -> QWidget* {
         t.combo_->showPopup();
         return t.combo_->view()->window();
       },
       [](PopupKeysTest& t) { t.combo_->hidePopup(); }},
  };
  ShowActive(window_);
  for (const TPopupCase& c : cases) {
    SCOPED_TRACE(c.what);
    field_->clear();
    field_->setFocus();
    QWidget* popup = c.show(*this);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QPointer<QWindow> popup_window = popup->windowHandle();
    ASSERT_NE(popup_window, nullptr);
    ASSERT_EQ(popup_window->type(), Qt::Popup);
    c.close(*this);
    ASSERT_FALSE(popup->isVisible());
    // As the window system hands them over: to the popup's window.
    QTest::keyClick(popup_window, Qt::Key_1);
    QTest::keyClick(popup_window, Qt::Key_2);
    QTest::keyClick(popup_window, Qt::Key_3);
    EXPECT_EQ(field_->text(), "123");
    EXPECT_TRUE(field_->hasFocus());
  }
}

TEST_F(PopupKeysTest, APopupThatIsUpKeepsTheKeysOfItsWindow) {
  ShowActive(window_);
  field_->setFocus();
  menu_->popup(window_.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_));
  QTest::keyClick(menu_->windowHandle(), Qt::Key_Down);
  QTest::keyClick(menu_->windowHandle(), Qt::Key_Down);
  EXPECT_EQ(menu_->activeAction(), menu_->actions().at(1));
  QTest::keyClick(menu_->windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(menu_->isVisible());
  EXPECT_TRUE(field_->text().isEmpty());
}

// A submenu closed by Escape hands the keyboard back to its menu, still up: the keys after it,
// handed to the submenu's window, move in the menu and never reach the field under it.
TEST_F(PopupKeysTest, KeysAfterASubmenuClosedStayWithTheMenuStillUp) {
  QMenu* more = menu_->addMenu("Mais");
  more->addAction("Devoluções - Por Leitor");
  ShowActive(window_);
  field_->setFocus();
  menu_->popup(window_.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_));
  menu_->setActiveAction(more->menuAction());
  more->popup(window_.mapToGlobal(QPoint(200, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(more));
  QPointer<QWindow> more_window = more->windowHandle();
  QTest::keyClick(more_window, Qt::Key_Escape);
  ASSERT_FALSE(more->isVisible());
  QTest::keyClick(more_window, Qt::Key_Up);
  QTest::keyClick(more_window, Qt::Key_7);
  EXPECT_TRUE(menu_->isVisible());
  EXPECT_EQ(menu_->activeAction(), menu_->actions().at(1));
  EXPECT_TRUE(field_->text().isEmpty());
  menu_->hide();
}

// Passed on, a key goes where the window with the keyboard sends its own: a modal window over
// the one the popup opened from takes it, and a shortcut fires once, its key reaching no field.
TEST_F(PopupKeysTest, KeysPassedOnReachAModalWindowAndFireAShortcutOnce) {
  int refreshed = 0;
  auto* refresh = new QAction(&window_);
  refresh->setShortcut(Qt::Key_F5);
  window_.addAction(refresh);
  QObject::connect(refresh, &QAction::triggered, [&] { ++refreshed; });
  ShowActive(window_);
  field_->setFocus();
  menu_->popup(window_.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu_));
  QPointer<QWindow> menu_window = menu_->windowHandle();
  menu_->hide();
  QTest::keyClick(menu_window, Qt::Key_F5);
  QTest::keyClick(menu_window, Qt::Key_9);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(field_->text(), "9");

  QWidget dialog;
  auto* count = new QLineEdit(&dialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  ShowActive(dialog);
  count->setFocus();
  QTest::keyClick(menu_window, Qt::Key_4);
  QTest::keyClick(menu_window, Qt::Key_5);
  EXPECT_EQ(count->text(), "45");
  EXPECT_EQ(field_->text(), "9");
}

}  // namespace

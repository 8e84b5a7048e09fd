#include "platform/ui/page_control.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>
#include <QWheelEvent>

namespace {

// While no visible page has a caption the row of tabs is not shown at all: no blank button
// stands over a screen's only page.
void ShowTabsWithCaptions(QTabWidget& pages) {
  bool captioned = false;
  for (int i = 0; i < pages.count() && !captioned; ++i)
    captioned = pages.isTabVisible(i) && !pages.tabText(i).isEmpty();
  pages.tabBar()->setVisible(captioned);
}

// A screen may caption its pages after making them: the row is settled again when they show.
class TCaptionWatch : public QObject {
 public:
  explicit TCaptionWatch(QTabWidget& pages) : QObject(&pages), pages_(pages) {
    pages.installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ShowTabsWithCaptions(pages_);
    return false;
  }

 private:
  QTabWidget& pages_;
};

// The focus into a page just turned to, as a turn gives it: to the control that last had it
// there, else to the page's first control in the order of Tab.
void FocusInto(QWidget* page) {
  QWidget* last = page->focusWidget();
  if (last != nullptr && last->isVisible() && last->isEnabled()) {
    last->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The order of Tab is a ring through every widget of the window.
  for (QWidget* w = page->nextInFocusChain(); w != nullptr && w != page; w = w->nextInFocusChain())
    if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr &&
        w->isVisible() && w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
}

}  // namespace

// The row of tabs: a press on another tab and the wheel turn the page through the page
// control, which lets the control with the focus be checked first.
class TPageTabs : public QTabBar {
 public:
  explicit TPageTabs(TPageControl& pages) : QTabBar(&pages), pages_(pages) {}

 protected:
  // A double click comes here too, as its second press.
  void mousePressEvent(QMouseEvent* event) override {
    const int index = tabAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || index < 0 || index == currentIndex() ||
        !isTabEnabled(index)) {
      QTabBar::mousePressEvent(event);
      return;
    }
    event->accept();
    pages_.Turn([this, index] { setCurrentIndex(index); });
  }
  void wheelEvent(QWheelEvent* event) override {
    pages_.TurnToChoice([this, event] { QTabBar::wheelEvent(event); });
  }

 private:
  TPageControl& pages_;
};

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new TPageTabs(*this));
  new TCaptionWatch(*this);
}

bool TPageControl::Turn(const std::function<void()>& turn) {
  QWidget* page = currentWidget();
  QWidget* focus = QApplication::focusWidget();
  const bool leaving = page != nullptr && focus != nullptr && page->isAncestorOf(focus);
  // The focus waits on the tabs; while their row is not shown (a hidden widget takes no focus),
  // on the page control itself, whose focus goes to the tabs otherwise.
  QWidget* const holder = tabBar()->isVisible() ? static_cast<QWidget*>(tabBar()) : this;
  const QPointer<TPageControl> self(this);
  const auto let_go = [this, holder, self] {
    if (self && holder == this) setFocusProxy(tabBar());
  };
  if (leaving) {
    if (holder == this) setFocusProxy(nullptr);
    holder->setFocus(Qt::OtherFocusReason);
    if (!self) return false;
    focus = QApplication::focusWidget();
    if (focus != nullptr && page->isAncestorOf(focus)) {
      let_go();
      return false;
    }
  }
  turn();
  // Whatever the turn did with the focus stands; the focus the check left on the tabs goes into
  // the page now up (back where it was when the page did not turn).
  if (self && leaving && QApplication::focusWidget() == holder && currentWidget() != nullptr)
    FocusInto(currentWidget());
  if (leaving) let_go();
  return true;
}

void TPageControl::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Tab and Ctrl+Shift+Tab turn to the next and the previous page.
  const bool turns = (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
                     (event->modifiers() & Qt::ControlModifier) && count() > 1;
  if (!turns) {
    QTabWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  TurnToChoice([this, event] { QTabWidget::keyPressEvent(event); });
}

bool TPageControl::TurnToChoice(const std::function<void()>& choose) {
  // The tabs choose with their signals held, so the page shown does not follow; the choice is
  // then undone and made again as a turn. They may choose a hidden page: the choice goes on
  // past it the same way, and a hidden page reached at the end is no choice.
  const int from = currentIndex();
  int to = from;
  {
    const QSignalBlocker quiet(tabBar());
    for (int step = 0; step < count(); ++step) {
      choose();
      const int chosen = currentIndex();
      if (chosen == to) break;
      to = chosen;
      if (isTabVisible(to)) break;
    }
    if (!isTabVisible(to)) to = from;
    tabBar()->setCurrentIndex(from);
  }
  if (to == from) return true;
  return Turn([this, to] { setCurrentIndex(to); });
}

QWidget* TPageControl::AddPage(const std::string& caption) {
  auto* page = new QWidget(this);
  addTab(page, QString::fromStdString(caption));
  ShowTabsWithCaptions(*this);
  return page;
}

void TPageControl::SetButtonTabs(bool value) {
  tabBar()->setStyleSheet(value ? "QTabBar::tab { border: 1px solid palette(mid); border-radius: "
                                  "3px; padding: 3px 10px; margin: 2px; }"
                                  "QTabBar::tab:selected { background: palette(highlight); "
                                  "color: palette(highlighted-text); }"
                                : "");
}

bool TPageControl::SetPageVisible(QWidget* page, bool visible) {
  const int index = indexOf(page);
  if (index < 0) return true;
  if (!visible && page == currentWidget()) {
    if (!Turn([this, index] { setTabVisible(index, false); })) return false;
  } else {
    setTabVisible(index, visible);
  }
  ShowTabsWithCaptions(*this);
  return true;
}

bool TPageControl::PageVisible(QWidget* page) const {
  const int index = indexOf(page);
  return index >= 0 && isTabVisible(index);
}

bool TPageControl::SetActivePage(QWidget* page) {
  if (!PageVisible(page)) return false;
  if (page == currentWidget()) return true;
  return Turn([this, page] { setCurrentWidget(page); });
}

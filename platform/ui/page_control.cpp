#include "platform/ui/page_control.h"

#include <QEvent>
#include <QTabBar>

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

}  // namespace

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  new TCaptionWatch(*this);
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

void TPageControl::SetPageVisible(QWidget* page, bool visible) {
  const int index = indexOf(page);
  if (index >= 0) setTabVisible(index, visible);
  ShowTabsWithCaptions(*this);
}

bool TPageControl::PageVisible(QWidget* page) const {
  const int index = indexOf(page);
  return index >= 0 && isTabVisible(index);
}

bool TPageControl::SetActivePage(QWidget* page) {
  if (!PageVisible(page)) return false;
  setCurrentWidget(page);
  return true;
}

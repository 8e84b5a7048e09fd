#include "platform/ui/page_control.h"

#include <QTabBar>

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {}

QWidget* TPageControl::AddPage(const std::string& caption) {
  auto* page = new QWidget(this);
  addTab(page, QString::fromStdString(caption));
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

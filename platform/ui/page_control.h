// TPageControl: pages under tabs, the tabs drawn as buttons when ButtonTabs is on; a page can be
// hidden (its tab goes) and shown again in its place. While no visible page has a caption the row
// of tabs is not shown.
#pragma once

#include <QTabWidget>
#include <string>

class TPageControl : public QTabWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  QWidget* AddPage(const std::string& caption);
  void SetButtonTabs(bool value);
  void SetPageVisible(QWidget* page, bool visible);
  bool PageVisible(QWidget* page) const;
  QWidget* ActivePage() const { return currentWidget(); }
  // Makes a visible page the active one; false for a hidden page.
  bool SetActivePage(QWidget* page);
};

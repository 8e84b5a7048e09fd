// TPageControl: pages under tabs, the tabs drawn as buttons when ButtonTabs is on; a page can be
// hidden (its tab goes) and shown again in its place. While no visible page has a caption the row
// of tabs is not shown.
//
// Turning from the page that holds the focus is an attempt to leave the control with the focus:
// the focus goes to the tabs first (to the page control itself while the row of tabs is not
// shown), and the control's form checks it as it checks any move of the focus (form.h). A control
// that keeps the focus keeps its page up, and the page does not turn; once the page has turned,
// the focus goes into the new one, to the control that last had it there or else to its first
// control. So it is however the page turns: a press or the wheel on a tab, Ctrl+Tab, or the
// program's SetActivePage and SetPageVisible. The wheel and Ctrl+Tab turn only to a shown page;
// where there is none to turn to they are no attempt to leave.
#pragma once

#include <QTabWidget>
#include <functional>
#include <string>

class TPageControl : public QTabWidget {
 public:
  explicit TPageControl(QWidget* parent = nullptr);

  QWidget* AddPage(const std::string& caption);
  void SetButtonTabs(bool value);
  // Shows or hides a page's tab. Hiding the active page turns to another one, which may be
  // refused as SetActivePage is: false then, and the page stays.
  bool SetPageVisible(QWidget* page, bool visible);
  bool PageVisible(QWidget* page) const;
  QWidget* ActivePage() const { return currentWidget(); }
  // Makes a visible page the active one; false for a hidden page, and when the control with the
  // focus on the active page keeps it.
  bool SetActivePage(QWidget* page);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TPageTabs;
  // Runs `turn`, which may change the active page, as an attempt to leave the control with the
  // focus when that control lies on the active page; false (and `turn` does not run) when the
  // control keeps the focus.
  bool Turn(const std::function<void()>& turn);
  // Runs `choose`, the tabs' own choice of the next page (the wheel, Ctrl+Tab), and turns to the
  // page it chose as Turn does; where it chose no other page, nothing turns and nothing is
  // checked.
  bool TurnToChoice(const std::function<void()>& choose);
};

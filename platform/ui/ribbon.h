// TRibbon: the main window's ribbon: pages of groups of buttons, each group captioned beneath.
// The caption of a group of one button is that button's caption too: a click on it is a click on
// the button (its picture alone shows above it). A button runs an action (and shows and follows it), drops down a menu of actions (nullptr in
// the list makes a separator line), or runs a handler of its own. A button may show its picture
// only, and a menu button may go without its drop-down arrow. Buttons are found by name. Once what
// a button opened is done, a button the pointer has left looks like the others again.
#pragma once

#include <QIcon>
#include <QTabWidget>
#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;
class TAction;

class TRibbonGroup : public QWidget {
 public:
  TRibbonGroup(QWidget* parent, const std::string& caption);

  QToolButton* AddAction(const std::string& name, TAction& action);
  QToolButton* AddMenu(const std::string& name, const std::string& caption,
                       const std::vector<TAction*>& entries);
  QToolButton* AddButton(const std::string& name, const std::string& caption,
                         const std::string& hint, std::function<void()> on_click);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* NewButton(const std::string& name);
  // The group's one button; nullptr when it has none or several.
  QToolButton* OnlyButton() const;
  QHBoxLayout* buttons_;
  QLabel* caption_;
  bool caption_pressed_ = false;
};

class TRibbon : public QTabWidget {
 public:
  explicit TRibbon(QWidget* parent = nullptr);

  // A new page and its first group.
  QWidget* AddPage(const std::string& caption);
  TRibbonGroup* AddGroup(QWidget* page, const std::string& caption);
  // Makes the page of `caption` current; false when there is none.
  bool SetActivePage(const std::string& caption);
  QToolButton* FindButton(const std::string& name) const;
};

// The button shows its picture without its caption.
void SetPictureOnly(QToolButton& button, bool value);
// A menu button draws no drop-down arrow.
void HideMenuArrow(QToolButton& button);

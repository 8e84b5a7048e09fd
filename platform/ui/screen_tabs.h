// TScreenTabs: the main window's tabbed screen area. Each tab holds one screen (a TForm) under a
// caption; there is one tab per caption: opening a caption that has a tab makes that tab current
// instead of making a second screen. A screen becomes the active form when its tab becomes
// current. Closing a tab closes its screen (its close query may refuse) and frees it; a screen
// that frees itself takes its tab with it. Beside the tabs: buttons to go to the first,
// previous, next and last tab and to close every tab ("Primeiro", "Anterior", "Próximo",
// "Último", "Fechar Abas"); each tab has its own close button ("Fechar"). A screen larger than
// its tab scrolls inside it, so no screen makes the main window grow; the control that takes the
// focus is scrolled into view.
#pragma once

#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>

class TForm;

class TScreenTabs : public QTabWidget {
 public:
  explicit TScreenTabs(QWidget* parent = nullptr);
  ~TScreenTabs() override;

  // Runs when the current tab changes (or the last one goes), before the new current screen is
  // activated: the window around can show the tab area first, so the screen can take the focus.
  std::function<void()> OnCurrentChanged;

  // The screen of `caption`, made by `make` when no tab has that caption. A screen that cannot
  // be made leaves no tab (the exception goes on to the caller).
  TForm* Open(const std::string& caption, const std::function<std::unique_ptr<TForm>()>& make);
  // The tab whose caption is exactly `caption`; -1 when none.
  int IndexOf(const std::string& caption) const;
  TForm* Screen(int index) const;
  // The tab of a screen; -1 when it has none.
  int IndexOfScreen(const TForm* screen) const;
  TForm* CurrentScreen() const { return Screen(currentIndex()); }

  bool CloseTab(int index);
  // Closes every tab; false when a screen refused to close (its tab and those after it stay).
  bool CloseAll();
  void First() { setCurrentIndex(count() > 0 ? 0 : -1); }
  void Last() { setCurrentIndex(count() - 1); }
  void Next();
  void Previous();
};

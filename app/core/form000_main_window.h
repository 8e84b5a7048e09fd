// TForm000: the program's main window: the ribbon of actions (main_actions.h), the tabbed screen
// area, the library's logo and the status bar, and the start-up work in three stages:
//
// - FormCreate (before the window shows): the single copy (single_instance.h; a second copy says
//   so and ends without touching the database), the screen-width warning, the Brazilian formats,
//   the version texts and the caption "Pradimo 8.5.1 [library] ", the status bar, the saved style.
// - FormShow (first show): the database on the program folder (made there on the first start),
//   the silent schema upgrade, the configuration row, the login and the user's denials (or the
//   about box), the configuration copies in DM, the logo, the desktop shortcut.
// - FormActivate (first activation, until it succeeds): the automatic backup and the silent
//   version check (start-up hooks of the screen registry). vFlag turns True once they are done.
//   What they have to tell waits until the click or the keys that came with the activation are
//   done with and no other modal window is open (held_messages.h), unless the window was closed
//   meanwhile. The window is placed before it first shows (the
//   screen's available height, the designed width) and no activation moves it.
//
// From then on every outermost modal window shows over the overlay Form001. Keys (key preview):
// in a screen's controls Enter and Down move to the next control and Up to the previous one,
// nothing in a grid, and the arrows stay with a control that uses them (a list, a date, a
// number); Enter is left to a screen that moves on Enter itself (TEnterAsTab), so one key moves
// once, and to a button, which it presses; Delete clears a lookup combo's choice.
#pragma once

#include <QSize>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/action_list.h"
#include "platform/ui/form.h"

class QLabel;
class QStackedWidget;
class QStatusBar;
class TImageBox;
class TMainActions;
class TRibbon;
class TScreenTabs;

inline constexpr const char* kProgramTitle = "Pradimo 8";
// The main window's width as designed (less on a narrower screen); its height is the screen's.
inline constexpr int kDesignedWidth = 1006;
inline constexpr const char* kSingleCopyMessage =
    "Este programa já está sendo executado no seu computador.\rVeja na sua barra de tarefas.";
// The help button's answer when the manual program "Help8.exe" is not in the program folder.
inline constexpr const char* kManualMissingMessage =
    "O manual do Pradimo não foi encontrado na pasta do programa.";

class TForm000 : public TForm {
 public:
  explicit TForm000(QWidget* parent = nullptr);
  ~TForm000() override;

  // False until the first activation's work has finished.
  bool vFlag = false;

  TRibbon* Ribbon1 = nullptr;
  TScreenTabs* AdvOfficeMDITabSet1 = nullptr;
  TImageBox* Image1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  TActionList ActionList1;

  TMainActions& Actions() { return *actions_; }
  // The status bar's panels 0 to 2.
  QLabel* StatusPanel(int index) const { return panels_[index]; }

  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose(TCloseAction& action);
  void FormKeyDown(int& key, Qt::KeyboardModifiers shift);
  void Image1DblClick();
  void ApplicationEvents1ModalBegin();
  void ApplicationEvents1ModalEnd();
  void SairdoPrograma1Click();
  void btAjudaClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowDesktop();
  void DisableDeniedActions();
  void CopyConfiguration();

  std::unique_ptr<TMainActions> actions_;
  QStackedWidget* centre_ = nullptr;
  QWidget* desktop_ = nullptr;
  QLabel* panels_[3] = {};
  bool shown_once_ = false;
  bool activating_ = false;
};

// The program's main window; null before the entry makes it.
extern TForm000* Form000;

// The screen's size as the start-up checks see it: the primary screen's, unless a test put one
// in place (nullopt gives the screen's back).
QSize ScreenSize();
void SetScreenSize(std::optional<QSize> size);

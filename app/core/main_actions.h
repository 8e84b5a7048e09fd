// TMainActions: the main window's action list and ribbon, built from the action and ribbon tables
// (action_table.h), and the running of each action: the screen its registry maker makes
// (screen_registry.h) opens in a tab, modally or as a maintenance tool, as the table says.
//
// - Tabs (AbreFormularioAba): one tab per caption; running a tab action again makes its tab
//   current. A maker that raises leaves no tab; the error goes to the exception display.
// - Modal screens are made, shown modally and freed.
// - Maintenance tools close every tab first, so no screen holds a table open, and keep
//   DM->vProgramaAberto False while they show (given back also when the tool raises).
// - FER_AlteraSenha opens only after a login; SIS_Skin applies the style chosen in its screen.
// - An action without a maker is disabled with the hint kNotAvailableHint.
// Every button and menu entry follows its action: disabling an action (an access denial) disables
// them too.
#pragma once

#include <functional>
#include <string>

#include "app/core/action_table.h"
#include "app/core/screen_registry.h"
#include "platform/ui/action_list.h"

class QAction;
class QToolButton;
class TForm;
class TRibbon;
class TScreenTabs;

class TMainActions {
 public:
  struct TButtons {
    std::function<void()> help;  // the help button
    std::function<void()> exit;  // the three exit buttons
  };

  // Builds the actions into `list` and the ribbon's pages and buttons into `ribbon`.
  TMainActions(TForm& window, TRibbon& ribbon, TScreenTabs& tabs, TActionList& list,
               const TScreenRegistry& registry, TButtons buttons);

  TAction* Find(const std::string& name) const { return list_.Find(name); }
  QToolButton* Button(const std::string& name) const;
  // The drop-down menu's entry of an action (nullptr for an action on a button of its own).
  QAction* MenuEntry(const std::string& action_name) const;

  // Runs an action's screen as the action table says; the actions' OnExecute calls it.
  void Run(const TActionEntry& entry);
  // The screen of `caption` in its tab: made by `make` when no tab has that caption.
  TForm* AbreFormularioAba(const TScreenMaker& make, const std::string& caption);

 private:
  void BuildActions();
  void BuildRibbon(const TButtons& buttons);
  void RunModal(const TScreenMaker& make);
  void RunMaintenance(const TScreenMaker& make);
  void RunStyle(const TScreenMaker& make);

  TForm& window_;
  TRibbon& ribbon_;
  TScreenTabs& tabs_;
  TActionList& list_;
  const TScreenRegistry& registry_;
};

// The main window's commands as data. The action table holds every action of the program: its
// name, its category, its caption (kept byte for byte: the caption is also the text of its ribbon
// entry, the caption of the tab it opens and the key by which a user's access to it is denied, so
// it is stored data), the screen it opens and how that screen opens. The ribbon table lays the
// actions out on pages, groups, buttons and drop-down menus by name. The main window builds its
// action list and its ribbon from these two tables alone; the screen libraries say how to make
// each screen through the screen registry (screen_registry.h).
#pragma once

#include <string>
#include <vector>

// How an action's screen opens.
enum class TOpening {
  Tab,          // in a tab of the main window, one tab per caption
  Modal,        // made, shown modally and freed
  Maintenance,  // every tab closed first, then modal, with the program marked not open meanwhile
  LoggedModal,  // modal, only when a user has logged in
  StyleModal,   // modal, then the style chosen in it is applied
};

struct TActionEntry {
  const char* name;      // "CAD_Leitores_Inc"
  const char* category;  // "1 Cadastros"
  const char* caption;   // "Inclusão de Leitores"
  const char* screen;    // "TForm100"
  TOpening opening;
};

// The 108 actions, in the order of the action list.
const std::vector<TActionEntry>& ActionTable();
// The entry of an action; nullptr for a name not in the table.
const TActionEntry* FindActionEntry(const std::string& name);

enum class TRibbonButtonKind {
  Menu,    // drops down a menu of actions
  Action,  // runs one action and shows its caption
  Help,    // starts the manual program
  Exit,    // closes the main window
};

struct TRibbonButton {
  TRibbonButtonKind kind;
  const char* name;     // the button's name: "mpAutores", "MenuBotaoBackup"
  const char* caption;  // a menu's caption; an action button shows its action's caption
  const char* hint;
  const char* icon;     // the picture, a name of the icon theme
  bool picture_only;    // no caption under the picture
  // Action: the action's name. Menu: the entries' action names in order, "|" for a separator.
  std::vector<const char*> actions;
};

struct TRibbonGroupEntry {
  const char* page;     // "Principal", "Relatórios", "Ferramentas"
  const char* caption;  // shown under the group
  std::vector<TRibbonButton> buttons;
};

// The ribbon's groups, page after page, in order.
const std::vector<TRibbonGroupEntry>& RibbonTable();
// The menu separator in TRibbonButton::actions.
inline constexpr const char* kMenuSeparator = "|";
// The page made active at start.
inline constexpr const char* kFirstRibbonPage = "Principal";

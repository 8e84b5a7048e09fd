/*
 * Turns the action and ribbon tables into live actions and buttons, and opens the screen behind
 * each action. BuildActions must run before BuildRibbon, because buttons and menus find their
 * actions by name in the shared list. A triggered action calls Run with its table entry; Run
 * fetches the maker from the registry and picks the way of opening. The two local text and icon
 * helpers serve the ribbon, and TProgramClosedScope holds DM's flag down during maintenance.
 */
#include "app/core/main_actions.h"

#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "app/core/data_module.h"
#include "app/core/form090_style.h"
#include "app/core/message_buttons.h"
#include "platform/ui/form.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_tabs.h"
#include "platform/ui/style_manager.h"

namespace {

// The ribbon's pictures come from the desktop's icon theme; without one (no desktop, or a
// platform that names no theme folders), from the theme the program installs with
// (adwaita-icon-theme) in the system's data folders.
QIcon RibbonIcon(const char* name) {
  // The static initialiser runs once, at the first icon asked for; later calls go straight to the
  // lookup.
  static const bool themed = [] {
    QStringList paths = QIcon::themeSearchPaths();
    const QByteArray data_dirs = qgetenv("XDG_DATA_DIRS");
    // These two folders are the defaults of the XDG base directory specification for an unset or
    // empty variable. Each folder contributes its "icons" subfolder, such as /usr/share/icons,
    // unless the path is already listed.
    const QString dirs = data_dirs.isEmpty() ? QString("/usr/local/share:/usr/share")
                                             : QString::fromLocal8Bit(data_dirs);
    for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts))
      if (!paths.contains(dir + "/icons")) paths.append(dir + "/icons");
    QIcon::setThemeSearchPaths(paths);
    // hicolor is the bare fallback theme of the icon specification, so it is treated like having
    // no theme.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
      QIcon::setThemeName("Adwaita");
    return true;
  }();
  (void)themed;
  return QIcon::fromTheme(QString::fromUtf8(name));
}

// A long caption under a ribbon picture goes on two lines, broken at the blank nearest its middle,
// so the three pages fit the window's width.
QString TwoLines(const QString& caption) {
  if (caption.size() <= 12) return caption;
  // "Backup do Sistema" has 17 characters, so its middle is 8. The blanks at 6 and 9 lie 2 and 1
  // away, which gives "Backup do" over "Sistema". On a tie the earlier blank wins, because the
  // comparison is strict.
  int best = -1;
  for (int i = 0; i < caption.size(); ++i)
    if (caption[i] == ' ' &&
        (best < 0 || std::abs(i - caption.size() / 2) < std::abs(best - caption.size() / 2)))
      best = i;
  // A single long word has no blank to break at and stays on one line.
  if (best < 0) return caption;
  return caption.left(best) + '\n' + caption.mid(best + 1);
}

// Gives DM->vProgramaAberto back on every way out of a maintenance tool.
class TProgramClosedScope {
 public:
  TProgramClosedScope() {
    if (DM != nullptr) DM->vProgramaAberto = false;
  }
  ~TProgramClosedScope() {
    if (DM != nullptr) DM->vProgramaAberto = true;
  }
  // A copy would set the flag back to true when destroyed, while the tool might still be showing.
  TProgramClosedScope(const TProgramClosedScope&) = delete;
  TProgramClosedScope& operator=(const TProgramClosedScope&) = delete;
};

}  // namespace

// The window, ribbon, tabs, list and registry are held as references and must outlive this object.
// The actions capture this object too, so none may be triggered after it is gone.
TMainActions::TMainActions(TForm& window, TRibbon& ribbon, TScreenTabs& tabs, TActionList& list,
                           const TScreenRegistry& registry, TButtons buttons)
    : window_(window), ribbon_(ribbon), tabs_(tabs), list_(list), registry_(registry) {
  BuildActions();
  BuildRibbon(buttons);
}

void TMainActions::BuildActions() {
  for (const TActionEntry& entry : ActionTable()) {
    TAction& action = list_.Add(entry.name, entry.category, entry.caption);
    action.setParent(&window_);
    // The entry is captured by reference, so the table behind ActionTable must stay in place as
    // long as the actions do.
    action.OnExecute = [this, &entry] { Run(entry); };
    if (!registry_.HasScreen(entry.name)) {
      action.SetEnabled(false);
      action.SetHint(kNotAvailableHint);
    }
  }
}

void TMainActions::BuildRibbon(const TButtons& buttons) {
  QWidget* page = nullptr;
  std::string page_caption;
  for (const TRibbonGroupEntry& group_entry : RibbonTable()) {
    // A page is started when the caption differs from the previous group's, so groups of one page
    // must be adjacent in the table. Pages A, A, B give two AddPage calls; A, B, A would give
    // three.
    if (page == nullptr || page_caption != group_entry.page) {
      page = ribbon_.AddPage(group_entry.page);
      page_caption = group_entry.page;
    }
    TRibbonGroup* group = ribbon_.AddGroup(page, group_entry.caption);
    group->layout()->setContentsMargins(1, 2, 1, 2);
    for (const TRibbonButton& spec : group_entry.buttons) {
      QToolButton* button = nullptr;
      switch (spec.kind) {
        case TRibbonButtonKind::Menu: {
          std::vector<TAction*> entries;
          // A null entry stands for the separator. The std::string makes the comparison go by
          // text, where two plain pointers would compare addresses.
          for (const char* name : spec.actions)
            entries.push_back(name == std::string(kMenuSeparator) ? nullptr : list_.Find(name));
          button = group->AddMenu(spec.name, spec.caption, entries);
          button->setText(TwoLines(button->text()));
          break;
        }
        // The entry must name at least one action, and that action must be in the action table:
        // at(0) raises on an empty list and the result of Find is dereferenced directly.
        case TRibbonButtonKind::Action: {
          // The button shows the caption on two lines; the action's caption stays whole.
          TAction& action = *list_.Find(spec.actions.at(0));
          action.setIconText(TwoLines(action.text()));
          button = group->AddAction(spec.name, action);
          break;
        }
        case TRibbonButtonKind::Help:
          button = group->AddButton(spec.name, spec.caption, spec.hint, buttons.help);
          break;
        case TRibbonButtonKind::Exit:
          button = group->AddButton(spec.name, spec.caption, spec.hint, buttons.exit);
          break;
      }
      button->setIcon(RibbonIcon(spec.icon));
      if (spec.kind != TRibbonButtonKind::Menu) HideMenuArrow(*button);
      if (spec.picture_only) SetPictureOnly(*button, true);
    }
  }
  // Done last, when the pages exist.
  ribbon_.SetActivePage(kFirstRibbonPage);
}

QToolButton* TMainActions::Button(const std::string& name) const {
  return ribbon_.FindButton(name);
}

QAction* TMainActions::MenuEntry(const std::string& action_name) const {
  TAction* action = list_.Find(action_name);
  if (action == nullptr) return nullptr;
  // An action can exist without being in a menu, so finding it in the list is not enough; the
  // menus under the ribbon are searched for it as well.
  for (QMenu* menu : ribbon_.findChildren<QMenu*>())
    if (menu->actions().contains(action)) return action;
  return nullptr;
}

void TMainActions::Run(const TActionEntry& entry) {
  const TScreenMaker* make = registry_.Maker(entry.name);
  // Actions without a maker are disabled, but Run is public and can be called with such an entry
  // directly.
  if (make == nullptr) return;
  switch (entry.opening) {
    case TOpening::Tab:
      AbreFormularioAba(*make, entry.caption);
      break;
    case TOpening::Modal:
      RunModal(*make);
      break;
    case TOpening::Maintenance:
      RunMaintenance(*make);
      break;
    case TOpening::LoggedModal:
      // Without a data module neither branch applies and nothing opens. With one, anything but "S"
      // in vLogado brings the message.
      if (DM != nullptr && DM->vLogado == "S")
        RunModal(*make);
      else if (DM != nullptr)
        DM->MyMessage(
            "A opção de acesso do usuário com senha não esta ativa no cadastro de usuários.",
            kBotaoOK, mtError, &window_);
      break;
    case TOpening::StyleModal:
      RunStyle(*make);
      break;
  }
}

TForm* TMainActions::AbreFormularioAba(const TScreenMaker& make, const std::string& caption) {
  return tabs_.Open(caption, make);
}

void TMainActions::RunModal(const TScreenMaker& make) {
  ShowModalAndFree(make());
}

void TMainActions::RunMaintenance(const TScreenMaker& make) {
  // The flag goes down before the tabs close, so code run by their closing already sees it false.
  // The destructor raises it after RunModal returns or throws.
  TProgramClosedScope closed;
  tabs_.CloseAll();
  RunModal(make);
}

void TMainActions::RunStyle(const TScreenMaker& make) {
  std::unique_ptr<TForm> screen = make();
  auto* style = dynamic_cast<TForm090*>(screen.get());
  // A maker registered for this action may return another kind of screen; it is then shown like an
  // ordinary modal one, with no style to read.
  if (style == nullptr) {
    ShowModalAndFree(std::move(screen));
    return;
  }
  // ShowModalAndFree is not used here, because the selection has to be read after the screen
  // closes and before it is freed.
  style->ShowModal();
  const std::string chosen = style->SelectedStyle();
  // The name was copied out first, since the combo box goes with the form. The style is then
  // changed with the chooser already gone; an empty name, from an empty list, changes nothing.
  screen.reset();
  if (!chosen.empty()) TStyleManager::SetStyle(chosen);
}

/*
 * Builds a tabbed ribbon whose pages hold groups of tool buttons with a caption beneath. Whatever
 * a button runs, it is made by NewButton, which names it for FindButton and hooks up the check
 * that clears a stale highlight. The group also filters its caption's mouse events and passes them
 * to the button when it has just one. Pages must come from AddPage, because AddGroup counts on the
 * layout made there.
 */
#include "platform/ui/ribbon.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/action_list.h"
#include "platform/ui/ui_errors.h"

namespace {

// The screen, dialog or menu a button opened took the pointer's comings and goings, and the
// button never heard the pointer leave it: once what it ran is done, a button the pointer is no
// longer over looks like the others again.
void ForgetPointerWhenGone(QToolButton* button) {
  // Waits for the event loop, so the check does not run inside the signal that asked for it; with
  // the button as context, it is dropped if the button is destroyed first.
  QTimer::singleShot(0, button, [button] {
    if (!button->underMouse() || button->rect().contains(button->mapFromGlobal(QCursor::pos())))
      return;
    // Qt clears this flag on a Leave event, which never came, so it is cleared by hand and the
    // button repainted.
    button->setAttribute(Qt::WA_UnderMouse, false);
    button->update();
  });
}

}  // namespace

TRibbonGroup::TRibbonGroup(QWidget* parent, const std::string& caption) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 2, 4, 2);
  column->setSpacing(2);
  buttons_ = new QHBoxLayout;
  buttons_->setSpacing(2);
  column->addLayout(buttons_);
  caption_ = new QLabel(QString::fromStdString(caption), this);
  caption_->setAlignment(Qt::AlignHCenter);
  caption_->setObjectName("RibbonGroupCaption");
  caption_->installEventFilter(this);
  column->addWidget(caption_);
}

QToolButton* TRibbonGroup::OnlyButton() const {
  if (buttons_->count() != 1) return nullptr;
  return qobject_cast<QToolButton*>(buttons_->itemAt(0)->widget());
}

// Under a group's one button the caption acts as the button does: pressed and released over it,
// it clicks the button, or drops its menu down; the pointer over it lights the button up.
bool TRibbonGroup::eventFilter(QObject* watched, QEvent* event) {
  QToolButton* button = watched == caption_ ? OnlyButton() : nullptr;
  // With no single button, or one that is disabled or hidden, the caption is a plain label.
  if (button == nullptr || !button->isEnabled() || !button->isVisible())
    return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
      // Sets the flag the style reads for its hover look, as the pointer is over the caption and
      // not the button.
      button->setAttribute(Qt::WA_UnderMouse, event->type() == QEvent::Enter);
      button->update();
      return false;
    case QEvent::MouseButtonPress:
    // The second press of two quick clicks arrives as a double click; taking it as a press makes
    // both clicks count.
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      caption_pressed_ = true;
      return true;
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !caption_pressed_) return false;
      // Cleared before the button acts and also when the release falls outside, so no press is
      // left over for a later release.
      caption_pressed_ = false;
      // The label keeps the mouse while the button is held, so a release elsewhere still arrives
      // here; it cancels the click.
      if (!caption_->rect().contains(mouse->position().toPoint())) return true;
      if (button->menu() != nullptr && button->popupMode() == QToolButton::InstantPopup)
        button->showMenu();
      else
        button->click();
      return true;
    }
    default:
      return false;
  }
}

QToolButton* TRibbonGroup::NewButton(const std::string& name) {
  auto* button = new QToolButton(this);
  button->setObjectName(QString::fromStdString(name));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setIconSize(QSize(32, 32));
  // A click leaves the focus in the field the user was working in.
  button->setFocusPolicy(Qt::NoFocus);
  connect(button, &QToolButton::triggered, button, [button] { ForgetPointerWhenGone(button); });
  connect(button, &QToolButton::clicked, button, [button] { ForgetPointerWhenGone(button); });
  buttons_->addWidget(button);
  return button;
}

QToolButton* TRibbonGroup::AddAction(const std::string& name, TAction& action) {
  QToolButton* button = NewButton(name);
  // The button takes its text, icon and enabled state from the action and follows its changes.
  button->setDefaultAction(&action);
  return button;
}

QToolButton* TRibbonGroup::AddMenu(const std::string& name, const std::string& caption,
                                   const std::vector<TAction*>& entries) {
  QToolButton* button = NewButton(name);
  button->setText(QString::fromStdString(caption));
  // The button owns the menu, but the menu does not own the actions added to it.
  auto* menu = new QMenu(button);
  for (TAction* action : entries) {
    if (action == nullptr)
      menu->addSeparator();
    else
      menu->addAction(action);
  }
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  // Also covers a menu dismissed without a choice, when no action is triggered.
  connect(menu, &QMenu::aboutToHide, button, [button] { ForgetPointerWhenGone(button); });
  return button;
}

QToolButton* TRibbonGroup::AddButton(const std::string& name, const std::string& caption,
                                     const std::string& hint, std::function<void()> on_click) {
  QToolButton* button = NewButton(name);
  button->setText(QString::fromStdString(caption));
  button->setToolTip(QString::fromStdString(hint));
  connect(button, &QToolButton::clicked, button, [on_click] { FireEvent(on_click); });
  return button;
}

TRibbon::TRibbon(QWidget* parent) : QTabWidget(parent) {
  setDocumentMode(true);
}

QWidget* TRibbon::AddPage(const std::string& caption) {
  auto* page = new QWidget(this);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(0);
  // This stretch stays last and pushes the groups to the left; AddGroup inserts before it.
  row->addStretch(1);
  addTab(page, QString::fromStdString(caption));
  return page;
}

TRibbonGroup* TRibbon::AddGroup(QWidget* page, const std::string& caption) {
  auto* group = new TRibbonGroup(page, caption);
  // On a new page the row holds only the stretch, so the group goes in at 0 and its line at 1; the
  // next group goes in at 2.
  auto* row = static_cast<QHBoxLayout*>(page->layout());
  // Groups go before the closing stretch, each followed by a thin line.
  row->insertWidget(row->count() - 1, group);
  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  row->insertWidget(row->count() - 1, line);
  return group;
}

bool TRibbon::SetActivePage(const std::string& caption) {
  for (int i = 0; i < count(); ++i) {
    // With equal captions the first page wins.
    if (tabText(i).toStdString() == caption) {
      setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

QToolButton* TRibbon::FindButton(const std::string& name) const {
  // Searches the whole tree under the ribbon, hidden pages included; nullptr when no button has
  // the name.
  return findChild<QToolButton*>(QString::fromStdString(name));
}

void SetPictureOnly(QToolButton& button, bool value) {
  button.setToolButtonStyle(value ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
}

void HideMenuArrow(QToolButton& button) {
  // Replaces any style sheet set on this button before; the menu still opens.
  button.setStyleSheet("QToolButton::menu-indicator { image: none; width: 0px; }");
}

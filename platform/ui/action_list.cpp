/*
 * Turns commands into Qt actions and keeps buttons in step with them. A button's click goes
 * through Execute, while a triggered QAction fires OnExecute directly; changes flow the other way,
 * from the action to the linked buttons.
 */
#include "platform/ui/action_list.h"

#include <QAbstractButton>
#include <QPointer>

#include "platform/ui/ui_errors.h"

TAction::TAction(const std::string& name, const std::string& category,
                 const std::string& caption)
    : QAction(QString::fromStdString(caption)), name_(name), category_(category) {
  setObjectName(QString::fromStdString(name));
  SetCaption(caption);
  // OnExecute is read when the signal arrives, so a handler assigned after construction is the one
  // that runs.
  connect(this, &QAction::triggered, this, [this] { FireEvent(OnExecute); });
}

void TAction::SetCaption(const std::string& caption) {
  setText(QString::fromStdString(caption));
  setIconText(text());
}

void TAction::SetHint(const std::string& hint) {
  setToolTip(QString::fromStdString(hint));
  setStatusTip(QString::fromStdString(hint));
}

bool TAction::Execute() {
  if (!isEnabled()) return false;
  FireEvent(OnExecute);
  return true;
}

TAction& TActionList::Add(const std::string& name, const std::string& category,
                          const std::string& caption) {
  // The list owns each action through its own pointer, so references handed out stay good as the
  // vector grows.
  actions_.push_back(std::make_unique<TAction>(name, category, caption));
  return *actions_.back();
}

TAction* TActionList::Find(const std::string& name) const {
  for (const auto& action : actions_)
    if (action->Name() == name) return action.get();
  return nullptr;
}

TAction* TActionList::FindByCaption(const std::string& caption) const {
  for (const auto& action : actions_)
    if (action->Caption() == caption) return action.get();
  return nullptr;
}

void LinkButtonToAction(QAbstractButton& button, TAction& action) {
  QPointer<QAbstractButton> target(&button);
  auto follow = [target, &action] {
    if (!target) return;
    target->setText(action.text());
    target->setToolTip(action.toolTip());
    target->setEnabled(action.isEnabled());
    target->setVisible(action.isVisible());
  };
  follow();
  // The follower is called once above for the first state, then on each change; Qt drops both
  // connections when either object is destroyed.
  QObject::connect(&action, &QAction::changed, &button, follow);
  QObject::connect(&button, &QAbstractButton::clicked, &action, [&action] { action.Execute(); });
}

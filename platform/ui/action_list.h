// TAction and TActionList: the program's commands. An action has a name, a category, a caption
// (also the text of its buttons and menu entries) and an OnExecute handler; the ribbon's buttons
// and the menus' entries show the action and follow it: a disabled action disables every button
// and entry linked to it, and cannot be run from them. Access denials find actions by caption.
#pragma once

#include <QAction>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;

class TAction : public QAction {
 public:
  TAction(const std::string& name, const std::string& category, const std::string& caption);

  const std::string& Name() const { return name_; }
  const std::string& Category() const { return category_; }
  std::string Caption() const { return text().toStdString(); }
  // Buttons show the caption whole ("Sobre ...": Qt would drop the dots).
  void SetCaption(const std::string& caption);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool value) { setEnabled(value); }
  bool Visible() const { return isVisible(); }
  void SetVisible(bool value) { setVisible(value); }
  void SetHint(const std::string& hint);

  // Runs OnExecute when the action is enabled; false when it is not.
  bool Execute();

  std::function<void()> OnExecute;

 private:
  std::string name_;
  std::string category_;
};

class TActionList {
 public:
  TAction& Add(const std::string& name, const std::string& category, const std::string& caption);
  TAction* Find(const std::string& name) const;
  // The action whose caption is exactly `caption` (letter case counts).
  TAction* FindByCaption(const std::string& caption) const;
  int Count() const { return static_cast<int>(actions_.size()); }
  TAction& Action(int index) const { return *actions_.at(index); }

 private:
  std::vector<std::unique_ptr<TAction>> actions_;
};

// Makes a plain button show an action and run it: caption, hint, enabled and visible follow.
void LinkButtonToAction(QAbstractButton& button, TAction& action);

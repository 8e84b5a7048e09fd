/*
 * Keeps three maps of callables, keyed by action name, screen class name and start hook, filled by
 * registration and searched when a screen or hook is wanted. An empty callable counts as
 * unregistered, so the lookups test the function as well as the key. Action makers are only handed
 * out, while named screens are made here and shown through ShowModalAndFree.
 */
#include "app/core/screen_registry.h"

#include "app/core/action_table.h"
#include <QPointer>

#include "platform/ui/form.h"

void TScreenRegistry::RegisterScreen(const std::string& action_name, TScreenMaker make) {
  screens_[action_name] = std::move(make);
}

void TScreenRegistry::RegisterNamedScreen(const std::string& class_name, TNamedScreenMaker make) {
  named_[class_name] = std::move(make);
}

void TScreenRegistry::RegisterStartHook(TStartHook hook, std::function<void()> run) {
  hooks_[hook] = std::move(run);
}

const TScreenMaker* TScreenRegistry::Maker(const std::string& action_name) const {
  auto found = screens_.find(action_name);
  // The pointer leads into the map: registering other names leaves it valid, registering the same
  // name changes the maker behind it, and Clear ends it.
  return found == screens_.end() || !found->second ? nullptr : &found->second;
}

bool TScreenRegistry::ShowNamedScreen(const std::string& class_name, int loan_number,
                                      int line_number) const {
  auto found = named_.find(class_name);
  if (found == named_.end() || !found->second) return false;
  ShowModalAndFree(found->second(loan_number, line_number));
  return true;
}

bool TScreenRegistry::RunStartHook(TStartHook hook) const {
  auto found = hooks_.find(hook);
  if (found == hooks_.end() || !found->second) return false;
  found->second();
  return true;
}

std::vector<std::string> TScreenRegistry::Unregistered() const {
  std::vector<std::string> names;
  for (const TActionEntry& entry : ActionTable())
    if (!HasScreen(entry.name)) names.emplace_back(entry.name);
  return names;
}

void TScreenRegistry::Clear() {
  screens_.clear();
  named_.clear();
  hooks_.clear();
}

TScreenRegistry& ScreenRegistry() {
  static TScreenRegistry registry;
  return registry;
}

int ShowModalAndFree(std::unique_ptr<TForm> screen) {
  if (!screen) return mrNone;
  // QPointer turns null when the form is destroyed, which tells whether the unique_ptr still owns
  // a live object; without the release it would delete the form twice.
  QPointer<TForm> alive(screen.get());
  const int result = screen->ShowModal();
  if (!alive) (void)screen.release();  // it freed itself
  return result;
}

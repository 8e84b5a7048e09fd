// TScreenRegistry: how each screen library tells the main window to make its screens, so the
// core knows no screen library. The main window asks it, action by action, for a maker; an action
// whose screen nobody registered is shown disabled with the hint kNotAvailableHint.
//
// A screen library registers at start, before the main window is made (the program's entry calls
// each library's registration function):
//
//   void RegisterReaderScreens(TScreenRegistry& registry) {
//     registry.RegisterScreen("CAD_Leitores_Inc", [] { return CreateForm<TForm100>(); });
//     ...
//   }
//
// - RegisterScreen: one maker per action of the action table (action_table.h). The table says
//   how the screen opens (in a tab, modally, as a maintenance tool); the maker only makes the
//   screen, with CreateForm so that its OnCreate has run, and hands it over. A tab screen is put
//   in its tab; a modal one is shown modally and freed when it closes. A maker may raise: no tab
//   is left behind and the error is displayed.
// - RegisterNamedScreen: a modal screen another screen opens by its class name with a loan
//   number and a line number (0: every line), such as the receipts a loan, return or renewal
//   offers. ShowNamedScreen makes it, shows it modally and frees it.
// - RegisterStartHook: the work the main window does at start through other libraries' screens:
//   the login (run when the configuration asks for it, before the denials are read), the
//   automatic backup and the silent version check (first activation). A hook not registered does
//   nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TForm;

using TScreenMaker = std::function<std::unique_ptr<TForm>()>;
using TNamedScreenMaker = std::function<std::unique_ptr<TForm>(int loan_number, int line_number)>;

enum class TStartHook {
  Login,            // shows the login screen modally; it logs the user in or ends the program
  AutomaticBackup,  // at most one backup a day, without showing a screen
  VersionCheck,     // speaks only when a newer version exists
};

inline constexpr const char* kNotAvailableHint = "Esta opção ainda não está disponível.";

class TScreenRegistry {
 public:
  // A second registration for the same name replaces the first.
  void RegisterScreen(const std::string& action_name, TScreenMaker make);
  void RegisterNamedScreen(const std::string& class_name, TNamedScreenMaker make);
  void RegisterStartHook(TStartHook hook, std::function<void()> run);

  // The maker of an action; nullptr when none is registered.
  const TScreenMaker* Maker(const std::string& action_name) const;
  bool HasScreen(const std::string& action_name) const { return Maker(action_name) != nullptr; }
  // Makes the named screen, shows it modally and frees it; false (nothing shown) when no maker is
  // registered under that name. What the maker or the screen raises goes on to the caller.
  bool ShowNamedScreen(const std::string& class_name, int loan_number, int line_number = 0) const;
  // Runs a start-up hook; false when none is registered.
  bool RunStartHook(TStartHook hook) const;

  // The actions of the action table that have no maker, in the table's order.
  std::vector<std::string> Unregistered() const;
  void Clear();

 private:
  std::map<std::string, TScreenMaker> screens_;
  std::map<std::string, TNamedScreenMaker> named_;
  std::map<TStartHook, std::function<void()>> hooks_;
};

// The program's registry.
TScreenRegistry& ScreenRegistry();

// Shows a screen modally and frees it, also when it freed itself while it showed; answers its
// modal result.
int ShowModalAndFree(std::unique_ptr<TForm> screen);

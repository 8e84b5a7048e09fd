// The screen registry: makers by action, named modal screens with their loan and line numbers,
// start-up hooks.
#include "app/core/screen_registry.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "app/core/action_table.h"
#include "platform/ui/form.h"

namespace {

// A modal screen that closes as soon as it shows and tells when it is freed.
class ClosingScreen : public TForm {
 public:
  explicit ClosingScreen(bool* freed) : freed_(freed) {
    OnShow = [this] { QTimer::singleShot(0, this, [this] { Close(); }); };
  }
  ~ClosingScreen() override { *freed_ = true; }
  bool* freed_;
};

TEST(ScreenRegistry, KnowsTheMakersOfRegisteredActionsAndListsTheRest) {
  TScreenRegistry registry;
  EXPECT_EQ(registry.Unregistered().size(), ActionTable().size());
  int made = 0;
  registry.RegisterScreen("SIS_Sobre", [&made] {
    ++made;
    return std::make_unique<TForm>();
  });
  registry.RegisterScreen("CAD_Leitores_Inc", [] { return std::make_unique<TForm>(); });
  ASSERT_NE(registry.Maker("SIS_Sobre"), nullptr);
  EXPECT_EQ(registry.Maker("SIS_Historico"), nullptr);
  (*registry.Maker("SIS_Sobre"))();
  EXPECT_EQ(made, 1);

  const auto missing = registry.Unregistered();
  EXPECT_EQ(missing.size(), ActionTable().size() - 2);
  EXPECT_EQ(missing.front(), "CAD_Leitores_Alt");  // in the table's order
  EXPECT_EQ(std::count(missing.begin(), missing.end(), "SIS_Sobre"), 0);

  // A later registration replaces the earlier one; Clear forgets everything.
  registry.RegisterScreen("SIS_Sobre", [] { return std::make_unique<TForm>(); });
  (*registry.Maker("SIS_Sobre"))();
  EXPECT_EQ(made, 1);
  registry.Clear();
  EXPECT_FALSE(registry.HasScreen("SIS_Sobre"));
}

TEST(ScreenRegistry, ShowsANamedScreenModallyWithItsNumbersAndFreesIt) {
  TScreenRegistry registry;
  EXPECT_FALSE(registry.ShowNamedScreen("TForm385", 12, 3));
  int loan = 0, line = -1;
  bool freed = false;
  registry.RegisterNamedScreen("TForm385", [&](int loan_number, int line_number) {
    loan = loan_number;
    line = line_number;
    return std::make_unique<ClosingScreen>(&freed);
  });
  EXPECT_TRUE(registry.ShowNamedScreen("TForm385", 12, 3));
  EXPECT_EQ(loan, 12);
  EXPECT_EQ(line, 3);
  EXPECT_TRUE(freed);
  EXPECT_TRUE(registry.ShowNamedScreen("TForm385", 40));
  EXPECT_EQ(line, 0);
}

TEST(ScreenRegistry, RunsAStartHookOnlyWhenOneIsRegistered) {
  TScreenRegistry registry;
  EXPECT_FALSE(registry.RunStartHook(TStartHook::Login));
  int backups = 0;
  registry.RegisterStartHook(TStartHook::AutomaticBackup, [&backups] { ++backups; });
  EXPECT_TRUE(registry.RunStartHook(TStartHook::AutomaticBackup));
  EXPECT_FALSE(registry.RunStartHook(TStartHook::VersionCheck));
  EXPECT_EQ(backups, 1);
}

}  // namespace

// The program's screens in this process on the test's X server: the program with every screen
// registered, started as on a new folder, every dialog answered as a librarian who only looks
// would, and a watch that closes the modal windows an action opens.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/circulation/circulation_screens.h"
#include "app/core/program_entry.h"
#include "app/maintenance/maintenance_screens.h"
#include "app/registers/register_screens.h"
#include "app/reports/report_screens.h"
#include "app/support/support_screens.h"
#include "platform/ui/scripted_message_service.h"
#include "platform/ui/style_manager.h"
#include "tests/app/core/main_window_fixture.h"
#include "tests/app/program/xvfb_application.h"

namespace app_testing {

// Answers every dialog as a librarian who only looks would: OK, or No to a question, and no
// file chosen.
class TLookingLibrarian : public TScriptedMessageService {
 public:
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    if (PendingAnswers() == 0) Answer(buttons.Contains(mbOK) ? mrOk : mrNo);
    return TScriptedMessageService::MessageDlg(text, type, buttons);
  }
  std::optional<std::string> OpenFileName(const TFileChoice& choice) override {
    if (PendingAnswers() == 0) AnswerFile(std::nullopt);
    return TScriptedMessageService::OpenFileName(choice);
  }
};

class ProgramScreensTest : public MainWindowTest {
 protected:
  void SetUp() override {
    if (!OnXServer()) GTEST_SKIP() << "Xvfb is installed by scripts/install-deps.sh";
    auto librarian = std::make_unique<TLookingLibrarian>();
    librarian->SetNow(TestToday() + 0.5);
    looking_ = librarian.get();
    kept_ = SetMessageService(std::move(librarian));
    // The real screen's size reaches the start-up's checks.
    SetScreenSize(std::nullopt);
    TStyleManager::SetStyle("Cyan Night");
  }
  void TearDown() override {
    if (kept_) SetMessageService(std::move(kept_));
  }

  // The program with its every screen, started as on a new folder: its about box, looked at by
  // `about`, then closed; then the first activation.
  TForm000& StartProgram(const std::function<void(QWidget*)>& about = [](QWidget*) {}) {
    TScreenRegistry& registry = ScreenRegistry();
    RegisterCoreScreens(registry);
    RegisterMaintenanceScreens(registry);
    RegisterSupportScreens(registry);
    RegisterRegisterScreens(registry);
    RegisterCirculationScreens(registry);
    RegisterReportScreens(registry);
    TForm000* window = nullptr;
    WhileModal([&] { window = &Start(); }, about);
    window->activateWindow();
    window->FormActivate();
    QApplication::processEvents();
    return *window;
  }

  // Runs `act`; `during` runs on the first modal window that shows, which is then closed (and
  // so is every other that shows meanwhile).
  static void WhileModal(const std::function<void()>& act,
                         const std::function<void(QWidget*)>& during) {
    QTimer watch;
    int tries = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (tries++ == 0) during(modal);
      if (auto* form = dynamic_cast<TForm*>(modal)) {
        form->Close();
      } else {
        modal->close();
      }
      if (tries > 50) modal->hide();  // a window that will not close is the test's failure
    });
    watch.start(10);
    act();
    watch.stop();
    EXPECT_LE(tries, 50) << "a window would not close";
  }

  TLookingLibrarian* looking_ = nullptr;
  std::unique_ptr<TMessageService> kept_;
};

}  // namespace app_testing

// The main window's tests: a bootstrapped program folder, the scripted message service with the
// fixed "today", a screen size of the test's choosing, a registry of stub screens, and the
// program's three objects (DM, Form000, Form001) made as the entry makes them.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/core/file_routines.h"
#include "app/core/form000_main_window.h"
#include "app/core/form001_overlay.h"
#include "app/core/screen_registry.h"
#include "app/core/terminate_request.h"
#include "platform/ui/style_manager.h"
#include "tests/app/core/app_core_test_support.h"

namespace app_testing {

// A screen that counts its makings and closes itself once shown modally.
class StubScreen : public TForm {
 public:
  explicit StubScreen(bool close_when_shown = true) {
    if (close_when_shown)
      OnShow = [this] {
        QTimer::singleShot(0, this, [this] { Close(); });
      };
  }
};

class MainWindowTest : public AppCoreTest {
 protected:
  MainWindowTest() {
    // As in the program, what an event handler raises is shown through the message service.
    InstallMessageServiceExceptionHandler();
    // The single copy's lock of this test process alone (ctest runs tests side by side).
    setenv("XDG_RUNTIME_DIR", Folder().c_str(), 1);
    SetScreenSize(QSize(1280, 1024));
    ScreenRegistry().Clear();
    previous_style_ = TStyleManager::ActiveStyle();
    // The entry makes the program folder the current one before the main window reads a table.
    previous_folder_ = std::filesystem::current_path();
    MudaParaPastaPrograma();
  }
  ~MainWindowTest() override {
    Form001 = nullptr;
    overlay_.reset();
    Form000 = nullptr;
    window_.reset();
    DM = nullptr;
    dm_.reset();
    ScreenRegistry().Clear();
    SetScreenSize(std::nullopt);
    ClearTerminateRequest();
    TStyleManager::SetStyle(previous_style_);
    std::filesystem::current_path(previous_folder_);
  }

  // A screen for `action` that counts its makings in `made` (and closes when shown modally).
  void Stub(const std::string& action, int* made = nullptr) {
    ScreenRegistry().RegisterScreen(action, [made] {
      if (made != nullptr) ++*made;
      return std::make_unique<StubScreen>();
    });
  }

  // The configuration row of a bootstrapped folder changed before the program starts.
  void Configure(const std::string& assignment) {
    Exec(*Module().Database1, "Update T03_CONF Set " + assignment);
  }

  // DM, Form000 (its FormCreate runs) and Form001, as the entry makes them.
  TForm000& Create() {
    Form001 = nullptr;
    overlay_.reset();
    Form000 = nullptr;
    window_.reset();
    DM = nullptr;
    dm_.reset();
    dm_ = std::make_unique<TDM>();
    DM = dm_.get();
    window_ = CreateForm<TForm000>();
    Form000 = window_.get();
    overlay_ = std::make_unique<TForm001>();
    Form001 = overlay_.get();
    return *window_;
  }
  // Created and shown: FormShow has run.
  // The test activates it when it means to (the platform would on showing).
  TForm000& Start() {
    Create().setAttribute(Qt::WA_ShowWithoutActivating);
    window_->Show();
    return *window_;
  }

  std::unique_ptr<TDM> dm_;
  std::unique_ptr<TForm000> window_;
  std::unique_ptr<TForm001> overlay_;
  std::string previous_style_;
  std::filesystem::path previous_folder_;
};

}  // namespace app_testing

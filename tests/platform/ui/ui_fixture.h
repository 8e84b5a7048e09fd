// Shared fixture of the widget tests: a scripted message service in place for the test, and
// helpers that show a window and wait until the offscreen platform made it active.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/message_service.h"
#include "platform/ui/modal_level.h"
#include "platform/ui/scripted_message_service.h"

// Runs `act` on the modal window once one shows (a real dialog is waited for in its own loop).
inline void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
      timer->stop();
      timer->deleteLater();
      act(modal);
    }
  });
  timer->start(5);
}

// Saves a picture of a window in the folder UI_SNAPSHOT names, to be looked at; without it the
// picture is only checked to save.
inline bool SaveSnapshot(const QImage& picture, const std::string& name) {
  const char* folder = std::getenv("UI_SNAPSHOT");
  const std::string path = (folder != nullptr ? std::string(folder) + "/" : ::testing::TempDir()) + name;
  const bool saved = picture.save(QString::fromStdString(path));
  if (folder == nullptr) std::remove(path.c_str());
  return saved;
}

class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    auto scripted = std::make_unique<TScriptedMessageService>();
    service = scripted.get();
    previous_ = SetMessageService(std::move(scripted));
  }
  ~UiTest() override {
    ApplicationModalEvents() = {};
    EXPECT_TRUE(service->Unexpected().empty())
        << "unanswered dialog: " << service->Unexpected().front();
    SetMessageService(std::move(previous_));
  }

  // Shows a top-level window and makes it the active one.
  static void ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  TScriptedMessageService* service;

 private:
  std::unique_ptr<TMessageService> previous_;
};

#include "platform/ui/held_messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <utility>

#include "platform/ui/key_bursts.h"
#include "platform/ui/modal_level.h"

class TMessageHold::TService : public TMessageService {
 public:
  std::unique_ptr<TMessageService> behind;
  std::vector<THeldMessage> held;

  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    if (buttons == TMsgDlgButtons{mbOK}) {
      held.push_back({text, type});
      return mrOk;
    }
    return behind->MessageDlg(text, type, buttons);
  }
  void ShowMessage(const std::string& text) override { behind->ShowMessage(text); }
  void ShowException(const std::exception& error) override { behind->ShowException(error); }
  TDateTime Now() override { return behind->Now(); }
  std::optional<std::string> OpenFileName(const TFileChoice& choice) override {
    return behind->OpenFileName(choice);
  }
  std::optional<std::string> SaveFileName(const TFileChoice& choice) override {
    return behind->SaveFileName(choice);
  }
  std::optional<std::string> SelectFolder(const std::string& title,
                                          const std::string& initial_dir) override {
    return behind->SelectFolder(title, initial_dir);
  }
};

TMessageHold::TMessageHold() {
  auto service = std::make_unique<TService>();
  service_ = service.get();
  service_->behind = SetMessageService(std::move(service));
}

TMessageHold::~TMessageHold() {
  // The slot gives the holding service back; it goes here.
  SetMessageService(std::move(service_->behind));
}

std::vector<THeldMessage> TMessageHold::Take() {
  return std::exchange(service_->held, {});
}

namespace {

// How often the watch looks again whether the keys rest and no other window is modal.
constexpr int kIdleLookMs = 50;

// Waits for the last mouse button to come up, then lets the release reach its target, then waits
// for the keys on their way to be taken in and for no modal window to be open, before the
// messages show.
class TInputRestWatch : public QObject {
 public:
  TInputRestWatch(std::vector<THeldMessage> messages, std::function<void(const THeldMessage&)> show)
      : messages_(std::move(messages)), show_(std::move(show)) {}

  void Start() {
    if (QGuiApplication::mouseButtons() == Qt::NoButton) {
      Later(0);
    } else {
      QCoreApplication::instance()->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        QGuiApplication::mouseButtons() == Qt::NoButton) {
      QCoreApplication::instance()->removeEventFilter(this);
      Later(0);
    }
    return false;
  }

 private:
  void Later(int ms) {
    QTimer::singleShot(ms, this, [this] {
      if (ModalLevel() > 0 || QGuiApplication::mouseButtons() != Qt::NoButton || !KeysAtRest()) {
        Later(kIdleLookMs);
        return;
      }
      const auto messages = std::move(messages_);
      const auto show = std::move(show_);
      deleteLater();
      for (const THeldMessage& message : messages) show(message);
    });
  }

  std::vector<THeldMessage> messages_;
  std::function<void(const THeldMessage&)> show_;
};

}  // namespace

void ShowOnceInputRests(std::vector<THeldMessage> messages,
                        std::function<void(const THeldMessage&)> show) {
  if (messages.empty() || QCoreApplication::instance() == nullptr) return;
  auto* watch = new TInputRestWatch(std::move(messages), std::move(show));
  watch->setParent(QCoreApplication::instance());
  watch->Start();
}

#include "platform/ui/held_messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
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

// How often the watch wakes the event loop to look again whether the input rests and no other
// window is modal.
constexpr int kIdleLookMs = 50;

// Waits for the last mouse button to come up, then lets the release reach its target, then waits
// for the keys on their way to be taken in and for no modal window to be open, before the
// messages show. It looks only as the program's own event loop is about to wait, never from a
// loop nested in some work (a screen's opening, a return being written, a menu, a modal
// window), whatever timer that work lets run: a box shown there would stop the work halfway,
// and the keys the look lets through would reach what that work has not yet made ready.
class TInputRestWatch : public QObject {
 public:
  TInputRestWatch(std::vector<THeldMessage> messages, std::function<void(const THeldMessage&)> show)
      : messages_(std::move(messages)), show_(std::move(show)) {}

  void Start() {
    if (QGuiApplication::mouseButtons() == Qt::NoButton) {
      Watch();
    } else {
      QCoreApplication::instance()->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        QGuiApplication::mouseButtons() == Qt::NoButton) {
      QCoreApplication::instance()->removeEventFilter(this);
      Watch();
    }
    return false;
  }

 private:
  void Watch() {
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &TInputRestWatch::Look);
    // The loop waits for the next event: the timer's are some, so that the look comes again
    // while nothing else happens.
    wake_.setInterval(kIdleLookMs);
    wake_.start();
  }

  // The outermost loop, and no work under way inside it.
  static bool AtTheProgramsLoop() {
    return QThread::currentThread()->loopLevel() <= 1 && ModalLevel() == 0 &&
           QGuiApplication::mouseButtons() == Qt::NoButton;
  }

  void Look() {
    if (looking_ || !AtTheProgramsLoop()) return;
    looking_ = true;
    // The keys still queued are handed on as the look reads them: what they start runs to its
    // end, or opens a window of its own, before the look goes on.
    const bool rest = KeysAtRest();
    looking_ = false;
    if (!rest || !AtTheProgramsLoop()) return;
    disconnect(QAbstractEventDispatcher::instance(), nullptr, this, nullptr);
    wake_.stop();
    const auto messages = std::move(messages_);
    const auto show = std::move(show_);
    deleteLater();
    for (const THeldMessage& message : messages) show(message);
  }

  std::vector<THeldMessage> messages_;
  std::function<void(const THeldMessage&)> show_;
  QTimer wake_{this};
  bool looking_ = false;
};

}  // namespace

void ShowOnceInputRests(std::vector<THeldMessage> messages,
                        std::function<void(const THeldMessage&)> show) {
  if (messages.empty() || QCoreApplication::instance() == nullptr) return;
  auto* watch = new TInputRestWatch(std::move(messages), std::move(show));
  watch->setParent(QCoreApplication::instance());
  watch->Start();
}

#include "platform/ui/qt_message_service.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/ui/key_bursts.h"
#include "platform/ui/main_window.h"
#include "platform/ui/modal_level.h"
#include "platform/ui/system_texts.h"
#include "platform/ui/x_server_time.h"

namespace {

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::ButtonRole RoleOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
    case mbOK:
    case mbAll:
    case mbYesToAll: return QMessageBox::AcceptRole;
    case mbNo:
    case mbNoToAll: return QMessageBox::RejectRole;
    case mbCancel:
    case mbClose: return QMessageBox::RejectRole;
    case mbHelp: return QMessageBox::HelpRole;
    default: return QMessageBox::ActionRole;
  }
}

// The result of a box closed without a button.
int EscapeResult(TMsgDlgButtons buttons) {
  if (buttons.Contains(mbCancel)) return mrCancel;
  if (buttons.Contains(mbNo)) return mrNo;
  if (buttons.Contains(mbOK)) return mrOk;
  return mrCancel;
}

// While it lives, every key is dropped: the keys still on their way when a box appears were
// typed for the window under it (a scanner's number and its Enter, say), and would otherwise
// answer the box.
class TTypedAheadDrop : public QObject {
 public:
  TTypedAheadDrop() { QCoreApplication::instance()->installEventFilter(this); }
  ~TTypedAheadDrop() override { QCoreApplication::instance()->removeEventFilter(this); }
  TTypedAheadDrop(const TTypedAheadDrop&) = delete;
  TTypedAheadDrop& operator=(const TTypedAheadDrop&) = delete;

 protected:
  // Whether a key event is let through.
  virtual bool Passes(const QKeyEvent&) { return false; }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        if (Passes(static_cast<QKeyEvent&>(*event))) return false;
        // Taken by no shortcut either.
        event->accept();
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: return !Passes(static_cast<QKeyEvent&>(*event));
      // A shortcut's event carries no time: it comes only of a key let through.
      case QEvent::Shortcut: return !open_;
      default: return false;
    }
  }

  bool open_ = false;
};

// The keys of a box: none until it stands on the screen, and then only those a person pressed
// for it. On an X server the moment it stands there is the server's time once the box's window
// is exposed, set against each key's server timestamp, so that a key typed before the box showed
// is dropped however late the program comes to read it; and the keys of a burst begun before
// that (key_bursts.h), or begun less than a burst's gap after it, are dropped too, however long
// the burst goes on: a scanner's or a typist's keys that were on their way as the box came up
// answer nothing, whatever the machine's speed. The first key pressed after a pause, once the
// box has stood for a burst's gap, is the box's, and so is every key after it. A release is let
// through only when its press was, so that a key pressed before the box cannot end its way
// there. Elsewhere, what the window system had for the program when the box was shown is
// dropped.
class TKeysForBox : public TTypedAheadDrop {
 public:
  explicit TKeysForBox(QWidget& box) : box_(box) {}

  // The box was shown and what waited was read: off an X server, the keys from now on are its.
  void Shown() {
    if (!by_server_time_) open_ = true;
  }

 protected:
  bool Passes(const QKeyEvent& key) override {
    if (!open_) return false;
    if (!by_server_time_ || key.timestamp() == 0) return true;
    const auto time = static_cast<uint32_t>(key.timestamp());
    const uint32_t code = key.nativeScanCode();
    // A key is seen here once for each object it is sent to (the box's window, then the widget
    // with the focus, then that widget's parents while they leave it): a release is not the end
    // of its press's way. Every press is let through once one was, so a key stays let through.
    if (key.type() == QEvent::KeyRelease) return pressed_.contains(code);
    if (shown_at_ && StampedBefore(time, *shown_at_)) return false;
    // A key the program made itself belongs to no burst. A key pressed hard on the box's coming
    // up was not pressed for it, whatever came before: nobody sees a box and answers it that
    // fast (a scanner's read begun just as a screen's opening brought the box up, say).
    if (!answering_)
      answering_ = ProgramKeyBursts().AfterPause(time, code).value_or(true) &&
                   !(shown_at_ && StampedBefore(time, *shown_at_ + kBurstGapMs));
    if (answering_ && key.type() == QEvent::KeyPress) pressed_.insert(code);
    return answering_;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && by_server_time_ && !open_ &&
        watched == static_cast<QObject*>(box_.windowHandle()) &&
        box_.windowHandle()->isExposed()) {
      shown_at_ = XServerTime();
      open_ = true;
    }
    return TTypedAheadDrop::eventFilter(watched, event);
  }

 private:
  QWidget& box_;
  const bool by_server_time_ = QGuiApplication::platformName() == "xcb";
  std::optional<uint32_t> shown_at_;
  // A key was pressed after a pause since the box stood on the screen.
  bool answering_ = false;
  // The keys whose press was let through: their releases are too.
  std::set<uint32_t> pressed_;
};

}  // namespace

void ProcessEventsDroppingKeys() {
  TTypedAheadDrop drop;
  QApplication::processEvents();
}

namespace {

int RunBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  QMessageBox box(IconOf(type), QString::fromUtf8(MessageCaption(type)), DialogText(text),
                  QMessageBox::NoButton, MainWindow());
  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
  for (int b = mbYes; b <= mbClose; ++b) {
    const auto button = static_cast<TMsgDlgBtn>(b);
    if (!buttons.Contains(button)) continue;
    made.emplace_back(box.addButton(QString::fromUtf8(ButtonText(button)), RoleOf(button)),
                      button);
  }
  if (made.empty()) made.emplace_back(box.addButton(QString::fromUtf8(ButtonText(mbOK)),
                                                    QMessageBox::AcceptRole), mbOK);
  box.setDefaultButton(static_cast<QPushButton*>(made.front().first));
  // Taken before the modal scope lays the program's overlay over its window.
  const QPointer<QWidget> wasActive = QApplication::activeWindow();
  TModalScope modal;
  ProcessEventsDroppingKeys();
  {
    TKeysForBox keys(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QGuiApplication::sync();
    QApplication::processEvents();
    keys.Shown();
    // A box answered while it was being shown is not shown again.
    if (box.isVisible()) box.exec();
  }
  // The window the box stood over takes the keyboard back, so the field the message is about
  // shows the focus and takes what is typed next: without a window manager nothing hands it
  // back, and a manager may hand it elsewhere.
  if (wasActive && wasActive->isVisible() && QApplication::activeWindow() != wasActive)
    wasActive->activateWindow();
  for (const auto& [widget, button] : made)
    if (box.clickedButton() == widget) return ButtonResult(button);
  return EscapeResult(buttons);
}

std::optional<std::string> Chosen(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

QString StartPath(const TFileChoice& choice) {
  QString path = QString::fromStdString(choice.initial_dir);
  if (!choice.file_name.empty()) {
    if (!path.isEmpty() && !path.endsWith('/')) path += '/';
    path += QString::fromStdString(choice.file_name);
  }
  return path;
}

}  // namespace

QString DialogText(const std::string& text) {
  QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  result.replace("\r\n", "\n");
  result.replace('\r', '\n');
  return result;
}

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromUtf8(filter.c_str()).split('|');
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    entries << parts[i].trimmed() + " (" + patterns.join(' ') + ")";
  }
  return entries.join(";;");
}

int TQtMessageService::MessageDlg(const std::string& text, TMsgDlgType type,
                                  TMsgDlgButtons buttons) {
  return RunBox(text, type, buttons);
}

void TQtMessageService::ShowMessage(const std::string& text) {
  RunBox(text, mtCustom, {mbOK});
}

void TQtMessageService::ShowException(const std::exception& error) {
  RunBox(error.what(), mtError, {mbOK});
}

TDateTime TQtMessageService::Now() {
  return ::Now();
}

std::optional<std::string> TQtMessageService::OpenFileName(const TFileChoice& choice) {
  TModalScope modal;
  return Chosen(QFileDialog::getOpenFileName(MainWindow(), QString::fromStdString(choice.title),
                                             StartPath(choice), QtFileFilter(choice.filter)));
}

std::optional<std::string> TQtMessageService::SaveFileName(const TFileChoice& choice) {
  TModalScope modal;
  QFileDialog dialog(MainWindow(), QString::fromStdString(choice.title), StartPath(choice),
                     QtFileFilter(choice.filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QString::fromStdString(choice.default_ext));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Chosen(dialog.selectedFiles().front());
}

std::optional<std::string> TQtMessageService::SelectFolder(const std::string& title,
                                                           const std::string& initial_dir) {
  TModalScope modal;
  return Chosen(QFileDialog::getExistingDirectory(MainWindow(), QString::fromStdString(title),
                                                  QString::fromStdString(initial_dir)));
}

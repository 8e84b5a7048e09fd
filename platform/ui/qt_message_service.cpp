/*
 * Puts messages and file choices to the user through Qt dialogs, each run to its end before the
 * call returns. The message calls share RunBox, which builds a box from a set of buttons, shows it
 * under a guard on the keys, waits for the answer and turns the clicked button into a result. The
 * file and folder calls hold a TModalScope while their dialog is up and give no value when nothing
 * was chosen.
 */
#include "platform/ui/qt_message_service.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/rtl/date_time.h"
#include "platform/ui/box_keys.h"
#include "platform/ui/main_window.h"
#include "platform/ui/modal_level.h"
#include "platform/ui/system_texts.h"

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

// The role only tells Qt how to place and treat the button; the result comes from the button
// itself, so Yes and YesToAll can share a role and still answer differently.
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
  // The order decides: Yes/No/Cancel gives mrCancel, Yes/No gives mrNo and a lone OK gives mrOk. A
  // set with none of the three still gives mrCancel.
  if (buttons.Contains(mbCancel)) return mrCancel;
  if (buttons.Contains(mbNo)) return mrNo;
  if (buttons.Contains(mbOK)) return mrOk;
  return mrCancel;
}

int RunBox(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  QMessageBox box(IconOf(type), QString::fromUtf8(MessageCaption(type)), DialogText(text),
                  QMessageBox::NoButton, MainWindow());
  // Pairs each button with its kind, for the lookup after the box closes. The loop follows the
  // enum, so the buttons are made in that order however the caller listed them.
  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> made;
  for (int b = mbYes; b <= mbClose; ++b) {
    const auto button = static_cast<TMsgDlgBtn>(b);
    if (!buttons.Contains(button)) continue;
    made.emplace_back(box.addButton(QString::fromUtf8(ButtonText(button)), RoleOf(button)),
                      button);
  }
  // An empty set still gets an OK button, so the box can be answered and front() below has an
  // element.
  if (made.empty()) made.emplace_back(box.addButton(QString::fromUtf8(ButtonText(mbOK)),
                                                    QMessageBox::AcceptRole), mbOK);
  box.setDefaultButton(static_cast<QPushButton*>(made.front().first));
  // Taken before the modal scope lays the program's overlay over its window.
  const QPointer<QWidget> wasActive = QApplication::activeWindow();
  TModalScope modal;
  ProcessEventsDroppingKeys();
  {
    TBoxKeys keys;
    // Set by hand because show() comes before exec(): the box must already block the other windows
    // while the waiting events run.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    keys.Shown(false);
    // What waited for the program as the box came up was typed before anyone could see it.
    QApplication::processEvents();
    // Comes after the waiting events have run; opening earlier would let keys typed before the box
    // was seen answer it.
    keys.Open();
    // A box answered while it was being shown is not shown again.
    if (box.isVisible()) box.exec();
  }
  // The window the box stood over takes the keyboard back, so the field the message is about
  // shows the focus and takes what is typed next: without a window manager nothing hands it
  // back, and a manager may hand it elsewhere.
  if (wasActive && wasActive->isVisible() && QApplication::activeWindow() != wasActive)
    wasActive->activateWindow();
  // Matched by pointer; a box closed without a button matches none and falls through to
  // EscapeResult.
  for (const auto& [widget, button] : made)
    if (box.clickedButton() == widget) return ButtonResult(button);
  return EscapeResult(buttons);
}

std::optional<std::string> Chosen(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

// "/tmp" and "a.txt" give "/tmp/a.txt", and "/tmp/" gets no second slash. With no folder the file
// name stands alone, and with no file name the folder does.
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
  // The pair goes first: replacing single "\r" first would turn "\r\n" into two line breaks.
  result.replace("\r\n", "\n");
  result.replace('\r', '\n');
  return result;
}

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromUtf8(filter.c_str()).split('|');
  QStringList entries;
  // Takes the parts two by two, a text and its patterns. A last text without patterns is dropped,
  // and an empty filter gives an empty result.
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
  // The leading :: picks the global function; without it the method would call itself.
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
  // Needs a dialog object, since Qt's static save call takes no default suffix. Qt adds it to a
  // name typed without one.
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

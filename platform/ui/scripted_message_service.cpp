/*
 * Plays back queued answers in place of real dialogs. MessageDlg and ShowMessage draw on one queue
 * through Take, file and folder choices on another through TakeFile, so the order between the two
 * kinds does not matter. Both record the dialog before they look for an answer, so one that fails
 * is still listed in Shown().
 */
#include "platform/ui/scripted_message_service.h"

#include "platform/ui/modal_level.h"

TScriptedMessageService::TScriptedMessageService() : now_(EncodeDate(2020, 1, 1)) {}

// A fixed result is wrapped as a function, so Take runs both kinds of answer the same way.
TScriptedMessageService& TScriptedMessageService::Answer(int result) {
  answers_.push_back([result] { return result; });
  return *this;
}

TScriptedMessageService& TScriptedMessageService::Answer(std::function<int()> during) {
  answers_.push_back(std::move(during));
  return *this;
}

TScriptedMessageService& TScriptedMessageService::AnswerFile(std::optional<std::string> path) {
  file_answers_.push_back(std::move(path));
  return *this;
}

std::vector<std::string> TScriptedMessageService::Texts() const {
  std::vector<std::string> texts;
  for (const TShownDialog& dialog : shown_)
    if (dialog.kind == TDialogKind::Message || dialog.kind == TDialogKind::Plain)
      texts.push_back(dialog.text);
  return texts;
}

int TScriptedMessageService::Take(const TShownDialog& dialog) {
  shown_.push_back(dialog);
  if (answers_.empty()) {
    // Kept as well as thrown: the text survives when some handler on the way swallows the
    // exception.
    unexpected_.push_back(dialog.text);
    throw EUnexpectedDialog("unexpected dialog: " + dialog.text);
  }
  // Taken off the queue before it runs, because the function may open a nested dialog, and that
  // one must get the next answer.
  std::function<int()> answer = std::move(answers_.front());
  answers_.pop_front();
  TModalScope modal;
  return answer();
}

std::optional<std::string> TScriptedMessageService::TakeFile(const TShownDialog& dialog) {
  shown_.push_back(dialog);
  if (file_answers_.empty()) {
    unexpected_.push_back(dialog.text);
    throw EUnexpectedDialog("unexpected file choice: " + dialog.text);
  }
  std::optional<std::string> answer = std::move(file_answers_.front());
  file_answers_.pop_front();
  TModalScope modal;
  return answer;
}

int TScriptedMessageService::MessageDlg(const std::string& text, TMsgDlgType type,
                                        TMsgDlgButtons buttons) {
  return Take({TDialogKind::Message, text, type, buttons, {}});
}

// Uses up a queued answer like any message dialog, though its result is dropped.
void TScriptedMessageService::ShowMessage(const std::string& text) {
  Take({TDialogKind::Plain, text, mtCustom, {mbOK}, {}});
}

void TScriptedMessageService::ShowException(const std::exception& error) {
  shown_.push_back({TDialogKind::Exception, error.what(), mtError, {mbOK}, {}});
  unexpected_.push_back(error.what());
}

std::optional<std::string> TScriptedMessageService::OpenFileName(const TFileChoice& choice) {
  return TakeFile({TDialogKind::OpenFile, choice.title, mtCustom, {}, choice.filter});
}

std::optional<std::string> TScriptedMessageService::SaveFileName(const TFileChoice& choice) {
  return TakeFile({TDialogKind::SaveFile, choice.title, mtCustom, {}, choice.filter});
}

// The starting folder is not recorded.
std::optional<std::string> TScriptedMessageService::SelectFolder(const std::string& title,
                                                                 const std::string&) {
  return TakeFile({TDialogKind::Folder, title, mtCustom, {}, {}});
}

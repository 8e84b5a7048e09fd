// TScriptedMessageService: the message service of tests. It answers the dialogs in the order the
// answers were queued, records what each dialog said, and tells the date it was given. A dialog
// with no queued answer is a failure: the call raises EUnexpectedDialog naming its text (an
// exception display, the last resort of the program, cannot raise: it is kept in Unexpected()).
//
// Each dialog counts as a modal window while it "shows", as the real ones do, so overlay and
// activation logic run as in the program; an answer given as a function runs inside the dialog
// (to open a nested one, or to look at the screen while it shows).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/message_service.h"

class EUnexpectedDialog : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

enum class TDialogKind { Message, Plain, Exception, OpenFile, SaveFile, Folder };

struct TShownDialog {
  TDialogKind kind;
  std::string text;  // message, exception text, or the title of a file choice
  TMsgDlgType type = mtCustom;
  TMsgDlgButtons buttons;
  std::string filter;  // file choices
};

class TScriptedMessageService : public TMessageService {
 public:
  // The date and time Now answers until SetNow.
  TScriptedMessageService();

  // The answer of the next message dialog (a modal result).
  TScriptedMessageService& Answer(int result);
  // An answer computed while the dialog shows.
  TScriptedMessageService& Answer(std::function<int()> during);
  // The answer of the next file or folder choice; nullopt is a cancelled choice.
  TScriptedMessageService& AnswerFile(std::optional<std::string> path);

  void SetNow(TDateTime value) { now_ = value; }

  const std::vector<TShownDialog>& Shown() const { return shown_; }
  // The texts of the message dialogs shown, in order.
  std::vector<std::string> Texts() const;
  // Exception displays and dialogs that found no answer.
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  // Hands over what Unexpected() held, for a test that meant it, and forgets it.
  std::vector<std::string> TakeUnexpected() { return std::exchange(unexpected_, {}); }
  size_t PendingAnswers() const { return answers_.size() + file_answers_.size(); }

  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  void ShowException(const std::exception& error) override;
  TDateTime Now() override { return now_; }
  std::optional<std::string> OpenFileName(const TFileChoice& choice) override;
  std::optional<std::string> SaveFileName(const TFileChoice& choice) override;
  std::optional<std::string> SelectFolder(const std::string& title,
                                          const std::string& initial_dir) override;

 private:
  int Take(const TShownDialog& dialog);
  std::optional<std::string> TakeFile(const TShownDialog& dialog);

  std::deque<std::function<int()>> answers_;
  std::deque<std::optional<std::string>> file_answers_;
  std::vector<TShownDialog> shown_;
  std::vector<std::string> unexpected_;
  TDateTime now_;
};

// TMessageService: the one way the program asks the user something or reads the clock. Every
// message box, question, exception display, file or folder choice and every "today" goes through
// the current service, so tests can put a scripted one in its place (scripted_message_service.h)
// and answer the questions and fix the date.
//
// Texts use "\r" (or "\n") for a line break. Message results are the modal results below: a
// dialog with OK answers mrOk (1), with Yes and No mrYes (6) or mrNo (7).
//
// File filters are written "Description|*.ext;*.ext2|Other|*.x", pairs of a description and
// its patterns separated by "|".
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/rtl/date_time.h"
#include "platform/rtl/enum_set.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll,
                  mbYesToAll, mbHelp, mbClose };
using TMsgDlgButtons = EnumSet<TMsgDlgBtn>;

enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
  mrClose = 11,
};

// The result a button gives.
TModalResult ButtonResult(TMsgDlgBtn button);

struct TFileChoice {
  std::string title;
  std::string filter;         // "Text|*.txt"
  std::string initial_dir;
  std::string file_name;      // proposed name
  std::string default_ext;    // added to a typed name without extension ("txt")
};

class TMessageService {
 public:
  virtual ~TMessageService() = default;

  // A message box with the caption "Atenção", the icon of `type` and the buttons; answers the
  // modal result of the button pressed (closing the box answers mrCancel, or mrNo when there is
  // no Cancel button, or mrOk for a box with OK alone).
  virtual int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
  // A plain box with the text and an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The display of an exception nobody caught: its message in an error box.
  virtual void ShowException(const std::exception& error) = 0;

  virtual TDateTime Now() = 0;
  TDateTime Today() { return DateOf(Now()); }

  // A chosen file or folder, or nothing when the user cancels.
  virtual std::optional<std::string> OpenFileName(const TFileChoice& choice) = 0;
  virtual std::optional<std::string> SaveFileName(const TFileChoice& choice) = 0;
  virtual std::optional<std::string> SelectFolder(const std::string& title,
                                                  const std::string& initial_dir) = 0;
};

// The current service; a dialog service on Qt until another is set.
TMessageService& MessageService();
// Puts `service` in place and hands back the one it replaces.
std::unique_ptr<TMessageService> SetMessageService(std::unique_ptr<TMessageService> service);

// Routes the run-time library's exception handler to the current service's ShowException.
void InstallMessageServiceExceptionHandler();

// Shorthands on the current service.
inline int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return MessageService().MessageDlg(text, type, buttons);
}
inline void ShowMessage(const std::string& text) { MessageService().ShowMessage(text); }
inline TDateTime ServiceToday() { return MessageService().Today(); }
inline TDateTime ServiceNow() { return MessageService().Now(); }

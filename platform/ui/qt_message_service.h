// TQtMessageService: the message service on Qt's dialogs. Message boxes are centred on the main
// window and carry the caption "Atenção" and the system's button texts (system_texts.h); file and
// folder choices use Qt's dialogs, translated by the Portuguese catalogue. Each dialog counts as
// a modal window (modal_level.h). A message box takes no key typed before it stood on the
// screen: those were meant for the window under it, and are dropped. On an X server each key's
// server timestamp is set against the server's time when the box was exposed (x_server_time.h),
// so that a key typed before the box showed is dropped however late the program reads it, and
// the rest of a burst of keys begun before then, or hard after it, is dropped too (key_bursts.h):
// the box takes the first key pressed after a pause, once it has stood long enough to be seen.
#pragma once

#include <QString>

#include "platform/ui/message_service.h"

class TQtMessageService : public TMessageService {
 public:
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  void ShowException(const std::exception& error) override;
  TDateTime Now() override;
  std::optional<std::string> OpenFileName(const TFileChoice& choice) override;
  std::optional<std::string> SaveFileName(const TFileChoice& choice) override;
  std::optional<std::string> SelectFolder(const std::string& title,
                                          const std::string& initial_dir) override;
};

// Lets the events the window system has for the program through with every key dropped: what
// runs just before a message box, so that keys typed for the window under it reach neither that
// window (whose work waits on the box) nor the box.
void ProcessEventsDroppingKeys();

// "Text|*.txt;*.asc|All|*.*" as Qt writes it: "Text (*.txt *.asc);;All (*.*)".
QString QtFileFilter(const std::string& filter);
// The text of a message: "\r\n", "\r" and "\n" each make one line break.
QString DialogText(const std::string& text);

// TQtMessageService: the message service on Qt's dialogs. Message boxes are centred on the main
// window and carry the caption "Atenção" and the system's button texts (system_texts.h); file and
// folder choices use Qt's dialogs, translated by the Portuguese catalogue. Each dialog counts as
// a modal window (modal_level.h). A message box takes the keys a box takes (box_keys.h): none
// typed for the window under it before it could be seen, none of a burst begun by then, and the
// first key pressed after a pause once it could.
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

// "Text|*.txt;*.asc|All|*.*" as Qt writes it: "Text (*.txt *.asc);;All (*.*)".
QString QtFileFilter(const std::string& filter);
// The text of a message: "\r\n", "\r" and "\n" each make one line break.
QString DialogText(const std::string& text);

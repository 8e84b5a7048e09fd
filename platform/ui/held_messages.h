// TMessageHold: while it lives, a message box that only informs (its one button OK) is held
// rather than shown, and answers OK; every other dialog, and the clock, pass to the service it
// stands in front of. Take hands over what was held, in order.
//
// ShowOnceButtonsUp shows held messages once no mouse button is down any more and the release
// has reached its target: a box shown while a button is held takes the release, and with it the
// click, away from the window the user clicked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message_service.h"

struct THeldMessage {
  std::string text;
  TMsgDlgType type;
};

class TMessageHold {
 public:
  TMessageHold();
  ~TMessageHold();
  TMessageHold(const TMessageHold&) = delete;
  TMessageHold& operator=(const TMessageHold&) = delete;

  std::vector<THeldMessage> Take();

 private:
  class TService;
  TService* service_;  // owned by the message service's slot while the hold lives
};

// Runs `show` on each message, in order, from the event loop once every mouse button is up.
void ShowOnceButtonsUp(std::vector<THeldMessage> messages,
                       std::function<void(const THeldMessage&)> show);

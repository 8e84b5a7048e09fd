// TMessageHold: while it lives, a message box that only informs (its one button OK) is held
// rather than shown, and answers OK; every other dialog, and the clock, pass to the service it
// stands in front of. Take hands over what was held, in order.
//
// ShowOnceInputRests shows held messages once no mouse button is down any more and the release
// has reached its target, the keys on their way have been taken in (key_bursts.h) and no modal
// window is open: a box shown while a button is held takes the release, and with it the click,
// away from the window the user clicked; one shown while keys come would take them from the
// window they were typed for, or drop them; one shown over another modal window would hide it.
// It looks only as the program's own event loop is about to wait, never from inside work that
// lets events through (a screen's opening, a menu's loop): shown there, a box would stop that
// work halfway, and the keys the look hands on would reach a screen not yet ready for them.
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

// Runs `show` on each message, in order, from the program's event loop as it waits, once the mouse
// and the keyboard rest.
void ShowOnceInputRests(std::vector<THeldMessage> messages,
                        std::function<void(const THeldMessage&)> show);

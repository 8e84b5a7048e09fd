// The application's modal level: how many modal windows (forms shown with ShowModal, message
// boxes, file and folder choices) are open. Whoever shows one holds a TModalScope for as long as
// it is open. The level going from 0 to 1 raises OnModalBegin and going back to 0 raises
// OnModalEnd, so a nested dialog raises neither; the main window hangs its overlay on them.
//
// A scope also takes the activation away from the form that was active and gives it back when the
// window closes, so that form hears OnActivate again (form.h; a form inside another does not for
// a window its exit check opened).
#pragma once

#include <functional>

class TForm;

struct TModalEvents {
  std::function<void()> OnModalBegin;
  std::function<void()> OnModalEnd;
};

// The application-wide handlers.
TModalEvents& ApplicationModalEvents();
int ModalLevel();

class TModalScope {
 public:
  TModalScope();
  ~TModalScope();
  TModalScope(const TModalScope&) = delete;
  TModalScope& operator=(const TModalScope&) = delete;

 private:
  TForm* previous_active_;
};

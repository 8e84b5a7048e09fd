// TControlEvents: what a control of a form hears about the focus. A widget class that wants
// OnEnter and OnExit derives from it; its form (form.h) fires them when the focus moves from one
// control of the form to another, never when a dialog or another window takes the focus for a
// while.
#pragma once

#include <functional>

class QWidget;

class TControlEvents {
 public:
  virtual ~TControlEvents() = default;

  std::function<void()> OnEnter;
  std::function<void()> OnExit;

  // Asked before the focus leaves this control for another control of the form. A control that
  // answers false keeps the focus and is then told to say why (RefuseExit).
  virtual bool CanExit() { return true; }
  virtual void RefuseExit() {}
  // Whether the Enter key is the control's own (a dropped-down list) rather than a move to the
  // next control.
  virtual bool WantsEnter() const { return false; }
};

// The control `widget` belongs to: itself or the nearest ancestor with control events, up to
// (not including) `stop`; nullptr when there is none.
TControlEvents* ControlEventsOf(QWidget* widget, QWidget* stop);

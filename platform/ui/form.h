// TForm: a window of the program (a main window, a dialog, or a screen shown in a tab of the
// main window). It adds to a QWidget the life a screen's code expects:
//
// - events: OnCreate (fired by CreateForm once the object is whole), OnShow, OnHide, OnActivate,
//   OnDeactivate, OnCloseQuery, OnClose, OnResize, OnKeyDown; an exception from a handler goes to
//   the application's exception handler;
// - key preview: OnKeyDown sees every key of the form's controls first, and may swallow it by
//   setting it to 0; a form shown inside another (a screen in a tab) previews before the forms
//   around it; then the form's Enter-as-Tab (enter_as_tab.h) may turn Enter into a move;
// - ShowModal with a modal result (mrCancel at once, without close events, when the application's
//   event loop ends), Close with its close query and close action (caFree frees the form once its
//   events are done), PostClose; a form that asks something as a message box does
//   (SetKeysAsABox) takes, shown modally, only the keys a box takes (box_keys.h);
// - activation: one form is the active one; OnActivate fires when the form becomes it, which
//   happens when it is shown modally, when its tab becomes current, and again when a modal
//   window over it closes (modal_level.h); a form shown inside another hears neither
//   OnDeactivate nor OnActivate for a window an exit check in it (see below) opened;
// - focus: ActiveControl is the control of the form that last had the focus; OnExit of a control
//   fires only when the focus goes to another control of the same form (control_events.h);
//   FocusControl on a hidden or disabled control does nothing; Tab in a form shown inside another
//   goes round that form's controls only;
// - Enter on a focused button presses it (after the key preview);
// - exit checks: while a control's CanExit, RefuseExit or OnExit runs (and shows its messages),
//   neither its form nor the forms it is shown in close or go: a Close asked for meanwhile waits
//   for the check's end and is dropped when the check kept the focus, a Release waits too. The
//   mouse press that moved the focus never acts when the check kept the focus, nor when its
//   release went by while the check was showing a message. While a refusing control says why
//   (RefuseExit), the focus is its own: a move meanwhile (the form's OnActivate focusing its
//   first field as the message gives the activation back) is no attempt to leave, and the focus
//   goes back to it unchecked, so the refusal is told once;
// - placement (centred on the screen or the main window) and alpha blending.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/message_service.h"

class TControlEvents;
class TEnterAsTab;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poScreenCenter, poMainFormCenter };

class TForm : public QWidget {
 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  std::function<void()> OnCreate;
  std::function<void()> OnShow;
  std::function<void()> OnHide;
  std::function<void()> OnActivate;
  std::function<void()> OnDeactivate;
  std::function<void()> OnResize;
  std::function<void(bool& can_close)> OnCloseQuery;
  std::function<void(TCloseAction& action)> OnClose;
  std::function<void(int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool value) { key_preview_ = value; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  // Alpha blending: the window's opacity is AlphaBlendValue / 255 while it is on.
  bool AlphaBlend() const { return alpha_blend_; }
  void SetAlphaBlend(bool value);
  int AlphaBlendValue() const { return alpha_value_; }
  void SetAlphaBlendValue(int value);

  // Shows the window placed by Position (top-level windows only).
  void Show();
  // Shows the form as a modal window and returns its modal result once it closes. Raises
  // EInvalidOperation for a visible form.
  int ShowModal();
  // Whether, shown modally, the form takes only the keys a message box takes (box_keys.h): a
  // dialog that comes up by itself to ask something, whose answer no key typed for the window
  // under it may give.
  bool KeysAsABox() const { return keys_as_box_; }
  void SetKeysAsABox(bool value) { keys_as_box_ = value; }
  int ModalResult() const { return modal_result_; }
  // On a modal form a non-zero result closes it (through the close query).
  void SetModalResult(int value);
  bool IsModal() const { return modal_loop_ != nullptr; }
  // Asks OnCloseQuery, then OnClose, and does what the close action says; true when closed.
  bool Close();
  // Close, later: once the events being handled are done.
  void PostClose();
  // Frees the form once the events being handled are done.
  void Release();

  // Makes this the active form (OnDeactivate of the previous one, OnActivate of this one).
  void Activate();
  bool Active() const { return ActiveForm() == this; }
  static TForm* ActiveForm();
  // No form is active (a modal window of another kind took the activation).
  static void DeactivateAll();
  // Whether `form` is a form that exists.
  static bool IsLive(const TForm* form);

  QWidget* ActiveControl() const { return active_control_.data(); }
  // Gives the focus to a visible, enabled control; false (and nothing happens) otherwise.
  bool FocusControl(QWidget* control);
  // The focus to the next (or previous) control of the form after `current` in tab order.
  void SelectNext(QWidget* current, bool forward = true);
  // Whether the form's own Enter-as-Tab is there and on (enter_as_tab.h).
  bool EnterAsTabActive() const;
  // The form a widget belongs to: the nearest TForm among it and its ancestors.
  static TForm* FormOf(QWidget* widget);

  // Runs OnCreate; CreateForm calls it.
  void Created();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend class TEnterAsTab;
  void FocusChanged(QWidget* now);
  // Runs the exit check of `left` (the control `previous`) as the focus goes on to `now`; true
  // when the focus may stay there.
  bool ExitCheck(TControlEvents* left, QWidget* previous, QWidget* now);
  // Holds the forms of the chain from this one outwards while a check runs, and lets them go.
  std::vector<QPointer<TForm>> HoldForCheck();
  static void EndOfCheck(const std::vector<QPointer<TForm>>& held, bool focus_moved);
  // Whether OnActivate and OnDeactivate fire now (not for a form inside another while an exit
  // check in it runs).
  bool HearsActivation() const;
  bool HandleKey(QKeyEvent* event);
  // Enter pressed: presses the focused button; false when the focus is not on one.
  bool PressByEnter(Qt::KeyboardModifiers modifiers);
  bool CloseQuery();
  TCloseAction CloseAction();
  void Place();

  bool key_preview_ = false;
  TPosition position_ = poDesigned;
  bool alpha_blend_ = false;
  int alpha_value_ = 255;
  int modal_result_ = mrNone;
  bool keys_as_box_ = false;
  class QEventLoop* modal_loop_ = nullptr;
  bool closing_ = false;
  int exit_checks_ = 0;         // exit checks running in this form or a form inside it
  bool close_held_ = false;     // a Close asked for while one ran
  bool release_held_ = false;   // a Release asked for while one ran
  QPointer<QWidget> dropped_press_;  // the control whose pending mouse press is dropped
  QPointer<QWidget> refusing_;       // the control telling why it keeps the focus
  QPointer<QWidget> active_control_;
  QPointer<TForm> last_active_child_;  // of a top-level form: the embedded form last active
  TEnterAsTab* enter_as_tab_ = nullptr;
};

// Makes a form and runs its OnCreate (an exception there is shown, and the form is still made).
template <typename T, typename... A>
std::unique_ptr<T> CreateForm(A&&... args) {
  auto form = std::make_unique<T>(std::forward<A>(args)...);
  form->Created();
  return form;
}

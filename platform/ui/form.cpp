#include "platform/ui/form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/box_keys.h"
#include "platform/ui/control_events.h"
#include "platform/ui/enter_as_tab.h"
#include "platform/ui/main_window.h"
#include "platform/ui/modal_level.h"
#include "platform/ui/ui_errors.h"

namespace {

std::vector<const TForm*>& LiveForms() {
  static std::vector<const TForm*> forms;
  return forms;
}

TForm* active_form = nullptr;
TForm* active_window = nullptr;

bool IsInside(QWidget* widget, QWidget* ancestor) {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
    if (w == ancestor) return true;
  return false;
}

}  // namespace

TControlEvents* ControlEventsOf(QWidget* widget, QWidget* stop) {
  for (QWidget* w = widget; w != nullptr && w != stop; w = w->parentWidget())
    if (auto* events = dynamic_cast<TControlEvents*>(w)) return events;
  return nullptr;
}

TForm::TForm(QWidget* parent) : QWidget(parent) {
  LiveForms().push_back(this);
  if (parent == nullptr && MainWindow() == nullptr) SetMainWindow(this);
  if (qApp != nullptr) {
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FocusChanged(now); });
  }
}

TForm::~TForm() {
  // Qt takes the children down after this body: the focus moves then, and this form must no
  // longer hear of it.
  if (qApp != nullptr) {
    disconnect(qApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
  }
  auto& forms = LiveForms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  if (active_form == this) active_form = nullptr;
  if (active_window == this) active_window = nullptr;
  if (modal_loop_ != nullptr) modal_loop_->quit();
}

void TForm::Created() {
  FireEvent(OnCreate);
}

TForm* TForm::ActiveForm() {
  return active_form;
}

bool TForm::IsLive(const TForm* form) {
  const auto& forms = LiveForms();
  return std::find(forms.begin(), forms.end(), form) != forms.end();
}

TForm* TForm::FormOf(QWidget* widget) {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
    if (auto* form = dynamic_cast<TForm*>(w)) return form;
  return nullptr;
}

void TForm::DeactivateAll() {
  TForm* form = active_form;
  TForm* window = active_window;
  active_form = nullptr;
  active_window = nullptr;
  if (form != nullptr && form->HearsActivation()) FireEvent(form->OnDeactivate);
  if (window != nullptr && window != form) FireEvent(window->OnDeactivate);
}

bool TForm::HearsActivation() const {
  // A window an exit check opens (its message) comes and goes inside the check: a form shown in
  // another goes on being the one worked in, and hears of neither (a screen would redo its
  // activation work, reloading its list and dropping the row typed under the refused value). The
  // window around it takes the activation back as any window does.
  return exit_checks_ == 0 || isWindow();
}

void TForm::Activate() {
  auto* top = dynamic_cast<TForm*>(window());
  if (top == nullptr) top = this;
  if (top != this) {
    if (active_window != top) top->Activate();
    top->last_active_child_ = this;
  }
  if (active_form == this) return;
  TForm* previous = active_form;
  active_form = this;
  if (top == this) {
    active_window = this;
    if (previous != nullptr && IsLive(previous) && previous->window() != this)
      FireEvent(previous->OnDeactivate);
  } else if (previous != nullptr && previous != top && IsLive(previous)) {
    FireEvent(previous->OnDeactivate);
  }
  if (HearsActivation()) FireEvent(OnActivate);
}

bool TForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && isWindow() && active_window != this &&
      ModalLevel() == 0) {
    TForm* child = last_active_child_.data();
    if (child != nullptr && child->isVisible() && child->window() == this)
      child->Activate();
    else
      Activate();
  }
  return QWidget::event(event);
}

void TForm::SetAlphaBlend(bool value) {
  alpha_blend_ = value;
  setWindowOpacity(alpha_blend_ ? alpha_value_ / 255.0 : 1.0);
}

void TForm::SetAlphaBlendValue(int value) {
  alpha_value_ = std::clamp(value, 0, 255);
  if (alpha_blend_) setWindowOpacity(alpha_value_ / 255.0);
}

void TForm::Place() {
  if (!isWindow() || position_ == poDesigned) return;
  QRect area;
  QWidget* main = MainWindow();
  if (position_ == poMainFormCenter && main != nullptr && main != this && main->isVisible())
    area = main->frameGeometry();
  else if (QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  if (area.isEmpty()) return;
  QScreen* screen = QGuiApplication::screenAt(area.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // A window opens at least as large as its contents ask, as far as the screen allows.
  if (layout() != nullptr && screen != nullptr) {
    const QSize wanted =
        size().expandedTo(sizeHint()).boundedTo(screen->availableGeometry().size());
    if (wanted != size()) resize(wanted);
  }
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  // Centred on a main window near an edge, a window still stays on the screen.
  if (screen != nullptr) {
    const QRect room = screen->availableGeometry();
    frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
    frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
  }
  move(frame.topLeft());
}

void TForm::Show() {
  if (!isVisible()) Place();
  show();
}

int TForm::ShowModal() {
  if (isVisible() || modal_loop_ != nullptr)
    throw EInvalidOperation("Cannot make a visible window modal");
  QPointer<TForm> self(this);
  TModalScope modal;
  // A form asking as a box takes the keys a box takes (box_keys.h).
  std::optional<TBoxKeys> keys;
  if (keys_as_box_) keys.emplace();
  setWindowModality(Qt::ApplicationModal);
  modal_result_ = mrNone;
  Place();
  show();
  if (keys) keys->Shown();
  Activate();
  QEventLoop loop;
  modal_loop_ = &loop;
  while (self) {
    if (modal_result_ != mrNone) {
      // Closing a modal form: the close query may refuse, the close action caNone keeps it.
      if (!CloseQuery()) {
        modal_result_ = mrNone;
      } else {
        const TCloseAction action = CloseAction();
        if (action == caNone) {
          modal_result_ = mrNone;
        } else {
          if (action == caFree) Release();
          break;
        }
      }
    } else if (!isVisible()) {
      modal_result_ = mrCancel;
      continue;
    }
    // The application's event loop is ending: no loop runs any more, and the form goes with it.
    if (loop.exec() < 0) {
      modal_result_ = mrCancel;
      break;
    }
  }
  if (!self) return mrCancel;
  modal_loop_ = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return modal_result_;
}

void TForm::SetModalResult(int value) {
  modal_result_ = value;
  if (modal_loop_ != nullptr && value != mrNone) modal_loop_->quit();
}

bool TForm::CloseQuery() {
  bool can_close = true;
  FireEvent(OnCloseQuery, can_close);
  return can_close;
}

TCloseAction TForm::CloseAction() {
  TCloseAction action = caHide;
  FireEvent(OnClose, action);
  return action;
}

bool TForm::Close() {
  if (modal_loop_ != nullptr) {
    SetModalResult(mrCancel);
    return true;
  }
  if (exit_checks_ > 0) {
    close_held_ = true;
    return false;
  }
  if (closing_ || !CloseQuery()) return false;
  closing_ = true;
  const TCloseAction action = CloseAction();
  closing_ = false;
  switch (action) {
    case caNone: return false;
    case caHide: hide(); break;
    case caMinimize:
      if (isWindow()) showMinimized();
      break;
    case caFree:
      hide();
      Release();
      break;
  }
  return true;
}

void TForm::PostClose() {
  QTimer::singleShot(0, this, [this] { Close(); });
}

void TForm::Release() {
  if (exit_checks_ > 0) {
    release_held_ = true;
    return;
  }
  deleteLater();
}

void TForm::closeEvent(QCloseEvent* event) {
  // The window's close box: the form's own close decides.
  event->ignore();
  Close();
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FireEvent(OnResize);
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FireEvent(OnShow);
}

void TForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) FireEvent(OnHide);
}

bool TForm::FocusControl(QWidget* control) {
  if (control == nullptr || !control->isVisible() || !control->isEnabled()) return false;
  control->setFocus(Qt::OtherFocusReason);
  return true;
}

void TForm::SelectNext(QWidget* current, bool forward) {
  QWidget* start = current != nullptr ? current : this;
  QWidget* w = start;
  // The focus chain is a ring through every widget of the window.
  for (int steps = 0; steps < 10000; ++steps) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w == nullptr || w == start) return;
    if (w->focusProxy() != nullptr || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (!w->isVisible() || !w->isEnabled() || FormOf(w) != this) continue;
    if (current != nullptr && IsInside(w, current)) continue;
    w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return;
  }
}

bool TForm::EnterAsTabActive() const {
  return enter_as_tab_ != nullptr && enter_as_tab_->Enabled();
}

void TForm::FocusChanged(QWidget* now) {
  if (now == nullptr || FormOf(now) != this) return;
  TControlEvents* entered = ControlEventsOf(now, this);
  QWidget* control = entered != nullptr ? dynamic_cast<QWidget*>(entered) : now;
  QWidget* previous = active_control_.data();
  if (control == previous) return;
  // While a control tells why it keeps the focus, the focus is its own: a move meanwhile (the
  // form takes the activation back as the message closes, and its handler focuses its first
  // field, say) is no attempt to leave it, and goes back to it unchecked.
  if (previous != nullptr && previous == refusing_) {
    previous->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (previous != nullptr) {
    TControlEvents* left = ControlEventsOf(previous, this);
    if (left != nullptr && dynamic_cast<QWidget*>(left) == previous &&
        !ExitCheck(left, previous, now))
      return;
  }
  active_control_ = control;
  if (entered != nullptr) FireEvent(entered->OnEnter);
}

bool TForm::ExitCheck(TControlEvents* left, QWidget* previous, QWidget* now) {
  // A press of the mouse moved the focus; it reaches its target once the check is over.
  const bool by_press = QGuiApplication::mouseButtons() != Qt::NoButton;
  const QPointer<TForm> self(this);
  const QPointer<QWidget> target(now);
  const std::vector<QPointer<TForm>> held = HoldForCheck();
  bool moved = false;
  bool can_exit = true;
  try {
    can_exit = left->CanExit();
  } catch (...) {
    HandleEventException();
  }
  if (!can_exit) {
    previous->setFocus(Qt::OtherFocusReason);
    const QPointer<QWidget> outer = std::exchange(refusing_, previous);
    FireEvent([left] { left->RefuseExit(); });
    if (self) refusing_ = outer;
  } else {
    // The control may send the focus on while it hears it was left (back to itself after
    // a refusal, say): that move is handled as one of its own, from no control, and this one
    // is then over.
    active_control_ = nullptr;
    FireEvent(left->OnExit);
    moved = self && active_control_ == nullptr && QApplication::focusWidget() == now;
  }
  // A press let through now would push a button down after its release went by (taken while
  // the check showed a message), and the button would take the release of the next click.
  if (self && by_press && target &&
      (!moved || QGuiApplication::mouseButtons() == Qt::NoButton)) {
    dropped_press_ = target;
    QTimer::singleShot(0, this, [this] { dropped_press_ = nullptr; });
  }
  EndOfCheck(held, moved);
  return self && moved;
}

std::vector<QPointer<TForm>> TForm::HoldForCheck() {
  std::vector<QPointer<TForm>> held;
  for (TForm* form = this; form != nullptr; form = FormOf(form->parentWidget())) {
    ++form->exit_checks_;
    held.emplace_back(form);
  }
  return held;
}

void TForm::EndOfCheck(const std::vector<QPointer<TForm>>& held, bool focus_moved) {
  for (const QPointer<TForm>& form : held) {
    if (!form || --form->exit_checks_ > 0) continue;
    // A close asked for while the focus was being kept would undo what the check asked of the
    // user; one asked for while the focus went on is done now.
    if (std::exchange(form->close_held_, false) && focus_moved) form->Close();
    if (form && std::exchange(form->release_held_, false)) form->Release();
  }
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
      dropped_press_ != nullptr && watched->isWidgetType() &&
      IsInside(static_cast<QWidget*>(watched), dropped_press_)) {
    dropped_press_ = nullptr;
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  QWidget* focus = QApplication::focusWidget();
  if (watched != focus && !(focus == nullptr && watched == this)) return false;
  if (FormOf(focus != nullptr ? focus : this) != this) return false;
  return HandleKey(static_cast<QKeyEvent*>(event));
}

bool TForm::HandleKey(QKeyEvent* event) {
  int key = event->key();
  // This form previews first, then each form it is shown in (a screen in a tab of the main
  // window, then the main window).
  for (TForm* form = this; form != nullptr; form = FormOf(form->parentWidget())) {
    if (!form->key_preview_ || !form->OnKeyDown) continue;
    FireEvent(form->OnKeyDown, key, event->modifiers());
    if (key == 0) return true;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && PressByEnter(event->modifiers()))
    return true;
  // Tab in a form shown inside another goes round the form's own controls, never out to the
  // window around it (the ribbon, the tabs).
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !isWindow() &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QWidget* focus = QApplication::focusWidget();
    // A dropped-down list is a window of its own, and a memo takes Tab as text.
    if (focus == nullptr || focus->window() != window() || qobject_cast<QPlainTextEdit*>(focus) ||
        qobject_cast<QTextEdit*>(focus))
      return false;
    TControlEvents* control = ControlEventsOf(focus, this);
    const bool forward = key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    SelectNext(control != nullptr ? dynamic_cast<QWidget*>(control) : focus, forward);
    return true;
  }
  if (enter_as_tab_ == nullptr || !enter_as_tab_->Enabled()) return false;
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  QWidget* focus = QApplication::focusWidget();
  // A dropped-down list is a window of its own: Enter is its choice.
  if (focus == nullptr || focus->window() != window()) return false;
  if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus)) return false;
  TControlEvents* control = ControlEventsOf(focus, this);
  if (control != nullptr && control->WantsEnter()) return false;
  QWidget* from = control != nullptr ? dynamic_cast<QWidget*>(control) : focus;
  SelectNext(from, !(event->modifiers() & Qt::ShiftModifier));
  return true;
}

bool TForm::PressByEnter(Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
  QWidget* focus = QApplication::focusWidget();
  // A dropped-down list is a window of its own: Enter is its choice.
  if (focus == nullptr || focus->window() != window()) return false;
  // Enter on a button presses it, as Space does.
  if (qobject_cast<QPushButton*>(focus) == nullptr && qobject_cast<QToolButton*>(focus) == nullptr)
    return false;
  auto* button = static_cast<QAbstractButton*>(focus);
  if (!button->isVisible() || !button->isEnabled()) return false;
  button->click();
  return true;
}

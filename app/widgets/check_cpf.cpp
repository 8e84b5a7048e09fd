/*
 * Guards an edit by taking over its OnExit: SetAssociate puts the edit's handler aside and
 * installs Exited, which runs that handler only once the number passes. The destructor hands the
 * handler back; if the edit goes first, its destroyed signal drops the pointer instead.
 */
#include "app/widgets/check_cpf.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <string_view>

#include "app/widgets/cpf_number.h"
#include "platform/ui/edit.h"

bool TVqCheckCPF::IsValid(std::string_view text) {
  return CPFValido(text);
}

TVqCheckCPF::~TVqCheckCPF() {
  SetAssociate(nullptr);
}

void TVqCheckCPF::SetCPF(const std::string& value) {
  if (value == cpf_) return;
  cpf_ = value;
  // The early return above can rely on valid_ from the start: it begins true, which is the result
  // for the empty cpf_.
  valid_ = IsValid(cpf_);
}

void TVqCheckCPF::SetAssociate(TEdit* edit) {
  if (edit == associate_) return;
  if (associate_ != nullptr) {
    // Without this, the end of the former edit would wipe the state kept for the new one.
    QObject::disconnect(destroyed_);
    associate_->OnExit = std::move(saved_exit_);
  }
  saved_exit_ = nullptr;
  associate_ = edit;
  if (edit == nullptr) return;
  saved_exit_ = std::move(edit->OnExit);
  edit->OnExit = [this] { Exited(); };
  destroyed_ = QObject::connect(edit, &QObject::destroyed, [this] {
    associate_ = nullptr;
    saved_exit_ = nullptr;
  });
}

void TVqCheckCPF::Exited() {
  if (IsValid(associate_->Text())) {
    if (saved_exit_) saved_exit_();
    return;
  }
  if (OnError)
    OnError(this);
  else
    QApplication::beep();
  // The focus is on its way to the next control; it comes back once that move is done.
  QPointer<TEdit> edit(associate_);
  // With the edit as context, the call is dropped if the edit is destroyed before the event loop
  // gets to it.
  QTimer::singleShot(0, edit, [edit] {
    edit->selectAll();
    edit->setFocus(Qt::OtherFocusReason);
  });
}

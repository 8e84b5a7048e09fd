/*
 * Ties a list to the texts it was made by. Made stores the text of each watched field and arms the
 * object; the first real change after that disarms it and empties the list through the screen's
 * callback. Before Made, and after Gone, typing has no effect.
 */
#include "app/registers/list_criteria.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <string>

#include "platform/data/client_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/error_log.h"

TListCriteria::TListCriteria(QLineEdit& filtro, QAbstractButton& filtrar,
                             std::function<void()> esvazia)
    : filtro_(filtro), filtrar_(filtrar), esvazia_(std::move(esvazia)) {
  Watch(filtro);
}

void TListCriteria::Watch(QLineEdit& criterio) {
  criterios_.emplace_back(&criterio, criterio.text());
  // The raw pointer only tells Changed which field spoke; the stored QPointer turns null if that
  // field is destroyed.
  QLineEdit* watched = &criterio;
  connect(&criterio, &QLineEdit::textChanged, this, [this, watched] { Changed(watched); });
}

void TListCriteria::Made() {
  for (auto& [criterio, texto] : criterios_)
    if (criterio) texto = criterio->text();
  standing_ = true;
}

void TListCriteria::Changed(QLineEdit* criterio) {
  if (!standing_) return;
  for (const auto& [watched, texto] : criterios_) {
    // A text set back to the one the list was made by changes nothing.
    if (watched != criterio || watched->text() == texto) continue;
    // Disarmed before the callback, so a field changed by the emptying itself cannot start a
    // second one.
    standing_ = false;
    esvazia_();
    return;
  }
}

bool TListCriteria::EnterKey(int& key, Qt::KeyboardModifiers shift) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  if (shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
  if (QApplication::focusWidget() != &filtro_) return false;
  if (!filtrar_.isVisible() || !filtrar_.isEnabled()) return false;
  key = 0;
  filtrar_.click();
  return true;
}

void FechaLista(TClientDataSet& lista, QWidget& grade, const char* tela) {
  try {
    lista.Close();
  } catch (const EDatabaseError& error) {
    LogError(std::string(tela) + ": closing the list its criteria no longer make", error);
  }
  grade.setVisible(false);
}

// TListCriteria: what a search screen's filter does beside the typing in it. Enter in the filter
// field presses the screen's Filtrar button (while the button shows), so the list is the one
// Filtrar gives; and a list never stands under criteria it was not made by: once a search has
// made it, a change to the text of the filter field or of another criterion watched (a date of
// the period) empties it. A choice of what the filter searches is the screen's to report
// (EsvaziaLista of its template, or the screen's own emptying).
//
// Enter reaches the field only through the form's key preview: the screen's OnKeyDown hands
// every key to EnterKey first, before the form's Enter-as-Tab would take it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QWidget;
class TClientDataSet;

class TListCriteria : public QObject {
 public:
  // `esvazia` empties the screen's list; it runs at most once per list made. The object hears
  // the criteria only while it lives.
  TListCriteria(QLineEdit& filtro, QAbstractButton& filtrar, std::function<void()> esvazia);

  // Another control whose text the list is made by.
  void Watch(QLineEdit& criterio);
  // A list was just made by the criteria as they stand now.
  void Made();
  // The list is gone (emptied or closed): changes no longer matter until the next one.
  void Gone() { standing_ = false; }
  // Enter without modifiers in the filter field presses Filtrar: the key is taken (set to 0)
  // and true answered.
  bool EnterKey(int& key, Qt::KeyboardModifiers shift);

 private:
  void Changed(QLineEdit* criterio);

  QLineEdit& filtro_;
  QAbstractButton& filtrar_;
  std::function<void()> esvazia_;
  // Each criterion with the text the standing list was made by.
  std::vector<std::pair<QPointer<QLineEdit>, QString>> criterios_;
  bool standing_ = false;
};

// The usual emptying: the list closed (no action finds a row in it; a failure to close is logged
// under `tela`, the screen's name) and its grid hidden.
void FechaLista(TClientDataSet& lista, QWidget& grade, const char* tela);

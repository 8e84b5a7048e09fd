/*
 * Keeps one process-wide QPointer to the main window, which reads as null once that widget is
 * destroyed.
 */
#include "platform/ui/main_window.h"

#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget>& Current() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

QWidget* MainWindow() {
  return Current().data();
}

void SetMainWindow(QWidget* window) {
  Current() = window;
}

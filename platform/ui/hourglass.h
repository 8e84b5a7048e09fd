// The hourglass: the application's wait cursor while an object of this class lives, put back on
// every way out of the scope (an exception too). Without an application object it does nothing.
#pragma once

#include <QCursor>
#include <QGuiApplication>

class THourglass {
 public:
  THourglass() {
    if (QGuiApplication::instance()) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~THourglass() {
    if (QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
  }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

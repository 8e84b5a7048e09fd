#include "platform/ui/scroll_box.h"

#include <QApplication>

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    QWidget* page = widget();
    if (now != nullptr && page != nullptr && page->isAncestorOf(now)) ensureWidgetVisible(now);
  });
}

#include "platform/ui/scroll_box.h"

#include <QApplication>

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
  // The area itself never takes the focus: a click on what in it takes none (a label, a page's
  // tab, the background) leaves the focus where it is, rather than taking it from the control
  // that has it past that control's checks (a screen's area is not part of the screen's form).
  setFocusPolicy(Qt::NoFocus);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    QWidget* page = widget();
    if (now != nullptr && page != nullptr && page->isAncestorOf(now)) ensureWidgetVisible(now);
  });
}

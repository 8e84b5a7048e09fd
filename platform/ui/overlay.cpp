#include "platform/ui/overlay.h"

#include "platform/ui/compositing.h"
#include "platform/ui/main_window.h"

TOverlay::TOverlay(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette shade = palette();
  shade.setColor(QPalette::Window, Qt::black);
  setPalette(shade);
  // Alpha 128 of 255.
  setWindowOpacity(128 / 255.0);
}

void TOverlay::Display() {
  QWidget* main = MainWindow();
  // Without a compositor the cover would be drawn solid black over the whole window.
  if (main == nullptr || !WindowSystemComposites()) return;
  setGeometry(main->frameGeometry());
  show();
}

/*
 * The constructor calls FormCreate itself, so opacity and border are set before showing.
 */
#include "app/core/form001_overlay.h"

TForm001* Form001 = nullptr;

TForm001::TForm001(QWidget* parent) : TOverlay(parent) {
  setObjectName("Form001");
  FormCreate();
}

void TForm001::FormCreate() {
  setWindowFlag(Qt::FramelessWindowHint, true);
  setWindowOpacity(128 / 255.0);
}

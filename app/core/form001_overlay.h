// TForm001: the half-transparent cover the main window lays over itself while a modal window
// shows, once its first activation has finished (form000_main_window.h drives it from the
// application's modal events). It never takes the focus and owns nothing.
#pragma once

#include "platform/ui/overlay.h"

class TForm001 : public TOverlay {
 public:
  explicit TForm001(QWidget* parent = nullptr);
  // Alpha blending at 128 of 255, no border.
  void FormCreate();
};

// The program's overlay; null before the entry makes it.
extern TForm001* Form001;

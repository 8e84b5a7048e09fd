// TOverlay: the half-transparent cover laid over the main window while a modal window shows.
// It never takes the focus and is not modal itself; Display lays it over the main window's frame.
#pragma once

#include <QWidget>

class TOverlay : public QWidget {
 public:
  explicit TOverlay(QWidget* parent = nullptr);

  // Lays the cover over the main window and shows it; nothing without a main window, or where
  // the window system does not composite (compositing.h): the modal window then shows alone.
  void Display();
};

// The application's main window, over which message boxes are centred and the overlay is laid.
// The first form made the main window stays so until it is freed or another is named.
#pragma once

class QWidget;

QWidget* MainWindow();
void SetMainWindow(QWidget* window);

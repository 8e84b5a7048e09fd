// TScrollBox: a scrolled area whose page follows the focus: a control inside the page that takes
// the focus (by Tab, Enter, a click or the program's own move) is scrolled into view, so the
// focus never goes where it cannot be seen. The area itself takes no focus.
#pragma once

#include <QScrollArea>

class TScrollBox : public QScrollArea {
 public:
  explicit TScrollBox(QWidget* parent = nullptr);
};

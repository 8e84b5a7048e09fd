// TVqFont: a font together with the colour its text is drawn in, the way the components take a
// font from their owner's settings (a balloon's text, the focused control's text).
#pragma once

#include <QColor>
#include <QFont>

struct TVqFont {
  QFont font;
  QColor color = Qt::black;

  bool operator==(const TVqFont& other) const = default;
};

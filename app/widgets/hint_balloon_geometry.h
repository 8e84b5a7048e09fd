// Where a balloon hint goes and how its outline is laid out, as plain arithmetic on the text's
// measures, so that the placement rules can be checked without a window.
//
// A balloon sits above the point the hint is for, its tail pointing down at it, and opens to
// the right. It opens to the left when it would pass the right edge of the desktop, and below
// the point (tail on top) when it would pass the top edge. Inside the window the outline is a
// rounded body and a triangular tail 25 pixels high; the text starts 11 pixels from the left
// and 9 below the body's top.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The lines of a hint: every `separator` starts a new line, as do the text's own line breaks;
// a break at the very end makes no empty last line.
QStringList SplitHintLines(const QString& text, QChar separator);

struct BalloonPlacement {
  QRect bounds;        // the balloon window on the desktop
  int horizontal = 1;  // +1: opens to the right of its anchor; -1: flipped to the left
  int vertical = 1;    // +1: above its anchor, tail below; -1: below it, tail on top
};

// `anchor` is the rectangle the hint would take as a plain tooltip (only its left and top
// count); `line_height` the height of one line, `text_width` the widest line (at least the
// width of "HHH"), `lines` how many there are.
BalloonPlacement PlaceBalloon(const QRect& anchor, int line_height, int text_width, int lines,
                              int desktop_width);

// The outline inside a window of `width` x `height` pixels for a placement's directions.
struct BalloonOutline {
  QPoint tip, tail_top, tail_base;  // the tail: its tip, and its two corners on the body
  QRect body;                       // the rounded body, right and bottom edges excluded
  int text_top = 0;                 // where the first line's cell starts
  int text_left = 11;
};
BalloonOutline LayOutBalloon(int width, int height, int horizontal, int vertical);

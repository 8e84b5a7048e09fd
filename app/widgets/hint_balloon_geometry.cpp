#include "app/widgets/hint_balloon_geometry.h"

#include <QRegularExpression>

namespace {

// Space the text leaves around it, across and down.
constexpr int kWidthMargin = 22;
constexpr int kHeightMargin = 42;
// How far the balloon's bottom stays above the top of the plain tooltip's rectangle.
constexpr int kAnchorGap = 18;
// A balloon flipped below its anchor while opening to the right moves this far right, so that
// its tail clears the mouse pointer.
constexpr int kPointerClearance = 5;
constexpr int kTailHeight = 25;
constexpr int kTailWidth = 25;
constexpr int kTailTopOffset = 13;
constexpr int kTextTopMargin = 9;

}  // namespace

QStringList SplitHintLines(const QString& text, QChar separator) {
  QString joined = text;
  joined.replace(separator, QChar('\r'));
  QStringList lines = joined.split(QRegularExpression("\r\n|\r|\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

BalloonPlacement PlaceBalloon(const QRect& anchor, int line_height, int text_width, int lines,
                              int desktop_width) {
  const int width = text_width + kWidthMargin;
  const int height = lines * line_height + kHeightMargin;
  BalloonPlacement placement;
  const int bottom = anchor.top() - kAnchorGap;
  int left = anchor.left();
  int top = bottom - height;
  if (left + width > desktop_width) {
    left -= width;
    placement.horizontal = -1;
  }
  if (top < 0) {
    top += height;
    placement.vertical = -1;
    if (placement.horizontal == 1) left += kPointerClearance;
  }
  placement.bounds = QRect(left, top, width, height);
  return placement;
}

BalloonOutline LayOutBalloon(int width, int height, int horizontal, int vertical) {
  BalloonOutline outline;
  const bool above = vertical == 1;
  outline.tip = QPoint(horizontal == 1 ? 0 : width, above ? height : 0);
  outline.tail_top = QPoint(outline.tip.x() + kTailTopOffset * horizontal,
                            outline.tip.y() - kTailHeight * vertical);
  outline.tail_base = QPoint(outline.tip.x() + kTailWidth * horizontal, outline.tail_top.y());
  if (above) {
    outline.body = QRect(QPoint(0, 0), QPoint(width - 1, height - kTailHeight));
    outline.text_top = kTextTopMargin;
  } else {
    outline.body = QRect(QPoint(0, kTailHeight), QPoint(width - 1, height - 1));
    outline.text_top = kTailHeight + kTextTopMargin;
  }
  return outline;
}

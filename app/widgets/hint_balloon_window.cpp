/*
 * Draws a speech balloon into an image, cuts a window to that image's shape and shows it.
 * ActivateHint splits and measures the text, has the geometry code choose place and directions,
 * then draws the picture and derives the window's mask from it. The outline is drawn over the mask
 * colour and flooded from a point inside, so the mask colour the flood does not reach is what the
 * region leaves out.
 */
#include "app/widgets/hint_balloon_window.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/ui/lookup_combo.h"

namespace {

// Paints the area of `from`'s colour connected to `seed` (across edges, not corners) with `to`.
// Works row by row from an explicit list of spans, so any area size is safe.
void FloodFill(QImage& image, QPoint seed, QRgb to) {
  if (!image.rect().contains(seed)) return;
  const QRgb from = image.pixel(seed);
  // Filling a colour with itself would never end, because painted pixels would still match and be
  // queued again.
  if (from == to) return;
  std::vector<QPoint> pending{seed};
  while (!pending.empty()) {
    const QPoint p = pending.back();
    pending.pop_back();
    // Rows are read as raw QRgb values, so the image must have 32 bits a pixel, as DrawBalloon's
    // picture has.
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(p.y()));
    // Another span may have painted this point since it was queued.
    if (row[p.x()] != from) continue;
    int left = p.x();
    int right = p.x();
    while (left > 0 && row[left - 1] == from) --left;
    while (right < image.width() - 1 && row[right + 1] == from) ++right;
    std::fill(row + left, row + right + 1, to);
    for (int y : {p.y() - 1, p.y() + 1}) {
      if (y < 0 || y >= image.height()) continue;
      const auto* next = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      // Queues one point for each run of matching pixels: for a span 3 to 9 over matches at 3, 4,
      // 7 and 8, it queues 3 and 7.
      for (int x = left; x <= right; ++x)
        if (next[x] == from && (x == left || next[x - 1] != from)) pending.emplace_back(x, y);
    }
  }
}

int DesktopWidth() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 0;
  const QRect desktop = screen->virtualGeometry();
  return desktop.x() + desktop.width();
}

}  // namespace

QImage DrawBalloon(const BalloonPlacement& placement, const QStringList& lines,
                   const BalloonLook& look) {
  const QSize size = placement.bounds.size();
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(kBalloonMaskColor);
  const BalloonOutline outline =
      LayOutBalloon(size.width(), size.height(), placement.horizontal, placement.vertical);
  // Opening right, the tail's corners lie at x = 13 and 25 and the seed at 24, on the line drawn
  // below in the mask colour; from a black pixel the flood would recolour the outline instead.
  const QPoint seed(outline.tail_base.x() - placement.horizontal, outline.tail_base.y());
  {
    QPainter painter(&picture);
    // Blended edge pixels would be neither black nor mask colour, and would spoil both the flood
    // and the mask.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(QColor::fromRgb(kBalloonMaskColor));
    painter.drawPolygon(QPolygon({outline.tip, outline.tail_top, outline.tail_base}));
    // An outline drawn around a rectangle takes one pixel more than its size, across and down.
    painter.drawRoundedRect(outline.body.adjusted(0, 0, -1, -1), 5, 5);
    // Opens the outline where the tail meets the body, so one flood fills both.
    painter.setPen(QPen(QColor::fromRgb(kBalloonMaskColor), 0));
    painter.drawLine(outline.tail_top, seed);
  }
  FloodFill(picture, seed, look.color.rgb());
  QPainter painter(&picture);
  painter.setFont(look.font.font);
  painter.setPen(look.font.color);
  const QFontMetrics metrics(look.font.font);
  for (int i = 0; i < lines.size(); ++i) {
    const int top = i * metrics.height() + outline.text_top;
    painter.drawText(outline.text_left, top + metrics.ascent(), lines[i]);
  }
  return picture;
}

QRegion BalloonRegion(const QImage& picture, const BalloonPlacement& placement) {
  if (picture.isNull()) return {};
  // The tail's tip is black, so its corner cannot be sampled; in the other placements the top-left
  // pixel lies outside the outline.
  const bool tail_at_top_left = placement.vertical == -1 && placement.horizontal == 1;
  const QRgb background = picture.pixel(tail_at_top_left ? picture.width() - 1 : 0, 0);
  return QRegion(QBitmap::fromImage(picture.createMaskFromColor(background, Qt::MaskInColor)));
}

bool IsLookupDropDown(const QWidget* widget) {
  if (widget == nullptr) return false;
  const QWidget* window = widget->window();
  if (window->windowType() != Qt::Popup) return false;
  for (const QWidget* w = window->parentWidget(); w != nullptr; w = w->parentWidget())
    if (dynamic_cast<const TDBLookupCombo*>(w) != nullptr) return true;
  return false;
}

TVqHintBalloonWindow::TVqHintBalloonWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The balloon can lie under the pointer, so it must not take the mouse from the control it
  // describes.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TVqHintBalloonWindow::ActivateHint(const QRect& anchor, const QString& hint,
                                        QWidget* under_cursor, const BalloonLook& look) {
  if (Showing() && IsLookupDropDown(under_cursor)) return;
  lines_ = SplitHintLines(hint, look.line_separator);
  const QFontMetrics metrics(look.font.font);
  int text_width = metrics.horizontalAdvance(QStringLiteral("HHH"));
  for (const QString& line : std::as_const(lines_))
    text_width = std::max(text_width, metrics.horizontalAdvance(line));
  placement_ = PlaceBalloon(anchor, metrics.height(), text_width, static_cast<int>(lines_.size()),
                            DesktopWidth());
  // Hidden while it changes, so the old shape is not seen at the new place. The order of the next
  // steps matters: the mask is read from the picture, which is drawn for the placement.
  hide();
  setGeometry(placement_.bounds);
  picture_ = DrawBalloon(placement_, lines_, look);
  setMask(BalloonRegion(picture_, placement_));
  show();
  raise();
  update();
}

void TVqHintBalloonWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

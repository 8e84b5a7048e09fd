// TVqHintBalloonWindow: the window a balloon hint shows in, in place of the plain tooltip. It is
// cut to the balloon's shape: the picture is drawn with a purple mask colour around a rounded
// body and a tail, the body and tail are flooded with the balloon's colour, and every run of
// the background left around them is taken out of the window's region.
//
// The picture is kept while the window shows, so the window repaints from it at any time.
#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include "app/widgets/font_look.h"
#include "app/widgets/hint_balloon_geometry.h"

// How a balloon looks: its fill, its text font and the character that starts a new line.
struct BalloonLook {
  QColor color;
  TVqFont font;
  QChar line_separator = QChar('&');
};

// The colour around the balloon in its picture, never part of the window.
inline constexpr QRgb kBalloonMaskColor = 0xFF800080;

// Draws a balloon of the placement's size with `lines` inside.
QImage DrawBalloon(const BalloonPlacement& placement, const QStringList& lines,
                   const BalloonLook& look);
// The part of a drawn balloon that is not background: the background colour is read at the
// top-left corner, or at the top-right one when the tail takes the top-left corner.
QRegion BalloonRegion(const QImage& picture, const BalloonPlacement& placement);

class TVqHintBalloonWindow : public QWidget {
 public:
  TVqHintBalloonWindow();

  // Shows `hint` for the plain tooltip rectangle `anchor`. `under_cursor` is the widget under
  // the mouse: over a lookup combo's dropped-down list a showing balloon is left as it is.
  void ActivateHint(const QRect& anchor, const QString& hint, QWidget* under_cursor,
                    const BalloonLook& look);

  bool Showing() const { return isVisible(); }
  const QStringList& Lines() const { return lines_; }
  const BalloonPlacement& Placement() const { return placement_; }
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList lines_;
  BalloonPlacement placement_;
  QImage picture_;
};

// Whether `widget` lies in the dropped-down list of a lookup combo.
bool IsLookupDropDown(const QWidget* widget);

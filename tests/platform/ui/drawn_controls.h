// What a render test asks of a grabbed screen: every control the user can see was drawn (its
// rectangle in the picture is not one flat colour) and every one-line caption fits its control.
// DrawingFaults names each control that fails, with the fault, so a test prints them.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace drawn_controls {

inline std::string NameOf(const QWidget& control) {
  const std::string name = control.objectName().toStdString();
  const std::string type = control.metaObject()->className();
  std::string text;
  if (auto* label = qobject_cast<const QLabel*>(&control))
    text = label->text().toStdString();
  else if (auto* button = qobject_cast<const QAbstractButton*>(&control))
    text = button->text().toStdString();
  return type + (name.empty() ? "" : " " + name) + (text.empty() ? "" : " \"" + text + "\"");
}

// The controls a user reads or works: captions, buttons, edits, lists and tabs.
inline bool Checked(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control))
    return !label->text().trimmed().isEmpty() || label->pixmap().isNull() == false;
  if (auto* button = qobject_cast<const QAbstractButton*>(&control))
    return !button->text().trimmed().isEmpty() || !button->icon().isNull();
  return qobject_cast<const QLineEdit*>(&control) || qobject_cast<const QAbstractSpinBox*>(&control) ||
         qobject_cast<const QComboBox*>(&control) ||
         qobject_cast<const QAbstractItemView*>(&control) ||
         qobject_cast<const QTabBar*>(&control) || qobject_cast<const QTextEdit*>(&control) ||
         qobject_cast<const QPlainTextEdit*>(&control);
}

inline bool Flat(const QImage& picture, const QRect& area) {
  const QRgb first = picture.pixel(area.topLeft());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (picture.pixel(x, y) != first) return false;
  return true;
}

// The ink width of a one-line caption wider than the room its control gives it; 0 when it fits.
inline int CaptionOverflow(const QWidget& control, int* room_out = nullptr) {
  QString text;
  int room = 0;
  if (auto* label = qobject_cast<const QLabel*>(&control)) {
    if (label->wordWrap() || label->textFormat() == Qt::RichText ||
        Qt::mightBeRichText(label->text()))
      return 0;
    text = label->text();
    room = label->contentsRect().width();
  } else if (auto* button = qobject_cast<const QAbstractButton*>(&control)) {
    auto* tool = qobject_cast<const QToolButton*>(button);
    if (tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return 0;
    text = button->text();
    room = button->width();
  } else {
    return 0;
  }
  text.remove('&');
  if (text.contains('\n') || text.isEmpty()) return 0;
  // The ink, not the advance: a glyph's trailing bearing may run into a frame unseen.
  const int ink = control.fontMetrics().tightBoundingRect(text).width();
  if (room_out != nullptr) *room_out = room;
  return ink > room ? ink : 0;
}

// The part of `control` its ancestors up to `screen` leave to be seen, in the screen's
// coordinates (a grab paints hidden screens too, where visibleRegion answers nothing).
inline QRect VisibleArea(const QWidget& control, QWidget& screen) {
  QRect area(control.mapTo(&screen, QPoint(0, 0)), control.size());
  for (const QWidget* parent = control.parentWidget(); parent != nullptr && parent != &screen;
       parent = parent->parentWidget())
    area &= QRect(parent->mapTo(&screen, QPoint(0, 0)), parent->size());
  return area & screen.rect();
}

// The faults of `picture`, a grab of `screen` at its own size.
inline std::vector<std::string> DrawingFaults(QWidget& screen, const QImage& picture) {
  std::vector<std::string> faults;
  const qreal ratio = picture.devicePixelRatio();
  const QRect whole(QPoint(0, 0), picture.size());
  for (QWidget* control : screen.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&screen) || !Checked(*control)) continue;
    const QRect local = VisibleArea(*control, screen);
    const QRect area = QRect(local.topLeft() * ratio, local.size() * ratio) & whole;
    if (area.width() < 4 || area.height() < 4) continue;
    if (Flat(picture, area)) faults.push_back(NameOf(*control) + ": nothing drawn");
    int room = 0;
    if (const int ink = CaptionOverflow(*control, &room))
      faults.push_back(NameOf(*control) + ": caption does not fit (" + std::to_string(ink) +
                       " > " + std::to_string(room) + ")");
  }
  return faults;
}

// Grabs the screen and answers its faults.
inline std::vector<std::string> DrawingFaults(QWidget& screen) {
  return DrawingFaults(screen, screen.grab().toImage());
}

// Saves the grab as SaveSnapshot does and fails, naming them, on any of its faults.
inline ::testing::AssertionResult SnapshotShowsControls(QWidget& screen, const std::string& name) {
  const QImage picture = screen.grab().toImage();
  if (!SaveSnapshot(picture, name)) return ::testing::AssertionFailure() << name << " not saved";
  const std::vector<std::string> faults = DrawingFaults(screen, picture);
  if (faults.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << name << ":";
  for (const std::string& fault : faults) failure << "\n  " << fault;
  return failure;
}

}  // namespace drawn_controls

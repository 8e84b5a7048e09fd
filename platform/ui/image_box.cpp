/*
 * Keeps one pixmap whose changes only schedule a repaint; each paint works out the target
 * rectangle anew from the box's current size, so a resize leaves nothing to update.
 */
#include "platform/ui/image_box.h"

#include <QPainter>

TImageBox::TImageBox(QWidget* parent) : QWidget(parent) {}

bool TImageBox::LoadFromFile(const std::string& path) {
  QPixmap loaded;
  if (path.empty() || !loaded.load(QString::fromStdString(path))) {
    Clear();
    return false;
  }
  SetPicture(loaded);
  return true;
}

void TImageBox::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TImageBox::Clear() {
  picture_ = QPixmap();
  update();
}

QRect TImageBox::PictureRect() const {
  if (picture_.isNull()) return {};
  QSize size = picture_.size();
  // One side too long is enough to scale both: a 400x200 picture in a 100x100 box becomes 100x50,
  // drawn at (0, 25).
  if (size.width() > width() || size.height() > height())
    size.scale(this->size(), Qt::KeepAspectRatio);
  return QRect((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
               size.height());
}

void TImageBox::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(PictureRect(), picture_);
}

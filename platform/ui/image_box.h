// TImageBox: a picture drawn centred and scaled down (never up) to fit, keeping its proportions.
// A file that cannot be read as a picture leaves the box empty without a word.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <string>

class TImageBox : public QWidget {
 public:
  explicit TImageBox(QWidget* parent = nullptr);

  // False, and the box empty, when the file is missing or not a picture.
  bool LoadFromFile(const std::string& path);
  void SetPicture(const QPixmap& picture);
  void Clear();
  bool Empty() const { return picture_.isNull(); }
  // Where the picture is drawn within the box.
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

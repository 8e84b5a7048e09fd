// TUrlLabel: a label that opens an address when clicked: its URL, or its caption when URL is
// blank. It shows as a link (blue, underlined, the hand pointer), takes ActiveColor while the
// left button is held on it, and its context menu copies the caption to the clipboard.
//
// Addresses are opened by the desktop's opener; tests put an opener of their own in its place
// (SetUrlOpener).
#pragma once

#include <QColor>
#include <QLabel>
#include <functional>
#include <string>

// Opens a web address, an e-mail address, a file or a folder with the program the desktop
// chooses for it.
using TUrlOpener = std::function<void(const std::string& target)>;
// Puts `opener` in place (the desktop's own for an empty one) and returns the one before.
TUrlOpener SetUrlOpener(TUrlOpener opener);
// The address the desktop is asked to open for a target: a URL with its scheme stays as it is,
// an e-mail address becomes a "mailto:" one, an existing path a file URL, and anything else is
// taken as a web address ("www.example.com.br" gives "http://www.example.com.br").
std::string DesktopUrl(const std::string& target);

class TUrlLabel : public QLabel {
 public:
  explicit TUrlLabel(QWidget* parent = nullptr);

  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& value) { setText(QString::fromStdString(value)); }
  const std::string& URL() const { return url_; }
  void SetURL(const std::string& value) { url_ = value; }
  // The text colour while the left button is held down on the label.
  const QColor& ActiveColor() const { return active_color_; }
  void SetActiveColor(const QColor& value) { active_color_ = value; }
  // The colour the caption is drawn in.
  QColor FontColor() const;
  void SetFontColor(const QColor& value);

  std::function<void()> OnClick;

  // OnClick, then opens the URL (the caption when the URL is blank); nothing for a blank one.
  void Click();
  // Copies the caption to the clipboard.
  void CopyCaption();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string url_;
  QColor active_color_{0x80, 0x00, 0x80};
  QColor pressed_from_;
  bool pressed_ = false;
};

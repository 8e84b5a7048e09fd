/*
 * A link label that hands an address to a replaceable opener when clicked. A left press swaps the
 * text colour; the release puts it back and calls Click if the pointer is still on the label.
 * Click passes the trimmed target to Opener(), by default OpenOnDesktop, which turns it into a URL
 * with DesktopUrl.
 */
#include "app/widgets/url_label.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QUrl>
#include <string_view>
#include <utility>

#include "platform/rtl/string_utils.h"

namespace {

void OpenOnDesktop(const std::string& target) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(DesktopUrl(target))));
}

TUrlOpener& Opener() {
  static TUrlOpener opener = OpenOnDesktop;
  return opener;
}

}  // namespace

TUrlOpener SetUrlOpener(TUrlOpener opener) {
  if (!opener) opener = OpenOnDesktop;
  return std::exchange(Opener(), std::move(opener));
}

std::string DesktopUrl(const std::string& target) {
  const QString text = QString::fromStdString(target).trimmed();
  // The scheme needs two characters before the colon, so a drive path such as C:\docs goes on to
  // the file test.
  static const QRegularExpression scheme("^[A-Za-z][A-Za-z0-9+.-]+:");
  static const QRegularExpression mailbox("^[^@/:\\s]+@[^@/:\\s]+$");
  if (scheme.match(text).hasMatch()) return text.toStdString();
  if (mailbox.match(text).hasMatch()) return "mailto:" + text.toStdString();
  // Tested before the web address, so an existing file named like a host opens as a file.
  if (QFileInfo::exists(text))
    return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath()).toString().toStdString();
  return QUrl::fromUserInput(text).toString().toStdString();
}

TUrlLabel::TUrlLabel(QWidget* parent) : QLabel(parent) {
  QFont underlined = font();
  underlined.setUnderline(true);
  setFont(underlined);
  SetFontColor(Qt::blue);
  setCursor(Qt::PointingHandCursor);
  auto* copy = new QAction(QStringLiteral("Copy"), this);
  connect(copy, &QAction::triggered, this, [this] { CopyCaption(); });
  addAction(copy);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

QColor TUrlLabel::FontColor() const {
  return palette().color(QPalette::WindowText);
}

void TUrlLabel::SetFontColor(const QColor& value) {
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, value);
  setPalette(colours);
}

void TUrlLabel::Click() {
  // Runs first, so a handler can still change the URL or caption this click opens.
  if (OnClick) OnClick();
  const std::string caption = Caption();
  const std::string_view url = Trim(url_);
  const std::string_view target = url.empty() ? Trim(caption) : url;
  if (!target.empty()) Opener()(std::string(target));
}

void TUrlLabel::CopyCaption() {
  QApplication::clipboard()->setText(text());
}

void TUrlLabel::mousePressEvent(QMouseEvent* event) {
  // A second press before the release must not store ActiveColor as the colour to return to.
  if (event->button() == Qt::LeftButton && !pressed_) {
    pressed_ = true;
    pressed_from_ = FontColor();
    SetFontColor(active_color_);
  }
  QLabel::mousePressEvent(event);
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // The colour is restored before Click, so OnClick finds the label at rest.
  SetFontColor(pressed_from_);
  if (rect().contains(event->position().toPoint())) Click();
}

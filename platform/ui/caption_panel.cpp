/*
 * Stacks a highlighted bold label over an empty widget that takes the controls. The label itself
 * holds the caption text, so reading the caption asks the label.
 */
#include "platform/ui/caption_panel.h"

#include <QLabel>
#include <QVBoxLayout>

TCaptionPanel::TCaptionPanel(QWidget* parent, const std::string& caption)
    : QFrame(parent), caption_(new QLabel(this)), content_(new QWidget(this)) {
  setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  // Without the fill, the label would not paint its highlight background.
  caption_->setAutoFillBackground(true);
  caption_->setBackgroundRole(QPalette::Highlight);
  caption_->setForegroundRole(QPalette::HighlightedText);
  caption_->setContentsMargins(6, 3, 6, 3);
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);
  column->addWidget(caption_);
  // The stretch gives spare height to the content, leaving the caption bar at its own height.
  column->addWidget(content_, 1);
  SetCaption(caption);
}

void TCaptionPanel::SetCaption(const std::string& caption) {
  caption_->setText(QString::fromStdString(caption));
}

std::string TCaptionPanel::Caption() const {
  return caption_->text().toStdString();
}

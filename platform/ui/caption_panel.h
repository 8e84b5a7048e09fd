// TCaptionPanel: a panel with a caption bar across its top; controls go into Content().
#pragma once

#include <QFrame>
#include <string>

class QLabel;

class TCaptionPanel : public QFrame {
 public:
  explicit TCaptionPanel(QWidget* parent = nullptr, const std::string& caption = {});

  void SetCaption(const std::string& caption);
  std::string Caption() const;
  QWidget* Content() const { return content_; }

 private:
  QLabel* caption_;
  QWidget* content_;
};

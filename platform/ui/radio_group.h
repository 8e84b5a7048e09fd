// TRadioGroup: a captioned group of exclusive choices laid out in columns; ItemIndex is the
// chosen item (-1 for none) and OnClick fires when the user chooses.
#pragma once

#include <QGroupBox>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QGridLayout;

class TRadioGroup : public QGroupBox {
 public:
  explicit TRadioGroup(QWidget* parent = nullptr, const std::string& caption = {});

  void SetItems(const std::vector<std::string>& items);
  int Count() const;
  void SetColumns(int columns);
  int ItemIndex() const;
  void SetItemIndex(int index);

  std::function<void()> OnClick;

 private:
  void Layout();

  QButtonGroup* group_;
  QGridLayout* grid_;
  int columns_ = 1;
};

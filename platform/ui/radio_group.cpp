/*
 * Keeps a set of radio buttons in an exclusive QButtonGroup, where a button's id is its item's
 * index, and places them in a grid that is filled again when the items or columns change.
 */
#include "platform/ui/radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include "platform/ui/ui_errors.h"

TRadioGroup::TRadioGroup(QWidget* parent, const std::string& caption)
    : QGroupBox(QString::fromStdString(caption), parent),
      group_(new QButtonGroup(this)),
      grid_(new QGridLayout(this)) {
  group_->setExclusive(true);
  // idClicked comes from a click and not from setChecked, so SetItemIndex does not fire OnClick.
  connect(group_, &QButtonGroup::idClicked, this, [this](int) { FireEvent(OnClick); });
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  // Deleting the old buttons also drops the choice: ItemIndex is -1 afterwards.
  for (QAbstractButton* button : group_->buttons()) {
    group_->removeButton(button);
    delete button;
  }
  int id = 0;
  for (const std::string& item : items)
    group_->addButton(new QRadioButton(QString::fromStdString(item), this), id++);
  Layout();
}

int TRadioGroup::Count() const {
  return static_cast<int>(group_->buttons().size());
}

void TRadioGroup::SetColumns(int columns) {
  // At least 1, as Layout divides by it.
  columns_ = columns < 1 ? 1 : columns;
  Layout();
}

void TRadioGroup::Layout() {
  // Items run down the columns, as many rows as the longest column needs.
  const int count = Count();
  // Rounded up: 7 items in 3 columns need 3 rows, and id 5 lands in row 2, column 1.
  const int rows = (count + columns_ - 1) / columns_;
  for (int id = 0; id < count; ++id)
    grid_->addWidget(group_->button(id), rows == 0 ? 0 : id % rows, rows == 0 ? 0 : id / rows);
}

int TRadioGroup::ItemIndex() const {
  return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  if (QAbstractButton* button = group_->button(index)) {
    button->setChecked(true);
    return;
  }
  // No item chosen: an exclusive group cannot uncheck its checked button directly.
  group_->setExclusive(false);
  for (QAbstractButton* button : group_->buttons()) button->setChecked(false);
  group_->setExclusive(true);
}

// TDBLookupCombo: chooses a row of a list dataset (LookupSource) by its key (LookupField) and
// keeps the key in a field of the edited dataset (DataSource, DataField), or alone in KeyValue.
//
// The closed combo shows the first of the LookupDisplay fields ("A;B") of the row whose key is
// the current one; a key that no row of the list has (-1, 0 or Null, say) shows no text. The
// dropped-down list shows every display field of every row the list dataset shows, so a filter
// on the list dataset limits the choice, with DropDownCount rows visible. A choice moves the
// list dataset to the row chosen and, when bound, writes the key into the field.
//
// The rows are read from the list dataset when they are needed after it changed, without moving
// it, and only while it is browsing.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/variant.h"
#include "platform/ui/control_events.h"
#include "platform/ui/data_control.h"

class QStandardItemModel;

class TDBLookupCombo : public QComboBox, public TControlEvents, public TDataControl {
 public:
  explicit TDBLookupCombo(QWidget* parent = nullptr);
  ~TDBLookupCombo() override;

  TDataSource* LookupSource() const { return list_link_.DataSource(); }
  void SetLookupSource(TDataSource* source);
  const std::string& LookupField() const { return lookup_field_; }
  void SetLookupField(const std::string& name);
  const std::string& LookupDisplay() const { return lookup_display_; }
  void SetLookupDisplay(const std::string& names);
  int DropDownCount() const { return maxVisibleItems(); }
  void SetDropDownCount(int rows) { setMaxVisibleItems(rows); }

  const Variant& KeyValue() const { return key_; }
  // Shows the row of `key`; a bound combo whose dataset is being edited also writes the field.
  void SetKeyValue(const Variant& key);
  // The text shown: the first display field of the current row, empty without one.
  std::string DisplayText() const { return currentText().toStdString(); }
  // The rows the list offers, read from the list dataset when it changed.
  int ListCount();
  bool DroppedDown() const { return dropped_down_; }
  // Chooses the row at `row` of the list, as a click in the dropped-down list does.
  void Choose(int row);

  std::function<void()> OnChange;

  bool CanExit() override { return Commit(); }
  void RefuseExit() override { ReportCommitError(); }
  bool WantsEnter() const override { return dropped_down_; }

 // The list drops down (not for a field that cannot be modified) and closes.
  void showPopup() override;
  void hidePopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class ListLink : public TDataLink {
   public:
    explicit ListLink(TDBLookupCombo& combo) : combo_(combo) {}

   protected:
    void ActiveChanged() override { combo_.ListChanged(); }
    void DataSetChanged() override { combo_.ListChanged(); }
    void LayoutChanged() override { combo_.ListChanged(); }
    void DataSetScrolled(int) override {}
    void RecordChanged(TField*) override { combo_.ListChanged(); }

   private:
    TDBLookupCombo& combo_;
  };
  struct Row {
    Variant key;
    std::vector<std::string> texts;
  };

  void ListChanged();
  void ReadRows();
  void ShowKey();
  int RowOfKey(const Variant& key) const;

  ListLink list_link_;
  QStandardItemModel* model_;
  std::string lookup_field_;
  std::string lookup_display_;
  std::vector<Row> rows_;
  bool stale_ = true;
  bool reading_ = false;
  bool showing_ = false;
  bool dropped_down_ = false;
  Variant key_ = Variant::Null();
};

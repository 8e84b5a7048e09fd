// TDataLink: what follows a dataset through a data source — a control, a grid, a detail dataset.
// It hears the dataset's data events as calls of its virtual operations, and it keeps its own
// window of BufferCount records (a grid's visible rows) within the dataset's buffered records;
// ActiveRecord is the dataset's active record counted from the start of that window, and a grid
// may set it for a moment to read the fields of another visible row.
//
// TDetailDataLink is a link owned by a dataset that follows a master (DetailDataSet names it).
#pragma once

#include <cstdint>

#include "platform/data/db_types.h"

class TDataSet;
class TDataSource;
class TField;

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // A source is set and enabled, and its dataset is open.
  bool Active() const { return active_; }
  // Active, and the dataset is in dsEdit, dsInsert or dsSetKey.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }

  int ActiveRecord() const;
  void SetActiveRecord(int value);
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  // Records in the link's window.
  int RecordCount() const;

  // Asks the source to put the dataset into edit mode; returns Editing.
  bool Edit();
  // Runs UpdateData (the control puts its value into its field).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // distance: how many places the dataset's window moved.
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  // *field names the field whose control should take the focus; a control that takes it sets
  // *field to nullptr so that no other control does.
  virtual void FocusControl(TField** field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  // field: the field that changed, nullptr when the whole record did.
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void UpdateRange(int scrolled);

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
  int buffer_count_ = 1;
  int first_record_ = 0;
};

class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

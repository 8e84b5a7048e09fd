// A small in-memory dataset for the framework's tests: a MemoryTable holds rows as record images,
// and TMemoryDataSet presents one table through the framework's hooks, the way an engine binding
// does. Several datasets may share a table, so that one sees what another wrote after a refresh.
//
// Record image: per column a null-flag byte and the column's native value (the DataSize of the
// column's field class); a BLOB column holds a 4-byte handle into the table's BLOB pool instead,
// and every write of a BLOB makes a new pool entry, so a cancelled edit leaves the row's value.
// Record buffer: the image, the calculated area, then the row ID (the bookmark, 4 bytes) and the
// bookmark flag (1 byte).
//
// A dataset may follow a master (SetMasterSource, SetMasterFields, SetDetailFields): it then
// shows only the rows whose detail fields equal the master's fields.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/dataset.h"
#include "platform/data/master_data_link.h"

struct MemoryColumn {
  std::string name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

class MemoryTable {
 public:
  explicit MemoryTable(std::vector<MemoryColumn> columns);

  const std::vector<MemoryColumn>& Columns() const { return columns_; }
  int RecordSize() const { return record_size_; }
  int ColumnOffset(int column) const { return offsets_[column]; }
  int ColumnSize(int column) const { return sizes_[column]; }

  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
  };
  std::vector<Row>& Rows() { return rows_; }
  int IndexOfId(int32_t id) const;
  int32_t NextId() { return next_id_++; }
  std::vector<std::vector<uint8_t>>& BlobPool() { return blob_pool_; }

 private:
  std::vector<MemoryColumn> columns_;
  std::vector<int> offsets_, sizes_;
  int record_size_ = 0;
  std::vector<Row> rows_;
  int32_t next_id_ = 1;
  std::vector<std::vector<uint8_t>> blob_pool_;
};

class TMemoryDataSet : public TDataSet {
 public:
  TMemoryDataSet(TComponent* owner, std::shared_ptr<MemoryTable> table);
  ~TMemoryDataSet() override;

  MemoryTable& Table() { return *table_; }
  void SetReadOnly(bool value) { read_only_ = value; }

  TDataSource* MasterSource() const;
  // Raises "Circular data links are not allowed" for a source that leads back here.
  void SetMasterSource(TDataSource* source);
  void SetMasterFields(const std::string& names) { master_link_.SetFieldNames(names); }
  // The fields of this dataset compared with the master fields (the master field names when
  // empty).
  void SetDetailFields(const std::string& names) { detail_fields_ = names; }

  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(table_->Rows().size()); }
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalCancel() override { edit_kind_ = dsInactive; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  int GetRecordSize() override { return table_->RecordSize(); }
  bool GetCanModify() override { return !read_only_; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  TRecordBuffer GetActiveRecordBuffer() override;
  TDataSource* GetDataSource() const override { return master_link_.DataSource(); }
  void DoOnNewRecord() override;

 private:
  int InfoOffset() const { return table_->RecordSize() + CalcFieldsSize(); }
  // The info area is not aligned: copy rather than reference.
  int32_t RowId(TRecordBuffer buffer) const {
    int32_t id;
    std::memcpy(&id, buffer + InfoOffset(), 4);
    return id;
  }
  void SetRowId(TRecordBuffer buffer, int32_t id) const {
    std::memcpy(buffer + InfoOffset(), &id, 4);
  }
  // Whether row `index` is shown (within the master range and through the filter); the row is
  // read into the buffer on the way.
  bool Accepts(int index, TRecordBuffer buffer);
  friend class MemoryBlobStream;
  void LoadRow(int index, TRecordBuffer buffer);
  void MasterChanged();
  std::vector<TField*> DetailFields() const;

  std::shared_ptr<MemoryTable> table_;
  bool open_ = false;
  bool read_only_ = false;
  int cursor_ = -1;  // row index; -1 before the first, Rows().size() after the last
  int buffer_size_ = 0;
  TRecordBuffer old_buffer_ = nullptr;   // the record before the edit (dsOldValue)
  TRecordBuffer work_buffer_ = nullptr;  // rows under test, counts, current values
  TMasterDataLink master_link_;
  std::string detail_fields_;
  std::vector<Variant> range_;  // master values the rows must match; empty: no range
  bool ranged_ = false;
  TDataSetState edit_kind_ = dsInactive;  // dsEdit or dsInsert while a record is being edited
};

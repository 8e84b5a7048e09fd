// TInMemoryDataSet: the common base of the datasets that hold their records in memory (the client
// dataset, the in-memory table and the one-row delta a provider applies). It keeps the rows,
// presents them through the framework's hooks, sorts them by a local index, and — when a change
// log is attached — notes every insert, modification and deletion against the fetched values.
//
// Record image (one per row, and the head of every record buffer): per column a flag byte and
// the column's native value (the DataSize of its field class); a BLOB or memo column holds a
// 4-byte handle into the BLOB pool instead. Flag bit 0: the value is not null; bit 1: the value
// was assigned since the record was made (an insert sends only assigned columns). Record buffer:
// the image, the calculated area, then the row ID (the bookmark, 4 bytes) and the bookmark flag.
//
// Rows are kept in fetched order (new rows go before the current row, or last when appended);
// the view lists the live rows in that order or, with a current index, sorted by it (ties keep
// the fetched order). Text keys sort in the user's language order (text_collation.h).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/change_log.h"
#include "platform/data/dataset.h"
#include "platform/data/index_defs.h"

// BLOB values of an in-memory dataset. A value never changes once stored: a write stores a new
// one, so a cancelled edit, the change log's fetched values and a delta all keep theirs. The
// pool is shared with the deltas made from the dataset and emptied when the dataset closes.
class TBlobPool {
 public:
  int32_t Add(std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& Get(int32_t handle) const;
  void Clear() { values_.clear(); }

 private:
  std::vector<std::vector<uint8_t>> values_;
};

class TInMemoryDataSet : public TDataSet {
 public:
  explicit TInMemoryDataSet(TComponent* owner = nullptr);
  ~TInMemoryDataSet() override;

  // ---- Local indexes ----
  // The indexes the dataset may sort by. An index names key fields (";" separated), and may
  // list descending fields (or be ixDescending as a whole) and case-insensitive ones.
  TIndexDefs& IndexDefs() { return *index_defs_; }
  // Adds an index. An index on a BLOB, memo or calculated field, or on a field the dataset does
  // not have, is refused and nothing changes.
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& desc_fields = {}, const std::string& case_ins_fields = {});
  // Raises "Index '%s' not found"; deleting the current index returns to the fetched order.
  void DeleteIndex(const std::string& name);
  // The current index; empty: the fetched order. Raises "Index '%s' not found".
  const std::string& IndexName() const { return index_name_; }
  void SetIndexName(const std::string& name);

  // Removes every row (and whatever the change log held).
  void EmptyDataSet();
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }

  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetIsIndexField(TField* field) override;
  bool IsSequenced() override { return !Filtered(); }

 protected:
  struct Row {
    int32_t id;
    std::vector<uint8_t> image;
    bool deleted = false;  // kept only for the change log, never shown
  };
  struct Column {
    int offset;  // of the flag byte
    int size;    // of the native value (4 for a BLOB handle)
    TFieldType type;
    bool blob;
    bool text;  // native form is zero-terminated text
  };
  static constexpr uint8_t kHasValue = 1;
  static constexpr uint8_t kAssigned = 2;
  // The largest record image (16 MiB): a longer one is refused rather than allocated per row.
  static constexpr int64_t kMaxRecordSize = int64_t{1} << 24;

  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  // Keeps the field definitions given in code; without any, takes them from the persistent
  // fields.
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(view_.size()); }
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
  void InternalCancel() override { edit_state_ = dsInactive; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  int GetRecordSize() override { return record_size_; }
  bool GetCanModify() override { return !read_only_; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNoValue(int value) override;
  TRecordBuffer GetActiveRecordBuffer() override;
  void DoOnNewRecord() override;
  void UpdateIndexDefs() override {}

  // Called at the end of InternalOpen, with the fields bound and the columns laid out: a
  // dataset that brings rows along adds them here (AppendRow).
  virtual void LoadRows() {}

  // ---- Services for the datasets built on this one ----
  const std::vector<Column>& Columns() const { return columns_; }
  int RecordSize() const { return record_size_; }
  TBlobPool& BlobPool() { return *blob_pool_; }
  const std::shared_ptr<TBlobPool>& SharedBlobPool() const { return blob_pool_; }
  // Used by deltas, which show values of their parent's pool.
  void ShareBlobPool(std::shared_ptr<TBlobPool> pool) { blob_pool_ = std::move(pool); }
  // Notes changes in `log` from now on (nullptr: none). The log is the caller's.
  void SetChangeLog(TChangeLog* log) { log_ = log; }
  TChangeLog* ChangeLog() const { return log_; }
  // Adds a row at the end of the fetched order (no change is logged) under a new ID, or under
  // `id` when one is given (a refresh keeps the IDs, and so the bookmarks, of rows still there).
  int32_t AppendRow(std::vector<uint8_t> image, int32_t id = 0);
  Row* FindRow(int32_t id) const;
  const std::vector<std::unique_ptr<Row>>& Rows() const { return rows_; }
  // Removes a row from the store for good.
  void EraseRow(int32_t id);
  // Removes every row and rebuilds the view (the cursor before the first row).
  void ClearRows();
  // Builds the view anew (after rows were added, changed or removed, or another order was
  // chosen) and puts the cursor on the row `keep` (before the first when it is gone).
  void RebuildView(int32_t keep);
  // The row the cursor stands on, 0 when none.
  int32_t CursorRowId() const;
  // Whether two images hold the same value in column `column` (flags other than null ignored).
  bool SameValue(int column, const uint8_t* a, const uint8_t* b) const;
  // A byte key of the image's values in the given columns, for matching rows.
  std::string ValueKey(const std::vector<uint8_t>& image, const std::vector<int>& columns) const;
  int32_t RowIdOf(TRecordBuffer buffer) const {
    int32_t id;
    std::memcpy(&id, buffer + InfoOffset(), 4);
    return id;
  }

 private:
  friend class TInMemoryBlobStream;
  int InfoOffset() const { return record_size_ + CalcFieldsSize(); }
  void SetRowId(TRecordBuffer buffer, int32_t id) const {
    std::memcpy(buffer + InfoOffset(), &id, 4);
  }
  void LayOutColumns();
  void LoadRow(const Row& row, TRecordBuffer buffer);
  bool Accepts(int position, TRecordBuffer buffer);
  int ViewPosition(int32_t id) const;
  void IndexView();
  // The fields of an index, refusing what cannot be sorted.
  std::vector<TField*> IndexFields(const TIndexDef& index) const;
  void SortView(const TIndexDef& index);
  uint8_t* Slot(TRecordBuffer record, TField* field, int* size);
  void NoteStoredRow(int32_t id);

  std::unique_ptr<TIndexDefs> index_defs_;
  std::string index_name_;
  bool read_only_ = false;
  bool open_ = false;
  std::vector<Column> columns_;
  int record_size_ = 0;
  int buffer_size_ = 0;
  std::shared_ptr<TBlobPool> blob_pool_;
  TChangeLog* log_ = nullptr;

  std::vector<std::unique_ptr<Row>> rows_;  // fetched order
  std::unordered_map<int32_t, Row*> by_id_;
  std::vector<Row*> view_;                           // live rows in the current order
  std::unordered_map<int32_t, int> view_positions_;  // row ID to its place in view_
  int32_t next_id_ = 1;
  int cursor_ = -1;  // view position; -1 before the first, view_.size() after the last

  TRecordBuffer old_buffer_ = nullptr;   // dsOldValue
  TRecordBuffer work_buffer_ = nullptr;  // rows under test, counts, current values
  TDataSetState edit_state_ = dsInactive;
};

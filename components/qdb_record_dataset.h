// TQDBRecordDataSet and TQDBRecord: one engine record shown through ordinary fields, for the
// engine's record events (triggers, the error events, cached-update errors).
//
// The dataset has no cursor navigation: every buffer the framework asks for is the engine's own
// record buffer, so a handler's field writes go straight into the record the engine writes next,
// and old values read the engine's copy of the record before the change. Neither buffer is owned;
// the cursor is not owned either. Field numbers are the table's stored fields or the cursor's
// fields (which may hold expression fields), as the engine says.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/qdb_base_dataset.h"
#include "engine/base/field_definition.h"
#include "engine/storage/index_definition.h"
#include "platform/rtl/variant.h"

namespace qdb {

class TDataCursor;

class TQDBRecordDataSet : public TQDBBaseDataSet {
 public:
  explicit TQDBRecordDataSet(TComponent* owner = nullptr);
  ~TQDBRecordDataSet() override;

  // Points the dataset at a record of `cursor` and shows it: refreshed when open, else opened.
  void FillRecord(TDataCursor* cursor, int recordNumber, uint8_t* recordBuffer,
                  uint8_t* oldRecordBuffer, bool physicalFields);
  bool PhysicalFields() const { return physicalFields_; }
  int32_t RecordID();
  // 32 upper-case hexadecimal digits.
  std::string RecordHash();
  int RecordSize();

  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  // Only in dsEdit, dsInsert and dsSetKey; in any other state nothing happens.
  void SetFieldData(TField* field, const void* buffer) override;
  int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool GetActiveRecordBuffer(TRecordBuffer& buffer) override;
  bool GetIsIndexField(TField* field) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override;
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override {}
  void InternalLast() override {}
  // The only buffer holds the record.
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const uint8_t* bookmark) override { (void)bookmark; }
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalInitRecord(TRecordBuffer buffer) override { (void)buffer; }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override {}
  // The values already sit in the engine's record.
  void InternalPost() override {}
  void CloseBlob(TField* field) override;
  bool GetCanModify() override { return true; }
  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return recordNumber_; }
  int GetRecordSize() override { return RecordSize(); }

 private:
  // The engine definition of a field number, a stored field's or the cursor's by the numbering
  // in use; an unknown stored field raises 9985.
  const TFieldDefinition& FieldDefinition(int fieldNo) const;
  void LoadIndexInfo();
  void ClearIndexInfo();

  bool physicalFields_ = false;
  int position_ = 0;  // 1 on the record, 0 or less before it, 2 or more after it
  std::array<uint16_t, kMaxKeyFields> indexFieldMap_{};
  bool caseInsIndex_ = false;
  uint16_t keySize_ = 0;
  int recordNumber_ = 0;
  uint8_t* recordBuffer_ = nullptr;
  uint8_t* oldRecordBuffer_ = nullptr;
  int indexFieldCount_ = 0;
};

// What a record event's handler receives: the record dataset's fields and values.
class TQDBRecord {
 public:
  TQDBRecord();
  ~TQDBRecord();
  TQDBRecord(const TQDBRecord&) = delete;
  TQDBRecord& operator=(const TQDBRecord&) = delete;

  TQDBRecordDataSet& DataSet() { return *recordDataSet_; }
  int FieldCount() const { return recordDataSet_->FieldCount(); }
  TFields& Fields() { return recordDataSet_->Fields(); }
  TField* FieldByName(const std::string& name) const { return recordDataSet_->FieldByName(name); }
  TField* FindField(const std::string& name) const { return recordDataSet_->FindField(name); }
  void GetFieldNames(TStringList& list) const { recordDataSet_->GetFieldNames(list); }
  // Several names separated by ";" give or take a variant array.
  Variant GetFieldValue(const std::string& names) const;
  void SetFieldValue(const std::string& names, const Variant& value);
  bool Modified() const { return recordDataSet_->Modified(); }
  int RecNo() { return recordDataSet_->RecNo(); }
  int32_t RecordID() { return recordDataSet_->RecordID(); }
  std::string RecordHash() { return recordDataSet_->RecordHash(); }
  int RecordSize() { return recordDataSet_->RecordSize(); }
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer);

 private:
  std::unique_ptr<TQDBRecordDataSet> recordDataSet_;
};

// The steps the engine's callbacks take with a record object.
void FillRecord(TQDBRecord& record, TDataCursor* cursor, int recordNumber, uint8_t* recordBuffer,
                uint8_t* oldRecordBuffer, bool physicalFields);
void EditRecord(TQDBRecord& record);
// Posts an edit that changed something, cancels any other.
void FinishRecordEdit(TQDBRecord& record);
bool IsEditingRecord(TQDBRecord& record);

}  // namespace qdb

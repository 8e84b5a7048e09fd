/*
 * Lets code read and change a single engine record through the data set interface. FillRecord
 * stores the cursor, the buffers and the numbering mode, then opens or refreshes; field and blob
 * access afterwards goes through GetActiveRecordBuffer and passes the chosen buffer to the engine.
 * Navigation is a small counter around the one row, because there is nothing to fetch. TQDBRecord
 * owns such a data set and forwards to it, and the free functions at the end drive the sequence of
 * fill, edit and finish.
 */
#include "components/qdb_record_dataset.h"

#include <algorithm>
#include <cstring>

#include "components/engine_conversions.h"
#include "components/engine_text.h"
#include "components/qdb_blob_stream.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/data/fields_blob.h"

namespace qdb {

TQDBRecordDataSet::TQDBRecordDataSet(TComponent* owner) : TQDBBaseDataSet(owner) {}

// Closing here rather than in the base destructor lets the virtual InternalClose still reach this
// class, while its members exist.
TQDBRecordDataSet::~TQDBRecordDataSet() {
  Close();
}

void TQDBRecordDataSet::FillRecord(TDataCursor* cursor, int recordNumber, uint8_t* recordBuffer,
                                   uint8_t* oldRecordBuffer, bool physicalFields) {
  // The cursor, numbering mode and buffers must all be in place before Open or Refresh, since both
  // work from these members.
  SetHandle(cursor);
  physicalFields_ = physicalFields;
  recordNumber_ = recordNumber;
  recordBuffer_ = recordBuffer;
  oldRecordBuffer_ = oldRecordBuffer;
  if (Active())
    Refresh();
  else
    Open();
}

// Gives 0 when there is no record buffer, so 0 also stands for "no record".
int32_t TQDBRecordDataSet::RecordID() {
  TRecordBuffer buffer = nullptr;
  return GetActiveRecordBuffer(buffer) && buffer != nullptr ? GetRecordID(buffer) : 0;
}

std::string TQDBRecordDataSet::RecordHash() {
  TRecordBuffer buffer = nullptr;
  if (!GetActiveRecordBuffer(buffer) || buffer == nullptr) return {};
  return RecordHashText(GetRecordHash(buffer));
}

int TQDBRecordDataSet::RecordSize() {
  return Handle() != nullptr ? Handle()->RecordSize() : 0;
}

// The result is true even when the chosen pointer is null, as before the first FillRecord, so
// callers also test the pointer. Switching on dsOldValue lets the ordinary read path serve old
// values too.
bool TQDBRecordDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  buffer = State() == dsOldValue ? oldRecordBuffer_ : recordBuffer_;
  return true;
}

bool TQDBRecordDataSet::GetFieldData(TField* field, void* buffer) {
  TDataCursor* cursor = Handle();
  TRecordBuffer record = nullptr;
  if (cursor == nullptr || !GetActiveRecordBuffer(record) || record == nullptr) return false;
  return TEngineCall::Run([&] {
    return ReadFieldValue(FieldDefinition(field->FieldNo()), *field, record, buffer);
  });
}

void TQDBRecordDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey) return;
  TDataCursor* cursor = Handle();
  TRecordBuffer record = nullptr;
  if (cursor == nullptr || !GetActiveRecordBuffer(record) || record == nullptr) return;
  // Fields numbered 0 or below have no definition in the engine, so nothing is stored for them,
  // but the change event below is still raised.
  if (field->FieldNo() > 0) {
    TEngineCall::Run([&] {
      WriteFieldValue(FieldDefinition(field->FieldNo()), *field, physicalFields_, record, buffer);
    });
  }
  DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TQDBRecordDataSet::SetStateFieldValue(TDataSetState state, TField* field,
                                           const Variant& value) {
  // A write to an old value is dropped silently, which leaves the copy from before the change as
  // it was.
  if (state == dsOldValue) return;
  TQDBBaseDataSet::SetStateFieldValue(state, field, value);
}

// Returns the blob's length, which can differ from buffer.size() because the buffer grows but is
// not shrunk. With a 100-byte buffer and a 40-byte blob, 40 is returned and the vector stays at
// 100, its last 60 bytes being old content.
int TQDBRecordDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  TDataCursor* cursor = Handle();
  TRecordBuffer record = nullptr;
  if (cursor == nullptr || !GetActiveRecordBuffer(record) || record == nullptr) return 0;
  const auto field = static_cast<uint16_t>(fieldNo);
  TBlobAccess access;
  access.UsePhysicalFields = physicalFields_;
  const int32_t size = cursor->OpenBlob(field, record, bmRead, access);
  // Both the resize and the read can throw, and the opened blob has to be freed on that path as
  // well.
  try {
    if (buffer.size() < static_cast<size_t>(size)) buffer.resize(static_cast<size_t>(size));
    if (size > 0) cursor->GetBlob(field, record, 0, buffer.data(), size, physicalFields_);
  } catch (...) {
    cursor->FreeBlob(field, record, access);
    throw;
  }
  cursor->FreeBlob(field, record, access);
  return size;
}

std::unique_ptr<TStream> TQDBRecordDataSet::CreateBlobStream(TField* field,
                                                             TBlobStreamMode mode) {
  // A field that is not a blob field gives a null stream instead of an error, so the caller has to
  // check.
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (blob == nullptr) return nullptr;
  return std::make_unique<TQDBBlobStream>(blob, mode);
}

// Callers make sure Handle() is not null first. For stored fields, the dereference relies on
// CheckError throwing when the definition is missing.
const TFieldDefinition& TQDBRecordDataSet::FieldDefinition(int fieldNo) const {
  const auto number = static_cast<uint16_t>(fieldNo);
  if (physicalFields_) {
    const TFieldDefinition* definition = Handle()->GetPhysicalFieldDefinition(number);
    if (definition == nullptr) Handle()->CheckError(QDB_OUTOFRANGE, {});
    return *definition;
  }
  return Handle()->GetFieldDefinition(number);
}

void TQDBRecordDataSet::CloseBlob(TField* field) {
  TRecordBuffer record = nullptr;
  if (Handle() == nullptr || !GetActiveRecordBuffer(record) || record == nullptr) return;
  TBlobAccess access;
  // The field number must be read in the same numbering that GetBlobFieldData used to open the
  // blob.
  access.UsePhysicalFields = physicalFields_;
  Handle()->FreeBlob(static_cast<uint16_t>(field->FieldNo()), record, access);
}

bool TQDBRecordDataSet::GetIsIndexField(TField* field) {
  const int fieldNo = field->FieldNo();
  if (fieldNo <= 0) return false;
  // Only the first indexFieldCount_ entries are key fields; the search must not run into the rest
  // of the array. With key fields 3 and 1, the count is 2, field 1 is found and field 5 is not.
  const auto end = indexFieldMap_.begin() + indexFieldCount_;
  return std::find(indexFieldMap_.begin(), end, static_cast<uint16_t>(fieldNo)) != end;
}

void TQDBRecordDataSet::InternalInitFieldDefs() {
  TFieldDefs& defs = FieldDefs();
  defs.Clear();
  TDataCursor* cursor = Handle();
  if (cursor == nullptr) return;
  const uint16_t count = physicalFields_ ? cursor->PhysicalFieldCount() : cursor->FieldCount();
  // Engine field numbers start at 1. Hidden fields are left out, so with three fields and the
  // second hidden, definitions are added for 1 and 3.
  for (uint16_t number = 1; number <= count; ++number) {
    const TFieldDefinition* definition = physicalFields_
                                             ? cursor->GetPhysicalFieldDefinition(number)
                                             : &cursor->GetFieldDefinition(number);
    if (definition == nullptr || definition->Hidden) continue;
    AddFieldDefinition(ConvertFieldDefinition(*definition));
  }
}

void TQDBRecordDataSet::InternalOpen() {
  if (Handle() == nullptr) return;
  // Marking the definitions stale makes Update rebuild them; those from an earlier cursor or
  // numbering mode may not fit this one.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  LoadIndexInfo();
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  SetBookmarkSize(0);
  // Zero is the place before the record, so the first gmNext lands on it.
  position_ = 0;
}

void TQDBRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  ClearIndexInfo();
}

bool TQDBRecordDataSet::IsCursorOpen() const {
  return Handle() != nullptr;
}

// Every buffer handed out is the same engine memory, with no allocation. FreeRecordBuffer must
// therefore only clear the pointer and not release it.
TRecordBuffer TQDBRecordDataSet::AllocRecordBuffer() {
  return recordBuffer_;
}

void TQDBRecordDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  buffer = nullptr;  // the engine's
}

// Moves the counter without filling the buffer, which already is the record. From 0, gmNext gives
// 1 and grOK, another gives 2 and grEOF; gmPrior then returns to 1 with grOK, and one more reaches
// 0 with grBOF.
TGetResult TQDBRecordDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  (void)buffer;
  (void)doCheck;
  if (Handle() == nullptr) return grError;
  switch (mode) {
    case gmCurrent:
      return position_ == 1 ? grOK : (position_ > 1 ? grEOF : grBOF);
    case gmNext:
      return ++position_ <= 1 ? grOK : grEOF;
    case gmPrior:
      return --position_ < 1 ? grBOF : grOK;
  }
  return grError;
}

void TQDBRecordDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  (void)buffer;
  position_ = 1;
}

// Bookmarks carry no data, matching the size of 0 set in InternalOpen.
void TQDBRecordDataSet::GetBookmarkData(TRecordBuffer buffer, uint8_t* data) {
  (void)buffer;
  (void)data;
}

void TQDBRecordDataSet::SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) {
  (void)buffer;
  (void)data;
}

TBookmarkFlag TQDBRecordDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  (void)buffer;
  return bfCurrent;
}

void TQDBRecordDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  (void)buffer;
  (void)flag;
}

void TQDBRecordDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  (void)buffer;
  (void)append;
}

void TQDBRecordDataSet::LoadIndexInfo() {
  ClearIndexInfo();
  TDataCursor* cursor = Handle();
  if (cursor == nullptr) return;
  // Physical navigation follows no index, so the definition at position 0 is used then. If none is
  // found, the values cleared above remain and GetIsIndexField answers false.
  const uint8_t position = cursor->IsPhysicalNavigation() ? 0 : cursor->IndexPos();
  const TIndexDefinition* definition = cursor->GetIndexDefinition(position);
  if (definition == nullptr) return;
  caseInsIndex_ = definition->KeyCaseInsensitive;
  indexFieldCount_ = definition->KeyFieldCount;
  indexFieldMap_ = definition->KeyFields;
  keySize_ = definition->KeySize;
}

void TQDBRecordDataSet::ClearIndexInfo() {
  caseInsIndex_ = false;
  indexFieldCount_ = 0;
  indexFieldMap_.fill(0);
  keySize_ = 0;
}

// The data set gets no owner component, which leaves the unique_ptr as the one that deletes it.
TQDBRecord::TQDBRecord() : recordDataSet_(std::make_unique<TQDBRecordDataSet>()) {}

TQDBRecord::~TQDBRecord() = default;

Variant TQDBRecord::GetFieldValue(const std::string& names) const {
  return recordDataSet_->FieldValues(names);
}

void TQDBRecord::SetFieldValue(const std::string& names, const Variant& value) {
  recordDataSet_->SetFieldValues(names, value);
}

std::unique_ptr<TStream> TQDBRecord::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return recordDataSet_->CreateBlobStream(field, mode);
}

int TQDBRecord::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  return recordDataSet_->GetBlobFieldData(fieldNo, buffer);
}

void FillRecord(TQDBRecord& record, TDataCursor* cursor, int recordNumber, uint8_t* recordBuffer,
                uint8_t* oldRecordBuffer, bool physicalFields) {
  record.DataSet().FillRecord(cursor, recordNumber, recordBuffer, oldRecordBuffer,
                              physicalFields);
}

// Field writes need this first, because SetFieldData ignores them outside the edit, insert and
// set-key states.
void EditRecord(TQDBRecord& record) {
  record.DataSet().Edit();
}

void FinishRecordEdit(TQDBRecord& record) {
  TQDBRecordDataSet& dataset = record.DataSet();
  // Without a pending edit nothing happens, so callers need not ask IsEditingRecord beforehand.
  if (dataset.State() != dsEdit) return;
  if (dataset.Modified())
    dataset.Post();
  else
    dataset.Cancel();
}

bool IsEditingRecord(TQDBRecord& record) {
  return record.DataSet().State() == dsEdit;
}

}  // namespace qdb

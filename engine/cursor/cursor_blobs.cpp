// Opening, reading, changing and freeing a cursor's BLOBs, and the record buffers' BLOB handles.
//
// A BLOB field of a record buffer holds a presence byte, a 32-bit value and the signature: a
// value of 0 or more is the first block of the chain, a negative value the handle of an open
// buffer of this cursor. Opening the same BLOB of the same record buffer again only counts a use.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/data_record.h"
#include "engine/storage/record_buffer.h"

namespace qdb {

namespace {

// The 32-bit value of a BLOB field: a block number, or a negated handle.
int32_t BlobReference(const TFieldDefinition& field, const uint8_t* record) {
  int32_t value = 0;
  GetFieldValue(field, record, &value);
  return value;
}

// A block number written back leaves the presence byte as it stands.
void PutBlobReference(const TFieldDefinition& field, uint8_t* record, int32_t value,
                      bool blobEmpty) {
  PutFieldValue(field, record, &value, {.BlobEmpty = blobEmpty});
}

// The handle a field value names; 0 for a value that names none.
int32_t HandleOf(int32_t value) {
  // The smallest 32-bit integer has no positive counterpart, so negating it would overflow; it
  // counts as naming no handle. A value of -7 gives handle 7, and a block number such as 12 gives
  // 0.
  return value < 0 && value != std::numeric_limits<int32_t>::min() ? -value : 0;
}

}  // namespace

const TFieldDefinition& TDataCursor::RecordFieldDefinition(uint16_t FieldNum,
                                                           bool UsePhysicalFields) const {
  if (!UsePhysicalFields) return GetFieldDefinition(FieldNum);
  const TFieldDefinition* field = GetPhysicalFieldDefinition(FieldNum);
  // With no definition found there is no field name to report, so the error carries the number in
  // its place.
  if (!field) RaiseCursorError(QDB_OUTOFRANGE, {.FieldName = std::to_string(FieldNum)});
  return *field;
}

// The methods here that take a BLOB's field number resolve it through this check, so a field of
// another type raises QDB_NOTABLOB before its bytes can be taken for a block number or a handle.
const TFieldDefinition& TDataCursor::BlobFieldDefinition(uint16_t FieldNum,
                                                         bool UsePhysicalFields) const {
  const TFieldDefinition& field = RecordFieldDefinition(FieldNum, UsePhysicalFields);
  if (field.DataType != kTypeBlob) RaiseCursorError(QDB_NOTABLOB, {.FieldName = field.FieldName});
  return field;
}

// A buffer keeps the definition it was opened with, whose offset may belong to the other record
// layout. Matching by field number finds the slot in the layout asked for; with no match the
// buffer's own definition is returned.
const TFieldDefinition& TDataCursor::BlobSlotOf(const TBlobBuffer& Buffer,
                                                bool UsePhysicalFields) const {
  const TFieldDefinition& own = *Buffer.FieldDefinition();
  if (UsePhysicalFields) {
    for (const TFieldDefinition& field : PhysicalFields())
      if (field.FieldNum == own.FieldNum) return field;
  } else {
    for (const TFieldDefinition& field : FFieldDefinitions)
      if (field.FieldNum == own.FieldNum && !field.ExpressionField) return field;
  }
  return own;
}

// The cast relies on FBlobBuffers holding nothing but TBlobBuffer objects. Callers pass the 0 that
// HandleOf gives for a closed BLOB and rely on getting null for it.
TBlobBuffer* TDataCursor::FindBlobBuffer(int32_t Handle) const {
  return static_cast<TBlobBuffer*>(FBlobBuffers.FindObject(Handle));
}

// The result is a list of its own, so a caller can remove buffers while going through it, as
// FreeAllBlobs does.
std::vector<TBlobBuffer*> TDataCursor::BlobBuffers() const {
  std::vector<TBlobBuffer*> buffers;
  int32_t handle = 0;
  THandleObject* object = nullptr;
  while (FBlobBuffers.NextObject(handle, object))
    buffers.push_back(static_cast<TBlobBuffer*>(object));
  return buffers;
}

int32_t TDataCursor::OpenBlobCount() const {
  return static_cast<int32_t>(BlobBuffers().size());
}

// The BLOB must already be open through this record buffer: a field that still holds a block
// number, or a handle no longer in the list, raises QDB_INVALIDBLOBHANDLE.
TBlobBuffer& TDataCursor::OpenBlobBuffer(const TFieldDefinition& Field,
                                         const uint8_t* RecordBuffer) const {
  TBlobBuffer* buffer = FindBlobBuffer(HandleOf(BlobReference(Field, RecordBuffer)));
  if (!buffer) RaiseCursorError(QDB_INVALIDBLOBHANDLE);
  return *buffer;
}

bool TDataCursor::ValidBlobHandle(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                  bool UsePhysicalFields) const {
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
  return FindBlobBuffer(HandleOf(BlobReference(field, RecordBuffer))) != nullptr;
}

// ---- opening ----

int32_t TDataCursor::OpenBlob(uint16_t FieldNum, uint8_t* RecordBuffer, TBlobOpenMode Mode,
                              const TBlobAccess& Access) {
  if (FRemote && FIsOpen) return RemoteOpenBlob(FieldNum, RecordBuffer, Mode, Access);
  TCursorReadOperation read(*this);
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, Access.UsePhysicalFields);
  const int32_t size = OpenBlobField(field, RecordBuffer, Mode, Access).Size();
  read.Close();
  return size;
}

// The caller starts the read operation, as OpenBlob and ReadCalculationBlob do. A negative value
// reuses the open buffer; otherwise a new one is filled from the chain, and its handle goes into
// the record as the last step, so a failed open leaves no handle behind.
TBlobBuffer& TDataCursor::OpenBlobField(const TFieldDefinition& Field, uint8_t* RecordBuffer,
                                        TBlobOpenMode Mode, const TBlobAccess& Access) {
  const int32_t value = BlobReference(Field, RecordBuffer);
  if (value < 0) {
    TBlobBuffer* open = FindBlobBuffer(HandleOf(value));
    if (!open) RaiseCursorError(QDB_INVALIDBLOBOFFSET);
    // A writer that is not the engine takes over the engine's use instead of adding one: a count
    // of 1 stays 1, and one FreeBlob then closes the BLOB. No longer marked as the engine's, the
    // buffer also survives an unforced FreeAllBlobs.
    if (Mode == bmReadWrite && open->EngineAllocated() && !Access.SystemBlob)
      open->SetEngineAllocated(false);
    else
      open->IncUseCount();
    // A BLOB opened for reading and then for writing can be written: PutBlob would otherwise
    // ignore the writer's bytes without a word.
    if (Mode == bmReadWrite && open->OpenMode() == bmRead) open->SetOpenMode(bmReadWrite);
    return *open;
  }
  // The list owns the buffer from here on; the pointer is good until RemoveObject.
  auto* buffer = static_cast<TBlobBuffer*>(
      FBlobBuffers.AddObject(std::make_unique<TBlobBuffer>(*this), false));
  try {
    buffer->SetFieldDefinition(Field);
    buffer->SetBlockNumber(value);
    // The record number is needed if the chain has to be looked up again below, and
    // WriteBlobBuffers uses it to check that all changed buffers belong to one record.
    buffer->SetRecordNumber(GetRecordNo(RecordBuffer));
    buffer->SetOpenMode(Mode);
    buffer->SetEngineAllocated(Access.SystemBlob);
    // This must be set before the load, which compares it with the signature in the chain's first
    // block.
    buffer->SetSignature(GetBlobSignatureValue(Field, RecordBuffer));
    if (!LoadBlobBuffer(*buffer)) {
      // Another session rewrote or freed the chain after the record was read: the record as it
      // now stands gives the chain, unless the record is gone.
      const int32_t number = buffer->RecordNumber();
      // A number outside 1 to PhysicalRecordsUsed() has no stored record to look up again.
      if (number <= 0 || number > PhysicalRecordsUsed()) RaiseCursorError(QDB_KEYORRECDELETED);
      // The stored record has the physical layout, while Field may describe the other one, so its
      // slot is looked up separately.
      const TFieldDefinition& stored = BlobSlotOf(*buffer, true);
      TRecordPin record = GetRecordThroughChanges(number, kDirectionNone, false);
      // The slot may have been reused for another record in the meantime; comparing record IDs
      // keeps that record's BLOB from being returned for this one.
      if (record->Status() == kRecordDeleted ||
          GetRecordID(record->Buffer()) != GetRecordID(RecordBuffer))
        RaiseCursorError(QDB_KEYORRECDELETED);
      const int32_t block = BlobReference(stored, record->Buffer());
      const int32_t signature = GetBlobSignatureValue(stored, record->Buffer());
      record.Release();
      PutBlobReference(Field, RecordBuffer, block, false);
      PutBlobSignatureValue(Field, RecordBuffer, signature);
      buffer->SetBlockNumber(block);
      buffer->SetSignature(signature);
      // The load is tried again just once. A negative value in a stored record is no block number,
      // so it is refused before the load.
      if (block < 0 || !LoadBlobBuffer(*buffer)) RaiseCursorError(QDB_MEMOCORRUPT);
    }
    buffer->IncUseCount();
    if (IsTextIndexField(Field.FieldNum)) buffer->SaveBuffer();
    // Handle 5 is stored as -5, which later calls recognise as an open BLOB. An empty value is
    // passed on as such, so that the field's presence follows the size.
    PutBlobReference(Field, RecordBuffer, -buffer->Handle(), buffer->Size() == 0);
  } catch (...) {
    FBlobBuffers.RemoveObject(buffer, false);
    throw;
  }
  return *buffer;
}

// Buffers opened as private copies are passed over by WriteBlobBuffers and UpdateBlobBlocks, so
// they never reach the file. A field that already holds a handle gains a use and keeps its
// buffer's mode.
void TDataCursor::CreateBlobCopies(uint8_t* RecordBuffer, bool UsePhysicalFields) {
  const uint16_t count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (uint16_t num = 1; num <= count; ++num) {
    const TFieldDefinition& field = RecordFieldDefinition(num, UsePhysicalFields);
    if (field.DataType != kTypeBlob || field.ExpressionField) continue;
    OpenBlob(num, RecordBuffer, bmPrivateCopy,
             {.UsePhysicalFields = UsePhysicalFields, .NoRemoteCall = true});
  }
}

// ---- reading and changing ----

int32_t TDataCursor::GetBlob(uint16_t FieldNum, const uint8_t* RecordBuffer, int32_t Offset,
                             void* Buffer, int32_t ReadBytes, bool UsePhysicalFields) {
  TBlobBuffer& blob =
      OpenBlobBuffer(BlobFieldDefinition(FieldNum, UsePhysicalFields), RecordBuffer);
  const int64_t size = blob.Size();
  if (Offset < 0 || ReadBytes <= 0 || Offset >= size) return 0;
  // A read past the end is cut short: with 10 bytes, offset 8 and 5 requested, 2 are copied and
  // returned.
  const auto actual = static_cast<int32_t>(std::min<int64_t>(ReadBytes, size - Offset));
  std::memcpy(Buffer, blob.Data() + Offset, static_cast<size_t>(actual));
  return actual;
}

// The handle itself has not changed; it is stored again so that the field's empty state follows
// the buffer's new size.
void TDataCursor::StoreBlobHandle(uint16_t FieldNum, uint8_t* RecordBuffer,
                                  const TBlobBuffer& Buffer, bool UsePhysicalFields) {
  const int32_t value = -Buffer.Handle();
  if (UsePhysicalFields)
    PutPhysicalField(FieldNum, RecordBuffer, &value, Buffer.Size() == 0);
  else
    PutField(FieldNum, RecordBuffer, &value, false, Buffer.Size() == 0);
}

void TDataCursor::PutBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t Offset,
                          const void* Buffer, int32_t WriteBytes, bool UsePhysicalFields) {
  TBlobBuffer& blob =
      OpenBlobBuffer(BlobFieldDefinition(FieldNum, UsePhysicalFields), RecordBuffer);
  if (blob.OpenMode() != bmReadWrite) return;
  // The sum is made in 64 bits, so an offset of 2147483647 plus 1 byte is refused below instead of
  // wrapping to a negative end.
  const int64_t end = static_cast<int64_t>(Offset) + WriteBytes;
  if (Offset < 0 || WriteBytes < 0 || end > std::numeric_limits<int32_t>::max())
    RaiseCursorError(QDB_INVALIDBLOBOFFSET);
  blob.SetIsDirty(true);
  // A write can lengthen the value but not shorten it: with 10 bytes, 5 written at offset 8 make
  // it 13, while 5 at offset 2 leave it 10. Sizing comes before Data() is taken, since it may move
  // the bytes.
  if (end > blob.Size()) blob.SetSize(static_cast<int32_t>(end));
  if (WriteBytes > 0) std::memcpy(blob.Data() + Offset, Buffer, static_cast<size_t>(WriteBytes));
  StoreBlobHandle(FieldNum, RecordBuffer, blob, UsePhysicalFields);
}

void TDataCursor::TruncateBlob(uint16_t FieldNum, uint8_t* RecordBuffer, int32_t NewBytes,
                               bool UsePhysicalFields) {
  TBlobBuffer& blob =
      OpenBlobBuffer(BlobFieldDefinition(FieldNum, UsePhysicalFields), RecordBuffer);
  if (blob.OpenMode() != bmReadWrite) return;
  blob.SetIsDirty(true);
  // A negative length counts as 0. The buffer is dirty even when emptied, which is how
  // WriteBlobBuffers comes to set the stored chain's total length to 0.
  blob.SetSize(std::max(NewBytes, 0));
  StoreBlobHandle(FieldNum, RecordBuffer, blob, UsePhysicalFields);
}

int32_t TDataCursor::GetBlobSize(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                 bool UsePhysicalFields) {
  // This is the size of the open buffer, so changes not yet written back are included.
  return OpenBlobBuffer(BlobFieldDefinition(FieldNum, UsePhysicalFields), RecordBuffer).Size();
}

// ---- freeing ----

bool TDataCursor::ReleaseBlobUse(TBlobBuffer& Buffer, const TFieldDefinition& Field,
                                 uint8_t* RecordBuffer) {
  Buffer.DecUseCount();
  // While uses remain, the record keeps the handle and true is returned; the last use puts the
  // block number back.
  if (Buffer.UseCount() > 0) return true;
  // The buffer's signature is the chain's own, also when a write gave the chain a new one.
  PutBlobReference(Field, RecordBuffer, Buffer.BlockNumber(), false);
  PutBlobSignatureValue(Field, RecordBuffer, Buffer.Signature());
  // The buffer ends here, so its block number and signature had to be copied into the record
  // first.
  FBlobBuffers.RemoveObject(&Buffer, false);
  return false;
}

void TDataCursor::FreeBlob(uint16_t FieldNum, uint8_t* RecordBuffer, const TBlobAccess& Access) {
  // The field is checked before the remote branch, so a wrong field number fails without a call to
  // the server.
  const TFieldDefinition& field = BlobFieldDefinition(FieldNum, Access.UsePhysicalFields);
  if (FRemote && FIsOpen) return RemoteFreeBlob(field, RecordBuffer, Access);
  ReleaseBlobUse(OpenBlobBuffer(field, RecordBuffer), field, RecordBuffer);
}

void TDataCursor::ReleaseBlobHandles(uint8_t* RecordBuffer, bool UsePhysicalFields) {
  const uint16_t count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (uint16_t num = 1; num <= count; ++num) {
    const TFieldDefinition& field = RecordFieldDefinition(num, UsePhysicalFields);
    if (field.DataType != kTypeBlob || field.ExpressionField) continue;
    TBlobBuffer* buffer = FindBlobBuffer(HandleOf(BlobReference(field, RecordBuffer)));
    // If other uses remain, the field still holds a handle, and its presence byte is set to 1 even
    // for an empty value.
    if (buffer && ReleaseBlobUse(*buffer, field, RecordBuffer)) RecordBuffer[field.Offset] = 1;
  }
}

// Unchanged buffers and the engine's own give up one use. A changed buffer opened by the user is
// left alone, and the record keeps its handle.
void TDataCursor::CancelAllBlobs(uint8_t* RecordBuffer) {
  if (FRemote && FIsOpen) return RemoteCancelAllBlobs(RecordBuffer);
  for (uint16_t num = 1; num <= FFieldCount; ++num) {
    const TFieldDefinition& field = GetFieldDefinition(num);
    if (field.DataType != kTypeBlob || field.ExpressionField) continue;
    TBlobBuffer* buffer = FindBlobBuffer(HandleOf(BlobReference(field, RecordBuffer)));
    if (buffer && (!buffer->IsDirty() || buffer->EngineAllocated()))
      ReleaseBlobUse(*buffer, field, RecordBuffer);
  }
}

// Use counts are ignored and no record buffer is touched, so a handle still in a record stops
// resolving. Block numbers must be put back first, as DeleteRecordBlobsAndWords does through
// UpdateBlobBlocks. Without ForceFree, BLOBs the user opened stay open.
void TDataCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
  if (FRemote && FIsOpen && !NoRemoteCall) SendFreeAllBlobs(ForceFree);
  for (TBlobBuffer* buffer : BlobBuffers())
    if (ForceFree || buffer->EngineAllocated()) FBlobBuffers.RemoveObject(buffer, false);
}

}  // namespace qdb

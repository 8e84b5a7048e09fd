// The record writer's BLOB steps, and a BLOB's value for the evaluator.
//
// An append copies the BLOB slots of the record slot it reuses into the new record, so that the
// new record's BLOBs reuse those chains; changed buffers get new signatures, are written back,
// and their final block numbers go into the record. A deletion truncates every BLOB first, so its
// chain stays on the record slot with a total length of 0.
#include <cstring>
#include <limits>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/stored_layout.h"

namespace qdb {

namespace {

constexpr size_t kBlobValueSize = 4;

}  // namespace

void TDataCursor::CopyBlobBlocks(const uint8_t* SourceRecordBuffer, uint8_t* DestRecordBuffer,
                                 bool UsePhysicalFields) {
  const uint16_t count = UsePhysicalFields ? PhysicalFieldCount() : FFieldCount;
  for (uint16_t num = 1; num <= count; ++num) {
    const TFieldDefinition& field = RecordFieldDefinition(num, UsePhysicalFields);
    if (field.DataType != kTypeBlob || field.ExpressionField) continue;
    const uint8_t* source = SourceRecordBuffer + field.Offset + 1;
    uint8_t* dest = DestRecordBuffer + field.Offset + 1;
    std::memcpy(dest, source, kBlobValueSize);
    PutBlobSignatureValue(field, DestRecordBuffer,
                          GetBlobSignatureValue(field, SourceRecordBuffer));
    if (GetInt32LE(source) < 0) DestRecordBuffer[field.Offset] = 0;
  }
}

// The buffer holds the whole value, so written as changed it fills a chain of the new record's.
void TDataCursor::DetachBlobChains(uint8_t* RecordBuffer, int32_t Number) {
  for (uint16_t num = 1; num <= PhysicalFieldCount(); ++num) {
    const TFieldDefinition& field = RecordFieldDefinition(num, true);
    if (field.DataType != kTypeBlob || field.ExpressionField) continue;
    const int32_t value = GetInt32LE(RecordBuffer + field.Offset + 1);
    TBlobBuffer* buffer = value < 0 && value != std::numeric_limits<int32_t>::min()
                              ? FindBlobBuffer(-value)
                              : nullptr;
    if (!buffer || buffer->OpenMode() == bmPrivateCopy) continue;
    buffer->SetRecordNumber(Number);
    if (buffer->BlockNumber() == 0) continue;
    buffer->SetBlockNumber(0);
    buffer->SetIsDirty(true);
  }
}

void TDataCursor::KeepStoredBlobs(const uint8_t* StoredRecordBuffer, uint8_t* RecordBuffer) {
  for (uint16_t num = 1; num <= PhysicalFieldCount(); ++num) {
    const TFieldDefinition& field = RecordFieldDefinition(num, true);
    if (field.DataType != kTypeBlob || field.ExpressionField) continue;
    if (GetInt32LE(RecordBuffer + field.Offset + 1) < 0) continue;
    if (GetInt32LE(RecordBuffer + field.Offset + 1) ==
            GetInt32LE(StoredRecordBuffer + field.Offset + 1) &&
        GetBlobSignatureValue(field, RecordBuffer) ==
            GetBlobSignatureValue(field, StoredRecordBuffer))
      continue;
    RecordBuffer[field.Offset] = StoredRecordBuffer[field.Offset];
    std::memcpy(RecordBuffer + field.Offset + 1, StoredRecordBuffer + field.Offset + 1,
                kBlobValueSize);
    PutBlobSignatureValue(field, RecordBuffer, GetBlobSignatureValue(field, StoredRecordBuffer));
  }
}

// Only buffers of the record being written take part: those it is about to write (dirty) or has
// just written, and those whose handle the record holds. A BLOB left open on another record must
// not hand that record's chain to this one.
void TDataCursor::UpdateBlobBlocks(uint8_t* RecordBuffer, bool ReuseBlockNumbers,
                                   bool UsePhysicalFields) {
  for (TBlobBuffer* buffer : BlobBuffers()) {
    if (buffer->OpenMode() == bmPrivateCopy) continue;
    const TFieldDefinition& field = BlobSlotOf(*buffer, UsePhysicalFields);
    uint8_t* value = RecordBuffer + field.Offset + 1;
    const bool written = ReuseBlockNumbers ? buffer->IsDirty() : buffer->JustWritten();
    if (!written && GetInt32LE(value) != -buffer->Handle()) continue;
    if (!ReuseBlockNumbers || buffer->BlockNumber() != 0) {
      PutInt32LE(value, buffer->BlockNumber());
    } else if (GetInt32LE(value) > 0) {
      buffer->SetBlockNumber(GetInt32LE(value));
    }
  }
}

void TDataCursor::UpdateBlobSignatures(uint8_t* RecordBuffer, bool UsePhysicalFields) {
  for (TBlobBuffer* buffer : BlobBuffers()) {
    if (!buffer->IsDirty() || buffer->OpenMode() == bmPrivateCopy) continue;
    buffer->SetSignature(NextBlobSignature());
    PutBlobSignatureValue(BlobSlotOf(*buffer, UsePhysicalFields), RecordBuffer,
                          buffer->Signature());
  }
}

void TDataCursor::DeleteAllBlobs(uint8_t* RecordBuffer) {
  const TBlobAccess access{.UsePhysicalFields = true, .SystemBlob = true};
  for (uint16_t num = 1; num <= PhysicalFieldCount(); ++num) {
    if (RecordFieldDefinition(num, true).DataType != kTypeBlob) continue;
    OpenBlob(num, RecordBuffer, bmReadWrite, access);
    TruncateBlob(num, RecordBuffer, 0, true);
  }
}

bool TDataCursor::DeleteRecordBlobsAndWords(uint8_t* RecordBuffer) {
  if (BlobFieldCount() == 0) {
    DeleteTextIndexWords(RecordBuffer);
    return false;
  }
  bool written = false;
  try {
    DeleteAllBlobs(RecordBuffer);
    DeleteTextIndexWords(RecordBuffer);
    UpdateBlobSignatures(RecordBuffer, true);
    written = WriteBlobBuffers();
    UpdateBlobBlocks(RecordBuffer, false, true);
  } catch (...) {
    FreeAllBlobs(false, false);
    throw;
  }
  FreeAllBlobs(false, false);
  return written;
}

// The value of a BLOB field that is not blank, for an expression field: a memo with its
// terminating zero. The BLOB is opened on a copy of the record, so the record keeps its slot.
void TDataCursor::ReadCalculationBlob(const TFieldDefinition& Field, const uint8_t* Record,
                                      TExpToken& FieldToken) {
  std::vector<uint8_t> copy(Record, Record + FRecordSize);
  TCursorReadOperation read(*this);
  TBlobBuffer& buffer =
      OpenBlobField(Field, copy.data(), bmRead, {.UsePhysicalFields = true, .SystemBlob = true});
  try {
    const bool memo = Field.SubType == kSubTypeMemo;
    const auto size = static_cast<size_t>(buffer.Size());
    FieldToken.SetDataSize(static_cast<int32_t>(size + (memo ? 1 : 0)));
    if (size > 0) std::memcpy(FieldToken.Value(), buffer.Data(), size);
    if (memo) FieldToken.Value()[size] = 0;
  } catch (...) {
    ReleaseBlobUse(buffer, Field, copy.data());
    throw;
  }
  ReleaseBlobUse(buffer, Field, copy.data());
  read.Close();
}

}  // namespace qdb

// The BLOB and full-text steps of the record writer, as steps that do nothing until the BLOB
// buffers and the full-text index exist.
#include "engine/cursor/data_cursor.h"

namespace qdb {

void TDataCursor::CopyBlobBlocks(const uint8_t* /*SourceRecordBuffer*/,
                                 uint8_t* /*DestRecordBuffer*/, bool /*UsePhysicalFields*/) {}

void TDataCursor::UpdateBlobBlocks(uint8_t* /*RecordBuffer*/, bool /*ReuseBlockNumbers*/,
                                   bool /*UsePhysicalFields*/) {}

void TDataCursor::UpdateBlobSignatures(uint8_t* /*RecordBuffer*/, bool /*UsePhysicalFields*/) {}

bool TDataCursor::WriteBlobBuffers() { return false; }

void TDataCursor::FreeAllBlobs(bool /*ForceFree*/, bool /*NoRemoteCall*/) {}

void TDataCursor::ReleaseBlobHandles(uint8_t* /*RecordBuffer*/, bool /*UsePhysicalFields*/) {}

void TDataCursor::DeleteAllBlobs(uint8_t* /*RecordBuffer*/) {}

void TDataCursor::AddTextIndexWords(const uint8_t* /*Record*/) {}

bool TDataCursor::UpdateTextIndexWords(const uint8_t* /*NewRecord*/,
                                       const uint8_t* /*OldRecord*/) {
  return false;
}

void TDataCursor::DeleteTextIndexWords(const uint8_t* /*Record*/) {}

}  // namespace qdb

// The cursor's access to the table's records, index pages and BLOB blocks and their free chains.
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page.h"
#include "engine/storage/index_page_format.h"
#include "engine/storage/record_buffer.h"

namespace qdb {

TRecordPin TDataCursor::GetRecord(int32_t RecordNum, uint8_t ReadAheadDirection,
                                  bool KeepNumber) {
  TRecordPin record = FDataTable->DataFile()->GetRecord(this, RecordNum, ReadAheadDirection);
  if (!record) return record;
  if (record->Size() < FRecordSize) record->SetSize(FRecordSize);
  // A cache table's records carry the numbers of their source records instead. A walk reads
  // the same records again and again: one that carries its number already is left clean in the
  // processor's cache, so it is not written back to memory.
  if (KeepNumber && !FCacheTable && record->Status() != kRecordDeleted &&
      record->OriginalNumber() != RecordNum)
    record->SetOriginalNumber(RecordNum);
  return record;
}

TRecordPin TDataCursor::AllocateRecord(bool WrittenWhole) {
  return FDataTable->DataFile()->AllocateRecord(this, WrittenWhole);
}

void TDataCursor::ReleaseRecord(TRecord& Record) { FDataTable->DataFile()->ReleaseRecord(&Record); }

int32_t TDataCursor::NextFreeRecordNumber() const {
  return FDataTable->DataFile()->GetNextFreeRecordNumber();
}

TPagePin TDataCursor::GetPage(int32_t PageNum) {
  return FDataTable->IndexFile()->GetPage(this, FIndexPos, PageNum);
}

TPagePin TDataCursor::AllocatePage() {
  return FDataTable->IndexFile()->AllocatePage(this, FIndexPos);
}

TPagePin TDataCursor::GetTextPage(int32_t PageNum) {
  return FDataTable->IndexFile()->GetPage(this, kTextIndexSlot, PageNum);
}

int32_t TDataCursor::GetTextParamsPageNumber() const {
  return FDataTable->IndexFile()->GetDataRootPageNumber(kTextIndexSlot);
}

void TDataCursor::SetTextParamsPageNumber(int32_t Value) {
  FDataTable->IndexFile()->SetDataRootPageNumber(kTextIndexSlot, Value);
}

// A fetch the table's change interrupted dropped the cached header too: the number is read again.
TPagePin TDataCursor::GetTextParamsPage() {
  for (;;) {
    const int32_t pageNum = GetTextParamsPageNumber();
    if (pageNum == 0) return {};
    TPagePin page = GetTextPage(pageNum);
    if (!page) continue;
    if (page->PageType() != kPageRawData) RaiseCursorError(QDB_INDEXCORRUPT);
    return page;
  }
}

TPagePin TDataCursor::AllocateTextParamsPage() {
  return FDataTable->IndexFile()->AllocatePage(this, kTextIndexSlot);
}

void TDataCursor::ReleasePage(TPage& Page) { FDataTable->IndexFile()->ReleasePage(&Page); }

int32_t TDataCursor::NextFreePageNumber() const {
  return FDataTable->IndexFile()->GetNextFreePageNumber();
}

TBlockPin TDataCursor::GetBlock(int32_t BlockNum, uint8_t Direction, int32_t ReadAheadCount) {
  FReadAheadBlocks = ReadAheadCount;
  return FDataTable->BlobFile()->GetBlock(this, BlockNum, Direction);
}

TBlockPin TDataCursor::AllocateBlock() { return FDataTable->BlobFile()->AllocateBlock(this); }

void TDataCursor::ReleaseBlock(TBlock& Block) { FDataTable->BlobFile()->ReleaseBlock(&Block); }

int32_t TDataCursor::NextFreeBlockNumber() const {
  return FDataTable->BlobFile()->GetNextFreeBlockNumber();
}

}  // namespace qdb

/*
 * Keeps a BLOB file's header in step with its blocks: it creates and opens the file, checks or
 * repairs the header, and hands out and takes back blocks. NextEndingBlock bounds the file, while
 * NextFreeBlock heads a stack of freed blocks, so AllocateBlock takes the block that ReleaseBlock
 * pushed last. Both reach the header through SetNextFreeBlockNumber, which marks it dirty on a
 * change. The block size has to be taken from the data file before the base class opens or creates
 * anything.
 */
#include "engine/storage/blob_file.h"

#include "engine/base/error_codes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/header_findings.h"
#include "engine/storage/positioned_io.h"
#include "engine/storage/table_file_format.h"

namespace qdb {

namespace {}  // namespace

TBlobFile::TBlobFile(TTableFormatOwner* owner, TDataFile* dataFile)
    : TTableFile(owner), FOwner(owner), FDataFile(dataFile) {}

std::string TBlobFile::ProperFileName() const {
  return FOwner != nullptr ? FOwner->ProperTableName() : FileName();
}

bool TBlobFile::Encrypted() const {
  return FDataFile->Encrypted();
}

void TBlobFile::RaiseTableError(uint16_t code) const {
  RaiseError(code, FOwner != nullptr ? TableErrorNames(*FOwner) : TErrorNames{});
}

// FBlobBlockSize is assigned only after the range check, so a refused size leaves the former one
// standing and raises before the file is opened or created.
void TBlobFile::TakeBlockSize() {
  const int32_t blockSize = FDataFile->BlobBlockSize();
  if (blockSize < kMinBlobBlockSize || blockSize > kMaxBlobBlockSize) {
    RaiseTableError(QDB_HEADERCORRUPT);
  }
  FBlobBlockSize = blockSize;
}

// ---- lifecycle

void TBlobFile::CreateFile() {
  TakeBlockSize();
  TBufferedFile::CreateFile();
  FHeader = TBlobHeader{};
  FHeader.VersionNum = kTableFileVersion;
  FHeader.FileSignature = FDataFile->Engine().SignatureDigest();
  FHeader.NextEndingBlock = 1;
  FHeader.IsDirty = true;
}

void TBlobFile::OpenFile() {
  OpenUnread();
  ReadAtOpen();
}

void TBlobFile::OpenUnread() {
  TakeBlockSize();
  TBufferedFile::OpenFile();
}

void TBlobFile::ReadAtOpen() {
  try {
    // Resets the header first, so that a read that fails leaves nothing of an earlier open behind.
    FHeader = TBlobHeader{};
    ReadHeader();
    InitializeBuffers();
  } catch (...) {
    TBufferedFile::CloseFile();
    throw;
  }
}

// ---- block cache

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
  return TBuffer::MakeWithRoom<TBlock>(this);
}

void TBlobFile::RaiseCorruptError() {
  RaiseTableError(QDB_MEMOCORRUPT);
}

void TBlobFile::CheckFileLimits() {
  if (FileSize() > FDataFile->Engine().MaximumFileSize()) RaiseTableError(QDB_TABLEFULL);
}

void TBlobFile::AddIOBlock() {
  // IOBlocksUsed is this number less one, so a single step both counts the new block and names the
  // one after it.
  FHeader.NextEndingBlock = WrappingAdd(FHeader.NextEndingBlock, 1);
  SetHeaderDirty();
}

int32_t TBlobFile::GetMaxBuffers() {
  const TDataEngine& engine = FDataFile->Engine();
  return MaxBuffersFor(engine.MaxBlobBufferSize, engine.MaxBlobBufferCount);
}

int32_t TBlobFile::GetReadAheadCount(TTableFileCursor* dataCursor, uint8_t) {
  return dataCursor != nullptr ? dataCursor->CalcReadAheadBlocks(ReadAheadBuffers()) : 1;
}

// ---- header

void TBlobFile::CipherHeader(uint8_t* image, int32_t size, bool encipher) {
  if (Encrypted()) CipherHeaderImage(*FOwner, image, size, encipher);
}

void TBlobFile::HeaderFromImage(const uint8_t* image) {
  // Decoded into a local, so that a failed check leaves FHeader as it was.
  TBlobHeader header = DecodeBlobHeader(image);
  CheckTableFileFormat(header.VersionNum, header.FileSignature,
                       FDataFile->Engine().SignatureDigest(),
                       FOwner != nullptr ? TableErrorNames(*FOwner) : TErrorNames{});
  if (header.NextEndingBlock < 1) RaiseTableError(QDB_HEADERCORRUPT);
  // The stored flag is not carried over: a header just read has no change waiting to be written.
  header.IsDirty = false;
  FHeader = header;
}

void TBlobFile::HeaderToImage(uint8_t* image) {
  EncodeBlobHeader(FHeader, image);
}

void TBlobFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = kTableFileVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  SetHeaderDirty();
}

void TBlobFile::CheckHeader() {
  if (!ValidBlockPointer(FHeader.NextFreeBlock)) RaiseTableError(QDB_HEADERCORRUPT);
}

// Each step relies on the one before: the cut settles the size, the size gives the block count,
// and the corrected count bounds the free pointer. Returns true when nothing was found.
bool TBlobFile::RepairHeader(TTableFileCursor* dataCursor, bool verifyOnly) {
  THeaderFindings findings(verifyOnly ? THeaderExamination::kVerify : THeaderExamination::kRepair,
                           dataCursor, FOwner);
  int64_t size = SizeOf(*this);
  const int64_t blockSize = FBlobBlockSize;
  if (size > kBlobHeaderSize && (size - kBlobHeaderSize) % blockSize != 0) {
    if (findings.Report([&] {
          return std::string("BLOB blocks not aligned on even block size boundaries") +
                 findings.Fixed();
        })) {
      // With 64-byte blocks a file of 700 bytes has 188 after the header, 60 of them a partial
      // block, so it is cut to 640.
      size -= (size - kBlobHeaderSize) % blockSize;
      CutAt(*this, size);
      if (FOwner != nullptr && FOwner->ForceBufferFlush()) Flush();
    }
  }
  // The division drops a partial block that was not cut: 700 and 640 bytes both give 2 blocks,
  // hence NextEndingBlock 3.
  const int64_t blocks = size > kBlobHeaderSize ? (size - kBlobHeaderSize) / blockSize : 0;
  if (FHeader.NextEndingBlock != blocks + 1) {
    if (findings.Report([&] {
          return std::string("Physical BLOB block count not correct") + findings.Fixed();
        })) {
      FHeader.NextEndingBlock = static_cast<int32_t>(blocks + 1);
    }
  }
  if (!ValidBlockPointer(FHeader.NextFreeBlock)) {
    if (findings.Report([&] {
          return std::string("Invalid free BLOB block pointer in header") + findings.Fixed();
        })) {
      // Empties the chain without walking it; blocks still linked to one another are no longer
      // reached from the header.
      FHeader.NextFreeBlock = 0;
    }
  }
  if (findings.Repairing()) {
    FHeader.VersionNum = kTableFileVersion;
    SetHeaderDirty();
  }
  return !findings.Found();
}

// ---- the free chain and blocks

int32_t TBlobFile::GetNextFreeBlockNumber() const {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t value) {
  if (FHeader.NextFreeBlock == value) return;
  FHeader.NextFreeBlock = value;
  SetHeaderDirty();
}

bool TBlobFile::ValidBlockPointer(int32_t block) const {
  // With NextEndingBlock 5, 0 and 1 to 4 pass; 5 is the block still to be added.
  return block == 0 ||
         (FHeader.NextEndingBlock > 1 && block >= 1 && block < FHeader.NextEndingBlock);
}

TBlockPin TBlobFile::GetBlock(TTableFileCursor* dataCursor, int32_t blockNum, uint8_t readAhead) {
  TBlockPin block = GetBuffer(dataCursor, 0, blockNum, readAhead).As<TBlock>();
  if (block && block->Damaged()) RaiseCorruptError();
  return block;
}

TBlockPin TBlobFile::AllocateBlock(TTableFileCursor* dataCursor) {
  const int32_t head = GetNextFreeBlockNumber();
  // An empty chain yields NextEndingBlock as the head, so equality means a new block, which has no
  // link to follow.
  const bool reused = head != FHeader.NextEndingBlock;
  if (head < 1 || head > FHeader.NextEndingBlock) RaiseCorruptError();
  TBlockPin taken = GetBlock(dataCursor, head, kDirectionNone);
  if (!taken) return {};
  const int32_t next = reused ? taken->NextNumber() : 0;
  // A link to the block itself would leave the head in place and hand the same block out again.
  if (next < 0 || next > IOBlocksUsed() || next == head) RaiseCorruptError();
  SetNextFreeBlockNumber(next);
  // Comes after the link was read, since initialising zeroes the block's header.
  taken->Initialize(0);
  taken->SetIsDirty(true);
  return taken;
}

void TBlobFile::ReleaseBlock(TBlock* block) {
  const int32_t head = GetNextFreeBlockNumber();
  block->SetPrevNumber(0);
  block->SetSignature(0);
  block->SetTotalLength(0);
  block->TruncateBlockData(0);
  // A head equal to NextEndingBlock stands for an empty chain and must not be stored as a link.
  // With NextEndingBlock 9, releasing 4 and then 7 gives 4 the link 0, 7 the link 4, and
  // NextFreeBlock 7.
  block->SetNextNumber(head == FHeader.NextEndingBlock ? 0 : head);
  SetNextFreeBlockNumber(block->Number());
}

}  // namespace qdb

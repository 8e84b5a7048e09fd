#include "engine/storage/buffered_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/base/buffer_routines.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/ordering_comparisons.h"
#include "engine/storage/positioned_io.h"

namespace qdb {

namespace {

// A transfer buffer up to this size stays allocated for the next load or flush, which then neither
// allocates nor zero-fills it again; a larger one (a long read-ahead) is freed after its transfer.
constexpr size_t kKeptTransferBytes = size_t{256} << 10;

// How many buffers ahead of its step FreeBuffers asks the processor for the lines the step
// writes: enough steps to cover a wait on memory.
constexpr size_t kBuffersBroughtInAhead = 16;

// Asks the processor for the line holding Bytes. As an instruction the compiler must keep: it
// drops a loop of nothing but its own prefetch hints.
template <typename T>
inline void BringIntoCache(const T* bytes) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*bytes));
#else
  __builtin_prefetch(bytes);
#endif
}

void ReleaseTransferBuffer(TUnfilledBuffer& buffer) {
  if (buffer.capacity() > kKeptTransferBytes) ResizeBuffer(0, buffer, true);
}

// Gives back the transfer buffer of a load and clears its range on every way out.
class TLoadInProgress {
 public:
  TLoadInProgress(TUnfilledBuffer& buffer, int32_t& size, int64_t& position)
      : FBuffer(buffer), FSize(size), FPosition(position) {}
  ~TLoadInProgress() {
    ReleaseTransferBuffer(FBuffer);
    FSize = 0;
    FPosition = 0;
  }
  TLoadInProgress(const TLoadInProgress&) = delete;
  TLoadInProgress& operator=(const TLoadInProgress&) = delete;

 private:
  TUnfilledBuffer& FBuffer;
  int32_t& FSize;
  int64_t& FPosition;
};

}  // namespace

TBufferedFile::~TBufferedFile() {
  // No later block takes a spare: each buffer is freed as the chain is walked instead of being
  // moved to the spares first.
  FBufferCapacity = 0;
  FreeBuffers();
}

// ---- the most-recently-used chain

void TBufferedFile::LinkAtHead(TBuffer* buffer) {
  buffer->FPrevBuffer = nullptr;
  buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = buffer;
  FFirstBuffer = buffer;
  if (FLastBuffer == nullptr) FLastBuffer = buffer;
}

void TBufferedFile::Unlink(TBuffer* buffer) {
  if (buffer->FPrevBuffer != nullptr) {
    buffer->FPrevBuffer->FNextBuffer = buffer->FNextBuffer;
  } else {
    FFirstBuffer = buffer->FNextBuffer;
  }
  if (buffer->FNextBuffer != nullptr) {
    buffer->FNextBuffer->FPrevBuffer = buffer->FPrevBuffer;
  } else {
    FLastBuffer = buffer->FPrevBuffer;
  }
  buffer->FPrevBuffer = nullptr;
  buffer->FNextBuffer = nullptr;
}

void TBufferedFile::MoveToHead(TBuffer* buffer) {
  if (FFirstBuffer == buffer) return;
  Unlink(buffer);
  LinkAtHead(buffer);
}

void TBufferedFile::MoveToTail(TBuffer* buffer) {
  if (FLastBuffer == buffer) return;
  Unlink(buffer);
  buffer->FNextBuffer = nullptr;
  buffer->FPrevBuffer = FLastBuffer;
  if (FLastBuffer != nullptr) FLastBuffer->FNextBuffer = buffer;
  FLastBuffer = buffer;
  if (FFirstBuffer == nullptr) FFirstBuffer = buffer;
}

// ---- lookups

TBuffer* TBufferedFile::FindVictim(int32_t mostDirtyPassed) const {
  // A buffer with its read flag was written by a flush during the load in progress: reusing it
  // would let the load hand the block's older bytes to a fresh buffer.
  int32_t dirtyPassed = 0;
  for (TBuffer* b = FLastBuffer; b != nullptr; b = b->FPrevBuffer) {
    if (!b->IsDirty() && b->UseCount() == 0 && !b->ReadFlag()) return b;
    if (b->IsDirty() && ++dirtyPassed > mostDirtyPassed) return nullptr;
  }
  return nullptr;
}

std::unique_ptr<TBuffer> TBufferedFile::Remove(TBuffer* buffer) {
  FBlocks.Erase(buffer->Number());
  Unlink(buffer);
  return std::unique_ptr<TBuffer>(buffer);
}

// ---- obtaining buffers

TBuffer* TBufferedFile::NewBuffer(int32_t bufferNum, uint8_t definitionPos, bool toBeRead) {
  std::unique_ptr<TBuffer> created;
  if (FSpareBuffers.empty()) {
    created = CreateBuffer();
    // Its bytes are zero already, as its making left them: they are not zeroed a second time.
    toBeRead = true;
  } else {
    // Initialised as a victim moved to another block is: nothing of its former block stays.
    created = std::move(FSpareBuffers.back());
    FSpareBuffers.pop_back();
    // The spares the next new blocks take (a result's rows take one each) have left the
    // processor's caches since they were given up: the lines of the one after next are asked
    // for now, and the first line of the next one's bytes, where its block's first stores go
    // (its fields, asked for a block ago, tell where the bytes lie without a wait).
    const size_t spares = FSpareBuffers.size();
    if (spares >= 2) {
      const TBuffer* later = FSpareBuffers[spares - 2].get();
      BringIntoCache(&later->FUseCount);
      BringIntoCache(&later->FNextBuffer);
    }
    if (spares >= 1) {
      const TBuffer* next = FSpareBuffers.back().get();
      BringIntoCache(&next->FUseCount);
      BringIntoCache(&next->FNextBuffer);
      __builtin_prefetch(next->FData, 1);
    }
  }
  if (toBeRead) {
    created->InitializeToBeRead(definitionPos);
  } else {
    created->Initialize(definitionPos);
  }
  created->SetNumber(bufferNum);
  created->FWalkRun = false;
  // Room in the write queue for every cached buffer, so that giving one back (a pin's
  // destructor) never allocates; grown with the cache, not taken for its whole limit at open.
  const size_t cachedAfter = FBlocks.Size() + 1;
  if (FWriteBuffers.capacity() < cachedAfter) {
    FWriteBuffers.reserve(std::max({cachedAfter, FWriteBuffers.capacity() * 2, size_t{16}}));
  }
  TBuffer* buffer = created.release();  // owned by the chain from here
  LinkAtHead(buffer);
  FBlocks.Insert(bufferNum, buffer);
  return buffer;
}

TBuffer* TBufferedFile::ObtainBuffer(int32_t bufferNum, uint8_t definitionPos, bool toBeRead) {
  const int64_t cached = static_cast<int64_t>(FBlocks.Size());
  if (cached < FBufferCapacity) return NewBuffer(bufferNum, definitionPos, toBeRead);
  TBuffer* victim = nullptr;
  if (Exclusive()) {
    if (!FBufferAll) {
      // Queued writes at the cold end are written out rather than passed at every miss: a
      // result read back after its rows were written would otherwise walk all of them each time
      // and reuse the block it read last.
      victim = FindVictim(kMostDirtyPassed);
      if (victim == nullptr) {
        FlushBuffers();
        victim = FindVictim();
      }
    }
  } else if (static_cast<int64_t>(FWriteBuffers.size()) + FReadAheadBuffers < cached) {
    victim = FindVictim();
  }
  if (victim == nullptr) {
    FBufferCapacity += BufferExpand();
    return NewBuffer(bufferNum, definitionPos, toBeRead);
  }
  if (FBlocks.Find(victim->Number()) != victim) RaiseCorruptError();
  FBlocks.Erase(victim->Number());
  MoveToHead(victim);
  if (toBeRead) {
    victim->InitializeToBeRead(definitionPos);
  } else {
    victim->Initialize(definitionPos);
  }
  victim->SetNumber(bufferNum);
  victim->FWalkRun = false;
  FBlocks.Insert(bufferNum, victim);
  return victim;
}

// ---- GetBuffer and loading

int32_t TBufferedFile::GetReadAheadCount(TTableFileCursor*, uint8_t) {
  return 1;
}

TBufferPin<TBuffer> TBufferedFile::Pinned(TBuffer* buffer) {
  buffer->IncUseCount();
  return TBufferPin<TBuffer>(*this, buffer);
}

TBufferPin<TBuffer> TBufferedFile::GetBuffer(TTableFileCursor* dataCursor, uint8_t definitionPos,
                                             int32_t bufferNum, uint8_t readAhead) {
  if (bufferNum <= 0) RaiseCorruptError();

  if (bufferNum == IOBlocksUsed() + 1) return AddBlock(definitionPos, false);

  // The most recent block is asked for again most often (the page of a descent, the record just
  // read), so it is looked at before the map.
  TBuffer* found = FFirstBuffer != nullptr && FFirstBuffer->Number() == bufferNum
                       ? FFirstBuffer
                       : FBlocks.Find(bufferNum);
  if (found != nullptr) {
    // A block a walk through a table larger than its cache read ahead is, once that walk reached
    // it, the first to be reused; anything else asked for moves to the head.
    if (found->FWalkRun && readAhead != kDirectionNone) {
      MoveToTail(found);
    } else {
      found->FWalkRun = false;
      MoveToHead(found);
    }
    ++FCacheHits;
    return Pinned(found);
  }

  if (dataCursor != nullptr && !dataCursor->StrictChangeDetection() &&
      dataCursor->ReadLockAndDetectChanges()) {
    return {};
  }
  const uint8_t direction = readAhead;
  int32_t count = 1;
  if (direction == kDirectionForward || direction == kDirectionBackward) {
    count = GetReadAheadCount(dataCursor, direction);
    const int64_t byBytes = MaxReadAheadBlocks();
    const int64_t toEdge = direction == kDirectionForward
                               ? int64_t{IOBlocksUsed()} + 1 - bufferNum
                               : int64_t{bufferNum};
    const int64_t wanted = std::max<int64_t>(1, std::min<int64_t>({int64_t{count}, toEdge, byBytes}));
    // No further than the next cached block in the direction of travel: each block looked at is
    // one the read would otherwise bring in.
    const int32_t step = direction == kDirectionForward ? 1 : -1;
    int32_t free = 1;
    while (free < wanted && !FBlocks.Contains(bufferNum + step * free)) ++free;
    count = free;
  }
  TBuffer* loaded = LoadBuffers(definitionPos, bufferNum, count, direction);
  if (loaded == nullptr || loaded->Number() != bufferNum) RaiseCorruptError();
  return Pinned(loaded);
}

TBufferPin<TBuffer> TBufferedFile::AddBlock(uint8_t definitionPos, bool filledByCaller) {
  const int32_t bufferNum = IOBlocksUsed() + 1;
  CheckFileLimits();
  if (FBlocks.Contains(bufferNum)) RaiseCorruptError();  // a block beyond the file's end
  // A run of appends asks the map for the next block's slot at its next add: the slots of
  // successive blocks lie far apart and have left the processor's caches by then.
  FBlocks.Prefetch(bufferNum + 1);
  TBuffer* added = ObtainBuffer(bufferNum, definitionPos, filledByCaller);
  ++FCacheHits;
  AddIOBlock();
  return Pinned(added);
}

TBuffer* TBufferedFile::LoadBuffers(uint8_t definitionPos, int32_t bufferNum, int32_t count,
                                    uint8_t direction) {
  ++FCacheMisses;
  ++FChangeCount;
  const int32_t blockSize = IOBlockSize();
  // Blocks the opening read brought are taken from its image, as many of those asked for as it
  // holds; the rest are read at the next miss.
  const int32_t opening = OpeningBlocksFrom(bufferNum, direction);
  if (opening > 0) count = std::min(count, opening);
  const int32_t first = direction == kDirectionBackward ? bufferNum - count + 1 : bufferNum;
  TLoadInProgress load(FReadBuffer, FReadSize, FReadFilePos);
  FReadFilePos = BlockPosition(first);
  FReadSize = static_cast<int32_t>(int64_t{count} * blockSize);
  const uint8_t* source = nullptr;
  int32_t got = FReadSize;
  // A flush that makes room for the load (an exclusive file's) gives the image up: the load holds
  // it until its blocks are taken, and hands it back unless it was given up meanwhile.
  std::unique_ptr<uint8_t[]> lent;
  if (opening > 0) {
    lent = std::move(FOpeningImage);
    source = lent.get() + FReadFilePos;
  } else {
    // Only the whole blocks the read returns are handed on, so the buffer, kept or grown, needs
    // no clearing.
    GrowUnfilled(FReadSize, FReadBuffer);
    got = ReadAtPosition(FReadFilePos, FReadBuffer.data(), FReadSize, true);
    if (got < FReadSize) {
      // Blocks written inside an exclusive use or a transaction may so far exist only in the
      // cache.
      const bool mayBeCachedOnly = FDataTable != nullptr && FDataTable->WrittenTo() &&
                                   (Exclusive() || FDataTable->InTransaction());
      if (!mayBeCachedOnly) RaiseFileError(QDB_READERR);
    }
    ++FReads;
    FTotalReads += got;
    source = FReadBuffer.data();
  }

  const int32_t blocks = blockSize > 0 ? got / blockSize : 0;
  // A walk through a table larger than its cache would push everything else out of it and find
  // nothing of its own there at its next pass: the blocks it reads ahead are taken for its
  // later misses instead, each once the walk has read it (GetBuffer), the block asked for now at
  // once. The cache keeps what it held, and the walk's misses reuse buffers it used last.
  const bool walkRun = direction != kDirectionNone && IOBlocksUsed() > FBufferCapacity &&
                       WalksReuseTheirBuffers();
  // What a transaction loads is what it may change, and its commit journals first; a walk's
  // read-ahead is not kept.
  const bool keep = !walkRun && FDataTable != nullptr && FDataTable->InTransaction() &&
                    KeepsStoredImages();
  TBuffer* last = nullptr;
  for (int32_t k = 0; k < blocks; ++k) {
    // The block farthest from BufferNum first, BufferNum's last, so that it heads the chain.
    const int32_t i = direction == kDirectionBackward ? k : blocks - 1 - k;
    const int32_t number = first + i;
    const uint8_t* slice = source + int64_t{i} * blockSize;
    last = FBlocks.Find(number);
    if (last == nullptr) {
      last = ObtainBuffer(number, definitionPos, true);
      last->FWalkRun = walkRun;
    }
    // A read taken gives the buffer a new version: the slice is then what the file holds of the
    // block. A read skipped leaves the buffer's bytes, and what was kept, as they were.
    const uint64_t version = last->Version();
    last->Read(slice);
    if (last->Version() != version) {
      if (keep)
        last->KeepStoredImage(slice, blockSize);
      else
        last->ForgetStoredImage();
    }
  }
  if (last != nullptr && last->FWalkRun) MoveToTail(last);
  if (lent != nullptr && FOpeningSize > 0) FOpeningImage = std::move(lent);
  // The skip-once flags serve this load only.
  for (int32_t k = 0; k < count; ++k) {
    if (TBuffer* b = FBlocks.Find(first + k)) b->SetReadFlag(false);
  }
  return last;
}

void ReleaseBufferPin(TBufferedFile& file, TBuffer& buffer) {
  file.PutBuffer(&buffer);
}

void TBufferedFile::PutBuffer(TBuffer* bufferToRelease) {
  bufferToRelease->DecUseCount();
  if (!FDetachedBuffers.empty()) {
    auto detached = std::find_if(FDetachedBuffers.begin(), FDetachedBuffers.end(),
                                 [&](const auto& b) { return b.get() == bufferToRelease; });
    if (detached != FDetachedBuffers.end()) {
      // Out of the cache: its contents are stale and never written.
      if (bufferToRelease->UseCount() == 0) FDetachedBuffers.erase(detached);
      return;
    }
  }
  if (bufferToRelease->IsDirty()) {
    ++FChangeCount;
    if (!bufferToRelease->WriteFlag()) {
      bufferToRelease->SetWriteFlag(true);
      FWriteBuffers.push_back(bufferToRelease);
    }
  }
}

// ---- writing

void TBufferedFile::WriteRun(size_t first, size_t last) {
  for (size_t k = first; k <= last; ++k) {
    if (FWriteBuffers[k]->UseCount() > 0) RaiseCorruptError();
  }
  const int32_t blockSize = IOBlockSize();
  const int32_t blocks = static_cast<int32_t>(last - first + 1);
  const int64_t position = BlockPosition(FWriteBuffers[first]->Number());
  // Each buffer fills its whole slice, so a kept transfer buffer needs no clearing.
  const size_t runBytes = static_cast<size_t>(blocks) * blockSize;
  if (FWriteBuffer.size() < runBytes) {
    ResizeBuffer(static_cast<int64_t>(runBytes), FWriteBuffer, false);
  }
  for (int32_t k = 0; k < blocks; ++k) {
    TBuffer* buffer = FWriteBuffers[first + k];
    buffer->Write(FWriteBuffer.data() + int64_t{k} * blockSize);
    const int64_t blockPosition = position + int64_t{k} * blockSize;
    if (FReadSize > 0 && blockPosition >= FReadFilePos &&
        blockPosition < FReadFilePos + FReadSize) {
      buffer->SetReadFlag(true);
    }
  }
  if (FDataTable != nullptr)
    FDataTable->BeforeTableWrite(*this, position, int64_t{blocks} * blockSize);
  // A write that fails leaves either bytes in the file.
  for (size_t k = first; k <= last; ++k) FWriteBuffers[k]->ForgetStoredImage();
  WriteAtPosition(position, FWriteBuffer.data(), blocks * blockSize);
  if (KeepsStoredImages()) {
    for (int32_t k = 0; k < blocks; ++k)
      FWriteBuffers[first + k]->KeepStoredImage(FWriteBuffer.data() + int64_t{k} * blockSize,
                                                blockSize);
  }
  if (FDataTable != nullptr) FDataTable->SetWrittenTo(true);
  ++FWrites;
}

bool TBufferedFile::FlushBuffers() {
  // An exclusive file writes what is given back and leaves a held block queued for a later flush;
  // in a shared one a held block in the queue is corruption (WriteRun).
  // A block is queued again when its flags were reset while queued (a page taken from the free
  // list): an exclusive file writes what still carries its write flag, once.
  std::vector<TBuffer*> held;
  if (Exclusive()) {
    std::sort(FWriteBuffers.begin(), FWriteBuffers.end());
    FWriteBuffers.erase(std::unique(FWriteBuffers.begin(), FWriteBuffers.end()),
                        FWriteBuffers.end());
    std::erase_if(FWriteBuffers, [&](TBuffer* b) {
      if (!b->WriteFlag()) return true;
      if (b->UseCount() == 0) return false;
      held.push_back(b);
      return true;
    });
  }
  const auto requeue = [&] {
    FWriteBuffers.clear();
    if (Exclusive()) FWriteBuffers.insert(FWriteBuffers.end(), held.begin(), held.end());
  };
  if (FWriteBuffers.empty()) {
    requeue();
    ReleaseTransferBuffer(FWriteBuffer);
    return false;
  }
  // Queued in the order they were given back; written in block order so that runs coalesce.
  std::sort(FWriteBuffers.begin(), FWriteBuffers.end(),
            [](const TBuffer* a, const TBuffer* b) { return a->Number() < b->Number(); });
  try {
    size_t first = 0;
    while (first < FWriteBuffers.size()) {
      size_t last = first;
      while (last + 1 < FWriteBuffers.size() &&
             FWriteBuffers[last + 1]->Number() == FWriteBuffers[last]->Number() + 1) {
        ++last;
      }
      WriteRun(first, last);
      first = last + 1;
    }
  } catch (...) {
    // An exclusive file tries again at its next flush the blocks not yet written.
    if (Exclusive()) {
      for (TBuffer* b : FWriteBuffers) {
        if (b->WriteFlag()) held.push_back(b);
      }
    }
    requeue();
    ReleaseTransferBuffer(FWriteBuffer);
    throw;
  }
  requeue();
  ReleaseTransferBuffer(FWriteBuffer);
  return true;
}

bool TBufferedFile::HasQueuedWrites() const {
  // Every block with its write flag is in the queue: it is queued when its flag is set.
  return HeaderDirty() ||
         std::any_of(FWriteBuffers.begin(), FWriteBuffers.end(),
                     [](const TBuffer* b) { return b->WriteFlag(); });
}

// ---- the header

void TBufferedFile::ReadHeader() {
  ++FChangeCount;
  // Read again at every change detection: the image's memory is kept, and a read that does not
  // fill it raises before it is decoded.
  const int32_t size = HeaderImageSize();
  if (FHeaderImage.size() < static_cast<size_t>(size)) FHeaderImage.resize(size);
  ReadAt(*this, 0, FHeaderImage.data(), size);
  KeepStoredHeader(FHeaderImage.data());
  CipherHeader(FHeaderImage.data(), size, false);
  HeaderFromImage(FHeaderImage.data());
}

std::span<const uint8_t> TBufferedFile::ReadHeaderAndFollowing(int32_t ahead) {
  ++FChangeCount;
  ForgetOpeningBlocks();
  const int32_t size = HeaderImageSize();
  // No more than the file held when it was opened: a read past its end costs a second call that
  // finds the end. Bytes it gained since are read when the definitions need them.
  int32_t wanted = size + ahead;
  const int64_t sizeAtOpen = FBaseFile != nullptr ? FBaseFile->SizeAtOpen() : -1;
  if (sizeAtOpen >= size && (sizeAtOpen < wanted || sizeAtOpen <= kWholeFileAtOpen))
    wanted = static_cast<int32_t>(sizeAtOpen);
  // Only the bytes read are looked at, so the image is not zeroed first.
  FOpeningImage = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(wanted));
  const int32_t got = ReadAtPosition(0, FOpeningImage.get(), wanted, true);
  // A file too short for its header fails as the read of the header alone does.
  if (got < size) RaiseFileError(QDB_READERR);
  FOpeningSize = got;
  KeepStoredHeader(FOpeningImage.get());
  CipherHeader(FOpeningImage.get(), size, false);
  HeaderFromImage(FOpeningImage.get());
  return {FOpeningImage.get() + size, static_cast<size_t>(got - size)};
}

void TBufferedFile::KeepOpeningBlocks() {
  if (OpeningBlocks() == 0) ForgetOpeningBlocks();
}

void TBufferedFile::ForgetOpeningBlocks() {
  FOpeningImage.reset();
  FOpeningSize = 0;
}

int32_t TBufferedFile::OpeningBlocks() const {
  return IOBlocksUsed() > 0 ? OpeningBlocksFrom(1, kDirectionForward) : 0;
}

int32_t TBufferedFile::OpeningBlocksFrom(int32_t bufferNum, uint8_t direction) const {
  const int64_t blockSize = IOBlockSize();
  if (FOpeningImage == nullptr || blockSize <= 0 || bufferNum < 1 || bufferNum > IOBlocksUsed())
    return 0;
  const int64_t start = BlockPosition(bufferNum);
  if (start + blockSize > FOpeningSize) return 0;
  if (direction == kDirectionBackward) return bufferNum;
  const int64_t held = (FOpeningSize - start) / blockSize;
  return static_cast<int32_t>(std::min<int64_t>(held, int64_t{IOBlocksUsed()} + 1 - bufferNum));
}

bool TBufferedFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !HeaderDirty()) return false;
  ++FChangeCount;
  SetLastUpdateStamp(WrappingAdd(LastUpdateStamp(), 1));
  std::vector<uint8_t> image(static_cast<size_t>(HeaderImageSize()));
  HeaderToImage(image.data());
  CipherHeader(image.data(), HeaderImageSize(), true);
  if (FDataTable != nullptr) FDataTable->BeforeTableWrite(*this, 0, HeaderImageSize());
  FStoredHeaderKept = false;
  WriteAt(*this, 0, image.data(), HeaderImageSize());
  KeepStoredHeader(image.data());
  if (FDataTable != nullptr) FDataTable->SetWrittenTo(true);
  SetHeaderDirty(false);
  return true;
}

void TBufferedFile::KeepStoredHeader(const uint8_t* image) {
  FStoredHeaderKept = KeepsStoredImages();
  if (FStoredHeaderKept) FStoredHeader.assign(image, image + HeaderImageSize());
}

int32_t TBufferedFile::StoredBytesAt(int64_t position, int32_t size, const uint8_t*& kept) const {
  kept = nullptr;
  const int64_t headerImage = HeaderImageSize();
  const int64_t blocksStart = HeaderSize();
  const int64_t blockSize = IOBlockSize();
  if (position < headerImage) {
    if (FStoredHeaderKept) kept = FStoredHeader.data() + position;
    return static_cast<int32_t>(std::min<int64_t>(size, headerImage - position));
  }
  // Between the header and the first block (the definitions) nothing is kept.
  if (position < blocksStart || blockSize <= 0)
    return static_cast<int32_t>(
        std::min<int64_t>(size, position < blocksStart ? blocksStart - position : size));
  // A block whose image is kept, or the blocks up to the next one whose image is.
  int32_t done = 0;
  while (done < size) {
    const int64_t at = position + done - blocksStart;
    const int64_t offset = at % blockSize;
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(size - done, blockSize - offset));
    const TBuffer* buffer = FBlocks.Find(static_cast<int32_t>(at / blockSize + 1));
    if (const uint8_t* image = buffer != nullptr ? buffer->StoredImage() : nullptr) {
      if (done > 0) break;
      kept = image + offset;
      return piece;
    }
    done += piece;
  }
  return done;
}

void TBufferedFile::ForgetStoredImages() {
  FStoredHeaderKept = false;
  for (TBuffer* b = FFirstBuffer; b != nullptr; b = b->FNextBuffer) b->ForgetStoredImage();
}

void TBufferedFile::UpdateHeaderStamp(int32_t Steps) {
  ++FChangeCount;
  SetLastUpdateStamp(WrappingAdd(LastUpdateStamp(), Steps));
  SetHeaderDirty(true);
  if (FDataTable != nullptr) FDataTable->SetWrittenTo(true);
}

bool TBufferedFile::CheckForChanges() {
  const int32_t stamp = LastUpdateStamp();
  ReadHeader();
  return LastUpdateStamp() != stamp;
}

// ---- sizing and lifecycle

int64_t TBufferedFile::CachedBytes() const {
  // The fields of the largest kind are not known here: the base's and a few words for the
  // cache's map and write list stand for them.
  constexpr int64_t kPerBuffer = int64_t{sizeof(TBuffer)} + 4 * int64_t{sizeof(void*)};
  int64_t bytes = 0;
  for (const TBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->NextBuffer())
    bytes += kPerBuffer + buffer->HeldBytes();
  return bytes;
}

void TBufferedFile::FreeBuffers() {
  ++FChangeCount;
  ForgetOpeningBlocks();
  FWriteBuffers.clear();
  // The buffers are taken in the map's order, which names every buffer of the chain (the same
  // buffers) by a straight read of its slots: along the chain each next buffer is read from the
  // one before, so a buffer the processor's caches have lost stops the walk until it comes in,
  // and a result emptied before each run gives up tens of thousands. The lines each step writes
  // are asked for some buffers ahead.
  // A block someone still holds leaves the cache but lives until its pin is given back: a
  // change detection in the middle of a B-tree descent must not free the page being read.
  const size_t spares = static_cast<size_t>(std::max(FBufferCapacity, 0));
  FBlocks.ForEachBuffer(
      kBuffersBroughtInAhead,
      [](TBuffer* b) {
        BringIntoCache(&b->FUseCount);
        BringIntoCache(&b->FNextBuffer);
      },
      [&](TBuffer* b) {
        b->FPrevBuffer = nullptr;
        b->FNextBuffer = nullptr;
        std::unique_ptr<TBuffer> owned(b);
        if (owned->UseCount() > 0)
          FDetachedBuffers.push_back(std::move(owned));
        else if (FSpareBuffers.size() < spares)
          FSpareBuffers.push_back(std::move(owned));
      });
  FBlocks.Clear();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
}

void TBufferedFile::AdjustBuffers() {
  const int32_t maximum = GetMaxBuffers();
  while (static_cast<int32_t>(FBlocks.Size()) > maximum) {
    TBuffer* victim = FindVictim();
    if (victim == nullptr && Exclusive() && FlushBuffers()) victim = FindVictim();
    if (victim == nullptr) break;
    if (FBlocks.Find(victim->Number()) != victim) RaiseCorruptError();
    Remove(victim);
  }
  FBufferCapacity = std::max(static_cast<int32_t>(FBlocks.Size()), maximum);
}

void TBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FBufferCapacity = GetMaxBuffers();
  FReadAheadBuffers = GetDefaultReadAheadBuffers();
}

int32_t TBufferedFile::BlocksHeld() {
  const int64_t body = SizeOf(*this) - HeaderSize();
  const int64_t blockSize = IOBlockSize();
  if (body <= 0 || blockSize <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(body / blockSize, INT32_MAX));
}

int32_t TBufferedFile::MaxBuffersFor(int32_t sizeLimit, int32_t countLimit) const {
  const int32_t bufferSize = BufferSize();
  if (bufferSize <= 0) return std::max(1, countLimit);
  const int64_t perBuffer = int64_t{bufferSize} + static_cast<int64_t>(sizeof(TBuffer));
  return static_cast<int32_t>(
      std::max<int64_t>(1, std::min<int64_t>(sizeLimit / perBuffer, countLimit)));
}

void TBufferedFile::OpenFile() {
  if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
  FreeBuffers();
  FStoredHeaderKept = false;
  FSpareBuffers.clear();
  TEngineFile::CloseFile();
}

void TBufferedFile::CreateFile() {
  FreeBuffers();
  FStoredHeaderKept = false;
  TEngineFile::CreateFile();
}

void TBufferedFile::ClearHeader() {
  ++FChangeCount;
  {
    TEngineFileLock hold(*this);
    Seek(HeaderSize(), TBaseFile::kFromStart);
    Write(nullptr, 0);
  }
  if (FDataTable != nullptr) {
    if (FDataTable->ForceBufferFlush()) Flush();
    FDataTable->SetWrittenTo(true);
  }
}

}  // namespace qdb

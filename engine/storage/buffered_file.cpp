#include "engine/storage/buffered_file.h"

#include <algorithm>
#include <cstddef>

#include "engine/base/buffer_routines.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/ordering_comparisons.h"
#include "engine/storage/positioned_io.h"

namespace qdb {

namespace {

// The most one miss reads in one transfer. A read-ahead count is a number of blocks the cursor
// asks for, and blocks are up to 64 KB: without a bound in bytes a long file and a generous
// setting would ask for gigabytes at once (and wrap a 32-bit size).
constexpr int64_t kMaxReadAheadBytes = int64_t{16} << 20;

// A transfer buffer up to this size stays allocated for the next load or flush, which then neither
// allocates nor zero-fills it again; a larger one (a long read-ahead) is freed after its transfer.
constexpr size_t kKeptTransferBytes = size_t{256} << 10;

void ReleaseTransferBuffer(std::vector<uint8_t>& buffer) {
  if (buffer.capacity() > kKeptTransferBytes) ResizeBuffer(0, buffer, true);
}

// Gives back the transfer buffer of a load and clears its range on every way out.
class TLoadInProgress {
 public:
  TLoadInProgress(std::vector<uint8_t>& buffer, int32_t& size, int64_t& position)
      : FBuffer(buffer), FSize(size), FPosition(position) {}
  ~TLoadInProgress() {
    ReleaseTransferBuffer(FBuffer);
    FSize = 0;
    FPosition = 0;
  }
  TLoadInProgress(const TLoadInProgress&) = delete;
  TLoadInProgress& operator=(const TLoadInProgress&) = delete;

 private:
  std::vector<uint8_t>& FBuffer;
  int32_t& FSize;
  int64_t& FPosition;
};

}  // namespace

TBufferedFile::~TBufferedFile() {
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

// ---- lookups

size_t TBufferedFile::LowerBound(int32_t bufferNum) const {
  const auto it = std::lower_bound(
      FBuffers.begin(), FBuffers.end(), bufferNum,
      [](const TCacheEntry& entry, int32_t number) { return entry.Number < number; });
  return static_cast<size_t>(it - FBuffers.begin());
}

TBuffer* TBufferedFile::CachedBuffer(int32_t bufferNum) const {
  const size_t at = LowerBound(bufferNum);
  return at < FBuffers.size() && FBuffers[at].Number == bufferNum ? FBuffers[at].Buffer.get()
                                                                  : nullptr;
}

TBuffer* TBufferedFile::FindVictim() const {
  // A buffer with its read flag was written by a flush during the load in progress: reusing it
  // would let the load hand the block's older bytes to a fresh buffer.
  for (TBuffer* b = FLastBuffer; b != nullptr; b = b->FPrevBuffer) {
    if (!b->IsDirty() && b->UseCount() == 0 && !b->ReadFlag()) return b;
  }
  return nullptr;
}

// ---- obtaining buffers

size_t TBufferedFile::NewBuffer(int32_t bufferNum, uint8_t definitionPos, size_t place) {
  std::unique_ptr<TBuffer> created = CreateBuffer();
  TBuffer* buffer = created.get();
  buffer->Initialize(definitionPos);
  buffer->SetNumber(bufferNum);
  FBuffers.insert(FBuffers.begin() + static_cast<std::ptrdiff_t>(place),
                  TCacheEntry{bufferNum, std::move(created)});
  LinkAtHead(buffer);
  return place;
}

size_t TBufferedFile::ObtainBuffer(int32_t bufferNum, uint8_t definitionPos, size_t place) {
  if (static_cast<int32_t>(FBuffers.size()) < FBufferCapacity) {
    return NewBuffer(bufferNum, definitionPos, place);
  }
  TBuffer* victim = nullptr;
  if (Exclusive()) {
    if (!FBufferAll) {
      victim = FindVictim();
      if (victim == nullptr && FlushBuffers()) victim = FindVictim();
    }
  } else if (static_cast<int64_t>(FWriteBuffers.size()) + FReadAheadBuffers <
             static_cast<int64_t>(FBuffers.size())) {
    victim = FindVictim();
  }
  if (victim == nullptr) {
    FBufferCapacity += BufferExpand();
    // Room for every buffer to be queued, so that giving one back (a pin's destructor) never
    // allocates.
    FWriteBuffers.reserve(static_cast<size_t>(FBufferCapacity));
    return NewBuffer(bufferNum, definitionPos, place);
  }
  const size_t at = LowerBound(victim->Number());
  if (at >= FBuffers.size() || FBuffers[at].Buffer.get() != victim) RaiseCorruptError();
  // The victim rotates to its new place; only the entries between the two places move by one.
  const auto first = FBuffers.begin();
  const auto from = first + static_cast<std::ptrdiff_t>(at);
  const auto to = first + static_cast<std::ptrdiff_t>(place);
  if (at < place) {
    std::rotate(from, from + 1, to);
    --place;
  } else {
    std::rotate(to, from, from + 1);
  }
  FBuffers[place].Number = bufferNum;
  MoveToHead(victim);
  victim->Initialize(definitionPos);
  victim->SetNumber(bufferNum);
  return place;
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

  if (bufferNum == IOBlocksUsed() + 1) {
    CheckFileLimits();
    const size_t place = LowerBound(bufferNum);
    if (place < FBuffers.size() && FBuffers[place].Number == bufferNum) {
      RaiseCorruptError();  // a block beyond the file's end
    }
    TBuffer* added = FBuffers[ObtainBuffer(bufferNum, definitionPos, place)].Buffer.get();
    ++FCacheHits;
    AddIOBlock();
    return Pinned(added);
  }

  TBuffer* found = nullptr;
  int32_t looked = 0;
  for (TBuffer* b = FFirstBuffer; b != nullptr && looked < MRUBuffers(); b = b->FNextBuffer) {
    if (b->Number() == bufferNum) {
      found = b;
      break;
    }
    ++looked;
  }
  // The first cached block after BufferNum, which also bounds the read-ahead of a miss.
  size_t next = FBuffers.size();
  if (found == nullptr) {
    next = LowerBound(bufferNum);
    if (next < FBuffers.size() && FBuffers[next].Number == bufferNum) {
      found = FBuffers[next].Buffer.get();
    }
  }
  if (found != nullptr) {
    MoveToHead(found);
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
    const bool between = next != 0 && next != FBuffers.size();
    int64_t limit = 0;
    if (direction == kDirectionForward) {
      limit = between ? int64_t{FBuffers[next].Number} - bufferNum
                      : int64_t{IOBlocksUsed()} + 1 - bufferNum;
    } else {
      limit = between ? int64_t{bufferNum} - FBuffers[next - 1].Number : bufferNum;
    }
    const int64_t byBytes = kMaxReadAheadBytes / std::max(1, IOBlockSize());
    count = static_cast<int32_t>(
        std::max<int64_t>(1, std::min<int64_t>({int64_t{count}, limit, byBytes})));
  }
  TBuffer* loaded = LoadBuffers(definitionPos, bufferNum, count, direction);
  if (loaded == nullptr || loaded->Number() != bufferNum) RaiseCorruptError();
  return Pinned(loaded);
}

TBuffer* TBufferedFile::LoadBuffers(uint8_t definitionPos, int32_t bufferNum, int32_t count,
                                    uint8_t direction) {
  ++FCacheMisses;
  const int32_t blockSize = IOBlockSize();
  const int32_t first = direction == kDirectionBackward ? bufferNum - count + 1 : bufferNum;
  TLoadInProgress load(FReadBuffer, FReadSize, FReadFilePos);
  FReadFilePos = BlockPosition(first);
  FReadSize = static_cast<int32_t>(int64_t{count} * blockSize);
  // Only the whole blocks the read returns are handed on, so a kept buffer needs no clearing.
  if (FReadBuffer.size() < static_cast<size_t>(FReadSize)) {
    ResizeBuffer(FReadSize, FReadBuffer, false);
  }

  const int32_t got = ReadAtPosition(FReadFilePos, FReadBuffer.data(), FReadSize, true);
  if (got < FReadSize) {
    // Blocks written inside an exclusive use or a transaction may so far exist only in the cache.
    const bool mayBeCachedOnly = FDataTable != nullptr && FDataTable->WrittenTo() &&
                                 (Exclusive() || FDataTable->InTransaction());
    if (!mayBeCachedOnly) RaiseFileError(QDB_READERR);
  }
  ++FReads;
  FTotalReads += got;

  const int32_t blocks = blockSize > 0 ? got / blockSize : 0;
  TBuffer* last = nullptr;
  size_t place = 0;
  for (int32_t k = 0; k < blocks; ++k) {
    // The block farthest from BufferNum first, BufferNum's last.
    const int32_t i = direction == kDirectionBackward ? k : blocks - 1 - k;
    const int32_t number = first + i;
    const uint8_t* slice = FReadBuffer.data() + int64_t{i} * blockSize;
    // The first entry at or after Number, found from the previous block's entry: a backward load
    // takes the blocks in rising order, a forward one in falling order.
    if (k == 0) {
      place = LowerBound(number);
    } else if (direction == kDirectionBackward) {
      ++place;
    } else if (place > 0 && FBuffers[place - 1].Number == number) {
      --place;
    }
    if (place == FBuffers.size() || FBuffers[place].Number != number) {
      place = ObtainBuffer(number, definitionPos, place);
    }
    last = FBuffers[place].Buffer.get();
    last->Read(slice);
  }
  // The skip-once flags serve this load only.
  for (size_t at = LowerBound(first);
       at < FBuffers.size() && int64_t{FBuffers[at].Number} < int64_t{first} + count; ++at) {
    FBuffers[at].Buffer->SetReadFlag(false);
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
  if (bufferToRelease->IsDirty() && !bufferToRelease->WriteFlag()) {
    bufferToRelease->SetWriteFlag(true);
    FWriteBuffers.push_back(bufferToRelease);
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
  WriteAtPosition(position, FWriteBuffer.data(), blocks * blockSize);
  if (FDataTable != nullptr) FDataTable->SetWrittenTo(true);
  ++FWrites;
}

bool TBufferedFile::FlushBuffers() {
  if (Exclusive()) {
    FWriteBuffers.clear();
    for (const TCacheEntry& entry : FBuffers) {
      TBuffer* b = entry.Buffer.get();
      if (b->WriteFlag() && b->UseCount() == 0) FWriteBuffers.push_back(b);
    }
  }
  if (FWriteBuffers.empty()) {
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
    FWriteBuffers.clear();
    ReleaseTransferBuffer(FWriteBuffer);
    throw;
  }
  FWriteBuffers.clear();
  ReleaseTransferBuffer(FWriteBuffer);
  return true;
}

bool TBufferedFile::HasQueuedWrites() const {
  if (HeaderDirty() || !FWriteBuffers.empty()) return true;
  if (!Exclusive()) return false;
  return std::any_of(FBuffers.begin(), FBuffers.end(),
                     [](const TCacheEntry& entry) { return entry.Buffer->WriteFlag(); });
}

// ---- the header

void TBufferedFile::ReadHeader() {
  // Read again at every change detection: the image's memory is kept, and a read that does not
  // fill it raises before it is decoded.
  const int32_t size = HeaderImageSize();
  if (FHeaderImage.size() < static_cast<size_t>(size)) FHeaderImage.resize(size);
  ReadAt(*this, 0, FHeaderImage.data(), size);
  CipherHeader(FHeaderImage.data(), size, false);
  HeaderFromImage(FHeaderImage.data());
}

bool TBufferedFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !HeaderDirty()) return false;
  SetLastUpdateStamp(WrappingAdd(LastUpdateStamp(), 1));
  std::vector<uint8_t> image(static_cast<size_t>(HeaderImageSize()));
  HeaderToImage(image.data());
  CipherHeader(image.data(), HeaderImageSize(), true);
  if (FDataTable != nullptr) FDataTable->BeforeTableWrite(*this, 0, HeaderImageSize());
  WriteAt(*this, 0, image.data(), HeaderImageSize());
  if (FDataTable != nullptr) FDataTable->SetWrittenTo(true);
  SetHeaderDirty(false);
  return true;
}

void TBufferedFile::UpdateHeaderStamp() {
  SetLastUpdateStamp(WrappingAdd(LastUpdateStamp(), 1));
  SetHeaderDirty(true);
  if (FDataTable != nullptr) FDataTable->SetWrittenTo(true);
}

bool TBufferedFile::CheckForChanges() {
  const int32_t stamp = LastUpdateStamp();
  ReadHeader();
  return LastUpdateStamp() != stamp;
}

// ---- sizing and lifecycle

void TBufferedFile::FreeBuffers() {
  FWriteBuffers.clear();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  // A block someone still holds leaves the cache but lives until its pin is given back: a
  // change detection in the middle of a B-tree descent must not free the page being read.
  for (TCacheEntry& entry : FBuffers) {
    if (entry.Buffer->UseCount() > 0) FDetachedBuffers.push_back(std::move(entry.Buffer));
  }
  FBuffers.clear();
}

void TBufferedFile::AdjustBuffers() {
  const int32_t maximum = GetMaxBuffers();
  while (static_cast<int32_t>(FBuffers.size()) > maximum) {
    TBuffer* victim = FindVictim();
    if (victim == nullptr && Exclusive() && FlushBuffers()) victim = FindVictim();
    if (victim == nullptr) break;
    const size_t at = LowerBound(victim->Number());
    if (at >= FBuffers.size() || FBuffers[at].Buffer.get() != victim) RaiseCorruptError();
    Unlink(victim);
    FBuffers.erase(FBuffers.begin() + static_cast<std::ptrdiff_t>(at));
  }
  FBufferCapacity = std::max(static_cast<int32_t>(FBuffers.size()), maximum);
  FWriteBuffers.reserve(static_cast<size_t>(FBufferCapacity));
}

void TBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FBufferCapacity = GetMaxBuffers();
  FWriteBuffers.reserve(static_cast<size_t>(FBufferCapacity));
  FReadAheadBuffers = GetDefaultReadAheadBuffers();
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
  TEngineFile::CloseFile();
}

void TBufferedFile::CreateFile() {
  FreeBuffers();
  TEngineFile::CreateFile();
}

void TBufferedFile::ClearHeader() {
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

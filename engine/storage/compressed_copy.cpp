/*
 * Copies a file's bytes into another file and back, either plain or as a header, a level byte and
 * length-prefixed compressed chunks. WriteCopy produces both forms and ReadCopy tells them apart
 * by the first 16 bytes, then hands over to the matching chunk loop. The public functions hold the
 * sections of the files involved for the whole copy, so position and content stay consistent
 * between steps. Results are 0 or a negated error code, and the first failure ends the copy.
 */
#include "engine/storage/compressed_copy.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/base/progress_steps.h"
#include "engine/storage/engine_compression.h"
#include "engine/storage/file_registry.h"

namespace qdb {

namespace {

// The most source bytes one chunk may stand for; the reader refuses a chunk that unpacks to more.
constexpr int32_t kChunkBytes = 65536;
// Size of the buffer for a packed chunk, and so the largest stored length the reader accepts.
constexpr int32_t kMaxStoredChunk = 131072;
// The 16 header bytes and the level byte.
constexpr int32_t kHeaderBytes = 17;

using TFileSectionHold = std::lock_guard<TCriticalSection>;

// Closes a handle of a registered file on every way out.
class TRegisteredHandle {
 public:
  TRegisteredHandle(TFileRegistry& registry, TBaseFile* file, int32_t handle)
      : FRegistry(registry), FFile(file), FHandle(handle) {}
  // Takes over the handle: nothing else may close it while this object lives.
  ~TRegisteredHandle() { FRegistry.CloseFile(FFile, FHandle); }
  TRegisteredHandle(const TRegisteredHandle&) = delete;
  TRegisteredHandle& operator=(const TRegisteredHandle&) = delete;

 private:
  TFileRegistry& FRegistry;
  TBaseFile* FFile;
  int32_t FHandle;
};

// Passes progress on in percent. A null progress or callback turns every call into nothing, so the
// copy loops need not check.
class TProgressReporter {
 public:
  TProgressReporter(const TCopyProgress* progress, std::string fileName)
      : FProgress(progress),
        FFileName(std::move(fileName)),
        FSteps(progress == nullptr ? 0 : progress->ProgressPercent) {}

  void Start() { Report(0); }
  void Chunk(int64_t done, int64_t total) {
    // An empty source has a total of 0, which must not reach the division below.
    if (FProgress == nullptr || FProgress->Callback == nullptr || total <= 0) return;
    // After 65536 of 200000 bytes this gives 32; the cap keeps the figure from passing 100.
    const int64_t percent = std::min<int64_t>(done * 100 / total, 100);
    if (FSteps.Due(percent)) Report(percent);
  }
  void Finish() { Report(100); }

 private:
  // Start and Finish come here directly, so 0 and 100 are reported without asking FSteps whether a
  // step is due.
  void Report(int64_t percent) {
    if (FProgress == nullptr || FProgress->Callback == nullptr) return;
    FSteps.Reported(percent);
    FProgress->Callback(FProgress->ClientData, FFileName, static_cast<uint16_t>(percent));
  }

  const TCopyProgress* FProgress;
  std::string FFileName;
  TProgressSteps FSteps;
};

int32_t WriteAll(TBaseFile& file, int32_t handle, const void* bytes, int32_t count) {
  // A Write of no bytes cuts the file off, as ReadCopy uses it, so an empty piece must not reach
  // Write.
  if (count == 0) return 0;
  const int32_t written = file.Write(handle, bytes, count);
  if (written < 0) return written;
  return written == count ? 0 : -QDB_WRITEERR;
}

// Reads exactly Count bytes: 0, the file layer's negated error, or -QDB_UNCOMPRESS when the file
// ends first.
int32_t ReadExactly(TBaseFile& file, int32_t handle, void* bytes, int32_t count) {
  const int32_t got = file.Read(handle, bytes, count);
  if (got < 0) return got;
  return got == count ? 0 : -QDB_UNCOMPRESS;
}

int32_t WriteCopy(TBaseFile& from, int32_t fromHandle, TBaseFile& to, int32_t toHandle,
                  uint8_t level, const TCopyProgress* progress) {
  TProgressReporter reporter(progress, from.FileName());
  reporter.Start();
  // Level 0 writes no header at all: a plain copy is the source's bytes and nothing more.
  if (level != 0) {
    int32_t rc = WriteAll(to, toHandle, CompressedCopyHeader().data(), 16);
    if (rc == 0) rc = WriteAll(to, toHandle, &level, 1);
    if (rc != 0) return rc;
  }
  // The size serves only the progress. The second Seek makes the copy begin at the first byte,
  // wherever the handle stood.
  const int64_t size = from.Seek(fromHandle, 0, TBaseFile::kFromEnd);
  from.Seek(fromHandle, 0, TBaseFile::kFromStart);
  std::vector<uint8_t> buffer(kChunkBytes);
  int64_t done = 0;
  while (true) {
    const int32_t got = from.Read(fromHandle, buffer.data(), kChunkBytes);
    if (got < 0) return got;
    if (got > 0) {
      int32_t rc = 0;
      if (level != 0) {
        const std::vector<uint8_t> packed = Compress(buffer.data(), got, level);
        const int32_t length = static_cast<int32_t>(packed.size());
        uint8_t lengthBytes[4];
        // Lowest byte first: a length of 70000 is stored as 0x70, 0x11, 0x01, 0x00.
        for (int i = 0; i < 4; ++i) lengthBytes[i] = static_cast<uint8_t>(length >> (8 * i));
        rc = WriteAll(to, toHandle, lengthBytes, 4);
        if (rc == 0) rc = WriteAll(to, toHandle, packed.data(), length);
      } else {
        rc = WriteAll(to, toHandle, buffer.data(), got);
      }
      if (rc != 0) return rc;
      done += got;
      reporter.Chunk(done, size);
    }
    // A short read marks the end. A source of exactly 131072 bytes takes two full reads and a
    // third that returns 0 and writes nothing.
    if (got < kChunkBytes) break;
  }
  reporter.Finish();
  return 0;
}

// How far a copy being read has come: the bytes written out and read in, for the progress.
struct TCopyReading {
  std::optional<int64_t> TotalBytes;  // none for a stand-alone copy, which runs to the end
  // Set only for a stand-alone copy, less the header when there is one.
  int64_t SourceSize = 0;
  TProgressReporter* Reporter = nullptr;
  int64_t Written = 0;
  int64_t Consumed = 0;

  bool StandAlone() const { return !TotalBytes.has_value(); }
  // A stand-alone copy never ends here; the chunk loops leave it when the file runs out.
  bool More() const { return StandAlone() || Written < *TotalBytes; }
  void Report() const {
    if (Reporter == nullptr) return;
    // A stand-alone copy does not know its unpacked size, so its progress is measured in bytes
    // read instead of bytes written.
    if (StandAlone()) {
      Reporter->Chunk(Consumed, SourceSize);
    } else {
      Reporter->Chunk(Written, *TotalBytes);
    }
  }
};

// The chunks of a compressed copy: each a 4-byte length and that many compressed bytes.
int32_t ReadCompressedChunks(TBaseFile& from, int32_t fromHandle, TBaseFile* to, int32_t toHandle,
                             TCopyReading& progress) {
  std::vector<uint8_t> packed(kMaxStoredChunk);
  while (progress.More()) {
    uint8_t lengthBytes[4];
    const int32_t got = from.Read(fromHandle, lengthBytes, 4);
    if (got < 0) return got;
    // The file may end only between two chunks, and only in a stand-alone copy; an end inside the
    // length, or before the expected total, is an error.
    if (got == 0 && progress.StandAlone()) break;
    if (got != 4) return -QDB_UNCOMPRESS;
    int32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<int32_t>(lengthBytes[i]) << (8 * i);
    // Checked before the read so that the chunk fits in packed. A stored length with its top bit
    // set comes out negative and is refused here as well.
    if (length < 1 || length > kMaxStoredChunk) return -QDB_UNCOMPRESS;
    const int32_t rc = ReadExactly(from, fromHandle, packed.data(), length);
    if (rc != 0) return rc;
    const std::vector<uint8_t> plain = Decompress(packed.data(), length);
    const int64_t count = static_cast<int64_t>(plain.size());
    // Tested before anything is written. With 100000 bytes expected and 65536 done, a chunk of
    // 34464 fits and a longer one is refused.
    if (count > kChunkBytes ||
        (!progress.StandAlone() && progress.Written + count > *progress.TotalBytes)) {
      return -QDB_UNCOMPRESS;
    }
    if (to != nullptr) {
      const int32_t wrc = WriteAll(*to, toHandle, plain.data(), static_cast<int32_t>(count));
      if (wrc != 0) return wrc;
    }
    progress.Written += count;
    // The length bytes count too, so that Consumed ends equal to SourceSize.
    progress.Consumed += length + 4;
    progress.Report();
  }
  return 0;
}

// The bytes of a plain copy, in chunks of kChunkBytes.
int32_t ReadPlainChunks(TBaseFile& from, int32_t fromHandle, TBaseFile* to, int32_t toHandle,
                        TCopyReading& progress) {
  std::vector<uint8_t> buffer(kChunkBytes);
  while (progress.More()) {
    // Never asks beyond the copy's end, since other data may follow it: 100000 bytes are read as
    // 65536 and then 34464.
    const int32_t want = progress.StandAlone()
                             ? kChunkBytes
                             : static_cast<int32_t>(std::min<int64_t>(
                                   kChunkBytes, *progress.TotalBytes - progress.Written));
    const int32_t got = from.Read(fromHandle, buffer.data(), want);
    if (got < 0) return got;
    // With a known total a short read just leads to another; only a read of nothing means the file
    // ended early.
    if (!progress.StandAlone() && got == 0) return -QDB_UNCOMPRESS;
    if (to != nullptr) {
      const int32_t wrc = WriteAll(*to, toHandle, buffer.data(), got);
      if (wrc != 0) return wrc;
    }
    progress.Written += got;
    progress.Consumed += got;
    if (got > 0) progress.Report();
    if (progress.StandAlone() && got < want) break;
  }
  return 0;
}

// Reads a copy at From's position. Without TotalBytes the copy runs to the end of From (a
// stand-alone copy); with it, exactly that many uncompressed bytes are read. To is null when
// skipping. Progress is reported only when Reporter is given.
int32_t ReadCopy(TBaseFile& from, int32_t fromHandle, TBaseFile* to, int32_t toHandle,
                 std::optional<int64_t> totalBytes, TProgressReporter* reporter) {
  TCopyReading progress{.TotalBytes = totalBytes, .Reporter = reporter};
  // Remembered because the probe below moves the position, and a plain copy has to be read again
  // from here.
  const int64_t start = from.Seek(fromHandle, 0, TBaseFile::kFromCurrent);
  if (progress.StandAlone()) {
    progress.SourceSize = from.Seek(fromHandle, 0, TBaseFile::kFromEnd);
    from.Seek(fromHandle, start, TBaseFile::kFromStart);
  }
  if (reporter != nullptr) reporter->Start();

  uint8_t level = 0;
  uint8_t probe[16];
  const int32_t probed = from.Read(fromHandle, probe, 16);
  if (probed < 0) return probed;
  // Fewer than 16 bytes, or different ones, mean a plain copy.
  if (probed == 16 && std::memcmp(probe, CompressedCopyHeader().data(), 16) == 0) {
    const int32_t rc = ReadExactly(from, fromHandle, &level, 1);
    if (rc != 0) return rc;
    // WriteCopy writes the header only with a level other than 0, so this pair cannot come from
    // it.
    if (level == 0) return -QDB_UNCOMPRESS;
    progress.SourceSize -= kHeaderBytes;
  } else {
    from.Seek(fromHandle, start, TBaseFile::kFromStart);
  }
  // The target is overwritten from its first byte, whatever its handle's position was.
  if (to != nullptr) to->Seek(toHandle, 0, TBaseFile::kFromStart);

  const int32_t rc = level != 0 ? ReadCompressedChunks(from, fromHandle, to, toHandle, progress)
                                : ReadPlainChunks(from, fromHandle, to, toHandle, progress);
  // A failed copy returns before the cut, so the target may then hold new bytes followed by old
  // ones.
  if (rc != 0) return rc;
  // Restoring over a longer file must not leave its old tail behind.
  if (to != nullptr) {
    const int32_t cut = to->Write(toHandle, nullptr, 0);
    if (cut < 0) return cut;
  }
  if (reporter != nullptr) reporter->Finish();
  return 0;
}

}  // namespace

const std::array<uint8_t, 16>& CompressedCopyHeader() {
  // Computed once, on first use. Copies are recognised by this value: with another string,
  // compressed copies already written would be taken for plain ones.
  static const std::array<uint8_t, 16> header = MD5DigestToBytes(MD5String("QDB_COMP"));
  return header;
}

int32_t CopyToFile(TBaseFile& fromFile, int32_t fromHandle, bool toIsMemory,
                   const std::string& toName, uint8_t compression, const TCopyProgress& progress) {
  // The new file is made before the source's section is taken: the registry's section is always
  // taken before a file's, never after.
  TFileRegistry& registry = FileRegistry(toIsMemory);
  TBaseFile* toFile = nullptr;
  const int32_t toHandle = registry.CreateFile(toName, toFile, false, false);
  if (toHandle < 0) return toHandle;
  // Declared before the section holds and so destroyed after them: both sections are free again
  // when CloseFile runs, which keeps to the order above.
  TRegisteredHandle closer(registry, toFile, toHandle);
  TFileSectionHold holdFrom(fromFile.FileSection());
  TFileSectionHold holdTo(toFile->FileSection());
  return WriteCopy(fromFile, fromHandle, *toFile, toHandle, compression, &progress);
}

int32_t CopyFromFile(TBaseFile& toFile, int32_t toHandle, bool fromIsMemory,
                     const std::string& fromName, const TCopyProgress& progress) {
  TFileRegistry& registry = FileRegistry(fromIsMemory);
  TBaseFile* fromFile = nullptr;
  bool markedReadOnly = false;
  bool readOnly = true;
  const int32_t fromHandle =
      registry.OpenFile(fromName, fromFile, markedReadOnly, readOnly, true, false, false);
  if (fromHandle < 0) return fromHandle;
  TRegisteredHandle closer(registry, fromFile, fromHandle);
  TFileSectionHold holdTo(toFile.FileSection());
  TFileSectionHold holdFrom(fromFile->FileSection());
  // CopyFromFile reads the whole named file, whereas CopyFromHandle starts where the handle
  // stands.
  fromFile->Seek(fromHandle, 0, TBaseFile::kFromStart);
  TProgressReporter reporter(&progress, toFile.FileName());
  return ReadCopy(*fromFile, fromHandle, &toFile, toHandle, std::nullopt, &reporter);
}

int32_t CopyToHandle(TBaseFile& fromFile, int32_t fromHandle, TBaseFile& toFile, int32_t toHandle,
                     uint8_t compression, const TCopyProgress& progress) {
  TFileSectionHold holdFrom(fromFile.FileSection());
  TFileSectionHold holdTo(toFile.FileSection());
  // WriteCopy neither moves nor cuts the target, so the copy goes in at toHandle's position and
  // several can follow one another in one file. The reader then needs each one's uncompressed
  // size.
  return WriteCopy(fromFile, fromHandle, toFile, toHandle, compression, &progress);
}

int32_t CopyFromHandle(TBaseFile& toFile, int32_t toHandle, TBaseFile& fromFile, int32_t fromHandle,
                       int64_t totalBytes, const TCopyProgress& progress) {
  // A negative total would end the chunk loop at once and cut the target to nothing while
  // reporting success.
  if (totalBytes < 0) return -QDB_UNCOMPRESS;
  TFileSectionHold holdTo(toFile.FileSection());
  TFileSectionHold holdFrom(fromFile.FileSection());
  TProgressReporter reporter(&progress, toFile.FileName());
  // Afterwards fromHandle stands just behind this copy, ready for whatever follows it.
  return ReadCopy(fromFile, fromHandle, &toFile, toHandle, totalBytes, &reporter);
}

int32_t SkipFromHandle(TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes) {
  if (totalBytes < 0) return -QDB_UNCOMPRESS;
  TFileSectionHold holdFrom(fromFile.FileSection());
  // Skipping still reads and unpacks each chunk, because the total counts uncompressed bytes and
  // the stored size is known only chunk by chunk.
  return ReadCopy(fromFile, fromHandle, nullptr, 0, totalBytes, nullptr);
}

}  // namespace qdb

// The table stream: a cursor's records in one byte block (TDataCursor::SaveToStream and
// LoadFromStream), and the bounded reader and the gathering writer that move it.
//
// Byte map (little-endian, no padding):
//
//   offset  width  contents
//   0       16     signature: the engine's signature digest (a stream of the default signature
//                  "NASIRY_QHH" is accepted by every engine)
//   16      8      engine version x 10,000 (44300)
//   24      2      field count n, at most 1,024
//   26             n field descriptors, then records up to the end of the block
//
//   descriptor: data type (1); data size (2, but 1 in streams of versions below 4.02); data
//               decimals (1); name length L (1); the name (L)
//   record:     modes 1 and 2 only, a header: record number (int32), record ID (int32), record
//               hash (16, only from version 4.18 on), status (1: deleted; 0 unchanged; else
//               changed); then per descriptor a presence byte (0 null) and, when it is not 0,
//               for a BLOB its size (int32) and that many bytes of content, for any other field
//               the value as a record buffer holds it (the descriptor's data size).
//
// Mode 0 carries the visible records to be appended; mode 1 the visible records with their
// physical record numbers, IDs and hashes, to be copied as they are; mode 2 the slots of a
// cached-updates table whose status is not 0, each carrying the number of the source record it
// stands for (0 for a new one), to be applied to that source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace qdb {

constexpr size_t kStreamSignatureSize = 16;
constexpr int64_t kStreamVersion = 44300;
// Below this version descriptors hold one-byte data sizes.
constexpr int64_t kStreamWordSizesVersion = 40200;
// From this version on record headers hold the record hash.
constexpr int64_t kStreamHashVersion = 41800;
constexpr uint16_t kMaxStreamFields = 1024;
constexpr const char* kDefaultStreamSignature = "NASIRY_QHH";
constexpr uint8_t kStreamRecordDeleted = 1;
// The working buffer a save gathers its items in before they move to the stream.
constexpr size_t kStreamWorkBufferSize = 65536;

// A field as a stream describes it, and the position of the loading cursor's field of that name.
struct TStreamField {
  uint8_t DataType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string Name{};
  uint16_t Position = 0;
};

// Reads in place from the caller's block; no read ever passes its end.
class TStreamReader {
 public:
  explicit TStreamReader(std::span<const uint8_t> Bytes) : FBytes(Bytes) {}

  size_t Left() const { return FBytes.size() - FPos; }
  size_t Position() const { return FPos; }
  size_t Size() const { return FBytes.size(); }
  // The next Count bytes, passed over; null (nothing passed) when fewer are left.
  const uint8_t* Take(size_t Count) {
    if (Count > Left()) return nullptr;
    const uint8_t* bytes = FBytes.data() + FPos;
    FPos += Count;
    return bytes;
  }
  // A little-endian value; false (nothing passed) when too few bytes are left.
  template <typename T>
  bool Read(T& Value) {
    const uint8_t* bytes = Take(sizeof(T));
    if (bytes == nullptr) return false;
    std::memcpy(&Value, bytes, sizeof(T));
    return true;
  }

 private:
  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
};

// Gathers items in a 64 KB working buffer and moves them into the stream whenever the next item
// would not fit; large contents go straight into the stream.
class TStreamWriter {
 public:
  TStreamWriter() { FWork.reserve(kStreamWorkBufferSize); }

  void Write(const void* Bytes, size_t Count) {
    if (FWork.size() + Count > kStreamWorkBufferSize) Flush();
    if (Count > kStreamWorkBufferSize) {
      Append(Bytes, Count);
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(Bytes);
    FWork.insert(FWork.end(), bytes, bytes + Count);
  }
  template <typename T>
  void WriteValue(T Value) {
    Write(&Value, sizeof(T));
  }
  // Count bytes at the end of the stream for the caller to fill, the working buffer moved first.
  uint8_t* Reserve(size_t Count) {
    Flush();
    const size_t at = FStream.size();
    Grow(at + Count);
    FStream.resize(at + Count);
    return FStream.data() + at;
  }
  // The whole stream, sized to its length.
  std::vector<uint8_t> Finish() {
    Flush();
    FStream.shrink_to_fit();
    return std::move(FStream);
  }

 private:
  void Flush() {
    if (FWork.empty()) return;
    Append(FWork.data(), FWork.size());
    FWork.clear();
  }
  void Append(const void* Bytes, size_t Count) {
    Grow(FStream.size() + Count);
    const auto* bytes = static_cast<const uint8_t*>(Bytes);
    FStream.insert(FStream.end(), bytes, bytes + Count);
  }
  void Grow(size_t Needed) {
    if (Needed > FStream.capacity()) FStream.reserve(std::max(Needed, FStream.capacity() * 2));
  }

  std::vector<uint8_t> FWork;
  std::vector<uint8_t> FStream;
};

}  // namespace qdb

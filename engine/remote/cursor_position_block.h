// TCursorPositionBlock: where a server cursor stands after an operation, as the server sends it
// and the client reads it. One layout for both sides:
//
//   RecordNumber 4 | PhysicalRecordNumber 4 | RecordCount 4 | PhysicalRecordsUsed 4 |
//   LastAutoIncID 4 | LastUpdated 8 (the table's date-time) | TotalRecordCount 4 |
//   Bookmark (BookmarkSize bytes) | IsBOF 1 | IsEOF 1
//
// each value one item (a 32-bit length, then the bytes). The client names the first two its
// sequence number and current record number, and the four table values its variable table
// information; the widths are the same.
//
// Reading checks every item: a value item longer than its width, or a bookmark that is not
// exactly the size the reader expects, raises 15002 before anything is copied past its place.
// The writer and reader are anything with Pack(const void*, int32_t) and
// Unpack(void*, int32_t capacity) answering the item's length (the codec, a remote channel, a
// cursor's own reply copy).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "platform/rtl/date_time.h"

namespace qdb {

// The longest key of any index (its field values and the record-ID suffix of a non-unique
// index), and so the longest bookmark.
inline constexpr int32_t kMaxBookmarkSize = 4110;

struct TCursorPositionBlock {
  int32_t RecordNumber = 0;
  int32_t PhysicalRecordNumber = 0;
  int32_t RecordCount = 0;
  int32_t PhysicalRecordsUsed = 0;
  int32_t LastAutoIncID = 0;
  TDateTime LastUpdated = 0;
  int32_t TotalRecordCount = 0;
  int32_t BookmarkSize = 0;
  std::array<uint8_t, kMaxBookmarkSize> Bookmark{};
  bool IsBOF = false;
  bool IsEOF = false;
};

// One item of exactly `size` bytes into `dest`; any other length is a damaged frame (15002).
template <typename Reader>
void UnpackExact(Reader& reader, void* dest, int32_t size) {
  if constexpr (requires { reader.UnpackExact(dest, size); }) {
    // A reader with its own exact read (a cursor's reply copy) checks the same in one step.
    reader.UnpackExact(dest, size);
  } else {
    if (size < 0) RaiseError(QDB_UNCOMPRESS);
    const int32_t length = reader.Unpack(dest, size);
    if (length != size) RaiseError(QDB_UNCOMPRESS);
  }
}

// The bytes the block takes in a message: ten items, each with its 4-byte length.
inline int64_t PositionBlockSize(int32_t bookmarkSize) {
  return 10 * 4 + 6 * 4 + 8 + int64_t{bookmarkSize} + 2;
}

template <typename Writer>
void PackPositionBlock(Writer& writer, const TCursorPositionBlock& block) {
  const uint8_t bof = block.IsBOF ? 1 : 0;
  const uint8_t eof = block.IsEOF ? 1 : 0;
  if constexpr (requires { writer.PackItems(int64_t{0}); }) {
    // A writer that hands out room (the codec) takes the ten items in one step: a read-ahead
    // puts a block beside every record.
    if (block.BookmarkSize < 0) RaiseError(QDB_COMPRESS);
    uint8_t* at = writer.PackItems(PositionBlockSize(block.BookmarkSize));
    Writer::PutItem(at, &block.RecordNumber, 4);
    Writer::PutItem(at, &block.PhysicalRecordNumber, 4);
    Writer::PutItem(at, &block.RecordCount, 4);
    Writer::PutItem(at, &block.PhysicalRecordsUsed, 4);
    Writer::PutItem(at, &block.LastAutoIncID, 4);
    Writer::PutItem(at, &block.LastUpdated, 8);
    Writer::PutItem(at, &block.TotalRecordCount, 4);
    Writer::PutItem(at, block.Bookmark.data(), block.BookmarkSize);
    Writer::PutItem(at, &bof, 1);
    Writer::PutItem(at, &eof, 1);
  } else {
    writer.Pack(&block.RecordNumber, 4);
    writer.Pack(&block.PhysicalRecordNumber, 4);
    writer.Pack(&block.RecordCount, 4);
    writer.Pack(&block.PhysicalRecordsUsed, 4);
    writer.Pack(&block.LastAutoIncID, 4);
    writer.Pack(&block.LastUpdated, 8);
    writer.Pack(&block.TotalRecordCount, 4);
    writer.Pack(block.Bookmark.data(), block.BookmarkSize);
    writer.Pack(&bof, 1);
    writer.Pack(&eof, 1);
  }
}

// `bookmarkSize` is the reader's own bookmark size (its current index's); kAnyBookmarkSize takes
// the bookmark as long as it comes (at most kMaxBookmarkSize), for a reply that chose the index.
inline constexpr int32_t kAnyBookmarkSize = -1;

// The block from bytes held in one piece, the bookmark `bookmarkSize` bytes: every item's length
// is checked against the layout before its value is copied. Answers the bytes the block took.
inline size_t UnpackPositionBlockAt(const uint8_t* bytes, size_t available,
                                    TCursorPositionBlock& block, int32_t bookmarkSize) {
  const auto size = static_cast<size_t>(PositionBlockSize(bookmarkSize));
  if (available < size) RaiseError(QDB_UNCOMPRESS);
  const uint8_t* at = bytes;
  const auto take = [&at](void* dest, int32_t width) {
    int32_t length = 0;
    std::memcpy(&length, at, 4);
    if (length != width) RaiseError(QDB_UNCOMPRESS);
    std::memcpy(dest, at + 4, static_cast<size_t>(width));
    at += 4 + static_cast<size_t>(width);
  };
  take(&block.RecordNumber, 4);
  take(&block.PhysicalRecordNumber, 4);
  take(&block.RecordCount, 4);
  take(&block.PhysicalRecordsUsed, 4);
  take(&block.LastAutoIncID, 4);
  take(&block.LastUpdated, 8);
  take(&block.TotalRecordCount, 4);
  take(block.Bookmark.data(), bookmarkSize);
  block.BookmarkSize = bookmarkSize;
  uint8_t flags[2] = {};
  take(&flags[0], 1);
  take(&flags[1], 1);
  block.IsBOF = flags[0] != 0;
  block.IsEOF = flags[1] != 0;
  return size;
}

template <typename Reader>
void UnpackPositionBlock(Reader& reader, TCursorPositionBlock& block, int32_t bookmarkSize) {
  if (bookmarkSize < kAnyBookmarkSize || bookmarkSize > kMaxBookmarkSize)
    RaiseError(QDB_UNCOMPRESS);
  if constexpr (requires { reader.UnpackBlock(block, bookmarkSize); }) {
    // A reader holding the reply in one piece (a cursor's reply copy) reads a block of a known
    // bookmark size in one pass.
    if (bookmarkSize != kAnyBookmarkSize) {
      reader.UnpackBlock(block, bookmarkSize);
      return;
    }
  }
  UnpackExact(reader, &block.RecordNumber, 4);
  UnpackExact(reader, &block.PhysicalRecordNumber, 4);
  UnpackExact(reader, &block.RecordCount, 4);
  UnpackExact(reader, &block.PhysicalRecordsUsed, 4);
  UnpackExact(reader, &block.LastAutoIncID, 4);
  UnpackExact(reader, &block.LastUpdated, 8);
  UnpackExact(reader, &block.TotalRecordCount, 4);
  if (bookmarkSize == kAnyBookmarkSize) {
    block.BookmarkSize = reader.Unpack(block.Bookmark.data(), kMaxBookmarkSize);
  } else {
    UnpackExact(reader, block.Bookmark.data(), bookmarkSize);
    block.BookmarkSize = bookmarkSize;
  }
  uint8_t flag = 0;
  UnpackExact(reader, &flag, 1);
  block.IsBOF = flag != 0;
  UnpackExact(reader, &flag, 1);
  block.IsEOF = flag != 0;
}

}  // namespace qdb

#include "engine/remote/cursor_position_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/remote/message_codec.h"
#include "tests/engine/remote/remote_test_support.h"

namespace qdb {
namespace {

using remote_test::Bytes;
using remote_test::Deliver;
using remote_test::OwnSignature;

// Packs item by item through the codec, as any writer without room of its own does.
struct TItemWriter {
  TMessageCodec& Codec;
  void Pack(const void* data, int32_t size) { Codec.Pack(data, size); }
};

TCursorPositionBlock SampleBlock(int32_t bookmarkSize) {
  TCursorPositionBlock block;
  block.RecordNumber = 7;
  block.PhysicalRecordNumber = 1234567;
  block.RecordCount = -3;
  block.PhysicalRecordsUsed = 99;
  block.LastAutoIncID = 2147483647;
  block.LastUpdated = 46000.25;
  block.TotalRecordCount = 100000;
  block.BookmarkSize = bookmarkSize;
  for (int32_t i = 0; i < bookmarkSize; ++i) block.Bookmark[i] = static_cast<uint8_t>(i * 7 + 1);
  block.IsBOF = bookmarkSize % 2 == 0;
  block.IsEOF = true;
  return block;
}

// The codec takes a block in one step: the bytes are those of the block packed item by item,
// their size is what PositionBlockSize says, and the reader gets every field back.
TEST(CursorPositionBlockTest, OneStepPackingLaysTheBlockOutItemByItem) {
  for (const int32_t bookmarkSize : {0, 7, 26, kMaxBookmarkSize}) {
    SCOPED_TRACE(bookmarkSize);
    const TCursorPositionBlock block = SampleBlock(bookmarkSize);
    TMessageCodec direct(OwnSignature());
    direct.BeginPack(1);
    direct.PackInteger(5);
    PackPositionBlock(direct, block);
    direct.PackInteger(6);
    direct.EndPack();
    TMessageCodec itemwise(OwnSignature());
    itemwise.BeginPack(1);
    itemwise.PackInteger(5);
    TItemWriter writer{itemwise};
    PackPositionBlock(writer, block);
    itemwise.PackInteger(6);
    itemwise.EndPack();
    EXPECT_EQ(Bytes(direct.Message()), Bytes(itemwise.Message()));
    EXPECT_EQ(direct.PackHeader().BodySize, 8 + 8 + PositionBlockSize(bookmarkSize));

    TMessageCodec reader(OwnSignature());
    Deliver(direct.Message(), reader);
    reader.BeginUnpack();
    EXPECT_EQ(reader.UnpackInteger(), 5);
    TCursorPositionBlock read;
    UnpackPositionBlock(reader, read, bookmarkSize);
    EXPECT_EQ(read.RecordNumber, 7);
    EXPECT_EQ(read.PhysicalRecordNumber, 1234567);
    EXPECT_EQ(read.RecordCount, -3);
    EXPECT_EQ(read.PhysicalRecordsUsed, 99);
    EXPECT_EQ(read.LastAutoIncID, 2147483647);
    EXPECT_DOUBLE_EQ(read.LastUpdated, 46000.25);
    EXPECT_EQ(read.TotalRecordCount, 100000);
    EXPECT_EQ(read.BookmarkSize, bookmarkSize);
    EXPECT_TRUE(std::equal(read.Bookmark.begin(), read.Bookmark.begin() + bookmarkSize,
                           block.Bookmark.begin()));
    EXPECT_EQ(read.IsBOF, block.IsBOF);
    EXPECT_TRUE(read.IsEOF);
    EXPECT_EQ(reader.UnpackInteger(), 6);
  }
}

// A block that would carry the message past the codec's ceiling raises 15001 as Pack does, and
// one that fits exactly is taken.
TEST(CursorPositionBlockTest, ABlockPastTheCeilingRaises15001) {
  const TCursorPositionBlock block = SampleBlock(kMaxBookmarkSize);
  const int64_t fitting = 27 + PositionBlockSize(kMaxBookmarkSize);
  const int64_t ceiling = (fitting + 7) / 8 * 8;
  TMessageCodec exact(OwnSignature(), {.MaxMessageSize = ceiling});
  exact.BeginPack(1);
  PackPositionBlock(exact, block);
  exact.EndPack();
  EXPECT_EQ(static_cast<int64_t>(exact.Message().size()), ceiling);
  TMessageCodec over(OwnSignature(), {.MaxMessageSize = ceiling});
  over.BeginPack(1);
  over.PackInteger(1);
  EXPECT_EQ(ErrorCodeOf([&] { PackPositionBlock(over, block); }), QDB_COMPRESS);
}

// A block held in one piece (a cursor's reply copy) is read in one pass: it gives what the item
// reader gives and the bytes it took; any item of another length than the layout's, or a piece
// shorter than the block, raises 15002.
TEST(CursorPositionBlockTest, ABlockInOnePieceIsReadWholeOrRefused) {
  constexpr int32_t kBookmark = 9;
  const TCursorPositionBlock block = SampleBlock(kBookmark);
  TMessageCodec codec(OwnSignature());
  codec.BeginPack(1);
  PackPositionBlock(codec, block);
  codec.PackInteger(6);
  codec.EndPack();
  TMessageCodec reader(OwnSignature());
  Deliver(codec.Message(), reader);
  reader.BeginUnpack();
  const std::span<const uint8_t> items = reader.TakeRemainingItems();
  const std::vector<uint8_t> bytes(items.begin(), items.end());
  const auto size = static_cast<size_t>(PositionBlockSize(kBookmark));

  TCursorPositionBlock read;
  EXPECT_EQ(UnpackPositionBlockAt(bytes.data(), bytes.size(), read, kBookmark), size);
  EXPECT_EQ(read.RecordNumber, 7);
  EXPECT_EQ(read.PhysicalRecordNumber, 1234567);
  EXPECT_EQ(read.RecordCount, -3);
  EXPECT_EQ(read.PhysicalRecordsUsed, 99);
  EXPECT_EQ(read.LastAutoIncID, 2147483647);
  EXPECT_DOUBLE_EQ(read.LastUpdated, 46000.25);
  EXPECT_EQ(read.TotalRecordCount, 100000);
  EXPECT_EQ(read.BookmarkSize, kBookmark);
  EXPECT_TRUE(std::equal(read.Bookmark.begin(), read.Bookmark.begin() + kBookmark,
                         block.Bookmark.begin()));
  EXPECT_FALSE(read.IsBOF);
  EXPECT_TRUE(read.IsEOF);

  // Each item's length one more and one less than its width, and every piece cut short.
  const int32_t widths[] = {4, 4, 4, 4, 4, 8, 4, kBookmark, 1, 1};
  size_t at = 0;
  for (const int32_t width : widths) {
    for (const int32_t change : {1, -1}) {
      std::vector<uint8_t> damaged = bytes;
      const int32_t length = width + change;
      std::memcpy(damaged.data() + at, &length, 4);
      EXPECT_EQ(ErrorCodeOf([&] {
                  UnpackPositionBlockAt(damaged.data(), damaged.size(), read, kBookmark);
                }),
                QDB_UNCOMPRESS)
          << "item at " << at << " of length " << length;
    }
    at += 4 + static_cast<size_t>(width);
  }
  EXPECT_EQ(at, size);
  for (size_t cut = 0; cut < size; ++cut)
    EXPECT_EQ(ErrorCodeOf([&] { UnpackPositionBlockAt(bytes.data(), cut, read, kBookmark); }),
              QDB_UNCOMPRESS)
        << cut;
  // A bookmark size other than the one the block carries is a damaged block too.
  EXPECT_EQ(ErrorCodeOf([&] {
              UnpackPositionBlockAt(bytes.data(), bytes.size(), read, kBookmark - 1);
            }),
            QDB_UNCOMPRESS);
}

}  // namespace
}  // namespace qdb

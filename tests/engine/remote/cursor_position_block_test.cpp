#include "engine/remote/cursor_position_block.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qdb

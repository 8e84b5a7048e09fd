/*
 * Sends parameter blocks from one codec to another and checks what arrives: the definitions, the
 * record rebuilt with its own offsets, the BLOB bytes behind handles the received block owns, and
 * the error raised for malformed blocks. A value slot is one flag byte followed by DataSize bytes;
 * for a BLOB those are a 4-byte length and a 4-byte handle. Handles resolve through
 * ParamDataHandles, shared by both sides, so a test releases the handle it acquired and the
 * received block releases its own.
 */
#include "engine/remote/parameter_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/expr/param_data_handles.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/remote/remote_test_support.h"

namespace qdb {
namespace {

using remote_test::Bytes;
using remote_test::Deliver;
using remote_test::OwnSignature;

// `offset` is where the slot's flag byte stands in the writer's record, and `dataSize` leaves that
// byte out: an integer at offset 3 has its flag in byte 3 and its value in bytes 4 to 7.
TFieldDefinition Parameter(const char* name, uint8_t type, uint16_t dataSize, uint16_t offset) {
  TFieldDefinition definition;
  definition.FieldName = name;
  definition.DataType = type;
  definition.DataSize = dataSize;
  definition.Offset = offset;
  return definition;
}

// Sends a block through a writer and opens it in a reader.
TParameterBlock RoundTrip(const std::vector<TFieldDefinition>& definitions,
                          const std::vector<uint8_t>& record, TMessageCodec& reader) {
  TMessageCodec writer(OwnSignature());
  writer.BeginPack(810);
  PackParameters(writer, definitions, record);
  writer.EndPack();
  Deliver(writer.Message(), reader);
  reader.BeginUnpack();
  return UnpackParameters(reader);
}

TEST(ParameterBlockTest, ValuesAndBlobsRoundTripIntoAFreshLayout) {
  const std::string blobText = "capa dura";
  // The writer's layout has a gap; the reader lays the slots out from 0.
  std::vector<TFieldDefinition> definitions = {
      Parameter("P0", kTypeInteger, 4, 3),
      Parameter("P1", kTypeBlob, 8, 10),
      Parameter("P2", kTypeBlob, 8, 20),
  };
  std::vector<uint8_t> record(40, 0);
  record[3] = 1;
  PutInt32LE(record.data() + 4, 1234);
  const uint32_t handle =
      ParamDataHandles::Acquire(reinterpret_cast<const uint8_t*>(blobText.data()));
  record[10] = 1;
  WriteParamDescriptor(record.data() + 11, static_cast<uint32_t>(blobText.size()), handle);
  record[20] = 1;  // a 0-byte BLOB
  WriteParamDescriptor(record.data() + 21, 0, 0);

  TMessageCodec reader(OwnSignature());
  TParameterBlock block = RoundTrip(definitions, record, reader);
  // Released only after the round trip, since packing needs the handle to find the BLOB's bytes.
  // The checks below then depend on the reader's own handle.
  ParamDataHandles::Release(handle);

  ASSERT_EQ(block.Definitions.size(), 3u);
  EXPECT_EQ(block.Definitions[1].FieldName, "P1");
  // Slots follow each other without gaps: 1 + 4 bytes for P0 put P1 at 5, 1 + 8 for P1 put P2 at
  // 14, and another 9 end the record at 23.
  EXPECT_EQ(block.Definitions[0].Offset, 0);
  EXPECT_EQ(block.Definitions[1].Offset, 5);
  EXPECT_EQ(block.Definitions[2].Offset, 14);
  ASSERT_EQ(block.RecordBuffer.size(), 23u);
  EXPECT_EQ(block.RecordBuffer[0], 1);
  EXPECT_EQ(GetInt32LE(block.RecordBuffer.data() + 1), 1234);
  EXPECT_EQ(block.BlobCount(), 2);

  uint32_t length = 0;
  uint32_t received = 0;
  EXPECT_EQ(block.RecordBuffer[5], 1);
  ReadParamDescriptor(block.RecordBuffer.data() + 6, length, received);
  const uint32_t blobHandle = received;
  ASSERT_EQ(length, blobText.size());
  ASSERT_NE(ParamDataHandles::Resolve(received), nullptr);
  EXPECT_EQ(std::memcmp(ParamDataHandles::Resolve(received), blobText.data(), length), 0);

  EXPECT_EQ(block.RecordBuffer[14], 1);
  ReadParamDescriptor(block.RecordBuffer.data() + 15, length, received);
  EXPECT_EQ(length, 0u);

  // The block gives its handles back when it goes.
  { TParameterBlock gone = std::move(block); }
  // `block` itself is still in scope here, so ownership of the handle must have gone with the move
  // and ended with `gone`.
  EXPECT_EQ(ParamDataHandles::Resolve(blobHandle), nullptr);
}

TEST(ParameterBlockTest, BlobReferenceBytesTravelAsZero) {
  const std::string blobText = "xy";
  const uint32_t handle =
      ParamDataHandles::Acquire(reinterpret_cast<const uint8_t*>(blobText.data()));
  std::vector<uint8_t> record(9, 0);
  WriteParamDescriptor(record.data() + 1, 2, handle);
  TMessageCodec writer(OwnSignature());
  writer.BeginPack(810);
  const std::vector<TFieldDefinition> definitions = {Parameter("B", kTypeBlob, 8, 0)};
  PackParameters(writer, definitions, record);
  writer.EndPack();
  ParamDataHandles::Release(handle);
  const std::vector<uint8_t> message = Bytes(writer.Message());
  // Start of the slot item: the items begin at byte 27, the count takes 6 bytes (a 4-byte length
  // and a 2-byte word), and the definition takes a 4-byte length and its image.
  const size_t slotItem = 27 + 6 + 4 + kFieldDefinitionSize;
  EXPECT_EQ(GetInt32LE(message.data() + slotItem), 9);
  const std::vector<uint8_t> slot(message.begin() + slotItem + 4, message.begin() + slotItem + 13);
  // The length 2 survives in little-endian order, while the last four bytes, where the handle
  // stood, are zero.
  EXPECT_EQ(slot, (std::vector<uint8_t>{0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ParameterBlockTest, NoRecordWritesTheCountAlone) {
  TMessageCodec reader(OwnSignature());
  TParameterBlock block = RoundTrip({Parameter("P0", kTypeInteger, 4, 0)}, {}, reader);
  EXPECT_TRUE(block.Definitions.empty());
  EXPECT_TRUE(block.RecordBuffer.empty());
  EXPECT_EQ(reader.RemainingSize(), 0);
}

// Blocks a peer could send to make the reader write or allocate beyond what it should.
TEST(ParameterBlockTest, MalformedBlocksRaise15002) {
  // The case builders are plain function pointers, so their lambdas can't capture this helper; it
  // reaches them as an argument.
  auto definitionItem = [](TMessageCodec& writer, uint8_t type, uint16_t dataSize) {
    uint8_t image[kFieldDefinitionSize];
    EncodeFieldDefinition(Parameter("P", type, dataSize, 0), image, true);
    writer.Pack(image, sizeof image);
  };
  using Build = void (*)(TMessageCodec&, decltype(definitionItem)&);
  struct Case {
    const char* name;
    Build build;
    // The reader's MaxMessageSize. 1 << 30 keeps it out of play where another limit is under test.
    int64_t ceiling;
  };
  const Case cases[] = {
      {"1,025 parameters", [](TMessageCodec& w, decltype(definitionItem)&) { w.PackWord(1025); },
       1 << 30},
      {"definition item over 768 bytes",
       [](TMessageCodec& w, decltype(definitionItem)&) {
         w.PackWord(1);
         const std::vector<uint8_t> big(769, 0);
         w.Pack(big.data(), 769);
       },
       1 << 30},
      {"value item longer than its slot",
       [](TMessageCodec& w, decltype(definitionItem)& def) {
         w.PackWord(1);
         def(w, kTypeInteger, 4);
         w.PackString("123456");
       },
       1 << 30},
      {"record over the ceiling",
       [](TMessageCodec& w, decltype(definitionItem)& def) {
         // Each slot takes 60,001 bytes, 120,002 in all against a ceiling of 100,000, though the
         // message itself is small. The second slot's offset, 60,001, still fits in 16 bits, so
         // the offset limit isn't what this case meets.
         w.PackWord(2);
         def(w, kTypeBytes, 60000);
         def(w, kTypeBytes, 60000);
       },
       100000},
      {"offset beyond 65,535",
       [](TMessageCodec& w, decltype(definitionItem)& def) {
         w.PackWord(3);
         // Slots of 40,001 bytes start at 0, 40,001 and 80,002, so it takes the third to pass
         // 65,535.
         for (int i = 0; i < 3; ++i) def(w, kTypeBytes, 40000);
       },
       1 << 30},
      {"BLOB item shorter than announced",
       [](TMessageCodec& w, decltype(definitionItem)& def) {
         w.PackWord(1);
         def(w, kTypeBlob, 8);
         const uint8_t slot[9] = {1, 5, 0, 0, 0};
         w.Pack(slot, 9);
         w.PackString("abc");
       },
       1 << 30},
      {"BLOB with a negative length",
       [](TMessageCodec& w, decltype(definitionItem)& def) {
         w.PackWord(1);
         def(w, kTypeBlob, 8);
         // The four length bytes are all ones, which is -1 as a signed 32-bit number.
         const uint8_t slot[9] = {1, 0xFF, 0xFF, 0xFF, 0xFF};
         w.Pack(slot, 9);
         w.PackString("");
       },
       1 << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMessageCodec writer(OwnSignature());
    writer.BeginPack(810);
    c.build(writer, definitionItem);
    writer.EndPack();
    TMessageCodec reader(OwnSignature(), {.MaxMessageSize = c.ceiling});
    Deliver(writer.Message(), reader);
    reader.BeginUnpack();
    EXPECT_EQ(ErrorCodeOf([&] { UnpackParameters(reader); }), QDB_UNCOMPRESS);
  }
}

}  // namespace
}  // namespace qdb

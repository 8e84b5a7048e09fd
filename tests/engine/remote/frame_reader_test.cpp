#include "engine/remote/frame_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/remote/parameter_block.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/remote/remote_test_support.h"
#include "tests/support/server_waits.h"

namespace qdb {
namespace {

using remote_test::Bytes;
using remote_test::OwnSignature;
using remote_test::TMemorySource;

std::vector<uint8_t> SampleMessage(const TMD5Digest& signature) {
  TMessageCodec writer(signature);
  writer.BeginPack(150);
  writer.PackString("T09_ACER");
  writer.PackInteger(7);
  writer.EndPack();
  return Bytes(writer.Message());
}

TEST(FrameReaderTest, MessageFedByteByByteIsAccepted) {
  const std::vector<uint8_t> message = SampleMessage(OwnSignature());
  TMemorySource source(message, 1);
  TMessageCodec reader(OwnSignature());
  ASSERT_EQ(ReceiveMessage(source, reader, 1000), TReceiveResult::rrComplete);
  EXPECT_EQ(reader.ReceiveBuffer().Length(), static_cast<int64_t>(message.size()));
  reader.BeginUnpack();
  std::string name;
  reader.UnpackString(name);
  EXPECT_EQ(name, "T09_ACER");
  EXPECT_EQ(reader.UnpackInteger(), 7);
}

TEST(FrameReaderTest, DefaultSignatureIsAcceptedByAnEngineWithAnotherOne) {
  const std::vector<uint8_t> message = SampleMessage(MD5String("NASIRY_QHH"));
  TMemorySource source(message, 4096);
  TMessageCodec reader(MD5String("SOME_OTHER_SIGNATURE"));
  EXPECT_EQ(ReceiveMessage(source, reader, 1000), TReceiveResult::rrComplete);
}

TEST(FrameReaderTest, SilenceBeforeTheFirstByteIsATimeOutAndMidMessageIsBad) {
  TMessageCodec reader(OwnSignature());
  TMemorySource nothing({}, 1);
  EXPECT_EQ(ReceiveMessage(nothing, reader, 10), TReceiveResult::rrTimeOut);

  const std::vector<uint8_t> message = SampleMessage(OwnSignature());
  for (size_t cut : {size_t{7}, size_t{18}, message.size() - 1}) {
    SCOPED_TRACE(cut);
    TMemorySource partial(std::vector<uint8_t>(message.begin(), message.begin() + cut), 3);
    EXPECT_EQ(ReceiveMessage(partial, reader, 10), TReceiveResult::rrBad);
  }
}

// A peer that is never silent for long, but sends one byte per 20 ms: each wait for data
// within the time-out is answered, by the byte the peer sends meanwhile.
class TTrickleSource : public TMemorySource {
 public:
  using TMemorySource::TMemorySource;
  bool WaitForData(int32_t timeoutMs) override {
    if (timeoutMs < 20) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the peer's pace, not a wait
    return TMemorySource::WaitForData(timeoutMs);
  }
};

// The whole message has the time-out from its first byte: a peer that trickles it is cut though
// no single wait runs out, and the same message at the same pace within the time-out is read.
TEST(FrameReaderTest, TricklingMessageIsBadOnceTheTimeOutHasPassed) {
  const std::vector<uint8_t> message = SampleMessage(OwnSignature());
  ASSERT_GT(message.size(), 40u);  // at 20 ms a byte, well over 300 ms in all
  TMessageCodec reader(OwnSignature());
  TTrickleSource slow(message, 1);
  EXPECT_EQ(ReceiveMessage(slow, reader, 300), TReceiveResult::rrBad);
  EXPECT_LT(slow.Consumed(), message.size());
  TTrickleSource patient(message, 1);
  EXPECT_EQ(ReceiveMessage(patient, reader, test_support::kLongWaitMs),
            TReceiveResult::rrComplete);
}

// A source that lets the reader take bytes past a message and keeps those it hands back for the
// next one, as a socket does.
class TReadAheadSource : public TMemorySource {
 public:
  using TMemorySource::TMemorySource;
  int32_t ReadAheadRoom() const override { return 65536; }
  int32_t ReceiveBuf(void* buffer, int32_t count) override {
    if (!kept_.empty()) {
      const size_t n = std::min(kept_.size(), static_cast<size_t>(count));
      std::memcpy(buffer, kept_.data(), n);
      kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(n));
      return static_cast<int32_t>(n);
    }
    return TMemorySource::ReceiveBuf(buffer, count);
  }
  bool WaitForData(int32_t timeoutMs) override {
    return !kept_.empty() || TMemorySource::WaitForData(timeoutMs);
  }
  void PutBack(const uint8_t* bytes, int32_t count) override {
    kept_.insert(kept_.begin(), bytes, bytes + count);
  }

 private:
  std::vector<uint8_t> kept_;
};

// Messages that arrive back to back, however the bytes are cut, are read one by one: what a
// receive took of the next message opens it, and nothing of it stays in the one before.
TEST(FrameReaderTest, MessagesBackToBackAreReadInTurnWhenTheSourceReadsAhead) {
  TMessageCodec writer(OwnSignature());
  std::vector<std::vector<uint8_t>> messages;
  for (const size_t size : {size_t{0}, size_t{13}, size_t{70000}, size_t{1}}) {
    writer.BeginPack(static_cast<uint16_t>(100 + size));
    if (size > 0) writer.PackString(std::string(size, 'm'));
    writer.EndPack();
    messages.push_back(Bytes(writer.Message()));
  }
  std::vector<uint8_t> stream;
  for (const auto& message : messages) stream.insert(stream.end(), message.begin(), message.end());
  for (const int32_t chunk : {1, 5, 32, 40, 4096, 1 << 20}) {
    SCOPED_TRACE(chunk);
    TReadAheadSource source(stream, chunk);
    TMessageCodec reader(OwnSignature());
    for (const auto& message : messages) {
      ASSERT_EQ(ReceiveMessage(source, reader, 1000), TReceiveResult::rrComplete);
      ASSERT_EQ(reader.ReceiveBuffer().Length(), static_cast<int64_t>(message.size()));
      EXPECT_TRUE(std::equal(message.begin(), message.end(), reader.ReceiveBuffer().Data()));
      reader.BeginUnpack();
      EXPECT_EQ(reader.UnpackHeader().Code, GetUInt16LE(message.data() + kHeaderCodeOffset));
    }
    EXPECT_EQ(ReceiveMessage(source, reader, 10), TReceiveResult::rrTimeOut);
  }
}

// Header faults the reader sees before it reads a body: it answers 2 without reading past the
// smallest message (which every message is at least), so no announced size is ever allocated.
TEST(FrameReaderTest, MalformedHeadersAreBadWithoutReadingFurther) {
  struct Case {
    const char* name;
    int32_t total;
    bool foreign;
  };
  const Case cases[] = {
      {"foreign signature", 40, true},
      {"total 0", 0, false},
      {"total 26", 26, false},
      {"total 33", 33, false},
      {"total 2^31 - 8", 2147483640, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> message = SampleMessage(c.foreign ? MD5String("FOREIGN") : OwnSignature());
    PutInt32LE(message.data() + 16, c.total);
    TMemorySource source(message, 4096);
    TMessageCodec reader(OwnSignature(), {.MaxMessageSize = 1 << 20});
    EXPECT_EQ(ReceiveMessage(source, reader, 10), TReceiveResult::rrBad);
    EXPECT_LE(source.Consumed(), static_cast<size_t>(kMinimumMessageSize));
    EXPECT_LT(reader.ReceiveBuffer().Capacity(), 1 << 20);
  }
}

// Frames that arrive whole but lie inside: the reader takes them (1) and opening or reading them
// raises 15002.
TEST(FrameReaderTest, MalformedBodiesRaise15002WhenOpenedOrRead) {
  auto parameterBlock = [](int32_t count, int32_t blobSlotLength) {
    TMessageCodec writer(OwnSignature());
    writer.BeginPack(810);
    writer.PackWord(static_cast<uint16_t>(count));
    if (blobSlotLength > 0) {
      TFieldDefinition definition;
      definition.DataType = kTypeBlob;
      uint8_t image[kFieldDefinitionSize];
      EncodeFieldDefinition(definition, image, true);
      writer.Pack(image, sizeof image);
      const std::vector<uint8_t> slot(blobSlotLength, 0);
      writer.Pack(slot.data(), blobSlotLength);
      writer.Pack(nullptr, 0);
    }
    writer.EndPack();
    return Bytes(writer.Message());
  };
  std::vector<uint8_t> sizeAboveTotal = SampleMessage(OwnSignature());
  PutInt32LE(sizeAboveTotal.data() + 23, 100);
  std::vector<uint8_t> garbageLevel6 = SampleMessage(OwnSignature());
  garbageLevel6[20] = 6;
  std::vector<uint8_t> negativeLength = SampleMessage(OwnSignature());
  PutInt32LE(negativeLength.data() + 27, -8);

  struct Case {
    const char* name;
    std::vector<uint8_t> message;
  };
  const Case cases[] = {
      {"size above total", sizeAboveTotal},
      {"garbage marked level 6", garbageLevel6},
      {"negative length", negativeLength},
      {"14-byte BLOB slot", parameterBlock(1, 14)},
      {"65,535 parameters", parameterBlock(65535, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemorySource source(c.message, 5);
    TMessageCodec reader(OwnSignature());
    ASSERT_EQ(ReceiveMessage(source, reader, 10), TReceiveResult::rrComplete);
    EXPECT_EQ(ErrorCodeOf([&] {
                reader.BeginUnpack();
                if (reader.UnpackHeader().Code == 810) {
                  UnpackParameters(reader);
                } else {
                  reader.SkipUnpack();
                }
              }),
              QDB_UNCOMPRESS);
  }
}

}  // namespace
}  // namespace qdb

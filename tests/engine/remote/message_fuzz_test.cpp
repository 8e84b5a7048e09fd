// Mutations of valid messages, from a fixed seed and in a fixed number of rounds, through the
// frame reader, BeginUnpack and the item readers. Whatever the bytes, a round ends in a result,
// a message read to its end, or engine error 15002; the sanitizer builds catch any over-read.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/remote/error_context.h"
#include "engine/remote/frame_reader.h"
#include "engine/remote/parameter_block.h"
#include "engine/remote/protocol_versions.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/remote/remote_test_support.h"

namespace qdb {
namespace {

using remote_test::Bytes;
using remote_test::OwnSignature;
using remote_test::TMemorySource;

constexpr uint32_t kSeed = 20261212;
constexpr int kRounds = 15000;
constexpr int64_t kCeiling = 1 << 20;

std::vector<std::vector<uint8_t>> SeedMessages() {
  std::vector<std::vector<uint8_t>> seeds;
  auto finish = [&seeds](TMessageCodec& codec) {
    codec.EndPack();
    seeds.push_back(Bytes(codec.Message()));
  };
  {
    TMessageCodec codec(OwnSignature());
    codec.BeginPack(0);
    finish(codec);
  }
  {
    TMessageCodec codec(OwnSignature());
    codec.BeginPack(150);
    codec.PackString("T09_ACER");
    codec.PackWord(3);
    codec.PackInteger(-1);
    finish(codec);
  }
  {
    TMessageCodec codec(OwnSignature());
    codec.SetSessionCompression(6);
    codec.BeginPack(250);
    codec.PackString(std::string(3000, 'r') + "record");
    finish(codec);
  }
  {
    TMessageCodec codec(OwnSignature());
    codec.SetPeerVersion(kEngineVersion);
    codec.BeginPack(QDB_RECNOTFOUND);
    PackException(codec, Exception("falhou"), ".dat");
    finish(codec);
  }
  {
    TMessageCodec codec(OwnSignature());
    codec.BeginPack(810);
    TFieldDefinition text;
    text.DataType = kTypeString;
    text.DataSize = 11;
    TFieldDefinition blob;
    blob.DataType = kTypeBlob;
    blob.DataSize = 8;
    blob.Offset = 12;
    const std::vector<TFieldDefinition> definitions = {text, blob};
    std::vector<uint8_t> record(21, 0);
    std::memcpy(record.data() + 1, "biblioteca", 10);
    PackParameters(codec, definitions, record);
    finish(codec);
  }
  return seeds;
}

void Mutate(std::vector<uint8_t>& message, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits && !message.empty(); ++e) {
    const size_t at = random() % message.size();
    switch (random() % 6) {
      case 0:  // a random byte
        message[at] = static_cast<uint8_t>(random());
        break;
      case 1:  // a flipped bit
        message[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2:  // a length or size field set to something extreme
        if (at + 4 <= message.size()) {
          const int32_t values[] = {-1,
                                    0,
                                    1,
                                    0x7FFFFFFF,
                                    static_cast<int32_t>(message.size()),
                                    static_cast<int32_t>(random())};
          PutInt32LE(message.data() + at, values[random() % 6]);
        }
        break;
      case 3:  // cut short
        message.resize(at);
        break;
      case 4:  // bytes appended
        message.insert(message.end(), 1 + random() % 16, static_cast<uint8_t>(random()));
        break;
      default:  // the compression byte
        if (message.size() > 20) message[20] = static_cast<uint8_t>(random() % 100);
        break;
    }
  }
}

// Reads whatever the message holds; every failure must be the codec's own.
void ReadEverything(TMessageCodec& reader, bool asParameters) {
  reader.BeginUnpack();
  if (asParameters) {
    UnpackParameters(reader);
    return;
  }
  uint8_t small[8];
  std::string text;
  for (int item = 0; reader.RemainingSize() > 0; ++item) {
    switch (item % 3) {
      case 0:
        reader.Unpack(small, sizeof small);
        break;
      case 1:
        reader.UnpackString(text);
        break;
      default:
        reader.SkipUnpack();
        break;
    }
  }
}

TEST(MessageFuzzTest, MutatedMessagesNeverReadOutOfBounds) {
  const std::vector<std::vector<uint8_t>> seeds = SeedMessages();
  std::mt19937 random(kSeed);
  int complete = 0;
  int refused = 0;
  // One connection's codec reads every message, as a server thread does, shrinking its buffers
  // after each.
  TMessageCodec reader(OwnSignature(), {.MaxMessageSize = kCeiling});
  for (int round = 0; round < kRounds; ++round) {
    reader.ShrinkBuffers();
    std::vector<uint8_t> message = seeds[random() % seeds.size()];
    Mutate(message, random);
    TMemorySource source(message, 1 + static_cast<int32_t>(random() % 64));
    if (ReceiveMessage(source, reader, 0) != TReceiveResult::rrComplete) continue;
    ++complete;
    try {
      ReadEverything(reader, random() % 2 == 0);
    } catch (const EQDBEngineError& e) {
      ASSERT_EQ(e.ErrorCode(), QDB_UNCOMPRESS) << "round " << round;
      ++refused;
    }
  }
  // The mutations reach past the frame reader, and some of them fail inside.
  EXPECT_GT(complete, kRounds / 10);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qdb

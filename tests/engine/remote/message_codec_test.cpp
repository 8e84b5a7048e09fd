#include "engine/remote/message_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/blowfish.h"
#include "engine/base/error_codes.h"
#include "engine/remote/cipher_key.h"
#include "engine/remote/message_buffer.h"
#include "engine/remote/message_header.h"
#include "engine/remote/protocol_versions.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/remote/remote_test_support.h"

namespace qdb {
namespace {

using remote_test::Bytes;
using remote_test::Deliver;
using remote_test::OwnSignature;

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<uint8_t> SignatureBytes(const TMD5Digest& digest) {
  const auto bytes = MD5DigestToBytes(digest);
  return {bytes.begin(), bytes.end()};
}

TEST(MessageCodecTest, EmptyBodyMakesThirtyTwoBytes) {
  TMessageCodec codec(OwnSignature());
  codec.BeginPack(REQUEST_PING);
  codec.EndPack();
  const std::vector<uint8_t> expected =
      Concat({SignatureBytes(OwnSignature()), {32, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
  EXPECT_EQ(Bytes(codec.Message()), expected);
}

TEST(MessageCodecTest, ThreeItemRequestByteForByte) {
  TMessageCodec codec(OwnSignature());
  codec.BeginPack(60);
  codec.PackString("AB");
  codec.PackWord(0x0102);
  codec.PackInteger(-2);
  codec.EndPack();
  const std::vector<uint8_t> expected = Concat({
      SignatureBytes(OwnSignature()),
      {48, 0, 0, 0},           // total: 27 + 20, padded
      {0},                     // plain at session level 0
      {60, 0},                 // request code
      {20, 0, 0, 0},           // body size
      {2, 0, 0, 0, 'A', 'B'},  // string item
      {2, 0, 0, 0, 2, 1},      // Word item
      {4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF},
      {0},  // padding
  });
  EXPECT_EQ(Bytes(codec.Message()), expected);

  TMessageCodec reader(OwnSignature());
  Deliver(codec.Message(), reader);
  reader.BeginUnpack();
  EXPECT_EQ(reader.UnpackHeader().Code, 60);
  std::string text;
  EXPECT_EQ(reader.UnpackString(text), 2);
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(reader.UnpackWord(), 0x0102);
  EXPECT_EQ(reader.UnpackInteger(), -2);
  EXPECT_EQ(reader.RemainingSize(), 0);
}

// The small-body rule: only a 4.11 or later peer gets plain or level-1 small bodies.
TEST(MessageCodecTest, CompressionLevelFollowsBodySizeAndPeerVersion) {
  struct Case {
    int64_t peerVersion;
    int32_t bodySize;
    uint8_t compressionByte;
  };
  const Case cases[] = {
      {kVersionSmallBodyRule, 10, 60},
      {kVersionSmallBodyRule, 500, 61},
      {kVersionSmallBodyRule, 5000, 6},
      {41000, 10, 6},
      {41000, 500, 6},
      {41000, 5000, 6},
      {0, 10, 6},
      {0, 5000, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.peerVersion << " / " << c.bodySize);
    TMessageCodec writer(OwnSignature());
    writer.SetPeerVersion(c.peerVersion);
    writer.SetSessionCompression(6);
    writer.BeginPack(1);
    const std::string payload(c.bodySize - 4, 'q');
    writer.PackString(payload);
    writer.EndPack();
    EXPECT_EQ(writer.PackHeader().Compression, c.compressionByte);
    EXPECT_EQ(writer.Message().size() % 8, 0u);

    // A reader at session level 0 inflates whatever level was used and learns the writer's.
    TMessageCodec reader(MD5String("another engine"));
    Deliver(writer.Message(), reader);
    reader.BeginUnpack();
    EXPECT_EQ(reader.ReceivedSessionCompression(), 6);
    EXPECT_EQ(reader.UnpackHeader().BodySize, c.bodySize);
    EXPECT_EQ(reader.UnpackHeader().TotalSize, 27 + c.bodySize);
    std::string text;
    reader.UnpackString(text);
    EXPECT_EQ(text, payload);
  }
}

TEST(MessageCodecTest, CompressionByteTwoLevels) {
  EXPECT_EQ(MakeCompressionByte(1, 6), 61);
  EXPECT_EQ(MakeCompressionByte(0, 6), 60);
  EXPECT_EQ(MakeCompressionByte(6, 6), 6);
  EXPECT_EQ(UsedCompressionLevel(61), 1);
  EXPECT_EQ(SessionCompressionLevel(61), 6);
  EXPECT_EQ(UsedCompressionLevel(7), 7);
  EXPECT_EQ(SessionCompressionLevel(7), 7);
}

// Past the first exchange only the signature and the total travel in clear: the rest is one
// chain that starts from 8 random bytes, so equal messages encipher differently and no byte of
// the body, its last ones included, shows. The first exchange travels in clear altogether.
TEST(MessageCodecTest, EncipheredMessageShowsOnlySignatureAndTotal) {
  auto build = [](bool encrypted, bool initializing) {
    TMessageCodec codec(OwnSignature());
    if (encrypted) codec.SetCipher(std::make_unique<TCipherKey>("segredo"));
    codec.SetInitializing(initializing);
    codec.BeginPack(REQUEST_LOGIN);
    codec.PackString("Admin");
    codec.PackString("KpWelst");
    codec.EndPack();
    return Bytes(codec.Message());
  };
  const std::vector<uint8_t> plain = build(false, false);
  const std::vector<uint8_t> cipher = build(true, false);
  ASSERT_EQ(plain.size(), 48u);  // 27 + 20 body bytes, padded
  ASSERT_EQ(cipher.size(), 60u);  // 20 + (8 random + 7 + 20 body bytes, padded to 40)
  EXPECT_EQ(GetInt32LE(cipher.data() + kHeaderTotalSizeOffset), 60);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 16, cipher.begin()));
  const std::vector<uint8_t> again = build(true, false);
  EXPECT_FALSE(std::equal(cipher.begin() + 20, cipher.end(), again.begin() + 20));
  const std::string password = "KpWelst";
  for (const auto* message : {&cipher, &again}) {
    EXPECT_EQ(std::search(message->begin(), message->end(), password.begin(), password.end()),
              message->end());
  }
  // The same bytes from the block cipher itself: one CBC chain from offset 20 to the end, keyed
  // with the password's digest, over the random block, header bytes 20 to 26, body and zeros.
  TBlowfishContext context;
  const auto key = MD5DigestToBytes(MD5String("segredo"));
  BlowfishInit(context, key.data(), key.size());
  std::vector<uint8_t> opened(cipher.begin() + 20, cipher.end());
  BlowfishDecryptBuffer(context, opened.data(), opened.size());
  std::vector<uint8_t> expected(plain.begin() + 20, plain.begin() + 47);
  expected.insert(expected.begin(), opened.begin(), opened.begin() + 8);
  expected.resize(40, 0);
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(build(true, true), plain);

  for (const auto* message : {&cipher, &again}) {
    TMessageCodec reader(OwnSignature());
    reader.SetCipher(std::make_unique<TCipherKey>("segredo"));
    Deliver(*message, reader);
    reader.BeginUnpack();
    EXPECT_EQ(reader.UnpackHeader().Code, REQUEST_LOGIN);
    std::string user;
    std::string text;
    reader.UnpackString(user);
    reader.UnpackString(text);
    EXPECT_EQ(user, "Admin");
    EXPECT_EQ(text, password);
    EXPECT_EQ(reader.RemainingSize(), 0);
  }
  // A plain message's alignment is refused on an enciphered connection, and the other way.
  TMessageCodec reader(OwnSignature());
  reader.SetCipher(std::make_unique<TCipherKey>("segredo"));
  EXPECT_FALSE(reader.AcceptableTotal(48));
  EXPECT_TRUE(reader.AcceptableTotal(52));
  EXPECT_FALSE(reader.AcceptableTotal(28));
  reader.SetInitializing(true);
  EXPECT_TRUE(reader.AcceptableTotal(48));
  EXPECT_FALSE(reader.AcceptableTotal(52));
}

TEST(MessageCodecTest, ReadingExactlyToTheEndWorksAndOneMoreRaises) {
  TMessageCodec writer(OwnSignature());
  writer.BeginPack(1);
  writer.PackString("xyz");
  writer.EndPack();
  TMessageCodec reader(OwnSignature());
  Deliver(writer.Message(), reader);
  reader.BeginUnpack();
  char dest[3];
  EXPECT_EQ(reader.Unpack(dest, sizeof dest), 3);
  EXPECT_EQ(reader.RemainingSize(), 0);
  EXPECT_EQ(ErrorCodeOf([&] { reader.SkipUnpack(); }), QDB_UNCOMPRESS);
}

// Items whose length field lies: beyond the message by one byte, negative, or longer than the
// destination the reader names.
TEST(MessageCodecTest, LyingItemLengthsRaise15002) {
  struct Case {
    const char* name;
    int32_t lengthField;
    int32_t capacity;
  };
  const Case cases[] = {
      {"one byte beyond the message", 5, 16},
      {"negative", -1, 16},
      {"longer than the destination", 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMessageCodec writer(OwnSignature());
    writer.BeginPack(1);
    writer.PackString("abcd");
    writer.EndPack();
    std::vector<uint8_t> message = Bytes(writer.Message());
    PutInt32LE(message.data() + kMessageHeaderSize, c.lengthField);
    TMessageCodec reader(OwnSignature());
    Deliver(message, reader);
    reader.BeginUnpack();
    char dest[16];
    EXPECT_EQ(ErrorCodeOf([&] { reader.Unpack(dest, c.capacity); }), QDB_UNCOMPRESS);
  }
}

// A header the reader cannot trust is refused before anything is read from the body.
TEST(MessageCodecTest, BeginUnpackRefusesHeadersThatDoNotFit) {
  TMessageCodec writer(OwnSignature());
  writer.BeginPack(1);
  writer.PackString(std::string(40, 'z'));
  writer.EndPack();
  const std::vector<uint8_t> good = Bytes(writer.Message());
  struct Case {
    const char* name;
    size_t offset;
    int32_t value;
    bool isByte;
  };
  const Case cases[] = {
      {"total not the bytes received", kHeaderTotalSizeOffset, 64, false},
      {"total not a multiple of 8", kHeaderTotalSizeOffset, 73, false},
      {"body size above total - 27", kHeaderBodySizeOffset, 46, false},
      {"negative body size", kHeaderBodySizeOffset, -4, false},
      {"garbage marked level 6", kHeaderCompressionOffset, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> message = good;
    if (c.isByte) {
      message[c.offset] = static_cast<uint8_t>(c.value);
    } else {
      PutInt32LE(message.data() + c.offset, c.value);
    }
    TMessageCodec reader(OwnSignature());
    Deliver(message, reader);
    EXPECT_EQ(ErrorCodeOf([&] { reader.BeginUnpack(); }), QDB_UNCOMPRESS);
  }
}

TEST(MessageCodecTest, InflatedBodyOverTheCeilingIsRefused) {
  TMessageCodec writer(OwnSignature());
  writer.SetSessionCompression(9);
  writer.BeginPack(1);
  writer.PackString(std::string(200000, 'a'));
  writer.EndPack();
  ASSERT_LT(writer.Message().size(), 4096u);
  TMessageCodec reader(OwnSignature(), {.MaxMessageSize = 100000});
  Deliver(writer.Message(), reader);
  EXPECT_EQ(ErrorCodeOf([&] { reader.BeginUnpack(); }), QDB_UNCOMPRESS);
}

TEST(MessageCodecTest, BuffersGrowAndShrinkInSteps) {
  TMessageCodec codec(OwnSignature());
  codec.BeginPack(1);
  codec.PackString(std::string(70000, 'b'));
  codec.EndPack();
  EXPECT_EQ(codec.Message().size(), 70032u);
  // A later, shorter message keeps no bytes of the longer one in its padding.
  codec.BeginPack(1);
  codec.PackString("cc");
  codec.EndPack();
  const std::vector<uint8_t> message = Bytes(codec.Message());
  ASSERT_EQ(message.size(), 40u);
  for (size_t i = 33; i < 40; ++i) EXPECT_EQ(message[i], 0) << i;
  codec.ShrinkBuffers();
  EXPECT_EQ(codec.ReceiveBuffer().Capacity(), 65536);
}

TEST(MessageCodecTest, PackingBeyondTheCeilingRaises15001) {
  TMessageCodec codec(OwnSignature(), {.MaxMessageSize = 1024});
  codec.BeginPack(1);
  EXPECT_EQ(ErrorCodeOf([&] { codec.PackString(std::string(2000, 'x')); }), QDB_COMPRESS);
}

// The ceiling holds to the byte in either mode: the largest item that still fits makes a message
// of at most the ceiling, one byte more raises, whether the item comes alone or after others.
TEST(MessageCodecTest, TheLargestItemThatFitsTheCeilingIsTakenAndOneByteMoreRaises) {
  struct Case {
    const char* name;
    bool encrypted;
    int32_t largest;  // 1,024 = 27 + 4 + 993 padded; enciphered 20 + (8 + 7 + 4 + 981) padded
  };
  const Case cases[] = {{"plain", false, 993}, {"enciphered", true, 981}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int32_t before : {0, 1, 40}) {
      SCOPED_TRACE(before);
      auto codec = [&] {
        auto made =
            std::make_unique<TMessageCodec>(OwnSignature(), TCodecLimits{.MaxMessageSize = 1024});
        if (c.encrypted) made->SetCipher(std::make_unique<TCipherKey>("segredo"));
        made->BeginPack(1);
        // Items packed first take their bytes and lengths from the one that fills the rest.
        for (int32_t i = 0; i < before; ++i) made->Pack(nullptr, 0);
        return made;
      };
      const int32_t fits = c.largest - 4 * before;
      auto full = codec();
      full->PackString(std::string(static_cast<size_t>(fits), 'x'));
      full->EndPack();
      EXPECT_LE(full->Message().size(), 1024u);
      EXPECT_GE(full->Message().size(), 1017u);
      auto over = codec();
      const std::string tooLong(static_cast<size_t>(fits + 1), 'x');
      EXPECT_EQ(ErrorCodeOf([&] { over->PackString(tooLong); }), QDB_COMPRESS);
    }
  }
}

// A body gathered elsewhere after a header's room becomes the message without a copy: plain,
// compressed and enciphered, the peer reads the same items as from a body packed item by item,
// and the gathering buffer keeps the codec's former send buffer. It is refused after an item was
// packed, past the gathered bytes and past the ceiling.
TEST(MessageCodecTest, AGatheredBodyIsSentAsIfPackedItemByItem) {
  std::vector<uint8_t> items;
  const auto item = [&](const std::string& text) {
    uint8_t length[4];
    PutInt32LE(length, static_cast<int32_t>(text.size()));
    items.insert(items.end(), length, length + 4);
    items.insert(items.end(), text.begin(), text.end());
  };
  item("primeiro");
  item(std::string(3000, 'x'));
  item("");
  struct TMode {
    uint8_t Compression;
    bool Encrypted;
  };
  for (const TMode mode : {TMode{0, false}, TMode{6, false}, TMode{0, true}}) {
    SCOPED_TRACE(std::to_string(mode.Compression) + (mode.Encrypted ? " encrypted" : ""));
    TMessageCodec writer(OwnSignature());
    writer.SetPeerVersion(kVersionSmallBodyRule);
    writer.SetSessionCompression(mode.Compression);
    if (mode.Encrypted) writer.SetCipher(std::make_unique<TCipherKey>("segredo"));
    TMessageBuffer gathered;
    gathered.Reserve(kMessageHeaderSize + static_cast<int64_t>(items.size()));
    std::copy(items.begin(), items.end(), gathered.Data() + kMessageHeaderSize);
    const uint8_t* const body = gathered.Data();
    writer.BeginPack(0);
    writer.TakeGatheredBody(gathered, static_cast<int64_t>(items.size()));
    EXPECT_NE(gathered.Data(), body);
    EXPECT_GE(gathered.Capacity(), kMessageBufferStep);
    writer.EndPack();

    TMessageCodec reader(OwnSignature());
    reader.SetPeerVersion(kVersionSmallBodyRule);
    if (mode.Encrypted) reader.SetCipher(std::make_unique<TCipherKey>("segredo"));
    Deliver(writer.Message(), reader);
    reader.BeginUnpack();
    std::string text;
    reader.UnpackString(text);
    EXPECT_EQ(text, "primeiro");
    reader.UnpackString(text);
    EXPECT_EQ(text, std::string(3000, 'x'));
    reader.UnpackString(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(reader.RemainingSize(), 0);
  }

  TMessageBuffer gathered;
  gathered.Reserve(kMessageHeaderSize + 64);
  TMessageCodec after(OwnSignature());
  after.BeginPack(0);
  after.PackInteger(1);
  EXPECT_EQ(ErrorCodeOf([&] { after.TakeGatheredBody(gathered, 8); }), QDB_COMPRESS);
  TMessageCodec past(OwnSignature());
  past.BeginPack(0);
  EXPECT_EQ(ErrorCodeOf([&] { past.TakeGatheredBody(gathered, gathered.Capacity()); }),
            QDB_COMPRESS);
  EXPECT_EQ(ErrorCodeOf([&] { past.TakeGatheredBody(gathered, -1); }), QDB_COMPRESS);
  TMessageCodec narrow(OwnSignature(), {.MaxMessageSize = 4096});
  narrow.BeginPack(0);
  EXPECT_EQ(ErrorCodeOf([&] { narrow.TakeGatheredBody(gathered, 8192); }), QDB_COMPRESS);
}

// The rest of a received body is handed over, from the received message (plain and enciphered)
// or from the inflated body: the items between `begin` and `end` are those TakeRemainingItems
// gives, and the codec receives its next message into the buffer it got back, whatever its size.
// A long rest trades places with `handed` (no copy); a short one is copied, and the codec keeps a
// whole buffer step for the next message instead of one it must grow and clear again.
TEST(MessageCodecTest, TheRestOfABodyIsHandedOverWhole) {
  struct TMode {
    uint8_t Compression;
    bool Encrypted;
  };
  for (const size_t text : {size_t{2000}, size_t{20000}}) {
    for (const TMode mode : {TMode{0, false}, TMode{6, false}, TMode{0, true}}) {
      SCOPED_TRACE(std::to_string(text) + " bytes, compression " +
                   std::to_string(mode.Compression) + (mode.Encrypted ? " encrypted" : ""));
      const auto codec = [&] {
        auto made = std::make_unique<TMessageCodec>(OwnSignature());
        made->SetPeerVersion(kVersionSmallBodyRule);
        made->SetSessionCompression(mode.Compression);
        if (mode.Encrypted) made->SetCipher(std::make_unique<TCipherKey>("segredo"));
        return made;
      };
      auto writer = codec();
      auto reader = codec();
      std::vector<uint8_t> handed(100, 0xEE);  // a size no step is made of
      for (int round = 0; round < 3; ++round) {
        writer->BeginPack(0);
        writer->PackInteger(round);
        writer->PackString(std::string(text, static_cast<char>('a' + round)));
        writer->PackInteger(-7);
        writer->EndPack();
        Deliver(writer->Message(), *reader);
        reader->BeginUnpack();
        EXPECT_EQ(reader->UnpackInteger(), round);
        size_t begin = 0;
        size_t end = 0;
        reader->HandOverRemainingItems(handed, begin, end);
        EXPECT_EQ(reader->RemainingSize(), 0);
        ASSERT_LE(end, handed.size());
        ASSERT_EQ(end - begin, 4 + text + 4 + 4u);
        int32_t length = 0;
        std::memcpy(&length, handed.data() + begin, 4);
        EXPECT_EQ(length, static_cast<int32_t>(text));
        EXPECT_EQ(handed[begin + 4], 'a' + round);
        EXPECT_EQ(handed[begin + 4 + text - 1], 'a' + round);
        int32_t last = 0;
        std::memcpy(&last, handed.data() + end - 4, 4);
        EXPECT_EQ(last, -7);
        if (text < TMessageCodec::kCopiedHandOver) {
          EXPECT_EQ(reader->ReceiveBuffer().Capacity(), kMessageBufferStep);
          // Emptied between rounds, as a cursor empties its copy when it is refreshed.
          handed.clear();
        }
      }
    }
  }
}

}  // namespace
}  // namespace qdb

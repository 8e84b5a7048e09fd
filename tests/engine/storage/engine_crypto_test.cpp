/*
 * Checks the engine's block cipher and its compression, first with the built-in code and then with
 * host callbacks in its place. Encrypt and Decrypt work on a context from CryptoInit, in blocks of
 * 8 bytes, and reset the chain at the end of a call. Compress and Decompress turn failures into
 * engine errors with codes of their own. The callbacks sit on the process-wide engine, so the
 * fixture clears them after each test.
 */
#include "engine/storage/engine_crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/md5.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_compression.h"

namespace qdb {
namespace {

class EngineHooksTest : public ::testing::Test {
 protected:
  // Runs after a failed test as well, so a raising hook cannot leak into the next one.
  void TearDown() override {
    TDataEngine& engine = GetDataEngine();
    engine.SetCompressCallback(nullptr, nullptr);
    engine.SetDecompressCallback(nullptr, nullptr);
    engine.SetEncryptBlockCallback(nullptr, nullptr);
    engine.SetCryptoResetCallback(nullptr, nullptr);
  }
};

TEST_F(EngineHooksTest, EncryptTransformsWholeBlocksAndRestartsTheChain) {
  const auto key = MD5DigestToBytes(MD5String("senha"));
  void* context = nullptr;
  int32_t size = 0;
  CryptoInit(key.data(), 16, context, size);
  EXPECT_EQ(size, 4184);

  // 20 bytes make two blocks of 8 and a tail of 4, which has to come out unchanged.
  std::array<uint8_t, 20> plain{};
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i + 1);
  std::array<uint8_t, 20> once = plain;
  Encrypt(context, once.data(), 20);
  EXPECT_NE(std::memcmp(once.data(), plain.data(), 8), 0);
  EXPECT_NE(std::memcmp(once.data() + 8, plain.data() + 8, 8), 0);
  EXPECT_EQ(std::memcmp(once.data() + 16, plain.data() + 16, 4), 0);

  std::array<uint8_t, 20> twice = plain;
  Encrypt(context, twice.data(), 20);
  // Equal output shows that the second call did not continue the chain of the first.
  EXPECT_EQ(twice, once);
  Decrypt(context, twice.data(), 20);
  EXPECT_EQ(twice, plain);

  // 7 bytes hold no whole block, so nothing is enciphered.
  std::array<uint8_t, 7> tiny{1, 2, 3, 4, 5, 6, 7};
  Encrypt(context, tiny.data(), 7);
  EXPECT_EQ(tiny, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
  CryptoFree(context);
  // CryptoFree takes the pointer by reference and clears it.
  EXPECT_EQ(context, nullptr);
}

int resets = 0;

bool FailingBlock(void*, void*, void*) {
  throw std::runtime_error("hook failed");
}
bool CountingReset(void*, void*) {
  ++resets;
  return true;
}

TEST_F(EngineHooksTest, TheChainIsResetEvenWhenABlockFails) {
  GetDataEngine().SetEncryptBlockCallback(nullptr, &FailingBlock);
  GetDataEngine().SetCryptoResetCallback(nullptr, &CountingReset);
  // The counter is global because the hook is a plain function, so it starts from zero here.
  resets = 0;
  uint8_t buffer[16] = {};
  // The block hook stands in for the cipher and ignores its arguments, so a null context will do.
  EXPECT_THROW(Encrypt(nullptr, buffer, 16), std::runtime_error);
  EXPECT_EQ(resets, 1);
  Encrypt(nullptr, buffer, 3);  // no whole block, still a reset
  EXPECT_EQ(resets, 2);
}

TEST_F(EngineHooksTest, ZlibRoundTripAndDamagedInput) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 13);
  const std::vector<uint8_t> packed = Compress(data.data(), 5000, 6);
  EXPECT_LT(packed.size(), data.size());
  EXPECT_EQ(Decompress(packed.data(), static_cast<int32_t>(packed.size())), data);
  // Empty input still gives a stream, and that stream unpacks to nothing.
  const std::vector<uint8_t> empty = Compress(nullptr, 0, 6);
  EXPECT_TRUE(Decompress(empty.data(), static_cast<int32_t>(empty.size())).empty());

  struct Case {
    const char* what;
    std::vector<uint8_t> input;
  };
  std::vector<uint8_t> trailing = packed;
  trailing.push_back(0);
  const Case cases[] = {
      {"cut short", std::vector<uint8_t>(packed.begin(), packed.end() - 5)},
      {"bytes after the stream", trailing},
      {"not a stream", std::vector<uint8_t>(40, 0x55)},
  };
  for (const Case& c : cases) {
    try {
      Decompress(c.input.data(), static_cast<int32_t>(c.input.size()));
      // Reached only if no error was raised; unlike FAIL, it lets the remaining cases run.
      ADD_FAILURE() << c.what;
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 15002) << c.what;
    }
  }
}

bool RaisingCompress(void*, const void*, int32_t, uint8_t, void*&, int32_t&) {
  throw std::runtime_error("the host's own message");
}

bool ReversingCompress(void* clientData, const void* in, int32_t inBytes, uint8_t, void*& out,
                       int32_t& outBytes) {
  ++*static_cast<int*>(clientData);
  // The buffer is not freed here: it passes to Compress through out, with its length in outBytes.
  out = std::malloc(inBytes);
  for (int32_t i = 0; i < inBytes; ++i) {
    static_cast<uint8_t*>(out)[i] = static_cast<const uint8_t*>(in)[inBytes - 1 - i];
  }
  outBytes = inBytes;
  return true;
}

TEST_F(EngineHooksTest, CompressionHooksReplaceZlibAndTheirFailuresBecome15001) {
  int calls = 0;
  GetDataEngine().SetCompressCallback(&calls, &ReversingCompress);
  const uint8_t input[3] = {1, 2, 3};
  // The reversed bytes, in place of a zlib stream, prove that the hook did the work.
  EXPECT_EQ(Compress(input, 3, 6), (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(calls, 1);

  GetDataEngine().SetCompressCallback(nullptr, &RaisingCompress);
  try {
    Compress(input, 3, 6);
    FAIL();
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 15001);
    // The hook's own text is dropped; only the code reaches the caller.
    EXPECT_EQ(e.ErrorMessage(), "");
    EXPECT_EQ(e.ErrorTableName(), "");
  }
}

}  // namespace
}  // namespace qdb

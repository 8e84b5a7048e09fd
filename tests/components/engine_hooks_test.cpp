// The cipher and compression hooks as the holder installs them: one by one, only while a
// handler is set, and gone again with the defaults, so that the engine's own cipher and zlib
// are back; checked on the files of tables written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "components/qdb_engine_instance.h"
#include "components/qdb_table.h"
#include "engine/base/zlib_compression.h"
#include "engine/storage/data_engine.h"
#include "platform/data/field.h"
#include "tests/components/table_test_support.h"

namespace qdb {
namespace {

using components_testing::TableTest;

bool FileHolds(const std::string& path, const std::string& text) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class EngineHooksTest : public TableTest {
 protected:
  ~EngineHooksTest() override { Holder().SetDefaults(); }
  TQDBEngineInstance& Holder() { return Engine().Instance(); }
  const TEngineHooks& Hooks() { return Holder().Handle().Hooks(); }

  // A table with a compressed memo.
  void CreateNotes(const std::string& name) {
    TFieldDefinition memo = Field("Obs", kTypeBlob);
    memo.SubType = kSubTypeMemo;
    memo.Compression = 6;
    CreateTable(name, {Field("Nome", kTypeString, 20), memo}, 0, {});
  }
  // Writes one row through a table component and reads the field back after reopening.
  std::string WriteAndReadBack(const std::string& name, const std::string& field,
                               const std::string& value) {
    TQDBTable table;
    table.SetDatabaseName("Biblio");
    table.SetTableName(name);
    table.Open();
    table.Append();
    table.FieldByName(field)->SetAsString(value);
    table.Post();
    table.Close();
    table.Open();
    table.First();
    return table.FieldByName(field)->AsString();
  }
  // The engine keeps files of closed tables open for a while; this lets them go.
  void ReleaseFiles() { database_.Close(); }

  // A toy cipher whose state is the key: each byte of a block is XORed with the key's.
  void InstallHostCipher(int& blocks) {
    Holder().SetOnCryptoInit([](TQDBEngineInstance*, const void* key, int32_t keyLen,
                                std::vector<uint8_t>& state) {
      const auto* bytes = static_cast<const uint8_t*>(key);
      state.assign(bytes, bytes + keyLen);
    });
    auto xorBlock = [&blocks](TQDBEngineInstance*, void* data, void* block) {
      ++blocks;
      for (int i = 0; i < 8; ++i)
        static_cast<uint8_t*>(block)[i] ^= static_cast<uint8_t*>(data)[i] | 0x80;
    };
    Holder().SetOnEncryptBlock(xorBlock);
    Holder().SetOnDecryptBlock(xorBlock);
    Holder().SetOnCryptoReset([](TQDBEngineInstance*, void*) {});
  }
};

TEST_F(EngineHooksTest, EachHookIsInstalledOnItsOwnWhileItsHandlerIsSet) {
  TQDBEngineInstance* sender = nullptr;
  Holder().SetOnCryptoInit([&sender](TQDBEngineInstance* holder, const void*, int32_t,
                                     std::vector<uint8_t>&) { sender = holder; });
  ASSERT_TRUE(Hooks().CryptoInit);
  void* state = nullptr;
  int32_t stateBytes = -1;
  Hooks().CryptoInit("k", 1, state, stateBytes);
  EXPECT_EQ(sender, &Holder());  // the hook reaches the handler of the holder that installed it
  EXPECT_EQ(state, nullptr);  // the handler's empty state
  EXPECT_EQ(stateBytes, 0);
  EXPECT_FALSE(Hooks().EncryptBlock);
  EXPECT_FALSE(Hooks().DecryptBlock);
  EXPECT_FALSE(Hooks().CryptoReset);
  Holder().SetOnCompress(
      [](TQDBEngineInstance*, const void*, int32_t, uint8_t, std::vector<uint8_t>&) {});
  EXPECT_TRUE(Hooks().Compress);
  EXPECT_FALSE(Hooks().Decompress);
  Holder().SetOnCryptoInit(nullptr);
  EXPECT_FALSE(Hooks().CryptoInit);
}

TEST_F(EngineHooksTest, TheHostsCipherWritesAndReadsAnEncryptedTable) {
  int blocks = 0;
  InstallHostCipher(blocks);
  storage_testing::CreateTestTable(*database_.Handle(), "Cofre", false, "segredo");
  DefaultSession().AddPassword("segredo");
  EXPECT_EQ(WriteAndReadBack("Cofre", "Nome", "Tesouro escondido"), "Tesouro escondido");
  EXPECT_GT(blocks, 0);
  ReleaseFiles();
  EXPECT_FALSE(FileHolds(folder_.Path() + "Cofre.dat", "Tesouro escondido"));
}

// A defaulted engine must not keep hooks whose handlers are gone: a cipher hook without a
// handler hands blocks back untouched, and an encrypted table would be written plain.
TEST_F(EngineHooksTest, TheDefaultsRemoveEveryHookAndTheEnginesCipherIsBack) {
  int blocks = 0;
  InstallHostCipher(blocks);
  Holder().SetOnCompress(
      [](TQDBEngineInstance*, const void*, int32_t, uint8_t, std::vector<uint8_t>&) {});
  Holder().SetOnDecompress([](TQDBEngineInstance*, const void*, int32_t, std::vector<uint8_t>&) {});
  Holder().SetOnTextIndexFilter(
      [](TQDBEngineInstance*, const std::string&, const std::string&, std::string&) {});
  Holder().SetOnTextIndexTokenFilter([](TQDBEngineInstance*, const std::string&,
                                        const std::string&, const std::string&, bool&) {});
  Holder().SetOnCustomFunction(
      [](TQDBEngineInstance*, const std::string&, TQDBParams&, Variant&) {});
  Holder().SetDefaults();
  const struct {
    const char* name;
    bool installed;
  } hooks[] = {
      {"crypto init", bool(Hooks().CryptoInit)},
      {"encrypt block", bool(Hooks().EncryptBlock)},
      {"decrypt block", bool(Hooks().DecryptBlock)},
      {"crypto reset", bool(Hooks().CryptoReset)},
      {"compress", bool(Hooks().Compress)},
      {"decompress", bool(Hooks().Decompress)},
      {"text filter", bool(Hooks().TextIndexFilter)},
      {"word filter", bool(Hooks().TextIndexTokenFilter)},
      {"custom function", bool(Hooks().CustomFunction)},
  };
  for (const auto& hook : hooks) EXPECT_FALSE(hook.installed) << hook.name;
  EXPECT_FALSE(Holder().OnCryptoInit());
  EXPECT_FALSE(Holder().OnCompress());
  // The adapters the holder keeps for its life stay.
  EXPECT_TRUE(Hooks().Trigger);
  EXPECT_TRUE(Hooks().GetCustomFunctions);

  storage_testing::CreateTestTable(*database_.Handle(), "Cofre", false, "segredo");
  DefaultSession().AddPassword("segredo");
  EXPECT_EQ(WriteAndReadBack("Cofre", "Nome", "Tesouro escondido"), "Tesouro escondido");
  EXPECT_EQ(blocks, 0);
  ReleaseFiles();
  EXPECT_FALSE(FileHolds(folder_.Path() + "Cofre.dat", "Tesouro escondido"));
}

TEST_F(EngineHooksTest, TheHostsCompressionStoresBlobsAndClearingItRestoresZlib) {
  const std::string text = "Era uma vez um livro " + std::string(400, 'z') + " fim.";
  int compressed = 0, decompressed = 0;
  // The host's "compression": the bytes reversed.
  Holder().SetOnCompress([&](TQDBEngineInstance*, const void* in, int32_t bytes, uint8_t level,
                             std::vector<uint8_t>& out) {
    ++compressed;
    EXPECT_EQ(level, 6);
    const auto* first = static_cast<const uint8_t*>(in);
    out.assign(std::make_reverse_iterator(first + bytes), std::make_reverse_iterator(first));
  });
  Holder().SetOnDecompress(
      [&](TQDBEngineInstance*, const void* in, int32_t bytes, std::vector<uint8_t>& out) {
        ++decompressed;
        const auto* first = static_cast<const uint8_t*>(in);
        out.assign(std::make_reverse_iterator(first + bytes), std::make_reverse_iterator(first));
      });
  CreateNotes("Notas");
  EXPECT_EQ(WriteAndReadBack("Notas", "Obs", text), text);
  EXPECT_GT(compressed, 0);
  EXPECT_GT(decompressed, 0);

  // Without OnCompress the engine compresses with zlib again: what it stores is a zlib stream,
  // read here by a decompression handler that only knows zlib.
  Holder().SetOnCompress(nullptr);
  EXPECT_FALSE(Hooks().Compress);
  Holder().SetOnDecompress(
      [&](TQDBEngineInstance*, const void* in, int32_t bytes, std::vector<uint8_t>& out) {
        ++decompressed;
        out = ZlibDecompress(in, static_cast<size_t>(bytes), 1 << 20);
      });
  const int before = compressed;
  decompressed = 0;
  CreateNotes("Zlib");
  EXPECT_EQ(WriteAndReadBack("Zlib", "Obs", text), text);
  EXPECT_EQ(compressed, before);
  EXPECT_GT(decompressed, 0);
  ReleaseFiles();
  std::string reversed(text.rbegin(), text.rend());
  EXPECT_TRUE(FileHolds(folder_.Path() + "Notas.blb", reversed.substr(0, 30)));
  EXPECT_FALSE(FileHolds(folder_.Path() + "Zlib.blb", std::string(100, 'z')));
}

}  // namespace
}  // namespace qdb

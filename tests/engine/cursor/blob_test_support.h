// What the BLOB and full-text tests share: a table of books with a memo, a binary BLOB and a
// compressed memo, its name and memo in the full-text index, 64-byte BLOB blocks (46 bytes of a
// value each) so that short texts already take chains of blocks, and records written through the
// record writer's BLOB and full-text steps in the writer's order.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/locale_string_list.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_fields.h"
#include "engine/storage/blob_block.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_page.h"
#include "engine/storage/index_page_format.h"
#include "tests/engine/cursor/blob_write_steps.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb::cursor_testing {

inline constexpr uint16_t kCodigo = 1;
inline constexpr uint16_t kNome = 2;
inline constexpr uint16_t kObs = 3;
inline constexpr uint16_t kDados = 4;
inline constexpr uint16_t kResumo = 5;
inline constexpr int32_t kBlockData = 64 - 18;

inline std::vector<TFieldDefinition> BlobFields() {
  TFieldDefinition resumo = Field("Resumo", kTypeBlob, kSubTypeMemo);
  resumo.Compression = 6;
  return Numbered({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 40),
                   Field("Obs", kTypeBlob, kSubTypeMemo), Field("Dados", kTypeBlob), resumo});
}

inline std::string TextOf(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// One full-text key, read back: field number, word, record ID, and the leaf's record number.
struct TWordKey {
  uint16_t Field = 0;
  std::string Word;
  int32_t RecordID = 0;
  int32_t RecordNumber = 0;
  auto operator<=>(const TWordKey&) const = default;
};

// The B-tree tests' views of the tree check that record writes leave every index sound.
class BlobTest : public btree_testing::BTreeTest {
 protected:
  // Creates "Livros" (name and memo in the full-text index, and the secondary indexes) and opens
  // a cursor on it.
  void OpenBooks(bool exclusive = false, TNewTableSettings settings = {.BlobBlockSize = 64},
                 const std::vector<btree_testing::TIndexShape>& secondary = {}) {
    TIndexDefinitionSlots indexes{};
    indexes[kTextIndexSlot].KeyFields[0] = kNome;
    indexes[kTextIndexSlot].KeyFields[1] = kObs;
    indexes[kTextIndexSlot].KeyFieldCount = 2;
    for (size_t i = 0; i < secondary.size(); ++i)
      indexes[i + 1] = btree_testing::MakeIndex(secondary[i]);
    CreateTable("Livros", settings, BlobFields(), static_cast<uint8_t>(secondary.size()), indexes);
    cursor_ = &Reader(exclusive);
  }
  TDataCursor& Reader(bool exclusive = false) {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.SetExclusive(exclusive);
    cursor.OpenCursor();
    return cursor;
  }
  std::vector<uint8_t> NewRecord(TDataCursor& cursor, int32_t code, const char* name = nullptr) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.PutField(kCodigo, record.data(), &code, false, false);
    if (name) cursor.PutField(kNome, record.data(), name, false, false);
    return record;
  }
  // Opens the field read-write in the record and writes the whole text.
  void WriteText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field,
                 const std::string& text) {
    cursor.OpenBlob(field, record.data(), bmReadWrite);
    cursor.TruncateBlob(field, record.data(), 0);
    cursor.PutBlob(field, record.data(), 0, text.data(), static_cast<int32_t>(text.size()));
  }
  // The BLOB's whole value through an open of its own, freed again.
  std::string ReadText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field) {
    const int32_t size = cursor.OpenBlob(field, record.data(), bmRead);
    std::string text(static_cast<size_t>(size), '\0');
    EXPECT_EQ(cursor.GetBlob(field, record.data(), 0, text.data(), size), size);
    cursor.FreeBlob(field, record.data());
    return text;
  }
  // A record with texts in the memos, appended; its number.
  int32_t AppendBook(int32_t code, const char* name, const std::string& obs,
                     const std::string& resumo = "") {
    std::vector<uint8_t> record = NewRecord(*cursor_, code, name);
    if (!obs.empty()) WriteText(*cursor_, record, kObs, obs);
    if (!resumo.empty()) WriteText(*cursor_, record, kResumo, resumo);
    const int32_t number = AppendThroughSteps(*cursor_, record);
    cursor_->ReleaseBlobHandles(record.data(), false);
    return number;
  }
  int32_t BlockOf(const std::vector<uint8_t>& record, uint16_t field) const {
    int32_t value = 0;
    cursor_->GetField(field, record.data(), &value);
    return value;
  }
  // The chain's blocks from its first: (number, total length, next).
  std::vector<TBlockHeader> Chain(int32_t first) {
    std::vector<TBlockHeader> chain;
    for (int32_t number = first; number != 0 && chain.size() < 1000;) {
      TBlockPin block = cursor_->GetBlock(number, kDirectionNone, 1);
      chain.push_back(block->Header());
      number = block->NextNumber();
    }
    return chain;
  }
  // The bytes a chain holds, TotalLength of them.
  std::vector<uint8_t> ChainBytes(int32_t first) {
    std::vector<uint8_t> bytes;
    int32_t total = -1;
    for (int32_t number = first; number != 0;) {
      TBlockPin block = cursor_->GetBlock(number, kDirectionNone, 1);
      if (total < 0) total = block->TotalLength();
      std::vector<uint8_t> data(block->Length());
      block->GetBlockData(0, block->Length(), data.data());
      bytes.insert(bytes.end(), data.begin(), data.end());
      number = block->NextNumber();
    }
    bytes.resize(static_cast<size_t>(std::max(total, 0)));
    return bytes;
  }
  // Every key of the full-text index, in key order along the leaves.
  std::vector<TWordKey> TextKeys(TDataCursor& cursor) {
    std::vector<TWordKey> keys;
    const uint8_t former = cursor.IndexPos();
    cursor.SetCurrentIndex(kTextIndexSlot);
    int32_t number = cursor.DataTable()->IndexFile()->GetRootPageNumber(kTextIndexSlot);
    while (number != 0) {
      TPagePin page = cursor.GetPage(number);
      if (IsLeafPageType(page->PageType())) break;
      number = page->GetRecordNumber(1);
    }
    while (number != 0) {
      TPagePin page = cursor.GetPage(number);
      for (int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
        const uint8_t* key = page->GetKey(k);
        TWordKey word;
        word.Field = static_cast<uint16_t>(key[1] << 8 | key[2]);
        word.Word.assign(reinterpret_cast<const char*>(key + 3),
                         strnlen(reinterpret_cast<const char*>(key + 3), 61));
        word.RecordID = static_cast<int32_t>((static_cast<uint32_t>(key[64]) << 24 |
                                              static_cast<uint32_t>(key[65]) << 16 |
                                              static_cast<uint32_t>(key[66]) << 8 | key[67]) ^
                                             0x80000000u);
        word.RecordNumber = page->GetRecordNumber(k);
        keys.push_back(word);
      }
      number = page->RightNumber();
    }
    cursor.SetCurrentIndex(former);
    return keys;
  }
  // The words of the full-text index, each as "field:WORD:recordID".
  std::vector<std::string> TextWords(TDataCursor& cursor) {
    std::vector<std::string> words;
    for (const TWordKey& key : TextKeys(cursor))
      words.push_back(std::to_string(key.Field) + ":" + key.Word + ":" +
                      std::to_string(key.RecordID));
    return words;
  }

  TDataCursor* cursor_ = nullptr;
};

}  // namespace qdb::cursor_testing

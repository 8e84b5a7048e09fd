// BLOBs and the full-text index through the record writer: memos written with the record, chains
// a deleted record leaves reused by the next append, buffers the caller keeps open across writes,
// the index's words following appends, changes and deletions, and the record hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/cursor/record_block_rows.h"
#include "engine/expr/param_data_handles.h"
#include "engine/storage/data_record.h"
#include "tests/engine/cursor/blob_test_support.h"

namespace qdb {
namespace {

using cursor_testing::BlobTest;
using cursor_testing::kCodigo;
using cursor_testing::kDados;
using cursor_testing::kNome;
using cursor_testing::kObs;
using cursor_testing::kResumo;
using cursor_testing::StoredRecord;

// Text of Length characters that no two blocks share.
std::string Text(size_t length, const std::string& word = "palavra") {
  std::string text;
  for (size_t i = 0; text.size() < length; ++i) text += word + std::to_string(i) + " ";
  text.resize(length);
  return text;
}

class BlobRecordWritesTest : public BlobTest {
 protected:
  void SetUp() override {
    BlobTest::SetUp();
    OpenBooks(false, {.BlobBlockSize = 64}, {{.Name = "PorNome", .Fields = {kNome}}});
  }
  // Every index, the full-text index aside, holds exactly the live records' keys.
  void TearDown() override {
    if (cursor_ != nullptr && cursor_->IsOpen()) ExpectIndexesHoldLiveRecords(*cursor_);
  }

  // Appends through the writer; the record's number. The buffer keeps its open BLOBs.
  int32_t Append(std::vector<uint8_t>& record) {
    cursor_->AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
    return GetRecordNo(record.data());
  }
  // A record with texts in the memos, appended and its BLOBs freed; its number.
  int32_t AppendText(int32_t code, const char* name, const std::string& obs,
                     const std::string& resumo = "") {
    std::vector<uint8_t> record = NewRecord(*cursor_, code, name);
    if (!obs.empty()) WriteText(*cursor_, record, kObs, obs);
    if (!resumo.empty()) WriteText(*cursor_, record, kResumo, resumo);
    const int32_t number = Append(record);
    cursor_->ReleaseBlobHandles(record.data(), false);
    return number;
  }
  // Stands on the record and reads it; with lockIt the edit starts. The record as read.
  std::vector<uint8_t> Edit(int32_t number, bool lockIt = true) {
    EXPECT_TRUE(cursor_->SetToRecordNumber(number));
    std::vector<uint8_t> record(cursor_->RecordSize(), 0);
    EXPECT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
    if (lockIt) {
      EXPECT_EQ(cursor_->GetCurrentRecord(record.data(), true), 0);
    }
    return record;
  }
  // Replaces the memo of the record through the writer.
  void ModifyText(int32_t number, uint16_t field, const std::string& text) {
    std::vector<uint8_t> record = Edit(number);
    WriteText(*cursor_, record, field, text);
    cursor_->ModifyRecord(record.data(), {.UnlockIt = true});
    cursor_->ReleaseBlobHandles(record.data(), false);
  }
  void Delete(int32_t number) {
    std::vector<uint8_t> record = Edit(number, false);
    cursor_->DeleteRecord(record.data(), true);
  }
  std::string StoredText(int32_t number, uint16_t field) {
    std::vector<uint8_t> record = StoredRecord(*cursor_, number);
    return ReadText(*cursor_, record, field);
  }
  // Whether the full-text index holds every word of the stored record; the cursor keeps its
  // index.
  bool WordsVerify(int32_t number) {
    const uint8_t former = cursor_->IndexPos();
    const bool verified = cursor_->VerifyTextIndexWords(StoredRecord(*cursor_, number).data());
    cursor_->SetCurrentIndex(former);
    return verified;
  }
  // The index's words of the record, as "field:WORD"; each key names the record's number.
  std::vector<std::string> WordsOf(int32_t number) {
    const int32_t id = GetRecordID(StoredRecord(*cursor_, number).data());
    std::vector<std::string> words;
    for (const cursor_testing::TWordKey& key : TextKeys(*cursor_)) {
      if (key.RecordID != id) continue;
      EXPECT_EQ(key.RecordNumber, number) << key.Word;
      words.push_back(std::to_string(key.Field) + ":" + key.Word);
    }
    return words;
  }
};

TEST_F(BlobRecordWritesTest, MemosWrittenWithTheRecordReadBack) {
  const std::string obs = Text(150);
  const std::string dados("\0\1\2binary\377", 10);
  std::vector<uint8_t> record = NewRecord(*cursor_, 1, "Dom Casmurro");
  WriteText(*cursor_, record, kObs, obs);
  WriteText(*cursor_, record, kDados, dados);
  const int32_t number = Append(record);
  ASSERT_GT(number, 0);
  // The caller's buffer still reads its BLOBs through their handles.
  std::string kept(obs.size(), '\0');
  EXPECT_EQ(cursor_->GetBlob(kObs, record.data(), 0, kept.data(), 150), 150);
  EXPECT_EQ(kept, obs);
  cursor_->ReleaseBlobHandles(record.data(), false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);

  EXPECT_EQ(StoredText(number, kObs), obs);
  EXPECT_EQ(StoredText(number, kDados), dados);
  EXPECT_EQ(StoredText(number, kResumo), "");
  std::vector<uint8_t> current(cursor_->RecordSize(), 0);
  ASSERT_EQ(cursor_->GetCurrentRecord(current.data(), false), 0);
  EXPECT_EQ(BlockOf(current, kObs), BlockOf(StoredRecord(*cursor_, number), kObs));
  EXPECT_EQ(ReadText(*cursor_, current, kObs), obs);

  // A longer and then a shorter memo through changes of the record.
  for (const std::string& text : {Text(300, "livro"), std::string("curto")}) {
    ModifyText(number, kObs, text);
    EXPECT_EQ(StoredText(number, kObs), text);
    EXPECT_EQ(StoredText(number, kDados), dados);
  }
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

TEST_F(BlobRecordWritesTest, AnAppendReusesTheChainsOfTheDeletedRecord) {
  const int32_t keep = AppendText(1, "Iracema", Text(40, "fica"));
  const int32_t first = AppendText(2, "Senhora", Text(200), Text(90, "resumo"));
  const int32_t chain = BlockOf(StoredRecord(*cursor_, first), kObs);
  const int32_t blocks = cursor_->PhysicalBlocksUsed();
  Delete(first);
  EXPECT_TRUE(WordsVerify(keep));

  const int32_t second = AppendText(3, "Lucola", Text(180, "outra"), Text(60, "novo"));
  EXPECT_EQ(second, first) << "the freed slot heads the free record chain";
  EXPECT_EQ(BlockOf(StoredRecord(*cursor_, second), kObs), chain);
  EXPECT_EQ(cursor_->PhysicalBlocksUsed(), blocks) << "the BLOB file does not grow";
  EXPECT_EQ(StoredText(second, kObs), Text(180, "outra"));
  EXPECT_EQ(StoredText(second, kResumo), Text(60, "novo"));
  EXPECT_EQ(StoredText(keep, kObs), Text(40, "fica"));
}

// A copy of a record appended with its BLOBs open took the original's chains, or lost them: a
// BLOB changed in the copy was written over the original's chain, which both records then named,
// and one left unchanged came out empty and without its words in the full-text index.
TEST_F(BlobRecordWritesTest, ACopyAppendedWithItsBlobsOpenGetsChainsOfItsOwn) {
  std::vector<uint8_t> first = NewRecord(*cursor_, 1, "Iracema");
  WriteText(*cursor_, first, kObs, Text(150));
  WriteText(*cursor_, first, kDados, "antigo");
  WriteText(*cursor_, first, kResumo, Text(300, "resumo"));
  const int32_t original = Append(first);
  cursor_->ReleaseBlobHandles(first.data(), false);

  std::vector<uint8_t> copy = StoredRecord(*cursor_, original);
  const int32_t code = 2;
  cursor_->PutField(kCodigo, copy.data(), &code, false, false);
  cursor_->OpenBlob(kObs, copy.data(), bmRead);
  cursor_->OpenBlob(kResumo, copy.data(), bmReadWrite);
  WriteText(*cursor_, copy, kDados, "novo");
  const int32_t number = Append(copy);
  cursor_->ReleaseBlobHandles(copy.data(), false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);

  const std::vector<uint8_t> stored = StoredRecord(*cursor_, number);
  for (const uint16_t field : {kObs, kDados, kResumo}) {
    EXPECT_NE(BlockOf(stored, field), BlockOf(StoredRecord(*cursor_, original), field)) << field;
  }
  EXPECT_EQ(StoredText(number, kObs), Text(150));
  EXPECT_EQ(StoredText(number, kDados), "novo");
  EXPECT_EQ(StoredText(number, kResumo), Text(300, "resumo"));
  EXPECT_EQ(StoredText(original, kDados), "antigo");
  EXPECT_EQ(WordsOf(number), WordsOf(original));
  EXPECT_TRUE(WordsVerify(number));

  ModifyText(original, kObs, "mudou");
  EXPECT_EQ(StoredText(number, kObs), Text(150));
  Delete(number);
  EXPECT_EQ(StoredText(original, kObs), "mudou");
  EXPECT_EQ(StoredText(original, kDados), "antigo");
  EXPECT_EQ(StoredText(original, kResumo), Text(300, "resumo"));
}

TEST_F(BlobRecordWritesTest, ACompressedMemoKeptOpenReadsItsTextAfterEachWrite) {
  const std::string before = Text(400, "compressao");
  const std::string after = Text(500, "segunda");
  std::vector<uint8_t> record = NewRecord(*cursor_, 1, "Helena");
  WriteText(*cursor_, record, kResumo, before);
  const int32_t number = Append(record);
  auto readKept = [&] {
    const int32_t size = cursor_->GetBlobSize(kResumo, record.data());
    std::string text(static_cast<size_t>(size), '\0');
    cursor_->GetBlob(kResumo, record.data(), 0, text.data(), size);
    return text;
  };
  ASSERT_TRUE(cursor_->ValidBlobHandle(kResumo, record.data()));
  EXPECT_EQ(readKept(), before);
  const int32_t chain = BlockOf(StoredRecord(*cursor_, number), kResumo);
  EXPECT_LT(ChainBytes(chain).size(), before.size()) << "stored compressed";
  EXPECT_EQ(StoredText(number, kResumo), before);

  // The kept buffer is written again as the change of the record.
  Edit(number);
  cursor_->TruncateBlob(kResumo, record.data(), 0);
  cursor_->PutBlob(kResumo, record.data(), 0, after.data(), static_cast<int32_t>(after.size()));
  cursor_->ModifyRecord(record.data(), {.UnlockIt = true});
  EXPECT_EQ(readKept(), after);
  EXPECT_EQ(StoredText(number, kResumo), after);
  cursor_->ReleaseBlobHandles(record.data(), false);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

TEST_F(BlobRecordWritesTest, TheTextIndexFollowsTheWritersAppendsChangesAndDeletes) {
  const int32_t other = AppendText(1, "Sol Poente", "red");
  const int32_t number = AppendText(2, "Lua Nova", "red green");
  EXPECT_EQ(WordsOf(number), (std::vector<std::string>{"2:LUA", "2:NOVA", "3:GREEN", "3:RED"}));

  ModifyText(number, kObs, "green, blue");
  EXPECT_EQ(WordsOf(number), (std::vector<std::string>{"2:LUA", "2:NOVA", "3:BLUE", "3:GREEN"}));
  {
    std::vector<uint8_t> record = Edit(number);
    cursor_->PutField(kNome, record.data(), "Lua Cheia", false, false);
    cursor_->ModifyRecord(record.data(), {.UnlockIt = true});
  }
  EXPECT_EQ(WordsOf(number), (std::vector<std::string>{"2:CHEIA", "2:LUA", "3:BLUE", "3:GREEN"}));
  for (const int32_t n : {other, number}) EXPECT_TRUE(WordsVerify(n)) << n;

  const int32_t id = GetRecordID(StoredRecord(*cursor_, number).data());
  Delete(number);
  for (const cursor_testing::TWordKey& key : TextKeys(*cursor_)) EXPECT_NE(key.RecordID, id);
  EXPECT_EQ(WordsOf(other), (std::vector<std::string>{"2:POENTE", "2:SOL", "3:RED"}));
  EXPECT_TRUE(WordsVerify(other));
  // The slot's next record takes the chain and the words of its own.
  const int32_t reused = AppendText(3, "Mar", "blue");
  EXPECT_EQ(reused, number);
  EXPECT_EQ(WordsOf(reused), (std::vector<std::string>{"2:MAR", "3:BLUE"}));
  EXPECT_TRUE(WordsVerify(reused));
}

TEST_F(BlobRecordWritesTest, AChangeOfOnlyABlobKeepsTheRecordHash) {
  const int32_t number = AppendText(1, "Senhora", "abc", Text(100));
  const std::vector<uint8_t> before = StoredRecord(*cursor_, number);
  ModifyText(number, kObs, Text(200));
  ModifyText(number, kResumo, "");
  const std::vector<uint8_t> after = StoredRecord(*cursor_, number);
  EXPECT_NE(BlockOf(after, kResumo), 0) << "the chain stays with the record";
  EXPECT_EQ(
      std::vector<uint8_t>(before.begin() + kRecordHashOffset,
                           before.begin() + kRecordFieldsOffset),
      std::vector<uint8_t>(after.begin() + kRecordHashOffset, after.begin() + kRecordFieldsOffset));
}

// Another cursor's change of only a BLOB leaves the record hash as it was, so an optimistic edit
// started before it goes through; the edit's record buffer still named the BLOB's chain as it
// stood, and writing it back left the record naming a value that was no longer there.
TEST_F(BlobRecordWritesTest, AnEditKeepsTheBlobAnotherCursorChangedMeanwhile) {
  session_->SetLockProtocol(lpOptimistic);
  const int32_t number = AppendText(1, "Senhora", "", Text(100));
  std::vector<uint8_t> edit = Edit(number);

  TDataCursor& other = Reader();
  ASSERT_TRUE(other.SetToRecordNumber(number));
  std::vector<uint8_t> record(other.RecordSize(), 0);
  ASSERT_EQ(other.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(other.GetCurrentRecord(record.data(), true), 0);
  WriteText(other, record, kObs, "escrito por outro");
  WriteText(other, record, kResumo, Text(200, "outro"));
  other.ModifyRecord(record.data(), {.UnlockIt = true});
  other.ReleaseBlobHandles(record.data(), false);

  cursor_->PutField(kNome, edit.data(), "Senhora Bela", false, false);
  cursor_->ModifyRecord(edit.data(), {.UnlockIt = true});
  EXPECT_EQ(StoredText(number, kObs), "escrito por outro");
  EXPECT_EQ(StoredText(number, kResumo), Text(200, "outro"));
  EXPECT_EQ(WordsOf(number),
            (std::vector<std::string>{"2:BELA", "2:SENHORA", "3:ESCRITO", "3:OUTRO", "3:POR"}));
}

// The block writers' parameters: each BLOB's data in an in-process buffer named by its handle.
class BlobBlockWritesTest : public BlobRecordWritesTest {
 protected:
  ~BlobBlockWritesTest() override {
    for (const uint32_t handle : handles_) ParamDataHandles::Release(handle);
  }
  // The entries of a book: the code and the name, then per BLOB its size and a handle of the
  // text (an unknown handle for a text of nullopt with size 1).
  std::vector<uint8_t> Params(int32_t code, const char* name,
                              const std::vector<std::optional<std::string>>& blobs) {
    std::vector<uint8_t> record = NewRecord(*cursor_, code, name);
    std::vector<uint8_t> params;
    size_t next = 0;
    for (uint16_t field = 1; field <= cursor_->FieldCount(); ++field) {
      const TFieldDefinition& def = cursor_->GetFieldDefinitionByPos(field);
      std::vector<uint8_t> entry(def.DataType == kTypeBlob ? 9 : def.DataSize + 1U, 0);
      entry[0] = 1;
      if (def.DataType != kTypeBlob) {
        std::copy_n(record.begin() + def.Offset + 1, def.DataSize, entry.begin() + 1);
      } else {
        const std::optional<std::string>& text = blobs.at(next++);
        uint32_t handle = 0x7ffffff0;  // issued to nobody
        if (text) {
          texts_.push_back(std::make_unique<std::string>(*text));
          handle =
              ParamDataHandles::Acquire(reinterpret_cast<const uint8_t*>(texts_.back()->data()));
          handles_.push_back(handle);
        }
        WriteParamDescriptor(entry.data() + 1, text ? static_cast<uint32_t>(text->size()) : 1,
                             handle);
      }
      params.insert(params.end(), entry.begin(), entry.end());
    }
    return params;
  }
  static int32_t RowCode(const std::vector<uint8_t>& row) { return GetRecordNo(row.data()); }

  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<uint32_t> handles_;
};

TEST_F(BlobBlockWritesTest, AddingAndUpdatingFromParametersWriteTheBlobsData) {
  const std::string dados("\0\1\2binary\377", 10);
  std::vector<uint8_t> record(cursor_->RecordSize(), 0);
  cursor_->InitRecord(record.data());
  std::vector<uint8_t> bookmark(cursor_->BookmarkSize(), 0);
  int32_t count = -1;
  cursor_->AddRecordBlock(count, Params(1, "Iracema", {Text(150), dados, ""}).data(), record.data(),
                          bookmark.data());
  ASSERT_EQ(count, 1);
  EXPECT_EQ(record[0], kRowRead);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  const int32_t number = GetRecordNo(record.data());
  EXPECT_EQ(StoredText(number, kObs), Text(150));
  EXPECT_EQ(StoredText(number, kDados), dados);
  EXPECT_EQ(StoredText(number, kResumo), "");
  EXPECT_EQ(ReadText(*cursor_, record, kObs), Text(150)) << "the row names the stored chain";
  EXPECT_TRUE(WordsVerify(number));

  const int32_t chain = BlockOf(StoredRecord(*cursor_, number), kObs);
  // The client updates the record as it read it.
  ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
  cursor_->UpdateRecordBlock(count, Params(1, "Iracema", {"outro texto", "", Text(90)}).data(),
                             record.data(), bookmark.data());
  ASSERT_EQ(count, 1) << RowCode(record);
  EXPECT_EQ(record[0], kRowRead);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  EXPECT_EQ(StoredText(number, kObs), "outro texto");
  EXPECT_EQ(StoredText(number, kDados), "");
  EXPECT_EQ(StoredText(number, kResumo), Text(90));
  EXPECT_EQ(BlockOf(StoredRecord(*cursor_, number), kObs), chain);
  EXPECT_EQ(WordsOf(number), (std::vector<std::string>{"2:IRACEMA", "3:OUTRO", "3:TEXTO"}));
}

// An entry whose handle names no buffer fails its row; the BLOBs the row had opened are freed
// and the table is left as it was.
TEST_F(BlobBlockWritesTest, AnUnknownDataHandleFailsTheRow) {
  const int32_t number = AppendText(1, "Senhora", "antes");
  std::vector<uint8_t> bookmark(cursor_->BookmarkSize(), 0);
  cursor_->SetToRecordNumber(number);
  cursor_->GetBookmark(bookmark.data());
  const std::vector<uint8_t> params = Params(2, "Lucola", {"texto", "", std::nullopt});

  std::vector<uint8_t> row(cursor_->RecordSize(), 0);
  cursor_->InitRecord(row.data());
  int32_t count = -1;
  std::vector<uint8_t> added(cursor_->BookmarkSize(), 0);
  cursor_->AddRecordBlock(count, params.data(), row.data(), added.data());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(row[0], kRowFailed);
  EXPECT_EQ(RowCode(row), QDB_INVALIDBLOBHANDLE);
  EXPECT_EQ(cursor_->TotalRecordCount(), 1);

  cursor_->SetToRecordNumber(number);
  ASSERT_EQ(cursor_->GetCurrentRecord(row.data(), false), 0);
  cursor_->UpdateRecordBlock(count, params.data(), row.data(), bookmark.data());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(row[0], kRowFailed);
  EXPECT_EQ(RowCode(row), QDB_INVALIDBLOBHANDLE);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  EXPECT_EQ(StoredText(number, kObs), "antes");
  EXPECT_FALSE(cursor_->RecordIsLocked(number));
}

}  // namespace
}  // namespace qdb

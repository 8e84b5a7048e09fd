// The full-text index: the words of the indexed string and memo fields as keys, kept in step with
// appends, changes and deletions, rebuilt and verified; TEXTSEARCH and TEXTOCCURS on one value.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/locale_compare.h"
#include "engine/base/locale_string_list.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursor/index_management.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_file.h"
#include "tests/engine/cursor/blob_test_support.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/cursor/expression_test_support.h"

namespace qdb {
namespace {

using cursor_testing::BlobTest;
using cursor_testing::kCodigo;
using cursor_testing::kNome;
using cursor_testing::kObs;
using cursor_testing::StoredRecord;

// Reads the full-text index back key by key, so that a test can state which words a record must
// have there. Records of earlier cases stay in the table while a test loops, so WordsOf picks keys
// by record ID.
class TextIndexTest : public BlobTest {
 protected:
  void SetUp() override {
    BlobTest::SetUp();
    OpenBooks(true);
  }
  // The index's words of one record ID, as "field:WORD".
  std::vector<std::string> WordsOf(int32_t recordID) {
    // Field 2 is the name and field 3 the memo, so CAT in a name shows as 2:CAT.
    std::vector<std::string> words;
    for (const cursor_testing::TWordKey& key : TextKeys(*cursor_))
      if (key.RecordID == recordID) words.push_back(std::to_string(key.Field) + ":" + key.Word);
    return words;
  }
  // The ID is read out of the stored record, so a test that deletes the record has to take it
  // beforehand.
  int32_t IDOf(int32_t number) { return GetRecordID(StoredRecord(*cursor_, number).data()); }
};

TEST_F(TextIndexTest, WordsBecomeKeysWithoutStopWords) {
  // A word takes bytes 3 to 63 of a key, with the record ID from byte 64, so a word of 70 letters
  // is cut to its first 61.
  const std::string longWord(70, 'x');
  // Stop words give no key, a hyphen parts two words, an apostrophe is dropped within one (O'Neill
  // is ONEILL), and a word repeated in any letter case gives one key per field, so Casa in both
  // name and memo gives two.
  const struct {
    const char* Name;
    std::string Obs;
    std::vector<std::string> Words;
  } cases[] = {
      {"The cat and the hat", "", {"2:CAT", "2:HAT"}},
      {nullptr, longWord, {"3:" + std::string(61, 'X')}},
      {"bem-vindo", "d'agua e O'Neill", {"2:BEM", "2:VINDO", "3:DAGUA", "3:E", "3:ONEILL"}},
      {"Casa casa CASA", "casa", {"2:CASA", "3:CASA"}},
      {"the a of", "", {}},
  };
  for (const auto& c : cases) {
    const int32_t number = AppendBook(1, c.Name, c.Obs);
    std::vector<std::string> words = WordsOf(IDOf(number));
    EXPECT_EQ(words, c.Words) << (c.Name ? c.Name : c.Obs);
    // Each key points at its record.
    for (const cursor_testing::TWordKey& key : TextKeys(*cursor_)) {
      if (key.RecordID == IDOf(number)) {
        EXPECT_EQ(key.RecordNumber, number);
      }
    }
    EXPECT_TRUE(cursor_->VerifyTextIndexWords(StoredRecord(*cursor_, number).data()));
  }
}

TEST_F(TextIndexTest, AChangeTouchesOnlyTheWordsThatChanged) {
  // Changed is the result expected of ModifyThroughSteps. GREEN stands in both texts of the first
  // case, so only RED goes and BLUE comes. The second case has the same words in another order and
  // letter case, so the index has nothing to do. An emptied memo loses its keys, and a stop word
  // adds none.
  const struct {
    std::string Before;
    std::string After;
    bool Changed;
    std::vector<std::string> Words;
  } cases[] = {
      {"red green", "green blue", true, {"3:BLUE", "3:GREEN"}},
      {"red green", "Green RED", false, {"3:GREEN", "3:RED"}},
      {"red green", "", true, {}},
      {"", "the end", true, {"3:END"}},
  };
  for (const auto& c : cases) {
    const int32_t number = AppendBook(1, nullptr, c.Before);
    std::vector<uint8_t> record = StoredRecord(*cursor_, number);
    WriteText(*cursor_, record, kObs, c.After);
    EXPECT_EQ(cursor_testing::ModifyThroughSteps(*cursor_, record), c.Changed) << c.After;
    cursor_->ReleaseBlobHandles(record.data(), false);
    EXPECT_EQ(WordsOf(IDOf(number)), c.Words) << c.After;
  }
}

// The buffer's old value was the one it was opened with, so a second write of a buffer kept open
// compared against words the index no longer held and left the first write's words behind.
TEST_F(TextIndexTest, ABufferKeptOpenTakesItsWrittenValueAsTheOldWords) {
  std::vector<uint8_t> record = NewRecord(*cursor_, 1);
  WriteText(*cursor_, record, kObs, "red green");
  const int32_t number = cursor_testing::AppendThroughSteps(*cursor_, record);
  // The append has to leave the memo open in the buffer; otherwise the second write would start
  // from a fresh open and the case would not arise.
  ASSERT_TRUE(cursor_->ValidBlobHandle(kObs, record.data()));
  // PutBlob at offset 0 overwrites without shortening: blue laid over "red green" without this
  // step would give "bluegreen".
  cursor_->TruncateBlob(kObs, record.data(), 0);
  cursor_->PutBlob(kObs, record.data(), 0, "blue", 4);
  EXPECT_TRUE(cursor_testing::ModifyThroughSteps(*cursor_, record));
  EXPECT_EQ(WordsOf(IDOf(number)), std::vector<std::string>{"3:BLUE"});
  cursor_->ReleaseBlobHandles(record.data(), false);
}

TEST_F(TextIndexTest, AStringChangeAndADeletionFollowTheRecord) {
  const int32_t number = AppendBook(1, "Lua Nova", "noite escura");
  std::vector<uint8_t> record = StoredRecord(*cursor_, number);
  cursor_->PutField(kNome, record.data(), "Lua Cheia", false, false);
  EXPECT_TRUE(cursor_testing::ModifyThroughSteps(*cursor_, record));
  EXPECT_EQ(WordsOf(IDOf(number)),
            (std::vector<std::string>{"2:CHEIA", "2:LUA", "3:ESCURA", "3:NOITE"}));
  const int32_t id = IDOf(number);
  cursor_testing::DeleteThroughSteps(*cursor_, number);
  EXPECT_TRUE(WordsOf(id).empty());

  // A record image without its number takes the number of the record as read.
  const int32_t other = AppendBook(2, "Sol", "");
  const std::vector<uint8_t> old = StoredRecord(*cursor_, other);
  std::vector<uint8_t> image = old;
  // The index step is called directly and the record is not written, so the stored one still says
  // Sol. The number for the new key POENTE has to come from old, as the image has 0. With the
  // first record deleted, each key left in the index must carry the number in other.
  PutRecordNo(0, image.data());
  cursor_->PutField(kNome, image.data(), "Sol Poente", false, false);
  EXPECT_TRUE(cursor_->UpdateTextIndexWords(image.data(), old.data()));
  for (const cursor_testing::TWordKey& key : TextKeys(*cursor_)) EXPECT_EQ(key.RecordNumber, other);
}

TEST_F(TextIndexTest, SearchAndOccurrencesOnOneValue) {
  // Found and Occurs follow different rules. Found needs every word of the search that is not a
  // stop word, so "cat dog" fails on "the cat", while Occurs still counts the one cat. A search
  // left with no words, empty or all stop words, is found with 0 occurrences. Occurrences add up
  // over the search words: "cat c*" on "cat cow cat" gives 2 for cat and 3 for c*, together 5.
  const struct {
    const char* Search;
    const char* Value;
    bool Found;
    int32_t Occurs;
  } cases[] = {
      {"gre*", "red green", true, 1},  {"the", "the cat the", true, 0},
      {"the and", "cat", true, 0},     {"cat dog", "the cat", false, 1},
      {"CAT", "cat", true, 1},         {"cat c*", "cat cow cat", true, 5},
      {"blu*", "red green", false, 0}, {"", "anything", true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursor_->TextSearch(kObs, "Obs", c.Search, c.Value), c.Found) << c.Search;
    EXPECT_EQ(cursor_->TextOccurs(kObs, "Obs", c.Search, c.Value), c.Occurs) << c.Search;
  }
}

TEST_F(TextIndexTest, ExpressionFieldsReadMemosAndSearchThroughTheTable) {
  // The table's own stop words decide: "verde" is one here.
  const std::vector<std::string> stopWords = {"verde"};
  // Set before the record is appended, so that its keys and both search functions work with the
  // same stop words.
  cursor_->SetTextIndexParams(&stopWords, TDataEngine::GetDefaultTextIndexSpaceChars(),
                              TDataEngine::GetDefaultTextIndexIncludeChars());
  const char* texts[] = {"TEXTSEARCH('gre*' IN Obs)", "TEXTOCCURS('green verde' IN Obs)",
                         "LENGTH(Obs)"};
  TFieldExpressions expressions;
  std::vector<TFieldDefinition> mapped;
  for (uint16_t i = 1; i <= cursor_->FieldCount(); ++i)
    mapped.push_back(cursor_->GetFieldDefinition(i));
  for (const char* text : texts) {
    TExpTokenPtr tree = cursor_testing::CursorExpression(*cursor_, text);
    TFieldDefinition field =
        cursor_testing::Field("Calc" + std::to_string(mapped.size()), tree->DataType, tree->SubType,
                              tree->DataType == kTypeString ? 60 : 0);
    field.FieldNum = static_cast<uint16_t>(mapped.size() + 1);
    field.ExpressionField = true;
    // Own takes the tree over, so its type and subtype had to be read before this move. The owner
    // later goes to the cursor together with the fields that use the trees.
    field.ExpressionTokens = expressions.Own(std::move(tree));
    mapped.push_back(field);
  }
  // Read before the new fields join the mapping: the number after the table's own fields is that
  // of TEXTSEARCH, with TEXTOCCURS and LENGTH next.
  const uint16_t first = cursor_->FieldCount() + 1;
  cursor_->SetFieldMapping(mapped, std::move(expressions));

  std::vector<uint8_t> record = NewRecord(*cursor_, 1, "Livro");
  WriteText(*cursor_, record, kObs, "red green verde green");
  const int32_t number = cursor_testing::AppendThroughSteps(*cursor_, record);
  cursor_->ReleaseBlobHandles(record.data(), false);
  std::vector<uint8_t> stored = StoredRecord(*cursor_, number);
  cursor_->CalculateFields(stored.data());
  uint16_t found = 0;
  int32_t occurs = 0;
  int32_t length = 0;
  EXPECT_FALSE(cursor_->GetField(first, stored.data(), &found));
  EXPECT_FALSE(cursor_->GetField(first + 1, stored.data(), &occurs));
  EXPECT_FALSE(cursor_->GetField(first + 2, stored.data(), &length));
  EXPECT_EQ(found, 1);
  // Two for green and nothing for the stop word verde. The length is that of the whole memo: 3 + 5
  // + 5 + 5 letters and 3 spaces make 21.
  EXPECT_EQ(occurs, 2);
  EXPECT_EQ(length, 21);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  // The stop word has no key.
  EXPECT_EQ(WordsOf(IDOf(number)), (std::vector<std::string>{"2:LIVRO", "3:GREEN", "3:RED"}));
}

TEST_F(TextIndexTest, ARecordAnIndexBuildRemovesTakesItsBlobsAndWords) {
  const int32_t kept = AppendBook(7, "Primeiro", "texto que fica");
  const int32_t removed = AppendBook(7, "Segundo", std::string(100, 'z') + " sai");
  const int32_t removedID = IDOf(removed);
  // ID and first block are noted now, since the index build removes the record that leads to them.
  const int32_t block = BlockOf(StoredRecord(*cursor_, removed), kObs);
  // Both records have code 7, which a unique index can hold only once: the later record gives way,
  // and the first keeps its words.
  cursor_->AddSecondaryIndex(
      btree_testing::MakeIndex({.Name = "Codigo", .Fields = {kCodigo}, .Unique = true}), {});
  EXPECT_TRUE(WordsOf(removedID).empty());
  EXPECT_EQ(WordsOf(IDOf(kept)),
            (std::vector<std::string>{"2:PRIMEIRO", "3:FICA", "3:QUE", "3:TEXTO"}));
  // The first block of the removed memo is looked at directly, as no record leads to it any more;
  // it must hold no length.
  EXPECT_EQ(Chain(block).front().TotalLength, 0);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
}

// Random appends, changes (some through a buffer kept open across two changes) and deletions of
// names and memos against a model of the words each record should have.
TEST_F(TextIndexTest, RandomEditsKeepTheIndexEqualToAModel) {
  const std::vector<std::string> vocabulary = {"Rio",   "mar",  "Serra",     "sol",
                                               "the",   "AND",  "livro",     "Casa",
                                               "verde", "azul", "bem-vindo", "d'agua"};
  // A fixed seed and plain remainders: the standard fixes the numbers of mt19937 but not those of
  // its distributions, so a failure comes back with the same steps on another platform.
  std::mt19937 random(20261212);
  auto phrase = [&](size_t most) {
    std::string text;
    const size_t count = random() % (most + 1);
    for (size_t i = 0; i < count; ++i) text += vocabulary[random() % vocabulary.size()] + " ";
    return text;
  };
  struct TModelRecord {
    std::string Nome;
    std::string Obs;
  };
  std::map<int32_t, TModelRecord> model;  // by record number
  for (int step = 0; step < 150; ++step) {
    const unsigned choice = random() % 10;
    // Choices 0 to 3 append, 4 to 7 change, with 7 writing twice, and 8 and 9 delete. Below five
    // records each step appends, so the pick that follows has something to pick from, and at least
    // four records remain for the checks after the loop.
    if (model.size() < 5 || choice < 4) {
      const std::string nome = phrase(3);
      const std::string obs = phrase(12);
      const int32_t number = AppendBook(step, nome.c_str(), obs);
      model[number] = {nome, obs};
      continue;
    }
    auto it = std::next(model.begin(), static_cast<long>(random() % model.size()));
    if (choice < 8) {
      std::vector<uint8_t> record = StoredRecord(*cursor_, it->first);
      const int rounds = choice == 7 ? 2 : 1;
      for (int round = 0; round < rounds; ++round) {
        if (random() % 2) {
          it->second.Nome = phrase(3);
          cursor_->PutField(kNome, record.data(), it->second.Nome.c_str(), false, false);
        }
        it->second.Obs = phrase(12);
        // In the second round of choice 7 the memo is still open from the first, so the index must
        // compare with the value last written, not the one first read.
        if (!cursor_->ValidBlobHandle(kObs, record.data()))
          cursor_->OpenBlob(kObs, record.data(), bmReadWrite);
        cursor_->TruncateBlob(kObs, record.data(), 0);
        cursor_->PutBlob(kObs, record.data(), 0, it->second.Obs.data(),
                         static_cast<int32_t>(it->second.Obs.size()));
        cursor_testing::ModifyThroughSteps(*cursor_, record);
      }
      cursor_->ReleaseBlobHandles(record.data(), false);
    } else {
      cursor_testing::DeleteThroughSteps(*cursor_, it->first);
      model.erase(it);
    }
  }
  ASSERT_EQ(cursor_->OpenBlobCount(), 0);

  TLocaleStringList stopWords;
  TCharSet space;
  TCharSet include;
  TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
  auto expected = [&] {
    std::vector<cursor_testing::TWordKey> keys;
    for (const auto& [number, books] : model) {
      const int32_t id = IDOf(number);
      for (const auto& [field, text] : {std::pair{kNome, books.Nome}, {kObs, books.Obs}}) {
        TLocaleStringList words;
        // Splitting is left to the cursor's own BuildTextWordList, so the model checks the upkeep
        // of the keys, not how text is cut into words. Stop words are taken out here, and the rest
        // put in upper case as in the keys.
        cursor_->BuildTextWordList("", text, {}, words);
        for (int i = 0; i < words.Count(); ++i)
          if (stopWords.IndexOf(words.Strings(i)) < 0)
            keys.push_back(
                {field, LocaleUpperCase(cursor_->LocaleID(), words.Strings(i)), id, number});
      }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  auto actual = [&] {
    std::vector<cursor_testing::TWordKey> keys = TextKeys(*cursor_);
    // The model goes by record number and the index by key, so both sides are sorted alike before
    // they are compared.
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  EXPECT_EQ(actual(), expected());
  for (const auto& entry : model)
    EXPECT_TRUE(cursor_->VerifyTextIndexWords(StoredRecord(*cursor_, entry.first).data()))
        << entry.first;

  // Rebuilt from the records, the index holds the same keys; a key missing fails the check.
  TIndexFile& file = *cursor_->DataTable()->IndexFile();
  cursor_->SetCurrentIndex(kTextIndexSlot);
  // Root 0 stands for an index without pages, with nothing to free. The index is emptied first, as
  // a rebuild over keys still in place would prove nothing.
  if (file.GetRootPageNumber(kTextIndexSlot) != 0)
    cursor_->FreeIndexPages(file.GetRootPageNumber(kTextIndexSlot));
  file.SetRootPageNumber(kTextIndexSlot, 0);
  for (const auto& entry : model)
    cursor_->RebuildTextIndexWords(StoredRecord(*cursor_, entry.first).data());
  EXPECT_EQ(actual(), expected());

  const std::vector<cursor_testing::TWordKey> keys = TextKeys(*cursor_);
  ASSERT_FALSE(keys.empty());
  const cursor_testing::TWordKey& victim = keys.front();
  // The key of one word made by hand: a leading 1, the field from byte 1, the word from byte 3
  // filled up with zeros, the record ID from byte 64. It has to equal the stored key byte for byte
  // for DeleteKey to remove it.
  std::vector<uint8_t> doomed(kTextIndexKeySize, 0);
  doomed[0] = 1;
  WordToKey(victim.Field, doomed.data() + 1);
  std::copy(victim.Word.begin(), victim.Word.end(), doomed.begin() + 3);
  IntegerToKey(victim.RecordID, doomed.data() + 64);
  cursor_->SetCurrentIndex(kTextIndexSlot);
  cursor_->DeleteKey(doomed.data());
  EXPECT_FALSE(cursor_->VerifyTextIndexWords(StoredRecord(*cursor_, victim.RecordNumber).data()));
}

// A shared cursor stands on a record of its index by name while a second cursor deletes the
// record after it: each full-text step or search of the first cursor works on index position 31,
// and the first cursor's next read must still take in the other writer's change on its own index.
// The verification leaves the cursor on position 31 (its walk chooses the index again): a refresh
// there waits until the cursor's index is current again.
class TextIndexPositionTest : public BlobTest {
 protected:
  // Position 0 is the primary index; PorNome, the one secondary index, comes next.
  static constexpr uint8_t kByName = 1;
  void SetUp() override {
    BlobTest::SetUp();
    OpenBooks(false, {.BlobBlockSize = 64}, {{.Name = "PorNome", .Fields = {kNome}}});
    for (const char* name : {"Ana", "Bia", "Duda"}) numbers_.push_back(Append(*cursor_, name));
    cursor_->SetIndexPos(kByName);
    other_ = &Reader();
    other_->SetIndexPos(kByName);
  }
  int32_t Append(TDataCursor& cursor, const char* name) {
    // The code is the count of names added by SetUp, 0 to 2 there. Later appends get 3, as
    // numbers_ grows no more; these tests go by name, so equal codes do not matter.
    std::vector<uint8_t> record = NewRecord(cursor, static_cast<int32_t>(numbers_.size()), name);
    WriteText(cursor, record, kObs, std::string("verde mar ") + name);
    cursor.AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
    cursor.ReleaseBlobHandles(record.data(), false);
    return GetRecordNo(record.data());
  }
  std::string NameOf(const std::vector<uint8_t>& record) {
    char name[41] = {};
    cursor_->GetField(kNome, record.data(), name);
    return name;
  }
  std::vector<int32_t> numbers_;
  TDataCursor* other_ = nullptr;
};

TEST_F(TextIndexPositionTest, TheNextReadAfterAnotherWritersChangeStaysOnTheCursorsIndex) {
  // Run is the step tried while the cursor stands on Bia. The records it may add, Zeca and Zuza,
  // sort after Duda, and the change alters a memo and no name, so Ana, Bia, Caio and Duda keep
  // positions 1 to 4 in the name index.
  const struct {
    const char* Step;
    std::function<void()> Run;
    bool LeavesTextSlot;
  } cases[] = {
      {"append's words",
       [this] {
         std::vector<uint8_t> record = NewRecord(*cursor_, 9, "Zeca");
         WriteText(*cursor_, record, kObs, "verde novo");
         cursor_testing::AppendThroughSteps(*cursor_, record);
         cursor_->ReleaseBlobHandles(record.data(), false);
       },
       false},
      {"change's words",
       [this] {
         std::vector<uint8_t> record = StoredRecord(*cursor_, numbers_[2]);
         WriteText(*cursor_, record, kObs, "azul");
         cursor_testing::ModifyThroughSteps(*cursor_, record);
         cursor_->ReleaseBlobHandles(record.data(), false);
       },
       false},
      {"deletion's words",
       [this] {
         std::vector<uint8_t> record = NewRecord(*cursor_, 9, "Zuza");
         cursor_testing::DeleteThroughSteps(*cursor_,
                                            cursor_testing::AppendThroughSteps(*cursor_, record));
       },
       false},
      {"rebuild",
       [this] {
         cursor_->RebuildTextIndexWords(StoredRecord(*cursor_, numbers_[0]).data());
       },
       false},
      {"search count",
       [this] {
         cursor_->GetTextSearchOptimizationCount(kObs, "Obs", "verde");
       },
       false},
      {"search scan",
       [this] {
         TDataBitmap bitmap;
         bitmap.SetBitCount(cursor_->PhysicalRecordsUsed());
         // The scan takes bits away, so it begins with all of them set. Only the memo "verde mar
         // Bia" has the word, which leaves one bit.
         bitmap.SetBits();
         cursor_->TextSearchScan(bitmap, kObs, "Obs", "bia", nullptr);
         EXPECT_EQ(bitmap.TotalBitsSet(), 1);
       },
       false},
      {"verification",
       [this] {
         EXPECT_TRUE(
             cursor_->VerifyTextIndexWords(StoredRecord(*cursor_, numbers_[0]).data()));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Step);
    // Caio falls between Bia and Duda, right after the cursor's record. It is added and deleted
    // within each case, so that the next one starts from the same neighbours.
    const int32_t caio = Append(*other_, "Caio");
    ASSERT_TRUE(cursor_->SetToRecordNumber(2));
    std::vector<uint8_t> record(cursor_->RecordSize(), 0);
    ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(NameOf(record), "Bia");

    c.Run();
    EXPECT_EQ(cursor_->IndexPos(), c.LeavesTextSlot ? kTextIndexSlot : kByName);
    std::vector<uint8_t> theirs(other_->RecordSize(), 0);
    ASSERT_TRUE(other_->SetToRecordNumber(3));
    ASSERT_EQ(other_->GetCurrentRecord(theirs.data(), false), 0);
    ASSERT_EQ(GetRecordNo(theirs.data()), caio);
    other_->DeleteRecord(theirs.data(), true);
    // The refresh comes before the index is chosen again, so that in the verification case it
    // meets the cursor on position 31. The next read must then pass over the deleted Caio to Duda.
    cursor_->Refresh();
    if (c.LeavesTextSlot) cursor_->SetCurrentIndex(kByName);

    ASSERT_EQ(cursor_->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(record), "Duda");
    EXPECT_EQ(cursor_->IndexPos(), kByName);
  }
}

// The other writer deletes the record the cursor stands on, inside the cursor's range, while the
// verification has left the cursor on position 31: the refresh waits for the cursor's index, and
// the count and the next read are then those of a cursor that did not verify.
TEST_F(TextIndexPositionTest, ARefreshOnTheFullTextSlotWaitsForTheCursorsIndex) {
  std::vector<uint8_t> first(cursor_->RecordSize(), 0);
  std::vector<uint8_t> last(cursor_->RecordSize(), 0);
  ASSERT_TRUE(cursor_->SetToRecordNumber(1));
  ASSERT_EQ(cursor_->GetCurrentRecord(first.data(), false), 0);
  ASSERT_TRUE(cursor_->SetToRecordNumber(3));
  ASSERT_EQ(cursor_->GetCurrentRecord(last.data(), false), 0);
  // The keys are built from the records of Ana and Duda on the name index, so the range holds all
  // three names, with Bia, soon deleted, inside it.
  TKeyBuffer begin{};
  TKeyBuffer end{};
  cursor_->GetKeyValues(first.data(), begin.data());
  cursor_->GetKeyValues(last.data(), end.data());
  cursor_->SetRangeKeys(begin.data(), end.data());
  std::vector<std::string> seen;
  // The pass without a verification comes first and gives the answer that the second has to match.
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "after a verification" : "without one");
    ASSERT_TRUE(cursor_->SetToRecordNumber(2));
    std::vector<uint8_t> record(cursor_->RecordSize(), 0);
    ASSERT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(NameOf(record), "Bia");
    if (verify) {
      EXPECT_TRUE(cursor_->VerifyTextIndexWords(record.data()));
    }
    std::vector<uint8_t> theirs(other_->RecordSize(), 0);
    ASSERT_TRUE(other_->SetToRecordNumber(2));
    ASSERT_EQ(other_->GetCurrentRecord(theirs.data(), false), 0);
    other_->DeleteRecord(theirs.data(), true);
    cursor_->Refresh();
    // Done in both passes, so that they differ in the verification alone; without one it chooses
    // the index the cursor already has.
    cursor_->SetCurrentIndex(kByName);
    const uint16_t result = cursor_->GetNextRecord(record.data());
    seen.push_back(std::to_string(cursor_->RecordCount()) + " " + std::to_string(result) + " " +
                   NameOf(record));
    // Bia is put back, so that the second pass again finds three names with Bia at position 2.
    Append(*other_, "Bia");
  }
  EXPECT_EQ(seen[0].substr(0, 1), "2");
  EXPECT_EQ(seen[1], seen[0]);
}
}  // namespace
}  // namespace qdb

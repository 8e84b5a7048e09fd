/*
 * Checks the life of a table's indexes: choosing them by name, dumping and measuring their pages,
 * adding them over existing records, and deleting or rebuilding them. A test opens a table into
 * the shared cursor_, and Write then fills it with records and matching keys, so opening comes
 * first. Most changes are followed by a check that each index holds just the live records. Where a
 * build is refused or stopped, the files' bytes or the index count are compared with what was
 * there before. Builds that meet duplicates put their questions to AnswerDataLost, which replies
 * from a TAnswers and logs what it was asked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/string_utils.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;
using btree_testing::TIndexShape;

// A loan-like table: a code, a reader's name and a day count; records are written straight into
// the data file with their keys in every index, as record writing would leave them.
class IndexManagementTest : public BTreeTest {
 protected:
  // Points cursor_ at the table just opened, so the helpers below work on the latest one. Tests
  // that open a table per case pass a fresh name each time, as all the files share one folder.
  TDataCursor& OpenLoans(const TIndexShape& primary, const std::vector<TIndexShape>& secondary,
                         const std::string& name = "Emprestimos") {
    cursor_ = &OpenTable(name,
                         {Field("Codigo", kTypeInteger), Field("Leitor", kTypeString, 0, 20),
                          Field("Dias", kTypeInteger)},
                         primary, secondary);
    return *cursor_;
  }

  // Writes a live record and its key in each index; answers its number.
  int32_t Write(int32_t code, const std::string& reader, int32_t days = 7) {
    TDataCursor& cursor = *cursor_;
    const int32_t id = cursor.NextRecordID();
    // The image is completed before a slot is taken, because the same bytes serve twice: as the
    // stored record and as the source of its keys.
    std::vector<uint8_t> image = Record(cursor, id);
    Put(cursor, image, 1, code);
    PutText(cursor, image, 2, reader);
    Put(cursor, image, 3, days);
    int32_t number = 0;
    {
      // The pin lives only in this block and is gone before the keys are inserted; the number is
      // copied out because it is needed afterwards.
      TRecordPin record = cursor.AllocateRecord();
      number = record->Number();
      std::copy_n(image.data(), cursor.PhysicalRecordSize(), record->Buffer());
      record->SetStatus(kRecordActive);
      record->SetIsDirty(true);
    }
    const uint8_t former = cursor.IndexPos();
    // IndexCount counts the secondary indexes only. Position 0 is the primary index, so the loop
    // includes the upper bound: with two secondary indexes it visits 0, 1 and 2.
    for (int pos = 0; pos <= cursor.IndexCount(); ++pos) {
      UseIndex(cursor, static_cast<uint8_t>(pos));
      // The key is built anew in each round because its layout belongs to the index just chosen.
      cursor.InsertKey(KeyOf(cursor, image).data(), number);
    }
    UseIndex(cursor, former);
    // Nothing above counts the record, as it was placed in the file by hand.
    cursor.DataTable()->DataFile()->IncRecordCount();
    return number;
  }

  std::set<int32_t> LiveRecords() { return BTreeTest::LiveRecords(*cursor_); }
  void ExpectIndexesHoldLiveRecords() { BTreeTest::ExpectIndexesHoldLiveRecords(*cursor_); }

  // The file as it is on disk, not as the cursor's buffers hold it; tests that have written
  // records flush before taking the bytes to compare. A file that can't be opened reads as an
  // empty string.
  std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Fits only tables opened under the default name of OpenLoans.
  std::string IndexFile() { return folder_.Path() + "Emprestimos.idx"; }

  // Null until a test opens a table. Tests that need other fields or page sizes set it themselves
  // instead of calling OpenLoans.
  TDataCursor* cursor_ = nullptr;
};

// ---- choosing and naming indexes ----

TEST_F(IndexManagementTest, IndexesAreFoundByNameInAnyLetterCase) {
  TDataCursor& cursor = OpenLoans({.Fields = {1}, .Unique = true},
                                  {{.Name = "PorLeitor", .Fields = {2}},
                                   {.Name = "PorDias", .Fields = {3}}});
  struct Case {
    std::string Name;
    bool Exists;
    uint8_t Pos;
  };
  // The empty name stands for the primary index, position 0. An unknown name must be refused, not
  // taken for the primary.
  const std::vector<Case> cases = {{"PorLeitor", true, 1}, {"pordias", true, 2},
                                   {"  PORLEITOR ", true, 1}, {"", true, 0},
                                   {"PorCodigo", false, 0}};
  for (const Case& c : cases) {
    // Only names without outer blanks are put to IndexExists; the padded one is tried with
    // SetIndexName alone, which ignores the blanks.
    if (Trim(c.Name) == c.Name) {
      EXPECT_EQ(cursor.IndexExists(c.Name), c.Exists) << c.Name;
    }
    if (!c.Exists) {
      EXPECT_EQ(ErrorCodeOf([&] { cursor.SetIndexName(c.Name); }), QDB_INVALIDINDEXNAME);
      continue;
    }
    // Leaves every index first, so a SetIndexName that did nothing could not pass on the position
    // of the case before.
    cursor.SetIndexPos(kPhysicalOrderPos);
    cursor.SetIndexName(c.Name);
    EXPECT_EQ(cursor.IndexPos(), c.Pos) << c.Name;
    EXPECT_EQ(cursor.KeyUnique(), c.Pos == 0) << "the descriptor follows the position";
  }
  cursor.SetIndexName("PorDias");
  // Going from the 9-byte key of PorDias to the primary index must reload name and key size, not
  // just the position.
  cursor.SetIndexPos(0);
  EXPECT_EQ(cursor.CurrentIndexName(), "");
  EXPECT_EQ(cursor.KeySize(), 5) << "a presence byte and the code";
}

// ---- dump and space statistics ----

TEST_F(IndexManagementTest, OnePageIndexDumpsAsOneRootExternalPage) {
  TDataCursor& cursor = OpenLoans({}, {{.Name = "PorLeitor", .Fields = {2}, .Unique = true}});
  Write(1, "ANA");
  Write(2, "BIA");
  UseIndex(cursor, 1);
  const int32_t root = Root(cursor);
  const int32_t pageSize = cursor.GetPage(root)->CompressedSize();
  const auto keys = LeafWalk(cursor);
  ASSERT_EQ(keys.size(), 2u);
  // A key as the dump prints it: everything before the first zero byte. The presence byte of a
  // stored name is not zero, so it leads the text and the check below skips it with substr(1).
  auto text = [](const std::vector<uint8_t>& key) {
    return std::string(key.begin(), std::find(key.begin(), key.end(), 0));
  };
  EXPECT_EQ(text(keys[0].Key).substr(1), "ANA") << "a presence byte, then the name";
  const std::string rule(30, '=');
  // A tree of one page is root and leaf at once, hence the joint heading. The pointers 1 and 2 are
  // the record numbers, the names having been written in their sorted order.
  const std::string expected = "\r\n\r\nRoot/External Page # " + std::to_string(root) + "\r\n" +
                               rule + "\r\nKey Count: 2\r\nTotal Page Size: " +
                               std::to_string(pageSize) + "\r\n" + rule + "\r\n" +
                               text(keys[0].Key) + "\r\n\r\nRow/Page Pointer: 1\r\n\r\n" +
                               text(keys[1].Key) + "\r\n\r\nRow/Page Pointer: 2\r\n\r\n";
  EXPECT_EQ(cursor.DumpIndex(1), expected);
  EXPECT_EQ(cursor.IndexPos(), 1) << "the dumped index was current only for the moment";
  // Dumps again from another index: the text must be the same and the index that was current must
  // come back.
  UseIndex(cursor, 0);
  EXPECT_EQ(cursor.DumpIndex(1), expected);
  EXPECT_EQ(cursor.IndexPos(), 0);

  // Deletes the index while it is current, which has to leave the cursor on the primary index.
  cursor.SetIndexPos(1);
  cursor.DeleteIndex("PorLeitor");
  EXPECT_EQ(cursor.IndexCount(), 0);
  EXPECT_EQ(cursor.IndexPos(), 0);
  EXPECT_EQ(cursor.DumpIndex(1), "") << "no root, no text";
  ExpectIndexesHoldLiveRecords();
}

TEST_F(IndexManagementTest, OnePageIndexMeasuresOneExternalPage) {
  TDataCursor& cursor = OpenLoans({}, {{.Name = "PorDias", .Fields = {3}}});
  for (int32_t n = 1; n <= 5; ++n) Write(n, "X", n);
  UseIndex(cursor, 1);
  const int64_t buffer = cursor.IndexPageBufferSize();
  // A key takes 9 bytes (presence byte, 4-byte day count, 4-byte record ID) and its slot 4 more: 5
  // * 13 = 65.
  const int64_t used = 5 * (9 + 4);
  const TIndexSpaceStats space = cursor.GetIndexSpaceStats(1);
  EXPECT_EQ(space.InternalCount, 0);
  EXPECT_EQ(space.InternalSpace, 0);
  EXPECT_EQ(space.ExternalCount, 1);
  EXPECT_EQ(space.ExternalSpace, used);
  EXPECT_EQ(space.KeyCount, 5);
  const TIndexSpaceStats free = cursor.GetIndexFreeSpaceStats(1);
  EXPECT_EQ(free.InternalCount, 0);
  EXPECT_EQ(free.ExternalCount, 1);
  // Used and free space of the page add up to the page buffer. The free-space figures count pages
  // but leave KeyCount at 0.
  EXPECT_EQ(free.ExternalSpace, buffer - used);
  EXPECT_EQ(free.KeyCount, 0);
}

TEST_F(IndexManagementTest, ATreeCountsItsRootAndInternalPagesApart) {
  TNewTableSettings settings;
  // Small pages make a tree from few keys. A leaf slot takes 150 + 4 bytes, so a page of 1024
  // holds at most 6 and 40 keys need at least 7 leaves. An internal slot takes 150 + 8, again at
  // most 6 a page, so the root can't reach all the leaves itself.
  settings.IndexPageSize = 1024;
  cursor_ = &OpenTable("Largos", {Field("Texto", kTypeString, 0, 148)}, {},
                       {{.Name = "Largo", .Fields = {1}, .Unique = true}}, settings);
  TDataCursor& cursor = *cursor_;
  MakeRecords(cursor, 40);
  UseIndex(cursor, 1);
  for (int32_t n = 1; n <= 40; ++n) cursor.InsertKey(WideKey(cursor, n).data(), n);
  const TIndexSpaceStats space = cursor.GetIndexSpaceStats(1);
  const auto leaves = LeafWalk(cursor);
  // The walk gives one entry per key; the set reduces them to the distinct pages, an independent
  // count to hold against the statistics and the dump.
  std::set<int32_t> leafPages;
  for (const auto& slot : leaves) leafPages.insert(slot.Page);
  EXPECT_EQ(space.ExternalCount, static_cast<int32_t>(leafPages.size()));
  EXPECT_EQ(space.KeyCount, 40);
  EXPECT_EQ(space.ExternalSpace, 40 * (150 + 4));
  EXPECT_GE(space.InternalCount, 2) << "a root over internal pages";
  // Each internal slot points at one page below it.
  EXPECT_EQ(space.InternalSpace / (150 + 8),
            space.InternalCount + space.ExternalCount - 1);
  const std::string dump = cursor.DumpIndex(1);
  EXPECT_EQ(dump.find("\r\n\r\nRoot Page # "), 0u);
  EXPECT_NE(dump.find("Internal Page # "), std::string::npos);
  size_t external = 0;
  for (size_t at = dump.find("External Page # "); at != std::string::npos;
       at = dump.find("External Page # ", at + 1))
    ++external;
  EXPECT_EQ(external, leafPages.size());
}

TEST_F(IndexManagementTest, ADumpKeepsTheTextBeforeAPageItCannotRead) {
  TNewTableSettings settings;
  settings.IndexPageSize = 1024;
  cursor_ = &OpenTable("Largos", {Field("Texto", kTypeString, 0, 148)}, {},
                       {{.Name = "Largo", .Fields = {1}, .Unique = true}}, settings);
  TDataCursor& cursor = *cursor_;
  MakeRecords(cursor, 12);
  UseIndex(cursor, 1);
  // At most 6 keys fit a leaf, so 12 keys are enough to put a root above the leaves.
  for (int32_t n = 1; n <= 12; ++n) cursor.InsertKey(WideKey(cursor, n).data(), n);
  // Taken before the damage below, as the measure of what a full dump contains.
  const std::string whole = cursor.DumpIndex(1);
  const int32_t beyond = cursor.DataTable()->IndexFile()->IOBlocksUsed() + 9;
  {
    TPagePin root = cursor.GetPage(Root(cursor));
    ASSERT_EQ(root->PageType(), kPageRoot);
    // Slots count from 1, so NumberOfKeys is the last one. Damaging the last pointer leaves the
    // other leaves ahead of it in the dump.
    root->SetRecordNumber(root->NumberOfKeys(), beyond);
  }
  auto leaves = [](const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("External Page # "); at != std::string::npos;
         at = text.find("External Page # ", at + 1))
      ++count;
    return count;
  };
  const std::string cut = cursor.DumpIndex(1);
  EXPECT_EQ(cut.find("\r\n\r\nRoot Page # "), 0u);
  // The bad number is itself printed, since it stands in the root, which can be read; only the
  // page it points at is lost.
  EXPECT_NE(cut.find("Row/Page Pointer: " + std::to_string(beyond) + "\r\n"), std::string::npos);
  EXPECT_EQ(leaves(cut), leaves(whole) - 1) << "only the unreadable page is missing";
}

// ---- adding indexes ----

TEST_F(IndexManagementTest, KeySizesFollowTheKeyFields) {
  TDataCursor& cursor = OpenLoans({}, {});
  Write(1, "ANA");
  struct Case {
    TIndexShape Shape;
    uint16_t Error;
    uint16_t KeySize;
  };
  // Four bytes of Integer and a presence byte make 5, and a non-unique index adds 4 for the record
  // ID: 9 for PorDias, 5 when unique. DiasLeitor adds 1 + 21 for the name, 31 in all. An index
  // without fields is refused.
  const std::vector<Case> cases = {
      {{.Name = "PorDias", .Fields = {3}}, 0, 9},
      {{.Name = "PorDiasUnico", .Fields = {3}, .Unique = true}, 0, 5},
      {{.Name = "DiasLeitor", .Fields = {3, 2}}, 0, 5 + 22 + 4},
      {{.Name = "SemCampos", .Fields = {}}, QDB_INVALIDKEY, 0},
  };
  for (const Case& c : cases) {
    const uint8_t before = cursor.IndexCount();
    const uint16_t error =
        ErrorCodeOf([&] { cursor.AddSecondaryIndex(btree_testing::MakeIndex(c.Shape), {}); });
    EXPECT_EQ(error, c.Error) << c.Shape.Name;
    if (c.Error != 0) {
      EXPECT_EQ(cursor.IndexCount(), before);
      continue;
    }
    // A new index takes the last position, so IndexCount, read after the call, is its position.
    EXPECT_EQ(cursor.DataTable()->IndexFile()->GetIndexDefinition(cursor.IndexCount())->KeySize,
              c.KeySize)
        << c.Shape.Name;
  }
  EXPECT_EQ(cursor.IndexPos(), 0) << "the former index stays current";
  ExpectIndexesHoldLiveRecords();
}

TEST_F(IndexManagementTest, AKeyLargerThanAThirdOfThePageIsRefused) {
  TNewTableSettings settings;
  settings.IndexPageSize = 1024;
  // The key would take 1 + 401 + 4 = 406 bytes, and a third of a 1024-byte page is 341.
  cursor_ = &OpenTable("Largos", {Field("Texto", kTypeString, 0, 400)}, {}, {}, settings);
  const std::string before = Bytes(folder_.Path() + "Largos.idx");
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor_->AddSecondaryIndex(btree_testing::MakeIndex({.Name = "T", .Fields = {1}}),
                                         {});
            }),
            QDB_INVALIDKEY);
  EXPECT_EQ(cursor_->IndexCount(), 0);
  EXPECT_EQ(LastError().Names.IndexName, "T");
  // The refusal comes before anything reaches the index file, and the error still names the index
  // that was asked for.
  EXPECT_EQ(Bytes(folder_.Path() + "Largos.idx"), before);
}

TEST_F(IndexManagementTest, AddingIndexesNeedsAnExclusiveWritableCursor) {
  // The last argument, false, opens the table without exclusive access; both adding and deleting
  // indexes are then refused.
  cursor_ = &OpenTable("Compartilhada", {Field("Codigo", kTypeInteger)}, {}, {}, {}, false);
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor_->AddSecondaryIndex(btree_testing::MakeIndex({.Name = "C", .Fields = {1}}),
                                         {});
            }),
            QDB_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorCodeOf([&] { cursor_->DeleteAllIndexes(); }), QDB_NEEDEXCLACCESS);
}

TEST_F(IndexManagementTest, ANewIndexHoldsEveryRecordAndReportsProgress) {
  TDataCursor& cursor = OpenLoans({}, {{.Name = "PorLeitor", .Fields = {2}}});
  for (int32_t n = 1; n <= 8; ++n) Write(n, "L" + std::to_string(n % 3), n % 4);
  // A deleted record in the middle is skipped.
  {
    UseIndex(cursor, 0);
    // The image is copied while the record still exists: its keys are computed from these bytes,
    // and once the slot is released they could no longer be relied on.
    std::vector<uint8_t> image(cursor.RecordSize());
    std::copy_n(cursor.GetRecord(4, kDirectionNone, true)->Buffer(), cursor.RecordSize(),
                image.data());
    // The keys leave both indexes before the record is released, so no index points at a free
    // slot.
    for (uint8_t pos : {0, 1}) {
      UseIndex(cursor, pos);
      cursor.DeleteKey(KeyOf(cursor, image).data());
    }
    cursor.ReleaseRecord(*cursor.GetRecord(4, kDirectionNone, false));
    cursor.DataTable()->DataFile()->DecRecordCount();
    UseIndex(cursor, 0);
  }
  session_->SetProgress(4);  // a report every 25 percent
  std::vector<uint16_t> reports;
  cursor.SetProgressCallback(&reports, [](void* data, uint16_t percent) {
    static_cast<std::vector<uint16_t>*>(data)->push_back(percent);
    return true;
  });
  cursor.AddSecondaryIndex(btree_testing::MakeIndex({.Name = "PorDias", .Fields = {3}}), {});
  // Seven live records remain of eight, and the reports still come at even steps and end at 100.
  EXPECT_EQ(reports, (std::vector<uint16_t>{25, 50, 75, 100}));
  EXPECT_EQ(cursor.IndexCount(), 2);
  EXPECT_EQ(cursor.IndexPos(), 0);
  // A finished build leaves no backup copy of the index file behind, under either name.
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "Emprestimos.ibk") ||
               std::filesystem::exists(folder_.Path() + "Emprestimos.idx.bak"));
  ExpectIndexesHoldLiveRecords();
}

// Script and log for AnswerDataLost, which gets it as an untyped pointer. It has to outlive the
// build it answers.
struct TAnswers {
  std::vector<bool> Continue{};  // one answer per question; True past the end
  bool StopAsking = false;
  std::vector<std::string> Asked{};
};

// Numbers the question by how many were logged before it, then looks up the reply: with Continue =
// {true, false} the build goes on at the first duplicate and ends at the second. An empty list
// lets it go on each time.
void AnswerDataLost(void* data, TDataLossCause cause, const std::string& context, bool& keepGoing,
                    bool& stopAsking) {
  auto& answers = *static_cast<TAnswers*>(data);
  EXPECT_EQ(cause, TDataLossCause::dlKeyViolation);
  const size_t question = answers.Asked.size();
  answers.Asked.push_back(context);
  keepGoing = question >= answers.Continue.size() || answers.Continue[question];
  stopAsking = answers.StopAsking;
}

TEST_F(IndexManagementTest, AUniqueIndexOverDuplicatesRemovesTheLaterRecords) {
  struct Case {
    const char* Name;
    bool Suppress;
    bool Callback;
    bool StopAsking;
    size_t Questions;
  };
  // Letter case is ignored, so records 1, 3 and 5 clash and the later two must go: two questions
  // if each is asked. The stop-asking answer saves the second question but not the record. With
  // suppression the callback is set and still never called.
  const std::vector<Case> cases = {{"no callback", false, false, false, 0},
                                   {"callback asked each time", false, true, false, 2},
                                   {"stop asking", false, true, true, 1},
                                   {"suppressed", true, true, false, 0}};
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataCursor& cursor =
        OpenLoans({}, {{.Name = "PorDias", .Fields = {3}}}, "Tabela" + std::to_string(++table));
    Write(1, "ANA");
    const int32_t second = Write(2, "BIA");
    Write(3, "ana");
    Write(4, "CAIO");
    const int32_t fifth = Write(5, "Ana");
    TAnswers answers{.StopAsking = c.StopAsking};
    if (c.Callback) cursor.SetDataLostCallback(&answers, AnswerDataLost);
    TIndexDefinition index = btree_testing::MakeIndex(
        {.Name = "Leitor", .Fields = {2}, .Unique = true, .CaseInsensitive = true});
    cursor.AddSecondaryIndex(index, {.SuppressKeyViolation = c.Suppress});
    EXPECT_EQ(answers.Asked.size(), c.Questions);
    for (const std::string& asked : answers.Asked) EXPECT_EQ(asked, "Leitor");
    // The first record of each name stays, whichever way the loss was agreed to.
    EXPECT_EQ(LiveRecords(), (std::set<int32_t>{1, second, 4}));
    EXPECT_EQ(cursor.IndexCount(), 2);
    // Record 5 was removed last and is the first to be given out again.
    EXPECT_EQ(cursor.NextFreeRecordNumber(), fifth) << "the removed records are free";
    ExpectIndexesHoldLiveRecords();
  }
}

TEST_F(IndexManagementTest, AStoppedBuildLeavesTheFilesAsTheyWere) {
  struct Case {
    const char* Name;
    std::vector<bool> Answers;
  };
  // Stopping at the first question, or at the second after the first record was given up.
  const std::vector<Case> cases = {{"first question", {false}}, {"after a loss", {true, false}}};
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = "Parada" + std::to_string(++table);
    TDataCursor& cursor = OpenLoans({}, {{.Name = "PorDias", .Fields = {3}}}, name);
    // Odd numbers share one name and even ones are unique, so records 3 and 5 each raise a
    // question. In the second case record 3 is given up, then the build stops at record 5, and
    // record 3 has to come back.
    for (int32_t n = 1; n <= 6; ++n) Write(n, n % 2 ? "MESMO" : "OUTRO" + std::to_string(n));
    // Writes everything out first, so the bytes read next are the full state that the stopped
    // build must restore.
    cursor.FlushBuffers(true, {});
    const std::string index = Bytes(folder_.Path() + name + ".idx");
    const std::string data = Bytes(folder_.Path() + name + ".dat");
    TAnswers answers{.Continue = c.Answers};
    cursor.SetDataLostCallback(&answers, AnswerDataLost);
    // The index is not there: a failure, never shown as a success.
    EXPECT_EQ(ErrorCodeOf([&] {
                cursor.AddSecondaryIndex(
                    btree_testing::MakeIndex({.Name = "Leitor", .Fields = {2}, .Unique = true}),
                    {});
              }),
              QDB_KEYVIOL);
    EXPECT_EQ(answers.Asked.size(), c.Answers.size());
    EXPECT_EQ(Bytes(folder_.Path() + name + ".idx"), index);
    EXPECT_EQ(Bytes(folder_.Path() + name + ".dat"), data);
    EXPECT_EQ(cursor.IndexCount(), 1);
    EXPECT_FALSE(cursor.IndexExists("Leitor"));
    EXPECT_EQ(LiveRecords().size(), 6u);
    ExpectIndexesHoldLiveRecords();
    // Opens the table again, so the last check works from the files and not from what the cursor
    // still had in memory.
    cursor.CloseCursor(false);
    cursor.OpenCursor();
    ExpectIndexesHoldLiveRecords();
  }
}

TEST_F(IndexManagementTest, ADuplicateRefusedWithoutRemovalEndsTheBuildWithTheViolation) {
  TDataCursor& cursor = OpenLoans({}, {});
  Write(1, "ANA");
  Write(2, "ANA");
  TAnswers answers{.Continue = {false}};
  cursor.SetDataLostCallback(&answers, AnswerDataLost);
  // The shape doesn't ask for uniqueness, yet the duplicate is refused: a primary index is unique
  // regardless. The automatic index must be back afterwards with its keys.
  EXPECT_EQ(
      ErrorCodeOf([&] { cursor.AddPrimaryIndex(btree_testing::MakeIndex({.Fields = {2}}), {}); }),
      QDB_KEYVIOL);
  EXPECT_TRUE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(answers.Asked, (std::vector<std::string>{"Primary"}));
  ExpectIndexesHoldLiveRecords();
}

TEST_F(IndexManagementTest, ABuildFailingForAnotherReasonRestoresTheIndexFileAndFails) {
  TDataCursor& cursor = OpenLoans({}, {{.Name = "PorDias", .Fields = {3}}});
  for (int32_t n = 1; n <= 6; ++n) Write(n, n % 2 ? "MESMO" : "OUTRO" + std::to_string(n));
  // A free-page chain whose head lies past the end of the file: the first new page fails.
  TIndexFile& file = *cursor.DataTable()->IndexFile();
  // Kept so that the real chain can be put back once the failure has been seen.
  const int32_t head = file.GetNextFreePageNumber();
  file.SetNextFreePageNumber(file.IOBlocksUsed() + 5);
  // Flushed after the damage, so the bytes compared later include the broken chain head: the
  // restore must bring back the file as the build found it.
  cursor.FlushBuffers(true, {});
  const std::string index = Bytes(IndexFile());
  TAnswers answers;
  cursor.SetDataLostCallback(&answers, AnswerDataLost);
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor.AddSecondaryIndex(
                  btree_testing::MakeIndex({.Name = "Leitor", .Fields = {2}, .Unique = true}), {});
            }),
            QDB_INDEXCORRUPT);
  EXPECT_TRUE(answers.Asked.empty()) << "only refused keys are questions";
  EXPECT_EQ(Bytes(IndexFile()), index);
  EXPECT_EQ(cursor.IndexCount(), 1);
  EXPECT_EQ(cursor.IndexPos(), 0);
  // Put back before the final checks, so that the broken chain doesn't outlast the build it was
  // meant to stop.
  file.SetNextFreePageNumber(head);
  EXPECT_EQ(LiveRecords().size(), 6u);
  ExpectIndexesHoldLiveRecords();
}

// ---- primary indexes ----

TEST_F(IndexManagementTest, ADeclaredPrimaryIndexReplacesTheAutomaticOne) {
  TDataCursor& cursor = OpenLoans({}, {{.Name = "PorLeitor", .Fields = {2}}});
  // Codes run down from 99 to 70 while record numbers rise, so the new index has to reverse the
  // order of the automatic one.
  for (int32_t n = 1; n <= 30; ++n) Write(100 - n, "L" + std::to_string(n));
  const int32_t pages = PagesInFile(cursor);
  cursor.AddPrimaryIndex(btree_testing::MakeIndex({.Fields = {1}}), {});
  EXPECT_FALSE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(PagesInFile(cursor), pages) << "the automatic index's pages were reused";
  // A declared primary index is not replaced by another: it has to be deleted first. Only the
  // automatic one gives way.
  EXPECT_EQ(ErrorCodeOf([&] {
              cursor.AddPrimaryIndex(btree_testing::MakeIndex({.Fields = {3}}), {});
            }),
            QDB_PRIMARYKEYREDEFINE);
  ExpectIndexesHoldLiveRecords();
}

TEST_F(IndexManagementTest, ARecordANewPrimaryIndexRefusesLeavesTheSecondaryIndexesToo) {
  TDataCursor& cursor = OpenLoans({}, {{.Name = "PorLeitor", .Fields = {2}, .Unique = true},
                                       {.Name = "PorDias", .Fields = {3}}});
  Write(1, "ANA", 3);
  Write(2, "BIA", 3);
  // Repeats code 1 under a reader's name of its own, so only the new primary index objects. The
  // record already has keys in both secondary indexes, and these must go with it or they would
  // point at a free slot.
  const int32_t twin = Write(1, "CAIO", 4);
  Write(3, "DORA", 4);
  cursor.AddPrimaryIndex(btree_testing::MakeIndex({.Fields = {1}}), {});
  EXPECT_FALSE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(LiveRecords().count(twin), 0u);
  EXPECT_EQ(LiveRecords().size(), 3u);
  ExpectIndexesHoldLiveRecords();
}

TEST_F(IndexManagementTest, DeletingADeclaredPrimaryIndexRebuildsTheAutomaticOne) {
  TDataCursor& cursor = OpenLoans({.Fields = {1}, .Unique = true},
                                  {{.Name = "PorLeitor", .Fields = {2}}});
  for (int32_t n = 1; n <= 12; ++n) Write(n, "L" + std::to_string(n));
  cursor.DataTable()->DataFile()->SetRecordCount(40);  // a count gone wrong is recounted
  // A table is never left without a primary index: deleting the declared one builds the automatic
  // one by reading the records, and that also corrects the count from 40 to 12.
  cursor.DeleteIndexByPos(0, {});
  EXPECT_TRUE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(cursor.DataTable()->RecordCount(), 12);
  UseIndex(cursor, 0);
  // The declared index on the code also had 5-byte keys, so the size alone doesn't tell the two
  // apart; AutoPrimaryIndex above does.
  EXPECT_EQ(cursor.KeySize(), 5);
  ExpectIndexesHoldLiveRecords();
}

TEST_F(IndexManagementTest, DeletingIndexesFreesTheirPagesAndMovesLaterOnesDown) {
  TDataCursor& cursor = OpenLoans({.Fields = {1}, .Unique = true},
                                  {{.Name = "PorLeitor", .Fields = {2}},
                                   {.Name = "PorDias", .Fields = {3}}});
  for (int32_t n = 1; n <= 20; ++n) Write(n, "L" + std::to_string(n), n % 5);
  // Makes the index at position 2 current, so that deleting position 1 moves it. The cursor then
  // goes to the primary index and doesn't follow PorDias to its new place.
  cursor.SetIndexName("PorDias");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteIndex("Nenhum"); }), QDB_INVALIDINDEXNAME);
  EXPECT_EQ(LastError().Names.IndexName, "Nenhum");
  cursor.DeleteIndex(" porleitor ");
  EXPECT_EQ(cursor.IndexCount(), 1);
  EXPECT_EQ(cursor.IndexPos(), 0);
  EXPECT_EQ(cursor.DataTable()->IndexFile()->GetIndexDefinition(1)->IndexName, "PorDias");
  ExpectIndexesHoldLiveRecords();

  cursor.DeleteAllIndexes();
  EXPECT_EQ(cursor.IndexCount(), 0);
  EXPECT_TRUE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(cursor.IndexPos(), 0);
  ExpectIndexesHoldLiveRecords();
  // Only the automatic index keeps pages; deleting it again changes nothing.
  const int32_t free = static_cast<int32_t>(FreeChain(cursor).size());
  cursor.DeleteAllIndexes();
  // The automatic index is built again from the pages it has just freed, so the free chain ends as
  // long as it began.
  EXPECT_EQ(static_cast<int32_t>(FreeChain(cursor).size()), free);
  ExpectIndexesHoldLiveRecords();
}

TEST_F(IndexManagementTest, ALostIndexFileRebuildsThePrimaryIndexAtOpen) {
  TDataCursor& cursor = OpenLoans({.Fields = {1}, .Unique = true},
                                  {{.Name = "PorLeitor", .Fields = {2}}});
  for (int32_t n = 1; n <= 300; ++n) Write(n * 7 % 301, "L" + std::to_string(n));
  // Stored with the table at closing, so the 300 found after reopening must come from counting the
  // records during the rebuild.
  cursor.DataTable()->DataFile()->SetRecordCount(3);
  cursor.CloseCursor(false);
  // Removed while the cursor is closed. The data file keeps the records but not the index
  // definitions, so only the automatic index, whose key is the record ID, can be made again.
  std::filesystem::remove(IndexFile());
  cursor.OpenCursor();
  EXPECT_TRUE(cursor.AutoPrimaryIndex()) << "the definitions went with the file";
  EXPECT_EQ(cursor.IndexCount(), 0);
  EXPECT_EQ(cursor.DataTable()->RecordCount(), 300);
  ExpectIndexesHoldLiveRecords();
  // This time the index file exists, so the second opening shows that the rebuilt index and the
  // corrected count were really written.
  cursor.CloseCursor(false);
  cursor.OpenCursor();
  EXPECT_EQ(cursor.DataTable()->RecordCount(), 300);
  ExpectIndexesHoldLiveRecords();
  // Building it over an index that has its keys replaces them.
  const int32_t pages = PagesInFile(cursor);
  // The page count stays the same, so the old tree's pages serve the new one and the file doesn't
  // grow.
  cursor.BuildPrimaryIndex();
  EXPECT_EQ(PagesInFile(cursor), pages);
  ExpectIndexesHoldLiveRecords();
}

// The reorganisation an application runs on its loan table: the index file lost, the table
// reopened, every index dropped and declared again.
TEST_F(IndexManagementTest, ALoanTableIsReorganisedIndexByIndex) {
  TDataCursor& cursor = OpenLoans({.Fields = {1}, .Unique = true},
                                  {{.Name = "PorLeitor", .Fields = {2, 3}}});
  // 3001 is prime and 7919 is not a multiple of it, so the codes are the numbers 1 to 3000, each
  // once, in scattered order: 1917 for n = 1, then 833. The primary index declared later therefore
  // loses no record.
  for (int32_t n = 1; n <= 3000; ++n)
    Write(n * 7919 % 3001, "Leitor" + std::to_string(n % 97), n % 30);
  cursor.CloseCursor(false);
  std::filesystem::remove(IndexFile());
  cursor.OpenCursor();
  EXPECT_EQ(cursor.DataTable()->RecordCount(), 3000);
  ExpectIndexesHoldLiveRecords();
  // Has to come before the primary index is declared, which is accepted only over the automatic
  // one. After the lost file it is just that index which is emptied and built again.
  cursor.DeleteAllIndexes();
  cursor.AddPrimaryIndex(btree_testing::MakeIndex({.Fields = {1}}), {});
  cursor.AddSecondaryIndex(btree_testing::MakeIndex({.Name = "PorLeitor", .Fields = {2, 3}}),
                           {});
  cursor.AddSecondaryIndex(btree_testing::MakeIndex({.Name = "PorDias", .Fields = {3}}), {});
  EXPECT_EQ(cursor.IndexCount(), 2);
  ExpectIndexesHoldLiveRecords();
  // Closing and opening once more proves the three new indexes from the files.
  cursor.CloseCursor(false);
  cursor.OpenCursor();
  ExpectIndexesHoldLiveRecords();
}

}  // namespace
}  // namespace qdb

/*
 * Builds a small book table, reads its structure, changes a copy of that structure and has
 * AlterTable apply it, then reopens the table to check what became of the definition, the records
 * and the indexes. MakeBooks or CreateTable comes first, Structure supplies the copy to edit, and
 * Alter hands it over on a cursor set to exclusive. When an alteration would lose data, the engine
 * calls back into a TLossLog, whose preset answers let a test agree, silence further questions,
 * refuse or fail. The backup files beside the table tell how much work was done: ".dbk" goes with
 * rewritten records, ".ibk" with rebuilt indexes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/storage/data_session.h"
#include "tests/engine/cursor/table_maintenance_test_support.h"

namespace qdb {
namespace {

using maintenance_testing::Field;
using maintenance_testing::MaintenanceTest;
using maintenance_testing::TBook;

// A table's structure as AlterTable takes it.
struct TStructure {
  TNewTableSettings Settings;
  // Held in field order from 0 while keys count fields from 1, so Fields[1] is the field that a
  // key calls 2.
  std::vector<TFieldDefinition> Fields;
  uint8_t NumberOfIndexes = 0;
  // Ordinary indexes start at slot 1; the full-text index has its own slot, which NumberOfIndexes
  // does not count.
  TIndexDefinitionSlots Indexes{};
};

// The data-lost questions asked, and the answers given: StopAskingAt and StopAt count questions
// from 1 (0: never).
struct TLossLog {
  std::vector<std::pair<TDataLossCause, std::string>> Asked;
  size_t StopAskingAt = 0;
  size_t StopAt = 0;
  // The question at which the callback fails with an engine error (0: never).
  size_t FailAt = 0;

  // Static so that it can serve as a plain callback, with the log itself passed as clientData. The
  // question is recorded before it is compared, so the size is at least 1 here, a setting of 0
  // cannot match, and a question that stops or fails the work still appears in Asked.
  static void Answer(void* clientData, TDataLossCause cause, const std::string& context,
                     bool& keepGoing, bool& stopAsking) {
    auto& log = *static_cast<TLossLog*>(clientData);
    log.Asked.emplace_back(cause, context);
    if (log.Asked.size() == log.StopAskingAt) stopAsking = true;
    if (log.Asked.size() == log.StopAt) keepGoing = false;
    // A disk failure while the question is out.
    if (log.Asked.size() == log.FailAt) RaiseError(QDB_WRITEERR);
  }
};

class TableAlterTest : public MaintenanceTest {
 protected:
  // "Livros" (code, 20-character name, memo) with a non-unique index on the name.
  void MakeBooks(const std::vector<TBook>& books, TNewTableSettings settings = {}) {
    // The index sits in slot 1 and its key is field 2, the name, which lets tests change the
    // name's type, its uniqueness or its index in one step.
    TIndexDefinitionSlots indexes{};
    indexes[1] = maintenance_testing::MakeIndex({.Name = "PorNome", .Fields = {2}});
    CreateTable("Livros", settings, cursor_testing::BookFields(), 1, indexes);
    AppendBooks("Livros", books);
  }

  // Copies every definition out by value and frees the cursor before returning, so the result
  // outlives it and this cursor no longer holds the table when Alter asks for exclusive use.
  TStructure Structure() {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.OpenCursor();
    TStructure structure;
    structure.Settings.LocaleID = cursor.LocaleID();
    structure.Settings.Encrypted = cursor.Encrypted();
    structure.Settings.Password = cursor.Password();
    structure.Settings.Description = cursor.Description();
    structure.Settings.IndexPageSize = cursor.IndexPageSize();
    structure.Settings.BlobBlockSize = cursor.BlobBlockSize();
    structure.Settings.LastAutoIncID = cursor.LastAutoIncID();
    for (uint16_t i = 1; i <= cursor.PhysicalFieldCount(); ++i)
      structure.Fields.push_back(*cursor.GetPhysicalFieldDefinitionByPos(i));
    structure.NumberOfIndexes = cursor.IndexCount();
    // The bound is inclusive because slots run up to the count itself: with one index, slots 0 and
    // 1 are copied. The full-text slot lies outside that count and needs its own line below.
    for (uint8_t i = 0; i <= cursor.IndexCount(); ++i)
      structure.Indexes[i] = *cursor.GetIndexDefinition(i);
    structure.Indexes[kTextIndexSlot] = *cursor.GetIndexDefinition(kTextIndexSlot);
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
    return structure;
  }

  // The cursor is not opened here: exclusive use and the callbacks are set on it first, then
  // AlterTable does the work. An engine error passes through to the caller, which is how tests
  // read its code with ErrorCodeOf.
  void Alter(const TStructure& structure, TLossLog* losses = nullptr,
             std::vector<uint16_t>* progress = nullptr) {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.SetExclusive(true);
    if (losses) cursor.SetDataLostCallback(losses, TLossLog::Answer);
    if (progress) cursor.SetProgressCallback(progress, RecordProgress);
    cursor.AlterTable(structure.Settings, {}, structure.Fields, structure.NumberOfIndexes,
                      structure.Indexes);
    directory_->FreeDataCursor(&cursor);
  }

  // Keeps duplicates and the order in which ReadAndVerify returns the records, so a comparison
  // shows exactly which copies survived.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& stored : ReadAndVerify("Livros")) names.push_back(stored.Book.Name);
    return names;
  }
};

TEST_F(TableAlterTest, ARenameOnlyUpdatesTheHeader) {
  MakeBooks(NumberedBooks(3));
  TStructure structure = Structure();
  // The index key refers to this field by number, so the new name leaves the key as it was.
  structure.Fields[1].FieldName = "Titulo";
  structure.Fields[1].Description = "Título da obra";
  structure.Indexes[1].IndexName = "PorTitulo";
  structure.Settings.Description = "Acervo";
  std::vector<uint16_t> progress;
  Alter(structure, nullptr, &progress);
  // No record was rewritten (no data backup, no progress) and no index rebuilt (no index copy).
  EXPECT_TRUE(progress.empty());
  EXPECT_FALSE(FileThere("Livros.dbk"));
  EXPECT_FALSE(FileThere("Livros.ibk"));
  const TStructure after = Structure();
  EXPECT_EQ(after.Fields[1].FieldName, "Titulo");
  EXPECT_EQ(after.Fields[1].Description, "Título da obra");
  EXPECT_EQ(after.Indexes[1].IndexName, "PorTitulo");
  EXPECT_EQ(after.Settings.Description, "Acervo");
  EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
}

TEST_F(TableAlterTest, AnIndexMadeUniqueAsksForEachDuplicate) {
  // Records 3, 4 and 5 repeat a name seen earlier, which makes three questions; the first
  // "Iracema", the first "Senhora" and "Diva" are the ones that can stay.
  const std::vector<TBook> books = {{1, "Iracema", ""},     {2, "Senhora", ""}, {3, "Iracema", ""},
                                    {4, "Senhora", "nota"}, {5, "Iracema", ""}, {6, "Diva", ""}};
  struct TCase {
    const char* Name;
    size_t StopAt;
    std::vector<std::string> Left;
  };
  const std::vector<std::string> all = {"Iracema", "Senhora", "Iracema",
                                        "Senhora", "Iracema", "Diva"};
  // Stopping or failing at question 2 must bring back all six records, including the duplicate
  // whose loss was already accepted at question 1.
  for (const TCase& c : {TCase{"go on", 0, {"Iracema", "Senhora", "Diva"}}, TCase{"stop", 2, all},
                         TCase{"failure", 2, all}}) {
    SCOPED_TRACE(c.Name);
    MakeBooks(books);
    TStructure structure = Structure();
    structure.Indexes[1] =
        maintenance_testing::MakeIndex({.Name = "PorNome", .Fields = {2}, .Unique = true});
    TLossLog losses;
    // StopAt gives the question number for both endings; the failing case stores it in FailAt
    // instead and leaves the log's own StopAt at 0, so it fails without also refusing.
    const bool failing = std::string(c.Name) == "failure";
    (failing ? losses.FailAt : losses.StopAt) = c.StopAt;
    if (failing) {
      EXPECT_EQ(maintenance_testing::ErrorCodeOf([&] { Alter(structure, &losses); }), QDB_WRITEERR);
    } else {
      Alter(structure, &losses);
    }
    const size_t asked = c.StopAt == 0 ? 3 : c.StopAt;
    ASSERT_EQ(losses.Asked.size(), asked);
    for (const auto& [cause, context] : losses.Asked) {
      EXPECT_EQ(cause, TDataLossCause::dlKeyViolation);
      EXPECT_EQ(context, "PorNome");
    }
    // The indexes hold exactly the records left, whichever way the rebuild ended.
    EXPECT_EQ(Names(), c.Left);
    // The definition turns unique only when the rebuild ran to its end; otherwise the table keeps
    // the old non-unique index along with its duplicates.
    EXPECT_EQ(Structure().Indexes[1].KeyUnique, c.StopAt == 0);
    // Each case makes the table again under the same name, so its files go first. Removing a file
    // that does not exist just returns false, so a missing ".ibk" does no harm.
    for (const char* ext : {".dat", ".idx", ".blb", ".ibk"})
      std::filesystem::remove(folder_.Path() + "Livros" + ext);
  }
}

TEST_F(TableAlterTest, ADroppedFieldIsAskedPerRecordUntilStopAsking) {
  MakeBooks(NumberedBooks(4));
  TStructure structure = Structure();
  structure.Fields.pop_back();  // the memo
  TLossLog losses;
  // Silencing is not refusing: keepGoing is left alone, so records 3 and 4 lose their memos
  // without a question and all four records remain.
  losses.StopAskingAt = 2;
  Alter(structure, &losses);
  ASSERT_EQ(losses.Asked.size(), 2u);
  EXPECT_EQ(losses.Asked[0], std::make_pair(TDataLossCause::dlFieldDeletion, std::string("Obs")));
  const auto books = ReadAndVerify("Livros");
  ASSERT_EQ(books.size(), 4u);
  EXPECT_EQ(books[3].Book, (TBook{4, "Livro 4", ""}));
  EXPECT_EQ(Structure().Fields.size(), 2u);
  EXPECT_TRUE(FileThere("Livros.dbk"));
}

TEST_F(TableAlterTest, AStoppedRestructureLeavesTheTableAsItWas) {
  MakeBooks(NumberedBooks(4));
  TStructure structure = Structure();
  structure.Fields.pop_back();
  TLossLog losses;
  // Two losses are accepted before the refusal, so this shows that a late stop discards the work
  // already done: the memo field and the note of record 3 are still there.
  losses.StopAt = 3;
  Alter(structure, &losses);
  EXPECT_EQ(losses.Asked.size(), 3u);
  EXPECT_EQ(Structure().Fields.size(), 3u);
  EXPECT_EQ(ReadAndVerify("Livros")[2].Book.Memo, "Nota 3");
  EXPECT_FALSE(FileThere("Livros.dbk"));
}

TEST_F(TableAlterTest, ValuesAreConvertedOrReportedLost) {
  MakeBooks({{1, "Memorias Postumas de Bras", ""}, {2, "42", ""}, {3, "Quincas", ""}});
  struct TCase {
    const char* Name;
    uint8_t Type;
    uint16_t Length;
    std::vector<std::string> Names;  // the new field 2 as text
    size_t Lost;
  };
  // The cases share one table and their order matters: "number" starts from the names already cut
  // to 10 characters. Cutting a string counts as no loss, while "Memorias P" and "Quincas" cannot
  // become integers, so they turn null and give the two questions.
  for (const TCase& c : {TCase{"cut", kTypeString, 10, {"Memorias P", "42", "Quincas"}, 0},
                         TCase{"number", kTypeInteger, 0, {"", "42", ""}, 2}}) {
    SCOPED_TRACE(c.Name);
    TStructure structure = Structure();
    // The name index is dropped in the same alteration, so no key rests on field 2 while its type
    // changes.
    structure.Indexes[1] = {};
    structure.NumberOfIndexes = 0;
    structure.Fields[1] = Field("Nome", c.Type, 0, c.Length);
    // The fresh definition replaces the one that was read, so it is given the number of the field
    // whose values it takes over.
    structure.Fields[1].FieldNum = 2;
    TLossLog losses;
    Alter(structure, &losses);
    EXPECT_EQ(losses.Asked.size(), c.Lost);
    for (const auto& asked : losses.Asked)
      EXPECT_EQ(asked, std::make_pair(TDataLossCause::dlFieldConversion, std::string("Nome")));
    TDataCursor& cursor = NewCursor("Livros");
    cursor.OpenCursor();
    std::vector<std::string> names;
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.RecordSize());
    while (cursor.GetNextRecord(record.data()) == QDB_NONE) {
      char text[32] = {};
      int32_t number = 0;
      // GetField returns true for a null value, which both branches record as an empty string.
      if (c.Type == kTypeString) {
        if (!cursor.GetField(2, record.data(), text))
          names.emplace_back(text);
        else
          names.emplace_back();
      } else {
        names.push_back(cursor.GetField(2, record.data(), &number) ? std::string()
                                                                   : std::to_string(number));
      }
    }
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
    EXPECT_EQ(names, c.Names);
  }
}

TEST_F(TableAlterTest, AMemoBecomesAStringOfItsFirst512Bytes) {
  std::string memo;
  // Stops at the first length of 700 or more, so the memo is well past the 512 bytes that the
  // string can take.
  for (int i = 0; memo.size() < 700; ++i) memo += "linha " + std::to_string(i) + "; ";
  MakeBooks({{1, "Longo", memo}, {2, "Curto", "breve"}, {3, "Vazio", ""}});
  TStructure structure = Structure();
  structure.Fields[2] = Field("Obs", kTypeString, 0, 512);
  structure.Fields[2].FieldNum = 3;
  TLossLog losses;
  Alter(structure, &losses);
  EXPECT_TRUE(losses.Asked.empty());
  TDataCursor& cursor = NewCursor("Livros");
  cursor.OpenCursor();
  cursor.SetToBegin();
  std::vector<uint8_t> record(cursor.RecordSize());
  std::vector<std::string> texts;
  while (cursor.GetNextRecord(record.data()) == QDB_NONE) {
    // Larger than the field and filled with zeros, so even a value using all 512 bytes is followed
    // by a terminator.
    std::vector<char> text(600, 0);
    texts.emplace_back(cursor.GetField(3, record.data(), text.data()) ? "" : text.data());
  }
  cursor.CloseCursor(false);
  EXPECT_EQ(texts, (std::vector<std::string>{memo.substr(0, 512), "breve", ""}));
}

TEST_F(TableAlterTest, AnIntegerMadeAutoIncrementNumbersItsBlanks) {
  // Codes 5, blank, 7, blank.
  MakeBooks({{5, "A", ""}, {0, "B", ""}, {7, "C", ""}, {0, "D", ""}});
  {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    // MakeBooks stored 0 in these two records; a null pointer given to PutField makes the code
    // null instead. The change is made directly in the pinned buffer, so the record must be marked
    // dirty to be written.
    for (int32_t n : {2, 4}) {
      TRecordPin record = cursor.GetRecord(n, kDirectionNone, true);
      cursor.PutField(1, record->Buffer(), nullptr, false, false);
      record->SetIsDirty(true);
    }
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
  }
  TStructure structure = Structure();
  structure.Fields[0].SubType = kSubTypeAutoInc;
  // Numbering goes on from this counter in record order: the blanks in records 2 and 4 become 11
  // and 12, while 5 and 7 stay as they are.
  structure.Settings.LastAutoIncID = 10;
  Alter(structure);
  std::vector<int32_t> codes;
  for (const auto& stored : ReadAndVerify("Livros")) codes.push_back(stored.Book.Code);
  EXPECT_EQ(codes, (std::vector<int32_t>{5, 11, 7, 12}));
  EXPECT_GE(Structure().Settings.LastAutoIncID, 12);
}

TEST_F(TableAlterTest, TheCounterIsKeptByMinusOneAndAPasswordChangeRestructures) {
  TNewTableSettings settings;
  settings.LastAutoIncID = 77;
  settings.Encrypted = true;
  settings.Password = "velha";
  MakeBooks(NumberedBooks(3), settings);
  TStructure structure = Structure();
  // Means "leave the counter alone": the stored 77 is still there afterwards.
  structure.Settings.LastAutoIncID = -1;
  structure.Settings.Password = "nova";
  Alter(structure);
  EXPECT_TRUE(FileThere("Livros.dbk"));  // restructured
  // The new password was the alteration's only for its own work.
  session_->DeletePassword("velha");
  // Structure opens the table with the passwords the session knows, so the refusal has to be
  // checked before "nova" is added.
  EXPECT_EQ(maintenance_testing::ErrorCodeOf([&] { Structure(); }), QDB_NOTSUFFTABLERIGHTS);
  session_->AddPassword("nova");
  const TStructure after = Structure();
  EXPECT_EQ(after.Settings.LastAutoIncID, 77);
  EXPECT_EQ(after.Settings.Password, "nova");
  EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
}

TEST_F(TableAlterTest, AnIndexKeyFieldThatNamesNoFieldIsRefusedBeforeAnyChange) {
  MakeBooks(NumberedBooks(2));
  TStructure structure = Structure();
  // The table has three fields, so 9 matches none of them.
  structure.Indexes[1].KeyFields[0] = 9;
  TDataCursor& cursor = NewCursor("Livros");
  // AlterTable is called directly because this same cursor is needed afterwards, first to show
  // that the refusal left it closed and then to open it for the comparison.
  cursor.SetExclusive(true);
  EXPECT_EQ(maintenance_testing::ErrorCodeOf([&] {
              cursor.AlterTable(structure.Settings, {}, structure.Fields, 1, structure.Indexes);
            }),
            QDB_INVALIDIDXDESC);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(ReadAndVerify("Livros").size(), 2u);
  // The comparison alone names the missing field by 9985.
  cursor.OpenCursor();
  EXPECT_EQ(maintenance_testing::ErrorCodeOf([&] {
              cursor.IndexDefinitionChanged(*cursor.GetIndexDefinition(1), structure.Indexes[1],
                                            structure.Fields);
            }),
            QDB_OUTOFRANGE);
  cursor.CloseCursor(false);
}

TEST_F(TableAlterTest, IndexesAddedAndDroppedAreRebuiltInPlace) {
  MakeBooks({{3, "Helena", ""}, {1, "Iracema", "nota"}, {2, "Diva", ""}});
  TStructure structure = Structure();
  // The code index takes slot 1, and the name index that stood there moves to slot 2.
  structure.Indexes[1] =
      maintenance_testing::MakeIndex({.Name = "PorCodigo", .Fields = {1}, .Unique = true});
  structure.Indexes[2] = maintenance_testing::MakeIndex({.Name = "PorNome", .Fields = {2}});
  structure.NumberOfIndexes = 2;
  std::vector<uint16_t> progress;
  session_->SetProgress(100);
  Alter(structure, nullptr, &progress);
  // One rising run in thirds, rounded down (100/3 = 33, 200/3 = 66), although two indexes are
  // built: progress does not start again for each index.
  EXPECT_EQ(progress, (std::vector<uint16_t>{33, 66, 100}));
  EXPECT_FALSE(FileThere("Livros.dbk"));
  EXPECT_TRUE(FileThere("Livros.ibk"));  // the index file as it was
  EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
  const TStructure after = Structure();
  ASSERT_EQ(after.NumberOfIndexes, 2);
  EXPECT_EQ(after.Indexes[1].IndexName, "PorCodigo");
  EXPECT_EQ(after.Indexes[2].IndexName, "PorNome");

  TStructure fewer = after;
  // The count and the slots are cleared together, so the structure holds no leftover definition
  // beyond its count.
  fewer.NumberOfIndexes = 0;
  fewer.Indexes[1] = fewer.Indexes[2] = {};
  Alter(fewer);
  EXPECT_EQ(Structure().NumberOfIndexes, 0);
  EXPECT_EQ(ReadAndVerify("Livros").size(), 3u);
}

TEST_F(TableAlterTest, RecordsTheNewChecksRefuseAreAskedAndLeftOut) {
  MakeBooks({{1, "A", "nota"}, {2, "B", ""}, {3, "C", "outra"}});
  struct TCase {
    const char* Name;
    TDataLossCause Cause;
    std::string Context;
    size_t Left;
  };
  // The second case works on what the first left. Requiring the memo drops record 2, whose memo is
  // null, leaving two; turning "nota" and "outra" into integers then loses those values but keeps
  // both records, so the count stays at two.
  for (const TCase& c : {TCase{"required memo", TDataLossCause::dlValidityCheckFail, "Obs", 2},
                         TCase{"memo to integer", TDataLossCause::dlFieldConversion, "Obs", 2}}) {
    SCOPED_TRACE(c.Name);
    TStructure structure = Structure();
    if (c.Cause == TDataLossCause::dlValidityCheckFail) {
      structure.Fields[2].Required = true;
    } else {
      structure.Fields[2] = Field("Obs", kTypeInteger);
      structure.Fields[2].FieldNum = 3;
    }
    TLossLog losses;
    Alter(structure, &losses);
    ASSERT_FALSE(losses.Asked.empty());
    EXPECT_EQ(losses.Asked[0], std::make_pair(c.Cause, c.Context));
    EXPECT_EQ(ReadAndVerify("Livros").size(), c.Left);
  }
}

TEST_F(TableAlterTest, TheFullTextIndexIsRebuiltForNewFieldsAndStopWords) {
  TIndexDefinitionSlots indexes{};
  // The index starts with the name alone, so the memo's words become searchable only through the
  // alteration.
  indexes[kTextIndexSlot].KeyFields[0] = 2;
  indexes[kTextIndexSlot].KeyFieldCount = 1;
  CreateTable("Livros", {}, cursor_testing::BookFields(), 0, indexes);
  AppendBooks("Livros", {{1, "Senhora", "romance urbano"}, {2, "Iracema", "lenda"}});
  TStructure structure = Structure();
  structure.Indexes[kTextIndexSlot].KeyFields[1] = 3;
  structure.Indexes[kTextIndexSlot].KeyFieldCount = 2;
  const std::vector<std::string> stopWords = {"senhora"};
  // The settings hold a pointer to the list, so the vector must live until Alter returns.
  structure.Settings.TextIndexStopWords = &stopWords;
  Alter(structure);
  EXPECT_TRUE(FileThere("Livros.ibk"));

  TDataCursor& cursor = NewCursor("Livros");
  cursor.OpenCursor();
  // Read through a newly opened cursor, so the list must have been stored with the table.
  EXPECT_EQ(cursor.TextStopWords(), stopWords);
  // RecordCount reflects the active filter, and the filter is dropped before returning so that one
  // search does not narrow the next.
  auto count = [&](const std::string& filter) {
    const int32_t handle = cursor.AddFilter({.Text = filter}, {});
    cursor.ActivateFilter(handle);
    const int32_t found = cursor.RecordCount();
    cursor.DropFilter(handle);
    return found;
  };
  // The memo's words are in the index now; a stop word finds nothing there.
  EXPECT_EQ(count("TEXTSEARCH('lenda' IN Obs) = TRUE"), 1);
  // Record 1 is named "Senhora", so the zero comes from the stop word and not from missing data;
  // the lower-case search for "iracema" still finds "Iracema".
  EXPECT_EQ(count("TEXTSEARCH('senhora' IN Nome) = TRUE"), 0);
  EXPECT_EQ(count("TEXTSEARCH('iracema' IN Nome) = TRUE"), 1);
  cursor.CloseCursor(false);
}

}  // namespace
}  // namespace qdb

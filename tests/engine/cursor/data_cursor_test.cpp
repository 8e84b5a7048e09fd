/*
 * Tests the cursor's life around its table: naming, opening and closing, header values, change
 * detection, and the field list it hands out. Most tests create a table through the fixture, open
 * one or more cursors on it, and compare what a cursor answers while open, after a close, and
 * after opening again. Cursors of one test share the fixture's directory and session, so an
 * exclusive open works only once the other cursors on that table are closed or freed. The later
 * tests follow field definitions from the open through alterations and installed mappings.
 */
#include "engine/cursor/data_cursor.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/base/error_codes.h"
#include "engine/storage/data_table.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;

// Only the presence of these callbacks matters here: they are installed to show that a close drops
// them.
bool Progress(void*, uint16_t) { return true; }
bool Log(void*, const std::string&) { return true; }

TEST_F(CursorTest, TableNameKeepsTheBareNameAndNeedsAClosedCursor) {
  TDataCursor& cursor = NewCursor("x");
  // The path is cut at either kind of slash, a .dat ending goes in upper or lower case, another
  // ending stays, and the name is cut to 60 characters: 70 given, 60 kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dados/biblioteca/Livros.DAT", "Livros"},
      {"C:\\dados\\Livros.dat", "Livros"},
      {"Livros.dbk", "Livros.dbk"},
      {std::string(70, 'L'), std::string(60, 'L')},
  };
  for (const auto& [given, kept] : cases) {
    cursor.SetTableName(given);
    EXPECT_EQ(cursor.TableName(), kept) << given;
  }
  CreateTable("Livros");
  cursor.SetTableName("Livros");
  cursor.OpenCursor();
  // The refused call must also leave the old name in place, which the next check confirms.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetTableName("Outra"); }), QDB_TABLEOPEN);
  EXPECT_EQ(cursor.TableName(), "Livros");
  // The name shown in errors may change while the cursor is open, and its folder and .dat ending
  // are cut as well.
  cursor.SetErrorTableName("/a/Mostrado.dat");
  EXPECT_EQ(cursor.ProperTableName(), "Mostrado");
}

TEST_F(CursorTest, OpenAndCloseAreIdempotentAndAClosedCursorIsEmpty) {
  CreateTable("Livros", {.Description = "acervo"});
  TDataCursor& cursor = NewCursor("Livros");
  cursor.OpenCursor();
  // Kept to show that a second open neither takes another table object nor counts as another use
  // of this one.
  TDataTable* table = cursor.DataTable();
  ASSERT_NE(table, nullptr);
  cursor.OpenCursor();
  EXPECT_EQ(cursor.DataTable(), table);
  EXPECT_EQ(table->UseCount(), 1);
  EXPECT_EQ(cursor.FieldCount(), 3);
  EXPECT_EQ(cursor.GetFieldDefinition(2).FieldName, "Nome");
  EXPECT_EQ(cursor.GetFieldDefinition(2).FieldOrigin, "Livros.Nome");
  // Field numbers run from 1 to the field count, here 3, so 4 is the first one out of range.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.GetFieldDefinition(4); }), QDB_OUTOFRANGE);
  EXPECT_GT(cursor.RecordSize(), 0);
  EXPECT_GT(cursor.TableSize(), 0);
  EXPECT_EQ(cursor.IndexPos(), 0);
  cursor.SetProgressCallback(this, Progress);
  cursor.SetLogCallback(this, Log);
  // Taken while the cursor is open, so that the closed cursor's date can be compared with it
  // further down.
  TDataHeader openHeader;
  std::string password;
  cursor.GetDataHeader(openHeader, password);

  cursor.CloseCursor(false);
  // A second close must do nothing rather than release the table again.
  cursor.CloseCursor(false);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.DataTable(), nullptr);
  EXPECT_EQ(cursor.FieldCount(), 0);
  EXPECT_EQ(cursor.RecordSize(), 0);
  EXPECT_EQ(cursor.TableSize(), 0);
  EXPECT_FALSE(cursor.HasCallbacks());
  // The cursor has no table attached any more, yet these header values still answer. The date is
  // the header's stored value plus 693594.
  EXPECT_DOUBLE_EQ(cursor.LastUpdated(), openHeader.LastUpdated + 693594);
  EXPECT_EQ(cursor.Description(), "acervo");
  // The usable part of a page or block is its size less its own overhead: 13 bytes of 4096 for an
  // index page, 18 of 512 for a BLOB block.
  EXPECT_EQ(cursor.IndexPageBufferSize(), 4096 - 13);
  EXPECT_EQ(cursor.BlobBlockBufferSize(), 512 - 18);
  // Closing the table's only cursor takes the table off the directory's list.
  EXPECT_TRUE(directory_->DataTableList().empty());
}

TEST_F(CursorTest, HeaderValuesAndCountersOpenAndClosed) {
  CreateTable("Livros", {.UserMajorVersion = 3, .UserMinorVersion = 9, .LastAutoIncID = 7});
  TDataCursor& cursor = NewCursor("Livros");
  // Not opened yet: the values set at creation are available, while the next record ID and the
  // physical field count answer 0.
  EXPECT_EQ(cursor.LastAutoIncID(), 7);
  EXPECT_EQ(cursor.UserMajorVersion(), 3);
  EXPECT_EQ(cursor.UserMinorVersion(), 9);
  EXPECT_EQ(cursor.VersionNum(), "4.00");
  EXPECT_EQ(cursor.NextRecordID(), 0);
  EXPECT_EQ(cursor.PhysicalFieldCount(), 0);

  cursor.SetExclusive(true);
  cursor.OpenCursor();
  EXPECT_EQ(cursor.PhysicalFieldCount(), 3);
  EXPECT_EQ(cursor.PhysicalRecordSize(), cursor.RecordSize());
  EXPECT_EQ(cursor.BlobFieldCount(), 1);
  EXPECT_EQ(cursor.PhysicalRecordsUsed(), 0);
  // The table size is the sum of its three files.
  EXPECT_EQ(cursor.DataFileSize() + cursor.IndexFileSize() + cursor.BlobFileSize(),
            cursor.TableSize());
  EXPECT_EQ(cursor.NextRecordID(), 1);
  EXPECT_EQ(cursor.LastRecordID(), 1);
  // At the largest 32-bit value the next ID starts again at 1 instead of overflowing to a negative
  // number; the BLOB signature below does the same.
  cursor.SetLastRecordID(2147483647);
  EXPECT_EQ(cursor.NextRecordID(), 1);
  cursor.SetLastBlobSignature(2147483647);
  EXPECT_EQ(cursor.NextBlobSignature(), 1);
  cursor.SetLastAutoIncID(40);
  EXPECT_EQ(cursor.VersionNum(), "4.00");
  // The session's step between progress reports: 100 div its Progress, 100 for none.
  for (const auto& [progress, percent] : {std::pair<uint16_t, uint16_t>{0, 100}, {3, 33}}) {
    // Set on the session after the cursor was opened, and still the cursor's answer follows it.
    session_->SetProgress(progress);
    EXPECT_EQ(cursor.ProgressPercent(), percent) << progress;
  }
  cursor.CloseCursor(false);
  // The value set through the open cursor outlives the close.
  EXPECT_EQ(cursor.LastAutoIncID(), 40);
  EXPECT_EQ(cursor.Password(), "");
}

TEST_F(CursorTest, ASourceTableResultSetOpensInPhysicalOrder) {
  CreateTable("Livros");
  // All four pairs of flags: either flag alone leaves the cursor in index 0, and only both
  // together give physical order, reported as index position 255.
  const struct {
    bool ResultSet, SourceTable, Physical;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false},
               {true, true, true}};
  for (const auto& c : cases) {
    TDataCursor& cursor = NewCursor("Livros");
    cursor.SetResultSet(c.ResultSet);
    cursor.SetSourceTable(c.SourceTable);
    cursor.OpenCursor();
    EXPECT_EQ(cursor.IsPhysicalNavigation(), c.Physical) << c.ResultSet << c.SourceTable;
    EXPECT_EQ(cursor.IndexPos(), c.Physical ? 255 : 0);
    directory_->FreeDataCursor(&cursor);
  }
}

TEST_F(CursorTest, AFailedOpenLeavesTheCursorClosed) {
  TDataCursor& missing = NewCursor("Nenhuma");
  // No table was created under this name; the error is the system's "no such file", and the cursor
  // must hold no half-opened table afterwards.
  EXPECT_EQ(ErrorCodeOf([&] { missing.OpenCursor(); }), QDB_OSENOENT);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.DataTable(), nullptr);

  CreateTable("Livros");
  TDataCursor& holder = NewCursor("Livros");
  holder.OpenCursor();
  TDataCursor& exclusive = NewCursor("Livros");
  exclusive.SetExclusive(true);
  // An exclusive open is refused while even one shared cursor holds the table.
  EXPECT_EQ(ErrorCodeOf([&] { exclusive.OpenCursor(); }), QDB_OSEACCES);
  EXPECT_FALSE(exclusive.IsOpen());
  // Once the holder is gone the same cursor opens, so the failed attempt left nothing behind that
  // blocks a retry.
  holder.CloseCursor(false);
  exclusive.OpenCursor();
  EXPECT_TRUE(exclusive.IsOpen());
}

TEST_F(CursorTest, AnExclusiveCursorNeverSeesChanges) {
  CreateTable("Livros");
  TDataCursor& shared = NewCursor("Livros");
  shared.OpenCursor();
  EXPECT_FALSE(shared.PerformChangeDetection());
  // Moves the header's stamps as a change to the data would. The cursor reports the change until
  // DetectChanges takes the new stamps in, after which it is quiet again.
  shared.DataTable()->UpdateHeaderStamps({.Data = true});
  EXPECT_TRUE(shared.PerformChangeDetection());
  shared.DetectChanges();
  EXPECT_FALSE(shared.PerformChangeDetection());
  // Needed before the exclusive open below, which another open cursor would make fail.
  shared.CloseCursor(false);

  TDataCursor& exclusive = NewCursor("Livros");
  exclusive.SetExclusive(true);
  exclusive.OpenCursor();
  // The same stamp update that the shared cursor reported goes unreported here.
  exclusive.DataTable()->UpdateHeaderStamps({.Data = true});
  EXPECT_FALSE(exclusive.PerformChangeDetection());
}

// Each open takes its fields from the table as it then stands: origins cut to their limit, the
// result-set flavours' origin numbers, the record's checks, and a structure altered while the
// cursor was closed.
TEST_F(CursorTest, EachOpenBuildsTheFieldListFromTheTableAsItStands) {
  // Both names have 60 characters, so table, dot and field make 121, past the 100 characters an
  // origin may have.
  const std::string table(60, 'T');
  const std::string longName(60, 'n');
  TFieldDefinition name = cursor_testing::Field("Nome", kTypeString, 0, 20);
  // The only check in this table, and so the reason HasValidityChecks is true until the alteration
  // below removes it.
  name.Required = true;
  CreateTable(table, {},
              cursor_testing::Numbered({cursor_testing::Field("Codigo", kTypeInteger), name,
                                        cursor_testing::Field(longName, kTypeInteger)}));
  const std::string databaseOrigin = directory_->Directory().substr(0, 100);
  const struct {
    bool ResultSet, SourceTable;
    uint16_t OriginOfField2;
  } cases[] = {{false, false, 2}, {false, true, 2}, {true, false, 2}, {true, true, 0}};
  // A result set has empty origin texts in both flavours, but only one that is also a source table
  // gets origin number 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ResultSet) + std::to_string(c.SourceTable));
    TDataCursor& cursor = NewCursor(table);
    cursor.SetResultSet(c.ResultSet);
    cursor.SetSourceTable(c.SourceTable);
    cursor.OpenCursor();
    ASSERT_EQ(cursor.FieldCount(), 3);
    EXPECT_TRUE(cursor.HasValidityChecks());
    EXPECT_FALSE(cursor.HasDefaultValues());
    EXPECT_FALSE(cursor.HasAutoIncFields());
    const TFieldDefinition& second = cursor.GetFieldDefinition(2);
    EXPECT_EQ(second.FieldName, "Nome");
    EXPECT_EQ(second.OriginFieldNum, c.OriginOfField2);
    // The lookup ignores case and gives the very same stored definition, not a copy.
    EXPECT_EQ(&cursor.GetFieldDefinitionByName("nome"), &second);
    if (c.ResultSet) {
      EXPECT_EQ(second.FieldOrigin, "");
      EXPECT_EQ(second.FieldDatabaseOrigin, "");
    } else {
      EXPECT_EQ(second.FieldOrigin, table + ".Nome");
      EXPECT_EQ(second.FieldDatabaseOrigin, databaseOrigin);
      // The table name and the dot take 61 of the 100 characters, which leaves 39 for the field
      // name.
      EXPECT_EQ(cursor.GetFieldDefinition(3).FieldOrigin,
                table + "." + longName.substr(0, 100 - 61));
      EXPECT_EQ(cursor.GetFieldDefinition(3).OriginFieldNum, 3);
    }
    directory_->FreeDataCursor(&cursor);
  }

  TDataCursor& cursor = NewCursor(table);
  cursor.OpenCursor();
  std::vector<TFieldDefinition> fields;
  for (uint16_t i = 1; i <= cursor.FieldCount(); ++i)
    fields.push_back(cursor.GetFieldDefinition(i));
  // The copied definitions stay usable after the close; the table must be free for the exclusive
  // cursor that alters it.
  cursor.CloseCursor(false);
  // Each change turns one answer around: Codigo becomes auto-increment, Nome loses its required
  // check, and the new field Ano brings a default value.
  fields[0].SubType = kSubTypeAutoInc;
  fields[1].Required = false;
  TFieldDefinition year = cursor_testing::Field("Ano", kTypeInteger);
  year.FieldNum = 4;
  year.Default = "1990";
  fields.push_back(year);
  TDataCursor& altering = NewCursor(table);
  altering.SetExclusive(true);
  // Called on a cursor that was never opened itself.
  altering.AlterTable({}, {}, fields, 0, {});
  directory_->FreeDataCursor(&altering);

  // The same cursor object as before the alteration: it must show four fields and the three
  // changed answers, not the list from its first open.
  cursor.OpenCursor();
  ASSERT_EQ(cursor.FieldCount(), 4);
  EXPECT_TRUE(cursor.HasAutoIncFields());
  EXPECT_TRUE(cursor.HasDefaultValues());
  EXPECT_FALSE(cursor.HasValidityChecks());
  EXPECT_EQ(cursor.GetFieldDefinition(4).FieldName, "Ano");
  EXPECT_EQ(cursor.GetFieldDefinition(4).FieldOrigin, table + ".Ano");
  EXPECT_EQ(cursor.GetFieldDefinition(4).OriginFieldNum, 4);
  EXPECT_EQ(cursor.GetFieldDefinition(1).FieldOrigin, table + ".Codigo");
}

// The open leaves a table's field origins to the first definition handed out: whichever way
// the list is first read or replaced after the open, each field ends with the origin it would
// have had from the open (a list installed from outside, or one definition replaced, keeps its
// own), and a cursor opened again as a result set takes none.
TEST_F(CursorTest, FieldOriginsHoldWhicheverWayTheListIsFirstReadAfterTheOpen) {
  CreateTable("Livros");
  const std::string databaseOrigin = directory_->Directory().substr(0, 100);
  // Definitions carrying origins of their own, read through another cursor.
  TDataCursor& source = NewCursor("Livros");
  source.OpenCursor();
  std::vector<TFieldDefinition> own;
  for (uint16_t i = 1; i <= source.FieldCount(); ++i) {
    own.push_back(source.GetFieldDefinition(i));
    // Marks these definitions as foreign, so that a later check can tell an origin that was kept
    // from one the cursor filled in.
    own.back().FieldOrigin = "Vista." + own.back().FieldName;
    own.back().FieldDatabaseOrigin = "outra";
  }
  directory_->FreeDataCursor(&source);

  // Each first step hands out field 2 (Nome), checked before anything else reads the list.
  const struct {
    const char* Name;
    std::function<const TFieldDefinition&(TDataCursor&)> FirstStep;
    // The origin of field 2 and of the others.
    std::string NameOrigin, NameDatabase, OtherOrigin, OtherDatabase;
  } cases[] = {
      {"by position",
       [](TDataCursor& c) -> const TFieldDefinition& { return c.GetFieldDefinitionByPos(2); },
       "Livros.Nome", databaseOrigin, "Livros.", databaseOrigin},
      {"by number",
       [](TDataCursor& c) -> const TFieldDefinition& { return c.GetFieldDefinitionByNumber(2); },
       "Livros.Nome", databaseOrigin, "Livros.", databaseOrigin},
      {"by name",
       [](TDataCursor& c) -> const TFieldDefinition& { return c.GetFieldDefinitionByName("nome"); },
       "Livros.Nome", databaseOrigin, "Livros.", databaseOrigin},
      {"mapping installed",
       [&](TDataCursor& c) -> const TFieldDefinition& {
         // Replaces the whole list, so all the fields keep their "Vista." origins.
         c.SetFieldMapping(own);
         return c.GetFieldDefinition(2);
       },
       "Vista.Nome", "outra", "Vista.", "outra"},
      {"while the structure is altered",
       [](TDataCursor& c) -> const TFieldDefinition& {
         c.SetAlteringStructure(true);
         const TFieldDefinition& byNumber = c.GetFieldDefinition(2);
         c.SetAlteringStructure(false);
         return byNumber;
       },
       "Livros.Nome", databaseOrigin, "Livros.", databaseOrigin},
      {"one definition replaced",
       [&](TDataCursor& c) -> const TFieldDefinition& {
         // Position 2 is own[1], as the vector counts from 0. Only this field keeps its foreign
         // origin; the others still get the table's.
         c.UpdateFieldDefinitionByPos(2, own[1]);
         return c.GetFieldDefinition(2);
       },
       "Vista.Nome", "outra", "Livros.", databaseOrigin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDataCursor& cursor = NewCursor("Livros");
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.SetToBegin();
    // Moving through the table asks for no definition, so FirstStep is still the first to hand one
    // out.
    cursor.GetNextRecord(record.data());
    const TFieldDefinition& first = c.FirstStep(cursor);
    // Checked before the loop, whose own calls to GetFieldDefinition could otherwise fill in a
    // missing origin and hide the failure.
    EXPECT_EQ(first.FieldOrigin, c.NameOrigin);
    EXPECT_EQ(first.FieldDatabaseOrigin, c.NameDatabase);
    for (uint16_t i = 1; i <= 3; ++i) {
      const TFieldDefinition& field = cursor.GetFieldDefinition(i);
      SCOPED_TRACE(field.FieldName);
      const bool name = i == 2;
      if (name) {
        // The reference from the first step must still be the stored definition, so later reads
        // may not rebuild the list.
        EXPECT_EQ(&field, &first);
      }
      // NameOrigin is a complete text, while OtherOrigin is only a prefix: "Livros." becomes
      // "Livros.Codigo" for that field.
      EXPECT_EQ(field.FieldOrigin, (name ? c.NameOrigin : c.OtherOrigin + field.FieldName));
      EXPECT_EQ(field.FieldDatabaseOrigin, (name ? c.NameDatabase : c.OtherDatabase));
      EXPECT_EQ(field.OriginFieldNum, i);
    }
    directory_->FreeDataCursor(&cursor);
  }

  // Closed before any definition was read, then opened as a result set: no origins.
  TDataCursor& cursor = NewCursor("Livros");
  // This open leaves origins that nobody asked for; the next open, as a result set, must not
  // inherit them.
  cursor.OpenCursor();
  cursor.CloseCursor(false);
  cursor.SetResultSet(true);
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetFieldDefinition(2).FieldOrigin, "");
  EXPECT_EQ(cursor.GetFieldDefinition(2).FieldDatabaseOrigin, "");
}

TEST_F(CursorTest, FieldMappingPlacesExpressionFieldsAfterTheRecord) {
  CreateTable("Livros");
  TDataCursor& cursor = NewCursor("Livros");
  cursor.OpenCursor();
  const uint16_t recordSize = cursor.RecordSize();
  std::vector<TFieldDefinition> mapped(cursor.FieldCount());
  for (uint16_t i = 1; i <= cursor.FieldCount(); ++i) mapped[i - 1] = cursor.GetFieldDefinition(i);
  TFieldDefinition computed = cursor_testing::Field("Dobro", kTypeInteger);
  computed.FieldNum = 4;
  // Marks the field as computed: it has no place in the stored record, so the mapping puts it
  // right behind, at offset recordSize, and the record grows by five bytes.
  computed.ExpressionField = true;
  mapped.push_back(computed);
  cursor.SetFieldMapping(mapped);
  EXPECT_TRUE(cursor.HasExpressionFields());
  EXPECT_EQ(cursor.FieldCount(), 4);
  EXPECT_EQ(cursor.GetFieldDefinition(4).Offset, recordSize);
  EXPECT_EQ(cursor.RecordSize(), recordSize + 5);
  // Given again, the mapping takes the same place rather than another after it.
  cursor.SetFieldMapping(mapped);
  EXPECT_EQ(cursor.GetFieldDefinition(4).Offset, recordSize);
  EXPECT_EQ(cursor.RecordSize(), recordSize + 5);
  // Field 2 already has this name, so the mapping would hold it twice and is refused.
  mapped[0].FieldName = "Nome";
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetFieldMapping(mapped); }), QDB_INVALIDFIELDNAME);

  // Expression fields that would pass the longest record leave the mapping as it was.
  std::vector<TFieldDefinition> wide;
  // 130 fields of 512 characters come to 66560 bytes, more than the 65535 a 16-bit record size can
  // hold.
  for (uint16_t i = 1; i <= 130; ++i) {
    TFieldDefinition text = cursor_testing::Field("T" + std::to_string(i), kTypeString, 0, 512);
    text.FieldNum = i;
    text.ExpressionField = true;
    wide.push_back(text);
  }
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetFieldMapping(wide); }), QDB_RECTOOBIG);
  // The count and size are those of the last accepted mapping, so a refused one must fail before
  // it replaces anything.
  EXPECT_EQ(cursor.FieldCount(), 4);
  EXPECT_EQ(cursor.RecordSize(), recordSize + 5);
}

}  // namespace
}  // namespace qdb

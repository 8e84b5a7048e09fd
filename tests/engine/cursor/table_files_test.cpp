/*
 * Creates, empties, renames and deletes tables through cursors, checking both the error code and
 * what is left on disk. Whether an operation is allowed depends on the cursor's exclusive and
 * read-only settings, on other cursors holding the table open and, for encrypted tables, on the
 * passwords the session knows. The last tests write header bytes straight into data files, to see
 * which ones are refused and how a version 5 header is converted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/older_data_header.h"
#include "engine/storage/data_header.h"
#include "engine/storage/stored_layout.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb {
namespace {

using cursor_testing::CursorTest;

class TableFilesTest : public CursorTest {
 protected:
  // Reads the header through a cursor that is never opened, and frees it so that it does not
  // linger in the directory.
  TDataHeader HeaderOf(const std::string& tableName) {
    TDataCursor& cursor = NewCursor(tableName);
    TDataHeader header;
    std::string password;
    cursor.GetDataHeader(header, password);
    directory_->FreeDataCursor(&cursor);
    return header;
  }
  bool Exists(const std::string& tableName) {
    return std::filesystem::exists(DataFile(tableName));
  }
};

TEST_F(TableFilesTest, SizesAreRoundedUpToAMultipleOfEightBeforeTheLimits) {
  // Each case holds page size, block size and expected code. 1017 rounds up to 1024 and passes,
  // while 1016 is already a multiple of 8 and stays below the limit; 16385 becomes 16392 and is
  // too large. INT32_MAX - 6 is 2147483641, one past the largest multiple of 8 an int32 can hold.
  const std::vector<std::tuple<int32_t, int32_t, uint16_t>> cases = {
      {4090, 512, 0}, {1017, 57, 0}, {1016, 512, QDB_INDEXLIMIT}, {16384, 100, 0},
      {16385, 512, QDB_INDEXLIMIT}, {4096, 56, QDB_BLOBLIMIT}, {4096, 65536, 0},
      // Sizes no multiple of 8 above can hold: refused, not rounded past the int32 range.
      {INT32_MAX, 512, QDB_INDEXLIMIT}, {INT32_MAX - 6, 512, QDB_INDEXLIMIT},
      {4096, INT32_MAX, QDB_BLOBLIMIT}, {4096, INT32_MAX - 3, QDB_BLOBLIMIT}};
  int n = 0;
  for (const auto& [page, block, code] : cases) {
    const std::string name = "T" + std::to_string(n++);
    // The bindings copied into the lambda: clang 14 cannot capture a structured binding.
    EXPECT_EQ(ErrorCodeOf([&, page = page, block = block] {
                CreateTable(name, {.IndexPageSize = page, .BlobBlockSize = block});
              }),
              code)
        << page << " " << block;
    // A refused size must leave no data file behind.
    EXPECT_EQ(Exists(name), code == 0);
  }
  // Names follow the position of the cases, so T3 is the fourth one, where a block of 100 becomes
  // 104.
  EXPECT_EQ(HeaderOf("T0").IndexPageSize, 4096);
  EXPECT_EQ(HeaderOf("T1").IndexPageSize, 1024);
  EXPECT_EQ(HeaderOf("T1").BlobBlockSize, 64);
  EXPECT_EQ(HeaderOf("T3").BlobBlockSize, 104);
}

TEST_F(TableFilesTest, CreatingOverAnExistingTableNeedsOverwrite) {
  CreateTable("Livros", {.Description = "primeira"});
  // The time is compared as well as the bytes, since rewriting the file with the same content
  // would leave the bytes equal.
  const auto before = std::filesystem::last_write_time(DataFile("Livros"));
  const auto bytes = ReadFileBytes(DataFile("Livros"));
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable("Livros", {.Description = "segunda"}); }),
            QDB_TABLEEXISTS);
  EXPECT_EQ(ReadFileBytes(DataFile("Livros")), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(DataFile("Livros")), before);
  CreateTable("Livros", {.Description = "segunda", .OverwriteExisting = true});
  EXPECT_EQ(HeaderOf("Livros").Description, "segunda");
}

TEST_F(TableFilesTest, CreateNeedsAnExclusiveWritableCursorAndLeavesItOpenWhenAsked) {
  TDataCursor& cursor = NewCursor("Livros");
  const auto fields = cursor_testing::BookFields();
  // A cursor that is not exclusive is refused first. Once it is exclusive, the read-only setting
  // is refused with a different code, and neither attempt creates the file.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CreateTable({}, fields, 0, {}); }), QDB_NEEDEXCLACCESS);
  cursor.SetExclusive(true);
  cursor.SetReadOnly(true);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CreateTable({}, fields, 0, {}); }), QDB_OSEACCES);
  EXPECT_FALSE(Exists("Livros"));
  cursor.SetReadOnly(false);
  cursor.CreateTable({.LeaveOpen = true}, fields, 0, {});
  EXPECT_TRUE(cursor.IsOpen());
  EXPECT_EQ(cursor.FieldCount(), 3);
  // The cursor's own open table gives this code; a table held open by another cursor gives
  // QDB_OSEACCES instead. Emptying, unlike deleting, works on the open cursor as long as it is
  // exclusive.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteTable(); }), QDB_TABLEOPEN);
  cursor.EmptyTable();
  TIndexHeader indexHeader{};
  cursor.GetIndexHeader(indexHeader);
  EXPECT_EQ(indexHeader.VersionNum, 6);
  cursor.CloseCursor(false);
  TIndexHeader untouched{};
  // A marker value: a closed cursor must leave the caller's header as it was, so -7 has to survive
  // the call.
  untouched.UpdateStamp = -7;
  cursor.GetIndexHeader(untouched);
  EXPECT_EQ(untouched.UpdateStamp, -7);
  // Reopened without exclusive access, the same cursor may no longer empty the table.
  cursor.SetExclusive(false);
  cursor.OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { cursor.EmptyTable(); }), QDB_NEEDEXCLACCESS);
}

// An emptied table leaves its cursor on no row, in index and in physical order, with nothing of
// the row it stood on in the current record; rows appended next are read from the beginning.
TEST_F(TableFilesTest, EmptyingLeavesTheCursorOnNoRow) {
  for (const uint8_t order : {uint8_t{0}, kPhysicalOrderPos}) {
    SCOPED_TRACE(int{order});
    const std::string name = order == 0 ? "Indice" : "Fisica";
    CreateTable(name);
    TDataCursor& cursor = NewCursor(name);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    cursor.SetIndexPos(order);
    std::vector<uint8_t> row(cursor.RecordSize(), 0);
    // Starts from an initialised record each time, as the buffer is shared with the reads and may
    // still hold the last row read.
    const auto append = [&](int32_t code) {
      cursor.InitRecord(row.data());
      cursor.PutField(1, row.data(), &code, false, false);
      cursor.AppendRecord(row.data(), {.RefreshFilter = true});
    };
    for (int32_t code = 1; code <= 5; ++code) append(code);
    cursor.SetToBegin();
    // Moves onto the third row, so that the cursor has a position and a filled record buffer for
    // EmptyTable to clear.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cursor.GetNextRecord(row.data()), 0);
    ASSERT_EQ(cursor.PhysicalRecordNumber(), 3);

    cursor.EmptyTable();
    EXPECT_TRUE(cursor.AtBOF());
    EXPECT_TRUE(cursor.AtEOF());
    EXPECT_EQ(cursor.RecordCount(), 0);
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 0);
    const uint8_t* current = cursor.CurrentRecordBuffer();
    EXPECT_TRUE(
        std::all_of(current, current + cursor.RecordSize(), [](uint8_t b) { return b == 0; }));
    EXPECT_NE(cursor.GetNextRecord(row.data()), 0);

    // Codes 7 to 9 do not overlap the earlier 1 to 5, so a row surviving the emptying would show
    // in the list.
    for (int32_t code = 7; code <= 9; ++code) append(code);
    cursor.SetToBegin();
    std::vector<int32_t> read;
    while (cursor.GetNextRecord(row.data()) == 0) {
      int32_t code = 0;
      cursor.GetField(1, row.data(), &code);
      read.push_back(code);
    }
    EXPECT_EQ(read, (std::vector<int32_t>{7, 8, 9}));
    cursor.CloseCursor(false);
    directory_->FreeDataCursor(&cursor);
  }
}

TEST_F(TableFilesTest, DeleteAndRenameRefuseATableInUse) {
  CreateTable("Livros");
  // A second cursor holds the table open, which blocks both operations until it is closed.
  TDataCursor& user = NewCursor("Livros");
  user.OpenCursor();
  TDataCursor& cursor = NewCursor("Livros");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteTable(); }), QDB_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.RenameTable("Obras"); }), QDB_OSEACCES);
  user.CloseCursor(false);
  cursor.RenameTable("Obras");
  EXPECT_FALSE(Exists("Livros"));
  EXPECT_TRUE(Exists("Obras"));
  // The delete acts on the cursor's table name, so the cursor is given the new name first.
  cursor.SetTableName("Obras");
  cursor.DeleteTable();
  EXPECT_FALSE(Exists("Obras"));
}

// A password callback that declines to supply one. The delete must then fail with the same code as
// with no callback at all.
bool NoPassword(void*) { return false; }

TEST_F(TableFilesTest, AnEncryptedTableIsNotDeletedWithoutItsPassword) {
  CreateTable("Segredo", {.Encrypted = true, .Password = "chave"});
  // Clears the session's passwords, so that the deletes below start without the one the table was
  // created with.
  session_->DeleteAllPasswords();
  TDataCursor& cursor = NewCursor("Segredo");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteTable(); }), QDB_NOTSUFFTABLERIGHTS);
  session_->SetPasswordCallback(nullptr, NoPassword);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteTable(); }), QDB_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(Exists("Segredo"));
  session_->AddPassword("chave");
  TDataHeader header;
  std::string password;
  cursor.GetDataHeader(header, password);
  // The header read hands back the session password that opened the table.
  EXPECT_EQ(password, "chave");
  cursor.DeleteTable();
  EXPECT_FALSE(Exists("Segredo"));
}

TEST_F(TableFilesTest, AnUnknownVersionOrSignatureIsNotATable) {
  CreateTable("Livros");
  // Byte 8 holds the version number, and 9 is not a known one.
  PatchFile(DataFile("Livros"), 8, {9});
  EXPECT_EQ(ErrorCodeOf([&] { HeaderOf("Livros"); }), QDB_BADSIGNATURE);
  // Puts version 6 back and changes the byte after it, so that this time the signature is what
  // fails, with the same code.
  PatchFile(DataFile("Livros"), 8, {6, 0xAB});
  EXPECT_EQ(ErrorCodeOf([&] { HeaderOf("Livros"); }), QDB_BADSIGNATURE);
}

// A data file of format version 5 made from the older header layout.
std::vector<uint8_t> OlderHeaderImage(bool encrypted) {
  // Zero-filled with 64 bytes to spare after the header. Values are written one by one at their
  // byte offsets because the layout is packed: a 4-byte number starts at 9, right after the
  // version byte.
  std::vector<uint8_t> image(kOlderDataHeaderSize + 64, 0);
  uint8_t* p = image.data();
  PutInt32LE(p + 0, 17);
  PutInt32LE(p + 4, 1024);
  p[8] = 5;
  PutInt32LE(p + 9, 3);
  PutInt32LE(p + 13, 12);
  PutInt32LE(p + 17, 41);
  PutUInt16LE(p + 21, 96);
  PutUInt16LE(p + 23, 4);
  PutUInt16LE(p + 25, 1);
  PutDoubleLE(p + 27, 36000.5);
  // Takes the text by value, so scrambling touches only the copy. The area is the room up to the
  // next field: 35 + 51 = 86 for the description, 87 + 16 = 103 for the password.
  auto putText = [&](size_t offset, size_t area, std::string text) {
    if (encrypted)
      ScrambleBuffer(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()),
                     kOlderHeaderSeedUp, kOlderHeaderSeedDown);
    PutStoredText(p + offset, area, text);
  };
  putText(35, 51, "acervo antigo");
  // The flag is stored unscrambled, even when the texts around it are scrambled.
  p[86] = encrypted ? 1 : 0;
  if (encrypted) putText(87, 16, "velha");
  PutUInt16LE(p + 103, 0x0416);
  PutUInt16LE(p + 105, 0);
  PutUInt16LE(p + 107, 2);
  PutUInt16LE(p + 109, 7);
  PutInt32LE(p + 112, 55);
  return image;
}

TEST_F(TableFilesTest, AnOlderHeaderIsConvertedPlainOrScrambled) {
  // The plain round comes first and adds no password, so the encrypted round can check the refusal
  // before the password is added.
  for (bool encrypted : {false, true}) {
    WriteFileBytes(DataFile("Antiga"), OlderHeaderImage(encrypted));
    TDataCursor& cursor = NewCursor("Antiga");
    TDataHeader header;
    std::string password;
    if (encrypted) {
      EXPECT_EQ(ErrorCodeOf([&] { cursor.GetDataHeader(header, password); }),
                QDB_NOTSUFFTABLERIGHTS);
      session_->AddPassword("velha");
    }
    cursor.GetDataHeader(header, password);
    EXPECT_EQ(header.VersionNum, 5);
    EXPECT_EQ(header.UpdateStamp, 17);
    EXPECT_EQ(header.BlobBlockSize, 1024);
    EXPECT_EQ(header.NextFreeRecord, 3);
    EXPECT_EQ(header.NextEndingRecord, 12);
    EXPECT_EQ(header.LastRecordID, 41);
    // The image holds 41 only once, at offset 17; the conversion uses it for both counters.
    EXPECT_EQ(header.LastAutoIncID, 41);
    EXPECT_EQ(header.RecordCount, 0);
    EXPECT_EQ(header.RecordLength, 96);
    EXPECT_EQ(header.FieldCount, 4);
    EXPECT_EQ(header.BlobFieldCount, 1);
    EXPECT_DOUBLE_EQ(header.LastUpdated, 36000.5);
    EXPECT_EQ(header.Description, "acervo antigo");
    EXPECT_EQ(header.Encrypted, encrypted);
    EXPECT_EQ(password, encrypted ? "velha" : "");
    EXPECT_EQ(header.LocaleID, 0x0416);
    EXPECT_EQ(header.UserMajorVersion, 2);
    EXPECT_EQ(header.UserMinorVersion, 7);
    EXPECT_EQ(header.LastBlobSignature, 55);
    // Neither the page size nor the signature is written into the image, so both are filled in by
    // the conversion.
    EXPECT_EQ(header.IndexPageSize, 4096);
    EXPECT_TRUE(MD5DigestsEqual(header.FileSignature, GetDataEngine().SignatureDigest()));
    directory_->FreeDataCursor(&cursor);
  }
}

}  // namespace
}  // namespace qdb

// BLOB streams of engine datasets: write, read, seek and size on the cursor's BLOB buffer, and
// memos shown as UTF-8 over the engine's Windows-1252.
#include "components/qdb_blob_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "platform/data/db_errors.h"
#include "platform/data/fields_blob.h"
#include "platform/rtl/exceptions.h"
#include "tests/components/dataset_test_support.h"

namespace qdb {
namespace {

using components_testing::DataSetBindingTest;
using components_testing::TTestTable;

using BlobStreamTest = DataSetBindingTest;

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Reads through a stream of its own on the active record. The stream is destroyed on return, so
// tests that count open BLOBs afterwards don't count this one.
std::vector<uint8_t> ReadWhole(TDataSet& table, const char* field) {
  std::unique_ptr<TStream> stream =
      table.CreateBlobStream(table.FieldByName(field), ::bmRead);
  return stream->ReadAll();
}

// A table with one record whose photo holds 26 letters.
class PhotoTest : public BlobStreamTest {
 protected:
  PhotoTest() {
    table_.Open();
    AddLoan(table_, "Ana", 10);
    // A write stream is refused while browsing, so the edit comes first. The inner block destroys
    // the stream before Post stores the record.
    table_.Edit();
    {
      std::unique_ptr<TStream> stream =
          table_.CreateBlobStream(table_.FieldByName("Foto"), ::bmWrite);
      stream->WriteBytes(Bytes("abcdefghijklmnopqrstuvwxyz"));
    }
    table_.Post();
  }
  TTestTable table_{Directory(), "Emprestimos"};
};

TEST_F(PhotoTest, AWriteStreamStartsEmptyAndItsBytesArePostedWithTheRecord) {
  table_.Edit();
  {
    // If the stream started with the stored 26 letters, writing ten bytes over them would leave
    // "0123456789klm..." instead of just the digits.
    std::unique_ptr<TStream> stream =
        table_.CreateBlobStream(table_.FieldByName("Foto"), ::bmWrite);
    EXPECT_EQ(stream->Size(), 0);
    stream->WriteBytes(Bytes("0123456789"));
  }
  // Checked before Post, while the edit is still open. Closing and reopening then makes the last
  // read come from the stored table, not from buffers of the edit.
  EXPECT_TRUE(static_cast<TBlobField*>(table_.FieldByName("Foto"))->Modified());
  table_.Post();
  table_.Close();
  table_.Open();
  EXPECT_EQ(ReadWhole(table_, "Foto"), Bytes("0123456789"));
}

TEST_F(PhotoTest, ACancelledWriteLeavesTheStoredValue) {
  table_.Edit();
  {
    // Unlike bmWrite, bmReadWrite starts with the stored value, so the seek lands on 26 and the
    // "!" would make 27 bytes. Cancel has to drop that longer value.
    std::unique_ptr<TStream> stream =
        table_.CreateBlobStream(table_.FieldByName("Foto"), ::bmReadWrite);
    stream->Seek(0, TSeekOrigin::soEnd);
    stream->WriteBytes(Bytes("!"));
  }
  table_.Cancel();
  EXPECT_EQ(ReadWhole(table_, "Foto"), Bytes("abcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(table_.Handle()->OpenBlobCount(), 0);
}

TEST_F(PhotoTest, TwoReadStreamsOnOneFieldEachReadTheWholeValue) {
  std::unique_ptr<TStream> first = table_.CreateBlobStream(table_.FieldByName("Foto"), ::bmRead);
  std::unique_ptr<TStream> second = table_.CreateBlobStream(table_.FieldByName("Foto"), ::bmRead);
  EXPECT_EQ(first->ReadAll(), Bytes("abcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(second->ReadAll(), Bytes("abcdefghijklmnopqrstuvwxyz"));
  // Destroying one stream must not close the BLOB under the other: the second still seeks to
  // offset 3 and reads 'd'. The open count reaches zero once both are gone.
  first.reset();
  EXPECT_EQ(second->Seek(3, TSeekOrigin::soBeginning), 3);
  uint8_t byte = 0;
  EXPECT_EQ(second->Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'd');
  second.reset();
  EXPECT_EQ(table_.Handle()->OpenBlobCount(), 0);
}

TEST_F(PhotoTest, SeekingAndSizing) {
  table_.Edit();
  auto* foto = static_cast<TBlobField*>(table_.FieldByName("Foto"));
  {
    // With 26 bytes stored, ten past the end is position 36. The seek, the empty read and the
    // unchanged size must all leave the field unmodified, which is checked once the stream is
    // gone.
    std::unique_ptr<TStream> stream = table_.CreateBlobStream(foto, ::bmReadWrite);
    // Past the end: the position is not limited, and nothing is read there.
    EXPECT_EQ(stream->Seek(10, TSeekOrigin::soEnd), 36);
    uint8_t byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 0);
    // The same size changes nothing.
    stream->SetSize(26);
  }
  EXPECT_FALSE(foto->Modified());
  {
    std::unique_ptr<TStream> stream = table_.CreateBlobStream(foto, ::bmReadWrite);
    // Shrinking to 4 keeps "abcd"; growing to 6 adds two zero bytes, so the old 'e' and 'f' don't
    // come back.
    stream->SetSize(4);
    EXPECT_EQ(stream->Size(), 4);
    stream->SetSize(6);
    EXPECT_EQ(stream->ReadAll(), std::vector<uint8_t>({'a', 'b', 'c', 'd', 0, 0}));
    // Truncate cuts at the current position, so seeking to 2 first leaves "ab", the value read
    // back after Post.
    stream->Seek(2, TSeekOrigin::soBeginning);
    static_cast<TQDBBlobStream&>(*stream).Truncate();
  }
  EXPECT_TRUE(foto->Modified());
  table_.Post();
  EXPECT_EQ(ReadWhole(table_, "Foto"), Bytes("ab"));
}

TEST_F(PhotoTest, WritingOutsideAnEditOrToAReadOnlyFieldIsRefused) {
  TField* foto = table_.FieldByName("Foto");
  // The refusal comes when the stream is created, before a byte is written. ADD_FAILURE records a
  // missing exception but lets the rest of the test run.
  try {
    table_.CreateBlobStream(foto, ::bmWrite);
    ADD_FAILURE() << "browse";
  } catch (const EDatabaseError& error) {
    EXPECT_NE(error.Message().find("Dataset is not in edit or insert mode"), std::string::npos);
  }
  // With the table in edit mode, only the field's read-only flag can cause the second refusal.
  table_.Edit();
  foto->SetReadOnly(true);
  try {
    table_.CreateBlobStream(foto, ::bmReadWrite);
    ADD_FAILURE() << "read-only";
  } catch (const EDatabaseError& error) {
    EXPECT_NE(error.Message().find("Field 'Foto' cannot be modified"), std::string::npos);
  }
  table_.Cancel();
  EXPECT_EQ(ReadWhole(table_, "Foto").size(), 26u);
}

TEST_F(BlobStreamTest, AMemoIsUtf8AboveAndWindows1252Below) {
  TTestTable table(Directory(), "Emprestimos");
  table.Open();
  AddLoan(table, "Ana", 10);
  // These 30 characters take 35 bytes in UTF-8: two for each of the three accented letters and
  // three for the dash. The engine's copy should therefore be 30 bytes long.
  const std::string memo = "Devolução em março — sem multa";
  table.Edit();
  table.FieldByName("Obs")->SetAsString(memo);
  table.Post();
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("Obs")->AsString(), memo);
  std::vector<uint8_t> whole;
  // The returned size, not the vector's length, says how many bytes belong to the memo.
  const int size = table.GetBlobFieldData(components_testing::kObs, whole);
  EXPECT_EQ(std::string(whole.begin(), whole.begin() + size), memo);

  // The engine holds one byte a character.
  std::vector<uint8_t> record(table.Handle()->RecordSize());
  // The engine calls work on a private copy of the record, so opening and freeing the BLOB here
  // doesn't touch the table's own active buffer.
  std::memcpy(record.data(), table.ActiveBuffer(), record.size());
  const int32_t stored = table.Handle()->OpenBlob(components_testing::kObs, record.data(), bmRead);
  std::string ansi(static_cast<size_t>(stored), '\0');
  table.Handle()->GetBlob(components_testing::kObs, record.data(), 0, ansi.data(), stored);
  table.Handle()->FreeBlob(components_testing::kObs, record.data());
  // In Windows-1252, E7 is ç, E3 is ã and 97 is the long dash.
  EXPECT_EQ(ansi, "Devolu\xE7\xE3o em mar\xE7o \x97 sem multa");

  // A character the engine cannot hold leaves the memo as it was.
  table.Edit();
  // Ł and ź have no Windows-1252 byte. The assignment itself raises the error and leaves the edit
  // open, so the Post that follows is still valid.
  EXPECT_THROW(table.FieldByName("Obs")->SetAsString("Łódź"), EConvertError);
  table.Post();
  EXPECT_EQ(table.FieldByName("Obs")->AsString(), memo);
}

}  // namespace
}  // namespace qdb

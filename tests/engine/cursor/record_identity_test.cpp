/*
 * Tests what gives a record its identity: the autoincrement number, the record ID and the MD5 hash
 * that shows whether a record has changed. The first two come in two calls around a write: with
 * false the cursor fills the value into the buffer, with true it moves the table's last-used value
 * on. The tests play both steps without writing a record, looking at the buffer and the data file
 * after each. The hash tests change bytes in the buffer and compare digests, since what matters is
 * which bytes count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/base/md5.h"
#include "engine/base/unaligned.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_table.h"
#include "tests/engine/cursor/record_test_support.h"

namespace qdb {
namespace {

using cursor_testing::Field;

// The last value before a 32-bit counter has to wrap.
constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

class RecordIdentityTest : public cursor_testing::RecordTest {
 protected:
  // Sets the table's last-used number at creation, so a test can start just below the value it
  // wants: 41 makes the next one 42.
  void OpenLoans(int32_t lastAutoInc) {
    Open({Field("Numero", kTypeInteger, kSubTypeAutoInc), Field("Leitor", kTypeString, 0, 20)},
         {.LastAutoIncID = lastAutoInc});
  }
  TDataFile& File() { return *cursor_->DataTable()->DataFile(); }
  int32_t Number() const { return LoadValue<int32_t>(ValueOf(1)); }
  int32_t RecordID() const { return LoadValue<int32_t>(record_.data() + kRecordIDOffset); }
  // Puts an ID straight into the buffer. The cursor's method of the same name is the one under
  // test and chooses the ID itself.
  void SetRecordID(int32_t id) { StoreValue(record_.data() + kRecordIDOffset, id); }
  int32_t SessionLast() const { return session_->SessionLastAutoInc(); }
};

TEST_F(RecordIdentityTest, AutoIncrementBlankGivenAndKeptBlank) {
  OpenLoans(41);
  // Blank: the table's last value + 1, the table untouched until the write is done.
  cursor_->SetAutoIncFields(record_.data(), false);
  EXPECT_EQ(Number(), 42);
  EXPECT_EQ(File().GetLastAutoIncID(), 41);
  cursor_->SetAutoIncFields(record_.data(), true);
  EXPECT_EQ(File().GetLastAutoIncID(), 42);
  EXPECT_EQ(SessionLast(), 42);

  // Given: kept, and the table's value rises to it but never falls.
  const struct {
    int32_t Given;
    int32_t Last;
  } given[] = {{100, 100}, {50, 100}, {101, 101}};
  // The order of the cases matters, as the table's value carries over. 100 raises it from 42; 50
  // is stored in the record but leaves the table at 100; 101 raises it again. The session's last
  // value follows the table's, so it is 100 and not 50 after the second case.
  for (const auto& c : given) {
    Put<int32_t>(1, c.Given);
    cursor_->SetAutoIncFields(record_.data(), false);
    EXPECT_EQ(Number(), c.Given);
    cursor_->SetAutoIncFields(record_.data(), true);
    EXPECT_EQ(File().GetLastAutoIncID(), c.Last) << c.Given;
    EXPECT_EQ(SessionLast(), c.Last) << c.Given;
  }

  // Kept blank (the append's SkipAutoInc): the field stays blank and moves nothing.
  PutNull(1);
  // The filling call is left out, so the second step meets a null field and must not count it as a
  // number.
  cursor_->SetAutoIncFields(record_.data(), true);
  EXPECT_TRUE(IsNull(1));
  EXPECT_EQ(File().GetLastAutoIncID(), 101);
}

TEST_F(RecordIdentityTest, AutoIncrementWrapsToOneAfterTheLargest) {
  OpenLoans(kLargest);
  cursor_->SetAutoIncFields(record_.data(), false);
  EXPECT_EQ(Number(), 1);
  cursor_->SetAutoIncFields(record_.data(), true);
  // The table has to accept 1 here although it is far below the largest value, an exception to the
  // rule that a lower number leaves it alone. Otherwise the next blank would get 1 again instead
  // of 2.
  EXPECT_EQ(File().GetLastAutoIncID(), 1);
  EXPECT_EQ(SessionLast(), 1);
  PutNull(1);
  cursor_->SetAutoIncFields(record_.data(), false);
  EXPECT_EQ(Number(), 2);
}

// Goes through the same two steps for record IDs: a table at 0 hands out 1 and stays at 0 until
// the second call. An ID of 10 then raises the table's last value, and 5 does not lower it.
TEST_F(RecordIdentityTest, RecordIDsFollowTheTableAndWrap) {
  OpenLoans(0);
  cursor_->SetRecordID(record_.data(), false);
  EXPECT_EQ(RecordID(), 1);
  EXPECT_EQ(File().GetLastRecordID(), 0);
  cursor_->SetRecordID(record_.data(), true);
  EXPECT_EQ(File().GetLastRecordID(), 1);
  SetRecordID(10);
  cursor_->SetRecordID(record_.data(), true);
  SetRecordID(5);
  cursor_->SetRecordID(record_.data(), true);
  EXPECT_EQ(File().GetLastRecordID(), 10);

  // With IDs suppressed the filling step keeps the 77 already in the buffer.
  cursor_->SetSuppressRecordIDs(true);
  SetRecordID(77);
  cursor_->SetRecordID(record_.data(), false);
  EXPECT_EQ(RecordID(), 77);
  cursor_->SetSuppressRecordIDs(false);

  // After the largest ID the next is 1, and the table goes on from there rather than handing
  // out 1 again.
  File().SetLastRecordID(kLargest);
  for (int32_t expected : {1, 2}) {
    cursor_->SetRecordID(record_.data(), false);
    EXPECT_EQ(RecordID(), expected);
    cursor_->SetRecordID(record_.data(), true);
    EXPECT_EQ(File().GetLastRecordID(), expected);
  }
}

class RecordHashTest : public cursor_testing::RecordTest {
 protected:
  TMD5Digest Hash() const { return cursor_->CalcRecordHash(record_.data()); }
  // Marks a field hidden in the table's own definitions, as a result table's are.
  void Hide(uint16_t field) {
    // Works on a copy of the file's definitions, since SetFieldDefinitions takes a whole list.
    // Field numbers start at 1, hence the index field - 1.
    std::vector<TFieldDefinition> fields(File().FieldDefinitions().begin(),
                                         File().FieldDefinitions().end());
    fields[field - 1].Hidden = true;
    File().SetFieldDefinitions(fields);
  }
  TDataFile& File() { return *cursor_->DataTable()->DataFile(); }
};

TEST_F(RecordHashTest, PlainTableDigestsTheFieldAreaOnly) {
  Open({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20)});
  Put<int32_t>(1, 7);
  PutText(2, "Iracema");
  const TMD5Digest hash = Hash();
  // The fields start after the 25 header bytes, and the digest runs from there to the end of the
  // stored record.
  EXPECT_EQ(hash, MD5Buffer(record_.data() + 25, File().RecordLength() - 25));
  // The record header (status, number, ID, stored hash) is not part of the digest.
  std::fill(record_.begin(), record_.begin() + 25, 0xAB);
  EXPECT_EQ(Hash(), hash);
  PutText(2, "Ubirajara");
  EXPECT_NE(Hash(), hash);
}

TEST_F(RecordHashTest, BlobSlotsAndHiddenFieldsLeaveTheHashAlone) {
  Open({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20),
        Field("Obs", kTypeBlob, kSubTypeMemo), Field("Capa", kTypeBlob, kSubTypeGraphic)});
  Put<int32_t>(1, 7);
  PutText(2, "Iracema");
  const TMD5Digest hash = Hash();
  // New block numbers, signatures and null bytes in both BLOB slots: the same record.
  for (uint16_t blob : {3, 4}) {
    uint8_t* slot = record_.data() + Def(blob).Offset;
    slot[0] = 1;
    // Overwrites the slot after its null byte, block number and signature together.
    std::memset(slot + 1, 0x5A, Def(blob).DataSize);
  }
  EXPECT_EQ(Hash(), hash);
  // A change in an ordinary field must still show, or the unchanged hash above would prove
  // nothing. The 7 is put back before the next part.
  Put<int32_t>(1, 8);
  EXPECT_NE(Hash(), hash);
  Put<int32_t>(1, 7);

  Hide(2);
  // Taken after hiding the field, as hiding changes what is digested; the later text change is
  // compared with this value.
  const TMD5Digest withHidden = Hash();
  PutText(2, "Ubirajara");
  EXPECT_EQ(Hash(), withHidden);
  EXPECT_NE(withHidden, MD5Buffer(record_.data() + 25, File().RecordLength() - 25));
}

TEST_F(RecordHashTest, ResultSetLeavesHiddenFieldsOutWithoutBlobs) {
  Open({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20)});
  Put<int32_t>(1, 7);
  PutText(2, "Iracema");
  Hide(2);
  // Hidden or not, the name still counts here because the cursor is not yet a result set and the
  // table has no BLOBs. The same record is digested again after SetResultSet(true).
  const TMD5Digest plain = Hash();
  cursor_->SetResultSet(true);
  const TMD5Digest result = Hash();
  PutText(2, "Ubirajara");
  EXPECT_EQ(Hash(), result);
  cursor_->SetResultSet(false);
  EXPECT_NE(Hash(), plain);  // a stored table digests every byte of its fields
}

TEST_F(RecordHashTest, AChangedOrDeletedRecordIsNoLongerTheOneRead) {
  Open({Field("Codigo", kTypeInteger), Field("Nome", kTypeString, 0, 20)});
  PutText(2, "Iracema");
  const auto read = MD5DigestToBytes(Hash());
  // Places the hash in the record's own header, as a record read from the table would carry it.
  // The copy taken next is identical, so the first check passes.
  std::copy(read.begin(), read.end(), record_.begin() + kRecordHashOffset);
  std::vector<uint8_t> current = record_;
  const std::string changed =
      "8708: QDB Engine Error # 8708 Record has been changed or deleted by another user, session, "
      "or table cursor in the table 'Livros'";
  EXPECT_EQ(cursor_testing::EngineErrorOf(
                [&] { cursor_->CheckRecordUnchanged(record_.data(), current.data()); }),
            "");
  // One bit in the last of the hash's 16 bytes is enough to make the records differ, though their
  // fields are still equal.
  current[kRecordHashOffset + 15] ^= 1;
  EXPECT_EQ(cursor_testing::EngineErrorOf(
                [&] { cursor_->CheckRecordUnchanged(record_.data(), current.data()); }),
            changed);
  current = record_;
  // The hashes match again after the copy, so it is the deleted status alone that raises the
  // error.
  current[kRecordStatusOffset] = kRecordDeleted;
  EXPECT_EQ(cursor_testing::EngineErrorOf(
                [&] { cursor_->CheckRecordUnchanged(record_.data(), current.data()); }),
            changed);
}

}  // namespace
}  // namespace qdb

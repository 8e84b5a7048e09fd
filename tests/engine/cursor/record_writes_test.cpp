/*
 * Runs the cursor's appends, modifies, deletes and their block forms against real table files and
 * checks positions, counts, locks, error texts and the files' bytes. A test opens a table into
 * cursor_, builds records in memory with the fixture's helpers, writes them and reads the outcome
 * back through the same cursor. Host callbacks log into host_ and can refuse a write, ask for a
 * retry or change the new record, while a helper process plays the second user of the table.
 * TearDown compares the indexes with the live records, so damage to an index shows even in a test
 * that never looks at one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/md5.h"
#include "engine/cursor/record_write_steps.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_record.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/cursor/btree_test_support.h"
#include "tests/engine/cursor/record_test_support.h"
#include "tests/engine/storage/storage_test_support.h"

namespace qdb {
namespace {

using btree_testing::BTreeTest;
using btree_testing::Field;
using cursor_testing::EngineErrorOf;

// What the host saw of the writes: each trigger with the code and the title of its new and old
// buffers at the moment of the call, and each error call; and how it answers.
struct THost {
  // The two codes are decoded during the call because the buffers' contents may have changed by
  // the time a test looks; the pointers serve only to tell whose buffer was passed.
  struct TTrigger {
    uint8_t Type;
    int32_t RecordNumber;
    void* Buffer;
    void* OldBuffer;
    int32_t Code;
    int32_t OldCode;
  };
  std::vector<TTrigger> Triggers;
  std::vector<std::string> Errors;
  std::vector<uint8_t> Responses;  // one per error call; fail when they run out
  // Raised by the before-insert trigger while not empty.
  std::string BeforeInsertFailure;
  // Changes field 1 of the new record in the before-insert trigger from its second call on.
  int32_t CodeOnRetry = 0;
  TDataCursor* Cursor = nullptr;
};

// Starts from 0, which is also what the trigger test expects to see for the old record of an
// insert. GetField's answer, whether the field is blank, is not used here.
int32_t CodeIn(TDataCursor& cursor, const void* buffer) {
  int32_t code = 0;
  cursor.GetField(1, static_cast<const uint8_t*>(buffer), &code);
  return code;
}

bool OnTrigger(void* data, uint8_t type, TDataSession*, TDataDirectory*, TDataCursor* cursor,
               int32_t number, void* buffer, void* old) {
  auto& host = *static_cast<THost*>(data);
  host.Triggers.push_back(
      {type, number, buffer, old, CodeIn(*cursor, buffer), CodeIn(*cursor, old)});
  // The call is already in the log, so the count below includes it: 1 on the first attempt, 2 on
  // the first retry. PutField then changes the new record in the buffer the write passed in, and
  // that attempt goes on with the changed code.
  if (type == static_cast<uint8_t>(TRecordTrigger::BeforeInsert)) {
    if (!host.BeforeInsertFailure.empty()) throw std::runtime_error(host.BeforeInsertFailure);
    int before = 0;
    for (const auto& t : host.Triggers) before += t.Type == type;
    if (host.CodeOnRetry != 0 && before > 1)
      cursor->PutField(1, static_cast<uint8_t*>(buffer), &host.CodeOnRetry, false, false);
  }
  return true;
}

bool OnError(void* data, uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t, void*,
             const std::exception& e, uint8_t& response) {
  auto& host = *static_cast<THost*>(data);
  // Position of this call before it is logged, so answer n belongs to error call n, counted from
  // 0.
  const size_t call = host.Errors.size();
  host.Errors.push_back(e.what());
  response = call < host.Responses.size() ? host.Responses[call] : kWriteErrorFail;
  return true;
}

// A loan-shaped table of books: a unique code (the primary index), a unique title and a day count
// with a non-unique index. After each test every index holds exactly the live records' keys.
class RecordWritesTest : public BTreeTest {
 protected:
  void TearDown() override {
    GetDataEngine().SetTriggerCallback(nullptr, nullptr);
    GetDataEngine().SetErrorCallback(nullptr, nullptr);
    // A test that frees its cursor must set cursor_ to null, or this check would reach into a
    // freed object.
    if (cursor_ != nullptr && cursor_->IsOpen()) ExpectIndexesHoldLiveRecords(*cursor_);
  }

  // Index positions used by the tests: 0 is the primary index on Codigo, 1 is PorTitulo and 2 is
  // PorDias.
  TDataCursor& OpenBooks(bool exclusive = false) {
    cursor_ = &OpenTable("Livros",
                         {Field("Codigo", kTypeInteger), Field("Titulo", kTypeString, 0, 20),
                          Field("Dias", kTypeInteger)},
                         {.Fields = {1}, .Unique = true},
                         {{.Name = "PorTitulo", .Fields = {2}, .Unique = true},
                          {.Name = "PorDias", .Fields = {3}}},
                         {}, exclusive);
    return *cursor_;
  }

  // Builds a record in memory only. It needs an open cursor, which supplies the record size and
  // places the fields. Tests also use the result as a search key or as a range bound, where just
  // the indexed field matters.
  std::vector<uint8_t> Book(int32_t code, const std::string& title, int32_t days = 7) {
    std::vector<uint8_t> record(cursor_->RecordSize(), 0);
    cursor_->InitRecord(record.data());
    Put(*cursor_, record, 1, code);
    PutText(*cursor_, record, 2, title);
    Put(*cursor_, record, 3, days);
    return record;
  }

  // Appends and answers the new record's number.
  int32_t Append(std::vector<uint8_t> record,
                 TDataCursor::TAppendOptions options = {.RefreshFilter = true,
                                                        .SetRecordHash = true}) {
    // The record came in by value, so the caller's copy stays as it was. AppendRecord leaves the
    // record's number in the link bytes of the buffer it was given, and the next line reads it
    // from there.
    cursor_->AppendRecord(record.data(), options);
    return Int32At(record.data() + kRecordLinkOffset);
  }

  // The current record as a caller reads it, starting an edit with LockIt.
  std::vector<uint8_t> Current(bool lockIt = false) {
    std::vector<uint8_t> record(cursor_->RecordSize(), 0);
    EXPECT_EQ(cursor_->GetCurrentRecord(record.data(), false), 0);
    // A second read of the same record, this time starting the edit. Under the pessimistic
    // protocol it takes the record lock; under the optimistic one it takes none. The edit ends
    // with ModifyRecord or CancelRecord.
    if (lockIt) {
      EXPECT_EQ(cursor_->GetCurrentRecord(record.data(), true), 0);
    }
    return record;
  }

  // Stands on the book with that code in the primary index.
  void GoToCode(int32_t code) {
    // Leaves the cursor on the primary index, so a test that works in another order has to select
    // it again afterwards. One search field means that the blank title and the 7 days of the key
    // record play no part. A failed ASSERT here ends this helper, not the test that called it.
    cursor_->SetIndexPos(0);
    std::vector<uint8_t> record = Book(code, "");
    ASSERT_TRUE(cursor_->Find(record.data(), {.SearchFieldCount = 1}, nullptr)) << code;
  }

  int32_t LastAutoInc() { return cursor_->DataTable()->DataFile()->GetLastAutoIncID(); }

  std::string Bytes(const std::string& name) {
    std::ifstream in(folder_.Path() + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Data and index files in one string, so a single comparison shows that a refused write changed
  // neither.
  std::string Files() { return Bytes("Livros.dat") + "|" + Bytes("Livros.idx"); }

  // An append, a modify and a delete of the current record, each refused with the error, and the
  // files as they were.
  void ExpectEveryWriteRefused(const std::string& error) {
    // The cursor must stand on a record, since the modify and the delete work on what is read
    // here. The callers have stored code 1 alone, so the append of code 2 is not stopped by a
    // duplicate key and the refusal can only be the expected one.
    std::vector<uint8_t> record = Current();
    const std::string before = Files();
    const struct {
      const char* Name;
      std::function<void()> Write;
    } writes[] = {
        {"append", [&] { Append(Book(2, "Senhora")); }},
        {"modify", [&] { cursor_->ModifyRecord(record.data(), {}); }},
        {"delete", [&] { cursor_->DeleteRecord(record.data(), true); }},
    };
    for (const auto& w : writes) EXPECT_EQ(EngineErrorOf(w.Write), error) << w.Name;
    EXPECT_EQ(Files(), before);
  }

  // Tests that need rows beforehand append them before calling this, so that the log holds just
  // the writes under test.
  void Listen(bool errors = true) {
    host_.Cursor = cursor_;
    GetDataEngine().SetTriggerCallback(&host_, OnTrigger);
    if (errors) GetDataEngine().SetErrorCallback(&host_, OnError);
  }

  // Copied byte by byte because the value may lie at an odd address, such as right after a row's
  // status byte.
  static int32_t Int32At(const uint8_t* bytes) {
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  TDataCursor* cursor_ = nullptr;
  THost host_;
};

// ---- appending ----

TEST_F(RecordWritesTest, AutoIncrementFieldsAreFilledKeptOrLeftBlankAndWrapToOne) {
  cursor_ = &OpenTable("Livros",
                       {Field("Numero", kTypeInteger, kSubTypeAutoInc),
                        Field("Titulo", kTypeString, 0, 20)},
                       {}, {{.Name = "PorTitulo", .Fields = {2}, .Unique = true}});
  TDataCursor& cursor = *cursor_;
  // Each case goes on from the last one's state. Two blanks get 1 and 2; a given 10 lifts the last
  // value to 10; a given 5 is kept but leaves it at 10; a skipped field stays blank and also
  // leaves 10. With the last value at the int32 maximum a blank wraps to 1, and a given 7 makes
  // the last value 7, though 7 is smaller.
  const struct {
    const char* Title;
    bool Given;
    int32_t Value;
    bool SkipAutoInc;
    int32_t LastBefore;  // 0: as the previous case left it
    bool ExpectBlank;
    int32_t Expected;
    int32_t LastAfter;
  } cases[] = {
      {"blank", false, 0, false, 0, false, 1, 1},
      {"blank again", false, 0, false, 0, false, 2, 2},
      {"given above", true, 10, false, 0, false, 10, 10},
      {"given below", true, 5, false, 0, false, 5, 10},
      {"skipped", false, 0, true, 0, true, 0, 10},
      {"after the top", false, 0, false, std::numeric_limits<int32_t>::max(), false, 1, 1},
      {"given after the top", true, 7, false, std::numeric_limits<int32_t>::max(), false, 7, 7},
  };
  for (const auto& c : cases) {
    // Puts the counter at its top without the appends that would be needed to get there.
    if (c.LastBefore != 0) cursor.SetLastAutoIncID(c.LastBefore);
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    if (c.Given) Put(cursor, record, 1, c.Value);
    PutText(cursor, record, 2, c.Title);
    cursor.AppendRecord(record.data(),
                        {.RefreshFilter = true, .SetRecordHash = true, .SkipAutoInc = c.SkipAutoInc});
    int32_t value = 0;
    // GetField answers true for a blank field; the value is then not compared.
    const bool blank = cursor.GetField(1, cursor.CurrentRecordBuffer(), &value);
    EXPECT_EQ(blank, c.ExpectBlank) << c.Title;
    if (!c.ExpectBlank) {
      EXPECT_EQ(value, c.Expected) << c.Title;
    }
    EXPECT_EQ(LastAutoInc(), c.LastAfter) << c.Title;
    // The session must report the same last value as the data file, also after the skipped case,
    // where both stay at 10.
    EXPECT_EQ(session_->SessionLastAutoInc(), c.LastAfter) << c.Title;
  }
  EXPECT_EQ(cursor.TotalRecordCount(), 7);
  EXPECT_EQ(cursor.LastRecordID(), 7) << "every append takes the next record ID";
}

TEST_F(RecordWritesTest, AppendsTakeFreedSlotsAndStandOnTheNewRecord) {
  TDataCursor& cursor = OpenBooks();
  // Title order, so that the position on the new record differs from its place by code.
  cursor.SetIndexPos(1);
  EXPECT_EQ(Append(Book(1, "Iracema")), 1);
  EXPECT_EQ(Append(Book(2, "Senhora")), 2);
  EXPECT_EQ(Append(Book(3, "Lucola")), 3);
  EXPECT_EQ(cursor.IndexPos(), 1) << "the write gives its former index back";
  EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), 3);
  EXPECT_EQ(cursor.RecordCount(), 3);
  // By title the three stand as Iracema, Lucola, Senhora, so Lucola, appended third, is number 2.
  EXPECT_EQ(cursor.RecordNumber(), 2) << "third by code, second by title";

  const std::vector<uint8_t> current = Current();
  EXPECT_EQ(Int32At(current.data() + kRecordIDOffset), 3);
  // The hash stored with the record must equal one worked out afresh from the record as read back.
  const auto hash = MD5DigestToBytes(cursor.CalcRecordHash(current.data()));
  EXPECT_EQ(std::memcmp(current.data() + kRecordHashOffset, hash.data(), hash.size()), 0);

  // This also switches to code order, in which the record after 2 is 3. In title order Senhora is
  // the last one and would have no successor.
  GoToCode(2);
  std::vector<uint8_t> second = Current();
  cursor.DeleteRecord(second.data(), true);
  EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), 3) << "on the record after it";
  EXPECT_EQ(cursor.TotalRecordCount(), 2);
  EXPECT_EQ(cursor.RecordCount(), 2);
  EXPECT_EQ(Append(Book(4, "Dom Casmurro")), 2) << "the freed slot is the head of the free chain";
  EXPECT_EQ(Append(Book(5, "Ubirajara")), 4) << "then the file grows";
  EXPECT_EQ(cursor.TotalRecordCount(), 4);

  // A record number brought by the caller is kept only when asked.
  std::vector<uint8_t> numbered = Book(6, "Memorias");
  // The bytes are 42 with the lowest byte first, a number well away from the slots 1 to 4 used so
  // far, so it cannot turn up by chance.
  std::memcpy(numbered.data() + kRecordLinkOffset, "\x2a\0\0\0", 4);
  const int32_t kept = Append(numbered, {.CopyRecordNo = true});
  EXPECT_EQ(Int32At(cursor.GetRecord(kept, kDirectionNone, false)->Buffer() +
                               kRecordLinkOffset),
            42);
}

TEST_F(RecordWritesTest, PhysicalOrderShowsAppendedAndDeletedRecords) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "A"));
  cursor.SetIndexPos(kPhysicalOrderPos);
  // Stands before the first record, so the append has to move the cursor onto the new one for the
  // checks below to hold.
  cursor.SetToBegin();
  EXPECT_EQ(Append(Book(2, "B")), 2);
  EXPECT_FALSE(cursor.AtBOF() || cursor.AtEOF());
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 2);
  EXPECT_EQ(cursor.RecordCount(), 2);
  std::vector<uint8_t> record = Current();
  cursor.DeleteRecord(record.data(), true);
  EXPECT_EQ(cursor.RecordCount(), 1);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 1) << "the last record gone, the one before it";
}

// Without filters every live slot is visible in physical order, whether or not the writer asked
// for the range and filters to be refreshed.
TEST_F(RecordWritesTest, PhysicalOrderSeesWritesMadeWithoutARefresh) {
  TDataCursor& cursor = OpenBooks();
  cursor.SetIndexPos(kPhysicalOrderPos);
  // Leaves RefreshFilter out and still stores the record hash.
  const TDataCursor::TAppendOptions quiet{.SetRecordHash = true};
  Append(Book(1, "A"), quiet);
  Append(Book(2, "B"), quiet);
  Append(Book(3, "C"), quiet);
  EXPECT_EQ(cursor.RecordCount(), 3);
  // Walks the whole table from the start and leaves the cursor at the end. GetNextRecord answers 0
  // while there is a record; the null says that no copy is wanted, and the code is read from the
  // cursor's own buffer.
  auto codes = [&] {
    std::vector<int32_t> seen;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(nullptr) == 0) seen.push_back(CodeIn(cursor, cursor.CurrentRecordBuffer()));
    return seen;
  };
  EXPECT_EQ(codes(), (std::vector<int32_t>{1, 2, 3}));
  // The walk has left the cursor past the last record, so the first one has to be found again
  // before it can be deleted.
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(nullptr), 0);
  std::vector<uint8_t> first = Current();
  // The false makes this a delete without a refresh, like the quiet appends above. The count and
  // the walk must still drop code 1.
  cursor.DeleteRecord(first.data(), false);
  EXPECT_EQ(cursor.RecordCount(), 2);
  EXPECT_EQ(codes(), (std::vector<int32_t>{2, 3}));
}

TEST_F(RecordWritesTest, WritesKeepARangeCountedAndTheCursorOnAVisibleRecord) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema", 5));
  Append(Book(2, "Senhora", 9));
  cursor.SetIndexName("PorDias");
  const std::vector<uint8_t> five = Book(0, "", 5);
  // The same buffer at both ends limits PorDias to records of exactly 5 days: of the two books
  // only Iracema is inside.
  cursor.SetRange({.BeginBuffer = five.data(), .EndBuffer = five.data()});
  ASSERT_EQ(cursor.RecordCount(), 1);
  auto days = [&] {
    int32_t value = 0;
    cursor.GetField(3, cursor.CurrentRecordBuffer(), &value);
    return value;
  };

  // Another book of 5 days: it falls inside the range, so the count goes from 1 to 2 and the
  // cursor stands on it.
  Append(Book(3, "Lucola", 5));
  EXPECT_EQ(cursor.RecordCount(), 2);
  EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), 3);
  Append(Book(4, "Ubirajara", 9));
  EXPECT_EQ(cursor.RecordCount(), 2) << "outside the range";
  EXPECT_EQ(days(), 5) << "the cursor stays on a record of the range";
  EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), 3)
      << "its last one, the new key being past the range";
  EXPECT_FALSE(cursor.AtEOF());
  // The title is taken, so the append fails. The range and its count must come through the failed
  // write unchanged.
  EXPECT_THROW(Append(Book(5, "Iracema", 5)), EQDBEngineError);
  EXPECT_EQ(cursor.RecordCount(), 2);
  EXPECT_TRUE(cursor.RangeInEffect());

  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(nullptr), 0);
  std::vector<uint8_t> edit = Current(true);
  // Books 1 and 3 share the key 5, and the test does not rely on which comes first; it notes the
  // code it moves out and later checks that the cursor stands on the other one.
  const int32_t moved = CodeIn(cursor, edit.data());
  Put(cursor, edit, 3, 9);
  cursor.ModifyRecord(edit.data(), {.UnlockIt = true, .RefreshFilter = true});
  EXPECT_EQ(cursor.RecordCount(), 1) << "changed out of the range";
  EXPECT_EQ(days(), 5);
  EXPECT_NE(CodeIn(cursor, cursor.CurrentRecordBuffer()), moved);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(nullptr), 0);
  // The one record left in the range. With it gone the range is empty, which shows as both ends at
  // once, while the table keeps 3 records: 4 appended, 1 refused, 1 deleted.
  std::vector<uint8_t> last = Current();
  cursor.DeleteRecord(last.data(), true);
  EXPECT_EQ(cursor.RecordCount(), 0);
  EXPECT_TRUE(cursor.AtBOF() && cursor.AtEOF());
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
}

// ---- refusals that leave the files as they were ----

TEST_F(RecordWritesTest, ADuplicateKeyNamesItsIndexAndChangesNothing) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema", 3));
  Append(Book(2, "Senhora", 5));
  const std::string before = Files();
  // Neither refused append concerns this index, so standing on it still after both shows that the
  // former index was restored.
  cursor.SetIndexPos(2);
  const std::string title = "' of the table 'Livros'";
  // The code 3 is free and the title is taken, so the message names PorTitulo; the next append has
  // it the other way round and names Primary.
  EXPECT_EQ(EngineErrorOf([&] { Append(Book(3, "Iracema")); }),
            "9729: QDB Engine Error # 9729 Duplicate key found in the index 'PorTitulo" + title);
  EXPECT_EQ(EngineErrorOf([&] { Append(Book(2, "Lucola")); }),
            "9729: QDB Engine Error # 9729 Duplicate key found in the index 'Primary" + title);
  EXPECT_EQ(cursor.IndexPos(), 2) << "a refused write gives its former index back too";
  GoToCode(1);
  std::vector<uint8_t> edit = Current(true);
  PutText(cursor, edit, 2, "Senhora");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(edit.data(), {.UnlockIt = true}); }),
            QDB_KEYVIOL);
  // Ends the edit that the refused modify did not complete; after this, record 1 must be unlocked.
  cursor.CancelRecord();
  EXPECT_FALSE(cursor.RecordIsLocked(1));
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(cursor.LastRecordID(), 2) << "no record ID taken";

  // The caller vouches for its keys: nothing is looked up, even a title already there passes.
  Append(Book(3, "Iracema"), {.SkipKeyChecks = true});
  // Two records now share a title in a unique index, and the check in TearDown still expects the
  // indexes to match the live records.
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
}

TEST_F(RecordWritesTest, AReadOnlyCursorRefusesEveryWrite) {
  OpenBooks();
  Append(Book(1, "Iracema"));
  // Set on the cursor and not on a file, so the message names the table; in the tests below it
  // names the file that cannot be written.
  cursor_->SetReadOnly(true);
  ExpectEveryWriteRefused(
      "11013: QDB Engine Error # 11013 Access denied to table or backup file 'Livros'");
}

// A table file without any write bit opens the table read-only even for a user the system would
// let write it: the table opens and reads as before, and every write names that file, the table's
// files left as they were.
TEST_F(RecordWritesTest, ATableFileWithoutAWriteBitOpensForReadingAndEveryWriteNamesIt) {
  OpenBooks();
  Append(Book(1, "Iracema"));
  for (const char* name : {"Livros.dat", "Livros.idx"}) {
    SCOPED_TRACE(name);
    // The table is closed before the mode changes and opened again afterwards, so that it is the
    // opening that meets the file without a write bit.
    directory_->FreeDataCursor(cursor_);
    cursor_ = nullptr;
    const std::string path = folder_.Path() + name;
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    cursor_ = &NewCursor("Livros");
    cursor_->OpenCursor();
    EXPECT_TRUE(cursor_->ReadOnly());
    EXPECT_EQ(cursor_->RecordCount(), 1);
    GoToCode(1);
    ExpectEveryWriteRefused(std::string("11013: QDB Engine Error # 11013 Access denied to table or "
                                        "backup file '") + name + "'");
    // Restored before the next pass, so that the second one opens a table whose index file alone
    // lacks the write bit.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  }
}

// A database whose lock file cannot be written opens read-only: a write's error says so and names
// that file, not only the table, whose own files may well be writable.
TEST_F(RecordWritesTest, AWriteToADatabaseReadOnlyForItsLockFileNamesTheLockFile) {
  OpenBooks();
  Append(Book(1, "Iracema"));
  directory_->FreeDataCursor(cursor_);
  cursor_ = nullptr;
  // The directory is closed and opened again as well as the cursor, since the read-only state
  // checked here belongs to the database and arises when it is opened.
  session_->CloseDataDirectory(directory_);
  const std::string lockFile = folder_.Path() + "qdb.lck";
  // Path() ends with a separator, which is why names can be appended to it directly; the message
  // quotes the folder without it.
  const std::string database = folder_.Path().substr(0, folder_.Path().size() - 1);
  // Replaces the permissions as a whole, leaving read access for everybody and write access for
  // nobody.
  std::filesystem::permissions(lockFile, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  directory_ = session_->OpenDataDirectory("Dados", folder_.Path(), false, false);
  ASSERT_TRUE(directory_->ReadOnly());
  cursor_ = &NewCursor("Livros");
  cursor_->OpenCursor();
  GoToCode(1);
  ExpectEveryWriteRefused("10250: QDB Engine Error # 10250 The database '" + database +
                          "' is open read-only, since its lock file '" + lockFile +
                          "' cannot be written here: the table 'Livros' cannot be changed");
}

TEST_F(RecordWritesTest, AModifyTouchesOnlyTheIndexesWhoseKeyChanged) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema", 3));
  Append(Book(2, "Senhora", 5));
  GoToCode(1);
  // Both snapshots are taken with the appends done and the cursor placed, so a difference
  // afterwards comes from the modify alone.
  const std::string index = Bytes("Livros.idx");
  const std::string data = Bytes("Livros.dat");
  std::vector<uint8_t> edit = Current(true);
  PutText(cursor, edit, 2, "Iracema");  // the same title again
  cursor.ModifyRecord(edit.data(), {.UnlockIt = true, .RefreshFilter = true});
  EXPECT_EQ(Bytes("Livros.idx"), index) << "no key changed";
  EXPECT_NE(Bytes("Livros.dat"), data) << "the data header is written";

  edit = Current(true);
  // Changes the key of PorDias from 3 to 9 and no other key; this time the index file has to
  // differ.
  Put(cursor, edit, 3, 9);
  cursor.ModifyRecord(edit.data(), {.UnlockIt = true, .RefreshFilter = true});
  EXPECT_NE(Bytes("Livros.idx"), index);
  EXPECT_FALSE(cursor.RecordIsLocked(1)) << "UnlockIt gives the edit's lock back";
  int32_t days = 0;
  cursor.GetField(3, cursor.CurrentRecordBuffer(), &days);
  EXPECT_EQ(days, 9);
  EXPECT_EQ(Int32At(cursor.CurrentRecordBuffer() + kRecordIDOffset), 1)
      << "the record ID never changes";
  cursor.SetIndexName("PorDias");
  // From the end, one step back reaches the highest day count: 9 for code 1 against 5 for code 2.
  cursor.SetToEnd();
  EXPECT_EQ(cursor.GetPriorRecord(nullptr), 0);
  EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), 1) << "now the longest loan";
}

TEST_F(RecordWritesTest, DeletingAChangedRecordOrNoRecordLeavesNoLock) {
  TDataCursor& cursor = OpenBooks();
  // Filled with a value other than 0, so that a buffer the delete has cleared can be told from one
  // it left alone. The table is still empty, so there is no current record to delete.
  std::vector<uint8_t> none(cursor.RecordSize(), 0xAB);
  std::memset(none.data() + kRecordHashOffset, 0, 16);
  cursor.SetToBegin();
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteRecord(none.data(), true); }), QDB_NOCURRREC);
  EXPECT_EQ(none, std::vector<uint8_t>(cursor.RecordSize(), 0)) << "the caller's buffer cleared";

  Append(Book(1, "Iracema"));
  Append(Book(2, "Senhora"));
  GoToCode(1);
  const std::string before = Files();
  std::vector<uint8_t> stale = Current();
  // One changed hash byte makes the caller's copy look out of date, and the delete answers as it
  // would for a record changed since it was read.
  stale[kRecordHashOffset] ^= 0xFF;
  storage_testing::THelperProcess helper(folder_.Path());
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteRecord(stale.data(), true); }), QDB_KEYORRECDELETED);
  EXPECT_FALSE(cursor.RecordIsLocked(1));
  // Asked from another process, where a lock left behind by the failed delete would make the
  // request fail.
  EXPECT_EQ(helper.Ask("lockrecord Livros 1"), "ok") << "nobody holds the record";
  EXPECT_EQ(Files(), before);
}

// ---- triggers and the error callback ----

TEST_F(RecordWritesTest, TriggersSeeTheNewAndOldRecordsInOrder) {
  TDataCursor& cursor = OpenBooks();
  Listen();
  std::vector<uint8_t> record = Book(1, "Iracema");
  cursor.AppendRecord(record.data(), {.RefreshFilter = true, .SetRecordHash = true});
  std::vector<uint8_t> edit = Current(true);
  Put(cursor, edit, 1, 5);
  cursor.ModifyRecord(edit.data(), {.UnlockIt = true});
  std::vector<uint8_t> gone = Current();
  cursor.DeleteRecord(gone.data(), true);

  // The before-insert trigger must get the caller's own buffer, not a copy, so that what the host
  // changes in it reaches the write.
  void* const caller = record.data();
  // An insert has no number before it is stored, hence -1, and no old record, hence the old code
  // 0. The update turns code 1 into 5 and shows both. Before the delete both buffers hold the
  // record with code 5; after it the new one reads 0 and the old one still 5.
  const struct {
    TRecordTrigger Type;
    int32_t Number;
    void* Buffer;  // null: one of the cursor's own
    int32_t Code;
    int32_t OldCode;
  } expected[] = {
      {TRecordTrigger::BeforeInsert, -1, caller, 1, 0},
      {TRecordTrigger::AfterInsert, 1, nullptr, 1, 0},
      {TRecordTrigger::BeforeUpdate, 1, edit.data(), 5, 1},
      {TRecordTrigger::AfterUpdate, 1, nullptr, 5, 1},
      {TRecordTrigger::BeforeDelete, 1, nullptr, 5, 5},
      {TRecordTrigger::AfterDelete, 1, nullptr, 0, 5},
  };
  ASSERT_EQ(host_.Triggers.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& seen = host_.Triggers[i];
    const auto& want = expected[i];
    EXPECT_EQ(seen.Type, static_cast<uint8_t>(want.Type)) << i;
    EXPECT_EQ(seen.RecordNumber, want.Number) << i;
    if (want.Buffer != nullptr) {
      EXPECT_EQ(seen.Buffer, want.Buffer) << i;
    }
    // All six calls share the cursor's last-record buffer as the old one. Its contents differ from
    // call to call, which is why the codes were taken down during the calls.
    EXPECT_EQ(seen.OldBuffer, cursor.LastRecord()->Buffer()) << i;
    EXPECT_EQ(seen.Code, want.Code) << i;
    EXPECT_EQ(seen.OldCode, want.OldCode) << i;
  }
  EXPECT_TRUE(host_.Errors.empty());
}

TEST_F(RecordWritesTest, ARetryRunsTheBeforeTriggerAgain) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema"));
  Listen();
  host_.Responses = {kWriteErrorRetry};
  // The first attempt fails on code 1 and the host answers retry; the second before-insert call
  // puts 2 into the record and the append succeeds. The log then holds types 0, 0 and 1: two
  // before-inserts and a single after-insert.
  host_.CodeOnRetry = 2;  // the host mends the duplicate code before the second attempt
  Append(Book(1, "Senhora"));
  ASSERT_EQ(host_.Errors.size(), 1u);
  EXPECT_NE(host_.Errors[0].find("'Primary'"), std::string::npos) << host_.Errors[0];
  ASSERT_EQ(host_.Triggers.size(), 3u);
  EXPECT_EQ(host_.Triggers[0].Type, 0);
  EXPECT_EQ(host_.Triggers[1].Type, 0);
  EXPECT_EQ(host_.Triggers[2].Type, 1);
  EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), 2);

  // Also clears CodeOnRetry, so the host mends nothing now. Code 2 belongs to Senhora since the
  // retry, the append fails on it, and the answer abort turns the failure into an EAbort.
  host_ = {};
  host_.Responses = {kWriteErrorAbort};
  EXPECT_THROW(Append(Book(2, "Lucola")), EAbort);
  EXPECT_EQ(cursor.TotalRecordCount(), 2);
}

TEST_F(RecordWritesTest, ARaisingBeforeTriggerLeavesTheTableUnchanged) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema"));
  // No error callback here, so the trigger's failure goes straight to the caller.
  Listen(false);
  host_.BeforeInsertFailure = "leitor bloqueado";
  const std::string before = Files();
  EXPECT_EQ(EngineErrorOf([&] { Append(Book(2, "Senhora")); }),
            "11314: QDB Engine Error # 11314 An error occurred during a trigger on the table "
            "'Livros' - leitor bloqueado");
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(cursor.TotalRecordCount(), 1);
  EXPECT_EQ(host_.Triggers.size(), 1u) << "no after-trigger";
}

// ---- another process ----

TEST_F(RecordWritesTest, NoLockOutlivesAWriteUnderEitherProtocolOrChangeDetection) {
  TDataCursor& cursor = OpenBooks();
  storage_testing::THelperProcess helper(folder_.Path());
  int32_t code = 0;
  int32_t value = 0;
  // Looks from both sides: this cursor must report no read lock and no record lock on any slot in
  // use, and the other process must be able to write the table at once.
  auto expectFree = [&](const std::string& step) {
    EXPECT_FALSE(cursor.HoldsReadLock()) << step;
    for (int32_t n = 1; n <= cursor.PhysicalRecordsUsed(); ++n)
      EXPECT_FALSE(cursor.RecordIsLocked(n)) << step << " record " << n;
    EXPECT_EQ(helper.Ask("write Livros " + std::to_string(++value)), "ok") << step;
  };
  // Four rounds, one for each pairing of change detection and protocol. Every round deletes the
  // record it appended, so the next starts on an empty table with a new code.
  for (const bool strict : {false, true}) {
    for (const TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
      session_->SetStrictChangeDetection(strict);
      session_->SetLockProtocol(protocol);
      const std::string mode =
          std::string(strict ? "strict " : "") + (protocol == lpOptimistic ? "optimistic" : "");
      ++code;
      Append(Book(code, "T" + std::to_string(code)));
      expectFree(mode + " append");
      std::vector<uint8_t> edit = Current(true);
      Put(cursor, edit, 3, 30);
      cursor.ModifyRecord(edit.data(), {.UnlockIt = true, .RefreshFilter = true});
      expectFree(mode + " modify");
      // An edit that is started and dropped without a write must give its lock back just as a
      // finished one does.
      edit = Current(true);
      cursor.CancelRecord();
      expectFree(mode + " cancel");
      std::vector<uint8_t> gone = Current();
      cursor.DeleteRecord(gone.data(), true);
      expectFree(mode + " delete");
    }
  }
}

TEST_F(RecordWritesTest, AnOptimisticEditMeetsAnotherProcesssChange) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema", 3));
  session_->SetLockProtocol(lpOptimistic);
  // This helper is started from another program than the default one; it is asked to modify a
  // record and to close its table.
  storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  GoToCode(1);
  std::vector<uint8_t> edit = Current(true);
  EXPECT_FALSE(cursor.RecordIsLocked(1)) << "an optimistic edit holds no lock";
  // Sets the days of code 1 to 30 after this edit has read 3. The copy being edited is now out of
  // date, and the modify below must refuse it rather than overwrite the change.
  EXPECT_EQ(helper.Ask("modifycode Livros 1 30"), "ok");
  Put(cursor, edit, 3, 4);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ModifyRecord(edit.data(), {.RefreshFilter = true}); }),
            QDB_KEYORRECDELETED);
  EXPECT_FALSE(cursor.RecordIsLocked(1));
  EXPECT_EQ(helper.Ask("close Livros"), "ok");

  // Read again, the edit goes through.
  GoToCode(1);
  // A fresh read picks up the other process's 30, which also shows that the refused modify wrote
  // nothing. An edit based on it is accepted.
  edit = Current(true);
  int32_t days = 0;
  cursor.GetField(3, edit.data(), &days);
  EXPECT_EQ(days, 30);
  Put(cursor, edit, 3, 4);
  cursor.ModifyRecord(edit.data(), {.RefreshFilter = true});
  cursor.GetField(3, cursor.CurrentRecordBuffer(), &days);
  EXPECT_EQ(days, 4);
}

TEST_F(RecordWritesTest, APessimisticEditsLockKeepsAnotherProcessOut) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema", 3));
  storage_testing::THelperProcess helper(folder_.Path(), CURSOR_HELPER_PATH);
  GoToCode(1);
  // The test sets no protocol and relies on the session starting out pessimistic, so this read
  // takes the record lock.
  std::vector<uint8_t> edit = Current(true);
  EXPECT_TRUE(cursor.RecordIsLocked(1));
  // The same request is refused while the edit holds record 1 and granted once UnlockIt has given
  // the lock back.
  EXPECT_EQ(helper.Ask("modifycode Livros 1 30"), "error " + std::to_string(QDB_RECLOCKFAILED));
  Put(cursor, edit, 3, 4);
  cursor.ModifyRecord(edit.data(), {.UnlockIt = true, .RefreshFilter = true});
  EXPECT_FALSE(cursor.RecordIsLocked(1));
  EXPECT_EQ(helper.Ask("modifycode Livros 1 30"), "ok");
  EXPECT_EQ(helper.Ask("close Livros"), "ok");
  // The cursor's buffer still holds the 4 written above; without a refresh the check could read
  // that and not the other process's 30.
  cursor.Refresh();
  int32_t days = 0;
  cursor.GetField(3, cursor.CurrentRecordBuffer(), &days);
  EXPECT_EQ(days, 30);
}

// ---- block writes ----

class BlockWritesTest : public RecordWritesTest {
 protected:
  // The parameter entries of a book: a flag byte and the value bytes of each field.
  std::vector<uint8_t> Params(int32_t code, const std::string& title, int32_t days) {
    std::vector<uint8_t> record = Book(code, title, days);
    std::vector<uint8_t> params;
    for (uint16_t field = 1; field <= cursor_->FieldCount(); ++field) {
      // The field's offset points at a flag byte in the record with the value behind it, hence the
      // + 1. Each entry is a flag of 1 and then DataSize bytes, in field order and without gaps.
      const TFieldDefinition& def = cursor_->GetFieldDefinitionByPos(field);
      params.push_back(1);
      params.insert(params.end(), record.begin() + def.Offset + 1,
                    record.begin() + def.Offset + 1 + def.DataSize);
    }
    return params;
  }
  std::vector<uint8_t> Bookmark() {
    std::vector<uint8_t> bookmark(cursor_->BookmarkSize(), 0);
    cursor_->GetBookmark(bookmark.data());
    return bookmark;
  }
  // The first rows of the primary index with their bookmarks.
  void ReadRows(int32_t count, std::vector<uint8_t>& rows, std::vector<uint8_t>& bookmarks) {
    // Rows come in code order, so in tests whose codes run from 1 without gaps row n is the book
    // with code n.
    cursor_->SetIndexPos(0);
    rows.assign(static_cast<size_t>(count) * cursor_->RecordSize(), 0);
    bookmarks.assign(static_cast<size_t>(count) * cursor_->BookmarkSize(), 0);
    // Goes in as the number of rows wanted and comes back as the number read.
    int32_t read = count;
    cursor_->ReadFirstRecordBlock(read, rows.data(), bookmarks.data());
    ASSERT_EQ(read, count);
  }
  // After a block write the first byte of a row tells its outcome: 0 for a row added or updated, 1
  // for a record that is gone, whether deleted now or earlier, and 2 for a row that failed.
  static uint8_t Status(const uint8_t* row) { return row[0]; }
  // The error code of a row, held in the four bytes after the status. It lies over the start of
  // the row's own data.
  static int32_t Code(const uint8_t* row) { return Int32At(row + 1); }
};

TEST_F(BlockWritesTest, AddingFromParametersWritesOneRecordOrReportsTheRowsFailure) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema"));
  const struct {
    const char* Name;
    int32_t Code;
    const char* Title;
    uint8_t Response;  // the error callback's answer
    uint8_t Status;
    int32_t RowCode;  // bytes 1-4 of a failed row
    int32_t Added;
  } cases[] = {
      {"new", 2, "Senhora", kWriteErrorFail, 0, 0, 1},
      {"duplicate title", 3, "Iracema", kWriteErrorFail, 2, QDB_KEYVIOL, 0},
      {"duplicate code", 1, "Lucola", kWriteErrorFail, 2, QDB_KEYVIOL, 0},
      {"aborted by the host", 1, "Lucola", kWriteErrorAbort, 2, QDB_OSUNKNOWN, 0},
  };
  Listen();
  for (const auto& c : cases) {
    host_.Responses = {c.Response};
    host_.Errors.clear();
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record.data());
    std::vector<uint8_t> bookmark(cursor.BookmarkSize(), 0);
    const std::vector<uint8_t> params = Params(c.Code, c.Title, 7);
    // Starts at -1 so that the 0 expected after a failure must have been set by the call.
    int32_t added = -1;
    const int32_t total = cursor.TotalRecordCount();
    // A failure does not leave this call as an exception: it is written into the row. Even the
    // host's abort ends up there, reported as QDB_OSUNKNOWN.
    cursor.AddRecordBlock(added, params.data(), record.data(), bookmark.data());
    EXPECT_EQ(added, c.Added) << c.Name;
    EXPECT_EQ(Status(record.data()), c.Status) << c.Name;
    EXPECT_EQ(cursor.TotalRecordCount(), total + c.Added) << c.Name;
    if (c.Status == 0) {
      // The bookmark handed back must be that of the record the cursor now stands on, so the
      // client can find its new row again.
      EXPECT_EQ(bookmark, Bookmark()) << c.Name;
      EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), c.Code) << c.Name;
    } else {
      EXPECT_EQ(Code(record.data()), c.RowCode) << c.Name;
    }
  }
}

TEST_F(BlockWritesTest, UpdatingFromParametersReportsGoneAndFailedRowsAndFreesTheRecord) {
  TDataCursor& cursor = OpenBooks();
  Append(Book(1, "Iracema", 3));
  Append(Book(2, "Senhora", 5));
  Append(Book(3, "Lucola", 4));
  std::vector<uint8_t> rows;
  std::vector<uint8_t> bookmarks;
  ReadRows(3, rows, bookmarks);
  const size_t size = cursor.RecordSize();
  const size_t mark = cursor.BookmarkSize();
  // Counts rows from 1, to match the codes.
  auto row = [&](int n) { return rows.data() + (n - 1) * size; };
  auto bookmark = [&](int n) { return bookmarks.data() + (n - 1) * mark; };

  // Record 3 goes before its row is sent.
  GoToCode(3);
  std::vector<uint8_t> third = Current();
  cursor.DeleteRecord(third.data(), true);
  int32_t updated = -1;
  std::vector<uint8_t> params = Params(3, "Lucola", 9);
  // The row and its bookmark were read while the record existed. The call has to notice that it is
  // gone, count 0 updates and give status 1, not the 2 of an update that was tried and failed.
  cursor.UpdateRecordBlock(updated, params.data(), row(3), bookmark(3));
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(Status(row(3)), 1);
  EXPECT_EQ(Code(row(3)), QDB_KEYORRECDELETED);

  // A duplicate title fails the row and gives the edit's lock back, so the client can send the
  // row again.
  params = Params(1, "Senhora", 9);
  cursor.UpdateRecordBlock(updated, params.data(), row(1), bookmark(1));
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(Status(row(1)), 2);
  EXPECT_EQ(Code(row(1)), QDB_KEYVIOL);
  EXPECT_FALSE(cursor.RecordIsLocked(1));
  params = Params(1, "Iracema", 9);
  // Sends the same row buffer again, although its first five bytes now hold the status and error
  // code of the failed try; the update must succeed and set the status back to 0.
  cursor.UpdateRecordBlock(updated, params.data(), row(1), bookmark(1));
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(Status(row(1)), 0);
  EXPECT_FALSE(cursor.RecordIsLocked(1));
  GoToCode(1);
  int32_t days = 0;
  cursor.GetField(3, cursor.CurrentRecordBuffer(), &days);
  EXPECT_EQ(days, 9);
}

TEST_F(BlockWritesTest, DeletingByBookmarksMarksEveryRowAndGoesOn) {
  TDataCursor& cursor = OpenBooks();
  for (int32_t code = 1; code <= 4; ++code) Append(Book(code, "T" + std::to_string(code)));
  std::vector<uint8_t> rows;
  std::vector<uint8_t> bookmarks;
  ReadRows(4, rows, bookmarks);
  const size_t size = cursor.RecordSize();
  auto row = [&](int n) { return rows.data() + (n - 1) * size; };
  // Record 2 is deleted on its own first, so its row in the block points at a record that no
  // longer exists.
  GoToCode(2);
  std::vector<uint8_t> second = Current();
  cursor.DeleteRecord(second.data(), true);
  row(3)[kRecordHashOffset] ^= 0xFF;  // the client's copy no longer matches
  int32_t deleted = -1;
  // Row 1 is deleted, row 2 is already gone, row 3 is refused for its hash and row 4 is still
  // reached and deleted: 2 deletions, and code 3 is the one record left.
  cursor.DeleteRecordBlock(4, deleted, rows.data(), bookmarks.data());
  EXPECT_EQ(deleted, 2);
  // Rows 1, 2 and 4 all end with status 1, as their records are gone; the error code in row 2
  // tells that it was not this call that deleted it.
  const struct {
    uint8_t Status;
    int32_t Code;  // 0: not looked at
  } expected[] = {{1, 0}, {1, QDB_KEYORRECDELETED}, {2, QDB_KEYORRECDELETED}, {1, 0}};
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(Status(row(n)), expected[n - 1].Status) << n;
    if (expected[n - 1].Code != 0) {
      EXPECT_EQ(Code(row(n)), expected[n - 1].Code) << n;
    }
  }
  EXPECT_EQ(cursor.TotalRecordCount(), 1);
  EXPECT_FALSE(cursor.RecordIsLocked(3));
  GoToCode(3);
  EXPECT_EQ(CodeIn(cursor, cursor.CurrentRecordBuffer()), 3) << "the refused row stays";
}

}  // namespace
}  // namespace qdb

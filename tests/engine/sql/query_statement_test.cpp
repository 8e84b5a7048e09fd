// The statement object around preparation: kinds with their names, rights and table names, the
// caller's settings as each kind takes them, parameter values reaching the placeholders, the
// callbacks and the execution error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/field_type_rules.h"
#include "engine/expr/param_data_handles.h"
#include "engine/sql/statement_kinds.h"
#include "tests/engine/sql/prepare_test_support.h"

namespace qdb::sql_testing {
namespace {

using R = TDatabaseRightNumber;

// Each test starts with a fresh table livro holding one row and keyed on codigo. The tests prepare
// statements against it but never call ExecuteStatement on them, so what is checked is the state
// of the statement object, not query results.
class QueryStatementTest : public PrepareTest {
 protected:
  void SetUp() override {
    PrepareTest::SetUp();
    MakeTable("livro",
              {.Fields = {Column("codigo", kTypeInteger), Column("titulo", kTypeString, 20)},
               .Primary = {.Fields = {1}},
               .Rows = {{1, std::string("Iracema")}}});
  }
};

TEST_F(QueryStatementTest, KindsHaveNamesAndRights) {
  struct TCase {
    uint8_t kind;
    std::string name;
    bool needsRight;
    R right;
  };
  // The kinds are given as plain numbers, so a kind whose number changes fails its row. 0 and 23
  // lie on either side of the listed kinds, and both must come back as UNKNOWN with no right
  // needed.
  const std::vector<TCase> cases = {
      {0, "UNKNOWN", false, R::drRead},        {1, "SELECT", true, R::drRead},
      {4, "DELETE", true, R::drDelete},        {7, "EMPTY TABLE", true, R::drDelete},
      {9, "EXPORT TABLE", true, R::drRead},    {10, "IMPORT TABLE", true, R::drInsert},
      {15, "RENAME TABLE", true, R::drRename}, {16, "CREATE INDEX", true, R::drCreate},
      {20, "COMMIT", false, R::drRead},        {21, "BACKUP", true, R::drBackup},
      {22, "RESTORE", true, R::drRestore},     {23, "UNKNOWN", false, R::drRead},
  };
  for (const TCase& c : cases) {
    // Widened to int because a uint8_t streams as a character, and kind 20 would show up in the
    // trace as a control code.
    SCOPED_TRACE(int{c.kind});
    const TStatementKindInfo& info = StatementKindInfo(c.kind);
    EXPECT_EQ(StatementKindName(c.kind), c.name);
    EXPECT_EQ(info.NeedsRight, c.needsRight);
    // The right is compared only where one is needed; the drRead in the UNKNOWN and COMMIT rows
    // just fills the field.
    if (c.needsRight) {
      EXPECT_EQ(info.Right, c.right);
    }
  }
}

TEST_F(QueryStatementTest, EachKindTakesTheCallersSettingsAndNamesItsTable) {
  struct TCase {
    std::string text;
    uint8_t kind;
    bool live;
    int32_t maxRows;
    std::string tableName;
  };
  const std::vector<TCase> cases = {
      // Whatever the caller asked, a statement other than SELECT is live and unlimited.
      {"DELETE FROM livro WHERE codigo = 1", skDelete, true, -1, "livro"},
      {"INSERT INTO livro (codigo) VALUES (2)", skInsert, true, -1, "livro"},
      {"EMPTY TABLE livro", skEmptyTable, true, -1, "livro"},
      {"DROP INDEX livro.x", skDropIndex, true, -1, "livro"},
      {"START TRANSACTION", skStartTransaction, true, -1, ""},
      {"SELECT * FROM livro ORDER BY titulo", skSelect, false, 7, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case makes the same request, a result that is not live and at most 7 rows. Only the
    // SELECT keeps it; DELETE, for example, ends up live with a limit of -1.
    TQueryStatement& statement = Prepare(c.text, false, 7);
    EXPECT_EQ(statement.StatementType, c.kind);
    EXPECT_EQ(statement.DataQuery()->WantLiveResult, c.live);
    EXPECT_EQ(statement.DataQuery()->MaxNumOfRows, c.maxRows);
    // SELECT leaves TableName empty although it reads livro. DROP INDEX livro.x yields the part
    // before the dot, and it prepares even though the fixture's table has no index x.
    EXPECT_EQ(statement.TableName, c.tableName);
    if (c.kind != skSelect) {
      EXPECT_EQ(statement.LocaleID(), 0);
    }
  }
}

TEST_F(QueryStatementTest, ExecuteErrorNamesTheDatabase) {
  TQueryStatement& statement = Prepare("SELECT * FROM livro");
  try {
    statement.ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    // FAIL returns from the test, so an ExecuteError that came back without throwing cannot pass
    // unnoticed.
    FAIL() << "no error";
  } catch (const EQDBEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QDB_SQLEXEC);
    EXPECT_EQ(e.ErrorMessage(), "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    EXPECT_EQ(e.ErrorDatabaseName(), directory_->ProperDataDirectoryName());
    // The prefix appears only in what(); ErrorMessage() gives the bare text that was passed in.
    EXPECT_NE(std::string(e.what()).find("SQL execution error - Illegal use"), std::string::npos);
  }
}

// The callbacks below capture nothing, so the data pointer is their only way to a log. Which log
// receives a call therefore shows which pointer the statement holds.
struct TCallbackLog {
  std::vector<std::string> calls;
};

TEST_F(QueryStatementTest, CheckCallbacksRepointsOnlyTheCallbacksThatAreSet) {
  TQueryStatement& statement = Prepare("SELECT * FROM livro");
  TCallbackLog first;
  TCallbackLog second;
  statement.SetProgressCallback(&first, [](void* data, uint16_t percent) {
    static_cast<TCallbackLog*>(data)->calls.push_back("progress " + std::to_string(percent));
    return true;
  });
  statement.SetLogCallback(&first, [](void* data, const std::string& line) {
    static_cast<TCallbackLog*>(data)->calls.push_back("log " + line);
    return true;
  });
  // Clears the log callback again before CheckCallbacks runs, so handing over a new data pointer
  // must not bring it back: DoLog("never") may reach neither log.
  statement.SetLogCallback(nullptr, nullptr);
  statement.SetAbortProgressCallback(&first, [](void* data, uint16_t, bool& abort) {
    static_cast<TCallbackLog*>(data)->calls.push_back("abort");
    // This callback has no return value; its answer travels through the reference, and
    // DoAbortProgress must report it as true.
    abort = true;
  });
  statement.CheckCallbacks(&second);
  EXPECT_TRUE(statement.DoProgress(40));
  statement.DoLog("never");
  EXPECT_TRUE(statement.DoAbortProgress(50));
  EXPECT_TRUE(first.calls.empty());
  EXPECT_EQ(second.calls, (std::vector<std::string>{"progress 40", "abort"}));
  // No data-loss callback was set, so DoDataLost must leave go as the caller passed it.
  bool go = true;
  bool stop = false;
  statement.DoDataLost(TDataLossCause::dlKeyViolation, "x", go, stop);
  EXPECT_TRUE(go);
}

// A parameter record: each definition's null byte and value at its offset.
struct TParameterRecord {
  std::vector<TFieldDefinition> definitions;
  std::vector<uint8_t> bytes;

  // Appends a slot of one null byte plus the value and records where it starts. Five integers of 4
  // bytes each thus start at 0, 5, 10, 15 and 20. The returned reference is good only until the
  // next Add, which may move the vector's elements.
  TFieldDefinition& Add(uint8_t type, uint16_t length = 0, uint8_t subType = 0) {
    TFieldDefinition field = Column("p", type, length, subType);
    SetFieldDataSize(field);
    // A blob's slot holds a descriptor with a length and a handle, not the data itself. The size
    // must be set before the buffer grows, or the descriptor would run past its slot.
    if (type == kTypeBlob) field.DataSize = 8;
    field.Offset = static_cast<uint16_t>(bytes.size());
    // New bytes are zero, so a parameter is NULL until a test sets its null byte to 1.
    bytes.resize(bytes.size() + 1 + field.DataSize, 0);
    definitions.push_back(field);
    return definitions.back();
  }
  uint8_t* Slot(size_t i) { return bytes.data() + definitions[i].Offset; }
  // The pointers lead into definitions, so take them after the last Add.
  std::vector<const TFieldDefinition*> Pointers() const {
    std::vector<const TFieldDefinition*> list;
    for (const auto& d : definitions) list.push_back(&d);
    return list;
  }
};

TEST_F(QueryStatementTest, ParameterValuesReachThePlaceholdersInTextOrder) {
  TQueryStatement& statement =
      Prepare("SELECT * FROM livro WHERE codigo = ? AND titulo > ? AND titulo <> ?");
  // Fatal on purpose, since the checks below index placeholders 0 to 2.
  ASSERT_EQ(statement.ParametersCount, 3);
  const auto& placeholders = statement.ConstantParameters();
  EXPECT_TRUE(placeholders[2]->IsNull);

  TParameterRecord record;
  record.Add(kTypeInteger);
  record.Add(kTypeString, 10);
  record.Slot(0)[0] = 1;
  const int32_t code = 77;
  std::memcpy(record.Slot(0) + 1, &code, sizeof code);
  // A NULL text whose bytes the caller left behind it.
  record.Slot(1)[0] = 0;
  std::memcpy(record.Slot(1) + 1, "junk", 5);
  const auto pointers = record.Pointers();
  EXPECT_EQ(statement.SetStatementParameters({pointers, record.bytes}), 0);
  int32_t value = 0;
  std::memcpy(&value, placeholders[0]->Value(), sizeof value);
  EXPECT_FALSE(placeholders[0]->IsNull);
  EXPECT_EQ(value, 77);
  EXPECT_TRUE(placeholders[1]->IsNull);
  EXPECT_EQ(placeholders[1]->DataType, kTypeString);
  // Even a NULL text takes on its definition's type and size: 10 characters plus the terminating
  // zero.
  EXPECT_EQ(placeholders[1]->DataSize(), 11);
  EXPECT_EQ(placeholders[1]->ValueAsString(), "");
  // Fewer definitions than placeholders: the third keeps its NULL.
  EXPECT_TRUE(placeholders[2]->IsNull);
  EXPECT_EQ(placeholders[2]->DataType, 0);

  // More definitions than placeholders: the extra ones are ignored.
  TParameterRecord more;
  // Each value equals its position, so placeholder 2 must end up holding 2, replacing the NULL it
  // kept after the first call.
  for (int i = 0; i < 5; ++i) {
    more.Add(kTypeInteger);
    more.Slot(i)[0] = 1;
    std::memcpy(more.Slot(i) + 1, &i, sizeof i);
  }
  const auto morePointers = more.Pointers();
  statement.SetStatementParameters({morePointers, more.bytes});
  std::memcpy(&value, placeholders[2]->Value(), sizeof value);
  EXPECT_EQ(value, 2);
}

TEST_F(QueryStatementTest, BlobParametersTakeTheirLengthFromTheDescriptor) {
  TQueryStatement& statement =
      Prepare("SELECT * FROM livro WHERE titulo = ? OR titulo = ? OR titulo = ?");
  const uint8_t bytes[5] = {'a', 'b', 'c', 'd', 'e'};
  // The handle has to stay acquired until SetStatementParameters has read through it. The array
  // has no terminating zero, so only the 5 in the descriptor says where the data ends.
  const uint32_t handle = ParamDataHandles::Acquire(bytes);
  TParameterRecord record;
  record.Add(kTypeBlob, 0, kSubTypeMemo);
  record.Add(kTypeBlob);
  record.Add(kTypeBlob, 0, kSubTypeMemo);
  for (size_t i = 0; i < 2; ++i) {
    record.Slot(i)[0] = 1;
    WriteParamDescriptor(record.Slot(i) + 1, 5, handle);
  }
  // A NULL memo whose descriptor would name the bytes.
  WriteParamDescriptor(record.Slot(2) + 1, 5, handle);
  const auto pointers = record.Pointers();
  statement.SetStatementParameters({pointers, record.bytes});
  const auto& placeholders = statement.ConstantParameters();
  // A memo gains a terminating zero, 5 + 1 = 6 bytes, while the plain blob below keeps exactly its
  // 5.
  EXPECT_EQ(placeholders[0]->DataSize(), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(placeholders[0]->Value()), 6),
            std::string("abcde\0", 6));
  EXPECT_EQ(placeholders[1]->DataSize(), 5);
  EXPECT_EQ(std::memcmp(placeholders[1]->Value(), bytes, 5), 0);
  EXPECT_TRUE(placeholders[2]->IsNull);
  // A NULL memo shrinks to its terminator alone, and the descriptor is not followed.
  EXPECT_EQ(placeholders[2]->DataSize(), 1);
  EXPECT_EQ(placeholders[2]->Value()[0], 0);
  ParamDataHandles::Release(handle);
}

TEST_F(QueryStatementTest, ParameterValuesOutsideTheRecordOrWithoutBytesAreRefused) {
  TQueryStatement& statement = Prepare("SELECT * FROM livro WHERE titulo = ?");
  TParameterRecord shortRecord;
  shortRecord.Add(kTypeString, 10);
  // The definition still describes a slot longer than the 4 bytes left. Its null byte is 0, so the
  // overrun is refused even for a NULL value.
  shortRecord.bytes.resize(4);
  TParameterRecord unknownHandle;
  unknownHandle.Add(kTypeBlob);
  unknownHandle.Slot(0)[0] = 1;
  // The value is marked as present but names a handle this test never acquired.
  WriteParamDescriptor(unknownHandle.Slot(0) + 1, 5, 0x7FFFFFF0u);
  // Both records go to the same statement, and ADD_FAILURE does not stop the loop, so the second
  // is tried whatever happened to the first.
  for (TParameterRecord* record : {&shortRecord, &unknownHandle}) {
    const auto pointers = record->Pointers();
    try {
      statement.SetStatementParameters({pointers, record->bytes});
      ADD_FAILURE() << "accepted";
    } catch (const EQDBEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QDB_SQLEXEC);
    }
  }
}

}  // namespace
}  // namespace qdb::sql_testing

/*
 * Raises engine errors and checks what reaches the caller: the exception, the thread's last-error
 * record and the texts built from both. A helper catches each raised exception and hands back a
 * copy to inspect. The pending operating-system and socket numbers are state kept between calls: a
 * test sets them first, and the next raise on that thread takes them into the error and resets
 * them to zero. The tests of symbolic names raise nothing and instead sweep the whole 16-bit range
 * of codes.
 */
#include "engine/base/engine_error.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace qdb {
namespace {

EQDBEngineError Raised(uint16_t code, const TErrorNames& names = {}) {
  try {
    RaiseError(code, names);
  } catch (const EQDBEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "RaiseError returned";
  // ADD_FAILURE marks the test failed but does not leave the function, so a value must still be
  // returned.
  return EQDBEngineError(code, {});
}

TEST(EngineError, MovesPendingNumbersIntoTheRecordAndClearsThem) {
  SetPendingOSError(11010);
  SetPendingSocketError(10054);
  const EQDBEngineError e = Raised(11010, {.TableName = "T09_ACER"});
  EXPECT_EQ(e.ErrorCode(), 11010);
  EXPECT_EQ(e.OSErrorCode(), 11010);
  EXPECT_EQ(e.SocketErrorCode(), 10054);
  EXPECT_EQ(e.ErrorTableName(), "T09_ACER");
  EXPECT_EQ(e.Message(), "QDB Engine Error # 11010 Table or backup file 'T09_ACER' does not exist");
  // The raise must leave nothing pending, or the next error on this thread would carry numbers
  // that belong to this one.
  EXPECT_EQ(PendingOSError(), 0);
  EXPECT_EQ(PendingSocketError(), 0);
  EXPECT_EQ(LastError().OSErrorNumber, 11010);
}

// Message is the complete expected text, prefix and code included. Names left out of a case keep
// their defaults.
struct MessageCase {
  uint16_t Code;
  TErrorNames Names;
  const char* Message;
};

TEST(EngineError, MessagesFillTheNamesInTheOrderOfTheirCode) {
  // The text decides where each name goes, not the order of the initializer: 9729 puts the index
  // before the table, and 11303 takes UserName, then ProcedureName in the place of the database,
  // then RemoteName. A name the text has no place for is dropped, as with 11016, and a code
  // without a text gets the unknown-error wording even when a Message is given, as with 11316.
  const MessageCase cases[] = {
      {9729,
       {.TableName = "T09_ACER", .IndexName = "ByTitle"},
       "QDB Engine Error # 9729 Duplicate key found in the index 'ByTitle' of the table "
       "'T09_ACER'"},
      {11303,
       {.RemoteName = "srv", .UserName = "ana", .ProcedureName = "Limpa"},
       "QDB Engine Error # 11303 The procedure user 'ana' does not exist for the database 'Limpa' "
       "on the database server at 'srv'"},
      {12036,
       {.TableName = "T04_LEIT"},
       "QDB Engine Error # 12036 The table or backup file 'T04_LEIT' is not valid"},
      {10023,
       {.TableName = "T", .FieldName = "F", .IndexName = "I"},
       "QDB Engine Error # 10023 Invalid field number 'F' specified in the index 'I' for the table "
       "'T'"},
      {10051,
       {.TableName = "T", .Message = "bad token", .Line = 3, .Column = 17},
       "QDB Engine Error # 10051 Filter error for the table 'T' - bad token at line 3, column 17"},
      {11949,
       {.Message = "Expected FROM", .Line = 2, .Column = 1},
       "QDB Engine Error # 11949 SQL parsing error - Expected FROM at line 2, column 1"},
      {10243, {.SessionID = 42}, "QDB Engine Error # 10243 Cannot lock the session (ID: 42)"},
      {11016,
       {.TableName = "ignored"},
       "QDB Engine Error # 11016 There is insufficient operating system memory available for the "
       "current operation"},
      // A '%' inside a name is text, not a placeholder.
      {8961,
       {.TableName = "100%s"},
       "QDB Engine Error # 8961 Header information corrupt in the table '100%s'"},
      {11284, {}, "QDB Engine Error # 11284 An unknown error occurred"},
      {11316,
       {.DatabaseName = "Acervo", .Message = "handler failed"},
       "QDB Engine Error # 11316 An unknown error occurred"},
      {4242, {}, "QDB Engine Error # 4242 An unknown error occurred"},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(Raised(c.Code, c.Names).Message(), c.Message);
}

TEST(EngineError, OperatingSystemErrorTextCarriesThePendingEngineCode) {
  // Set before the raise, because the raise is what consumes the pending number.
  SetPendingOSError(11047);
  EXPECT_EQ(Raised(11047, {.TableName = "x.dat"}).Message(),
            "QDB Engine Error # 11047 An unknown operating system error 11047 occurred with the "
            "table or backup file 'x.dat'");
}

TEST(EngineError, EachRaiseStartsFromAnEmptyRecord) {
  // Leaves a table, an index and a line in the record. The second raise gives only a field, so any
  // of the three still present would come from this one.
  Raised(9729, {.TableName = "T", .IndexName = "I", .Line = 5});
  const EQDBEngineError e = Raised(9732, {.FieldName = "F"});
  EXPECT_EQ(e.ErrorTableName(), "");
  EXPECT_EQ(e.ErrorIndexName(), "");
  EXPECT_EQ(e.ErrorLine(), 0);
  EXPECT_EQ(e.ErrorFieldName(), "F");
  const TLastError record = LastError();
  EXPECT_EQ(record.ErrorNumber, 9732);
  EXPECT_EQ(record.Names.TableName, "");
}

TEST(EngineError, LongTextsAreCutAt254CharactersButTheNamesStayWhole) {
  const std::string longMessage(300, 'x');
  const EQDBEngineError e = Raised(11950, {.Message = longMessage});
  // Reads the record the raise above has just left, so no other error may be raised in between.
  const std::string text = GetErrorString(11950, LastError());
  EXPECT_EQ(text.size(), 254u);
  // The limit covers the text without its prefix: "SQL execution error - " takes 22 characters,
  // which leaves 232 of the 300.
  EXPECT_EQ(text, "SQL execution error - " + std::string(254 - 22, 'x'));
  // The prefix is added after the cut, so the full message is longer than 254 characters.
  EXPECT_EQ(e.Message(), "QDB Engine Error # 11950 " + text);
  EXPECT_EQ(e.ErrorMessage(), longMessage);
}

TEST(EngineError, SymbolicNamesOfCodes) {
  EXPECT_EQ(TranslateErrorConstant(0), "QDB_NONE");
  EXPECT_EQ(TranslateErrorConstant(8705), "QDB_BOF");
  EXPECT_EQ(TranslateErrorConstant(11284), "QDB_REMOTECALLBACK");
  EXPECT_EQ(TranslateErrorConstant(15878), "QDB_CANNOTLOADLDDRV");
  // A code without a symbolic name may still have a text: 10243 and 11303 are worded in the
  // message cases above.
  for (uint16_t code : {10243, 11299, 11300, 11303, 11307, 11315, 11316, 1, 65535})
    EXPECT_EQ(TranslateErrorConstant(code), "") << code;

  EXPECT_EQ(TranslateErrorConstant(10249), "QDB_LOCKFILEREPLACED");
  EXPECT_EQ(TranslateErrorConstant(10250), "QDB_LOCKFILEREADONLY");
  EXPECT_EQ(TranslateErrorConstant(11040), "QDB_OSENOSPC");

  // Every row of the table: 107 codes have a name and 116 a text of their own.
  int named = 0;
  int withText = 0;
  // Code 1 has no text of its own, so its answer is the yardstick: a code counts as having a text
  // when its answer differs from this one.
  const std::string unknown = GetErrorString(1, {});
  // The counter is wider than a code because a uint16_t wraps from 65535 to 0 and the loop would
  // never end.
  for (uint32_t code = 0; code <= 65535; ++code) {
    named += !TranslateErrorConstant(static_cast<uint16_t>(code)).empty();
    withText += GetErrorString(static_cast<uint16_t>(code), {}) != unknown;
  }
  EXPECT_EQ(named, 107);
  EXPECT_EQ(withText, 116);
}

TEST(EngineError, SymbolicNamesOfRequestCodes) {
  EXPECT_EQ(TranslateRequestConstant(0), "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(TranslateRequestConstant(1), "REQUEST_PING");
  EXPECT_EQ(TranslateRequestConstant(451), "REQUEST_TABLESIZE");
  EXPECT_EQ(TranslateRequestConstant(1251), "REQUEST_PROCEDURE");
  EXPECT_EQ(TranslateRequestConstant(1360), "REQUEST_DELETERECORDBLOCK");
  // Numbers between the known requests give an empty name, not that of a neighbour.
  EXPECT_EQ(TranslateRequestConstant(2), "");
  EXPECT_EQ(TranslateRequestConstant(840), "");
  int named = 0;
  for (uint32_t code = 0; code <= 65535; ++code)
    named += !TranslateRequestConstant(static_cast<uint16_t>(code)).empty();
  // Adding or dropping a named request changes this count, which must then be updated with the
  // table.
  EXPECT_EQ(named, 153);
}

TEST(EngineError, ConvertsAnyExceptionToACode) {
  EXPECT_EQ(ConvertExceptionToCode(Raised(8709, {.TableName = "T"})), 8709);
  // Only the engine's own error brings its code along; the two other exception types here both
  // become 11047.
  EXPECT_EQ(ConvertExceptionToCode(EConvertError("x")), 11047);
  EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("x")), 11047);
}

// A failed operating-system call on one thread must not lend its number to an error another
// thread raises meanwhile.
TEST(EngineError, PendingNumbersBelongToTheThreadThatSetThem) {
  // The two promises fix the order: the worker sets its numbers, this thread raises while they are
  // pending, and only then does the worker raise. Without them this thread could raise before the
  // numbers exist, and the test would pass having shown nothing.
  std::promise<void> pendingSet;
  std::promise<void> otherRaised;
  std::future<void> otherRaisedDone = otherRaised.get_future();
  // Starts at a value neither outcome gives, 0 for a lost number and 11013 for a kept one. It
  // needs no atomic, since it is read only after the join.
  int32_t workerOSCode = -1;
  std::thread worker([&] {
    SetPendingOSError(11013);
    SetPendingSocketError(10060);
    pendingSet.set_value();
    otherRaisedDone.wait();
    workerOSCode = Raised(11013, {.TableName = "T"}).OSErrorCode();
  });
  pendingSet.get_future().wait();
  const EQDBEngineError mine = Raised(8961, {.TableName = "T"});
  otherRaised.set_value();
  worker.join();

  // Zero also relies on earlier tests on this thread having left no number pending.
  EXPECT_EQ(mine.OSErrorCode(), 0);
  EXPECT_EQ(mine.SocketErrorCode(), 0);
  // The raise on this thread must not have cleared the worker's number either.
  EXPECT_EQ(workerOSCode, 11013);
}

}  // namespace
}  // namespace qdb

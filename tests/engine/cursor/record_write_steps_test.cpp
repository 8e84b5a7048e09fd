/*
 * Calls FireRecordTrigger and RunRecordWrite directly on an open cursor, without storing a record,
 * to check what the host's callbacks receive and how their answers steer a write. The host is a
 * THost whose address is registered with the engine as the callbacks' data pointer: OnTrigger and
 * OnError log each call in it and take their answers from it, and the tests compare the log
 * afterwards. The callbacks belong to the engine object and not to a cursor, so every test has to
 * register its own and TearDown takes them away again.
 */
#include "engine/cursor/record_write_steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/error_codes.h"
#include "tests/engine/cursor/record_test_support.h"

namespace qdb {
namespace {

using cursor_testing::EngineErrorOf;

// What the host saw: every trigger and error call, and the answers it gives.
struct THost {
  // Session, directory, cursor and buffers are kept as bare pointers because the tests compare
  // identity; only the error text is copied, since the exception is gone once the callback has
  // returned.
  struct TCall {
    uint8_t Type;
    TDataSession* Session;
    TDataDirectory* Directory;
    TDataCursor* Cursor;
    int32_t RecordNumber;
    void* Buffer;
    void* OldBuffer;  // triggers only
    std::string Error;  // error calls only
  };
  std::vector<TCall> Triggers;
  std::vector<TCall> Errors;
  std::vector<uint8_t> Responses;  // one per error call; fail when they run out
  // Text of the runtime_error that OnTrigger throws; null lets the trigger succeed.
  const char* TriggerFailure = nullptr;
};

bool OnTrigger(void* data, uint8_t type, TDataSession* session, TDataDirectory* directory,
               TDataCursor* cursor, int32_t number, void* buffer, void* old) {
  auto& host = *static_cast<THost*>(data);
  // Logged before the throw below, so a trigger that fails still counts as a call.
  host.Triggers.push_back({type, session, directory, cursor, number, buffer, old, ""});
  if (host.TriggerFailure) throw std::runtime_error(host.TriggerFailure);
  return true;
}

bool OnError(void* data, uint8_t type, TDataSession* session, TDataDirectory* directory,
             TDataCursor* cursor, int32_t number, void* buffer, const std::exception& e,
             uint8_t& response) {
  auto& host = *static_cast<THost*>(data);
  // Taken before the push, so the first error call reads Responses[0], the second Responses[1],
  // and so on.
  const size_t call = host.Errors.size();
  host.Errors.push_back({type, session, directory, cursor, number, buffer, nullptr, e.what()});
  response = call < host.Responses.size() ? host.Responses[call] : kWriteErrorFail;
  return true;
}

class RecordWriteStepsTest : public cursor_testing::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    Open({cursor_testing::Field("Codigo", kTypeInteger)});
    // A second buffer of the record's size, at another address, so that swapped new and old
    // buffers would be noticed.
    old_.assign(record_.size(), 0);
  }
  void TearDown() override {
    // The registered data pointer is this fixture's host_, which dies with the test; a callback
    // left in place would write through a dangling pointer in the next one.
    GetDataEngine().SetTriggerCallback(nullptr, nullptr);
    GetDataEngine().SetErrorCallback(nullptr, nullptr);
  }
  // With errors false an error callback registered earlier stays in place; a test that wants none
  // must clear it first.
  void Listen(bool errors = true) {
    GetDataEngine().SetTriggerCallback(&host_, OnTrigger);
    if (errors) GetDataEngine().SetErrorCallback(&host_, OnError);
  }

  THost host_;
  std::vector<uint8_t> old_;
};

TEST_F(RecordWriteStepsTest, TriggersReachTheHostWithTheirBuffers) {
  Listen();
  // Listed in the order of their type codes, 0 to 5, so entry i must arrive as type i with record
  // number i + 1.
  const TRecordTrigger order[] = {TRecordTrigger::BeforeInsert, TRecordTrigger::AfterInsert,
                                  TRecordTrigger::BeforeUpdate, TRecordTrigger::AfterUpdate,
                                  TRecordTrigger::BeforeDelete, TRecordTrigger::AfterDelete};
  int32_t number = 0;
  for (TRecordTrigger trigger : order)
    FireRecordTrigger(*cursor_, trigger, ++number, record_.data(), old_.data());
  ASSERT_EQ(host_.Triggers.size(), 6u);
  for (uint8_t i = 0; i < 6; ++i) {
    const THost::TCall& call = host_.Triggers[i];
    EXPECT_EQ(call.Type, i);
    EXPECT_EQ(call.RecordNumber, i + 1);
    EXPECT_EQ(call.Session, session_.get());
    EXPECT_EQ(call.Directory, directory_);
    EXPECT_EQ(call.Cursor, cursor_);
    EXPECT_EQ(call.Buffer, record_.data());
    EXPECT_EQ(call.OldBuffer, old_.data());
  }
  cursor_->SetSuppressTriggers(true);
  FireRecordTrigger(*cursor_, TRecordTrigger::BeforeInsert, -1, record_.data(), old_.data());
  EXPECT_EQ(host_.Triggers.size(), 6u);
}

TEST_F(RecordWriteStepsTest, AFailingTriggerGives11314UnlessItRaisedAnEngineError) {
  Listen();
  // The expected message quotes this name, so the text is seen to use the cursor's error table
  // name.
  cursor_->SetErrorTableName("Emprestimos");
  host_.TriggerFailure = "leitor bloqueado";
  EXPECT_EQ(EngineErrorOf([&] {
              FireRecordTrigger(*cursor_, TRecordTrigger::BeforeInsert, -1, record_.data(),
                                old_.data());
            }),
            "11314: QDB Engine Error # 11314 An error occurred during a trigger on the table "
            "'Emprestimos' - leitor bloqueado");

  // This host raises an engine error of its own, which has to keep its code and not be wrapped in
  // 11314.
  GetDataEngine().SetTriggerCallback(
      nullptr, [](void*, uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t, void*,
                  void*) -> bool { RaiseError(QDB_KEYVIOL, {.TableName = "Livros"}); });
  EXPECT_EQ(ErrorCodeOf([&] {
              FireRecordTrigger(*cursor_, TRecordTrigger::AfterUpdate, 1, record_.data(),
                                old_.data());
            }),
            QDB_KEYVIOL);
}

TEST_F(RecordWriteStepsTest, ErrorCallbackRetriesAbortsOrLetsTheErrorPass) {
  // Read from what leaves RunRecordWrite: nothing, an EAbort, an engine error with QDB_KEYVIOL, or
  // an engine error with another code.
  enum TOutcome { kDone, kAborted, kKeyViolation, kTriggerError };
  // Failures is 9 where no attempt may succeed. With the answers 2, 2, 0 the first two failures
  // each start another attempt and the third lets the error pass: 3 attempts, 3 error calls, a key
  // violation.
  const struct {
    const char* Name;
    std::vector<uint8_t> Responses;
    int Failures;  // attempts that fail with a key violation
    bool Callback;
    bool Suppressed;
    bool TriggerFails;
    int Attempts;
    size_t ErrorCalls;
    TOutcome Outcome;
  } cases[] = {
      {"retry, then done", {kWriteErrorRetry}, 1, true, false, false, 2, 1, kDone},
      {"retry twice, then fail", {2, 2, 0}, 9, true, false, false, 3, 3, kKeyViolation},
      {"abort", {kWriteErrorAbort}, 9, true, false, false, 1, 1, kAborted},
      {"fail", {kWriteErrorFail}, 9, true, false, false, 1, 1, kKeyViolation},
      {"no callback", {}, 9, false, false, false, 1, 0, kKeyViolation},
      {"triggers suppressed", {kWriteErrorRetry}, 9, true, true, false, 1, 0, kKeyViolation},
      {"raising before-trigger", {kWriteErrorFail}, 0, true, false, true, 1, 1, kTriggerError},
  };
  for (const auto& c : cases) {
    host_ = {};
    host_.Responses = c.Responses;
    // Listen(false) would otherwise leave the previous case's error callback registered.
    GetDataEngine().SetErrorCallback(nullptr, nullptr);
    Listen(c.Callback);
    cursor_->SetSuppressTriggers(c.Suppressed);
    if (c.TriggerFails) host_.TriggerFailure = "recusado";
    int attempts = 0;
    TOutcome outcome = kDone;
    try {
      RunRecordWrite(*cursor_, TRecordWriteKind::Append, record_.data(), -1, [&] {
        ++attempts;
        // Fired inside the write body and ahead of the key violation, so it is logged in failing
        // attempts too, and a raising trigger ends the attempt here.
        FireRecordTrigger(*cursor_, TRecordTrigger::BeforeInsert, -1, record_.data(), old_.data());
        if (attempts <= c.Failures) RaiseError(QDB_KEYVIOL, {.TableName = "Livros"});
      });
    } catch (const EAbort&) {
      outcome = kAborted;
    } catch (const EQDBEngineError& e) {
      outcome = e.ErrorCode() == QDB_KEYVIOL ? kKeyViolation : kTriggerError;
    }
    EXPECT_EQ(outcome, c.Outcome) << c.Name;
    EXPECT_EQ(attempts, c.Attempts) << c.Name;
    // A retry runs the before-trigger again.
    EXPECT_EQ(host_.Triggers.size(), c.Suppressed ? 0u : size_t(c.Attempts)) << c.Name;
    ASSERT_EQ(host_.Errors.size(), c.ErrorCalls) << c.Name;
    for (const THost::TCall& call : host_.Errors) {
      EXPECT_EQ(call.Type, 0) << c.Name;
      EXPECT_EQ(call.RecordNumber, -1) << c.Name;
      EXPECT_EQ(call.Buffer, record_.data()) << c.Name;
      EXPECT_EQ(call.Cursor, cursor_) << c.Name;
    }
  }
}

TEST_F(RecordWriteStepsTest, ModifyAndDeleteReportTheirKindAndRecord) {
  Listen();
  // The error callback has its own type codes: append was 0 above, modify is 1 and delete 3,
  // whereas trigger type 1 is AfterInsert.
  for (auto [kind, type] : {std::pair{TRecordWriteKind::Modify, 1},
                            std::pair{TRecordWriteKind::Delete, 3}}) {
    // Responses stays empty, so OnError answers fail and the error comes back out to the caller.
    host_.Errors.clear();
    // The binding copied into the lambda: clang 14 cannot capture a structured binding.
    EXPECT_EQ(ErrorCodeOf([&, kind = kind] {
                RunRecordWrite(*cursor_, kind, record_.data(), 12,
                               [] { RaiseError(QDB_KEYORRECDELETED, {}); });
              }),
              QDB_KEYORRECDELETED);
    ASSERT_EQ(host_.Errors.size(), 1u);
    EXPECT_EQ(host_.Errors[0].Type, type);
    EXPECT_EQ(host_.Errors[0].RecordNumber, 12);
    EXPECT_NE(host_.Errors[0].Error.find("8708"), std::string::npos) << host_.Errors[0].Error;
  }
  // What the callback raises itself reaches the caller unchanged.
  GetDataEngine().SetErrorCallback(
      nullptr, [](void*, uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t, void*,
                  const std::exception&, uint8_t&) -> bool { throw std::logic_error("host"); });
  EXPECT_THROW(RunRecordWrite(*cursor_, TRecordWriteKind::Delete, record_.data(), 12,
                              [] { RaiseError(QDB_KEYORRECDELETED, {}); }),
               std::logic_error);
}

}  // namespace
}  // namespace qdb

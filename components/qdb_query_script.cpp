// TQDBQuery: scanning the script, preparing its statements and running them.
#include <algorithm>

#include "components/component_messages.h"
#include "components/engine_param_form.h"
#include "components/engine_text.h"
#include "components/qdb_database.h"
#include "components/qdb_query.h"
#include "components/statement_scanner.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"

namespace qdb {

// The events one statement's callbacks reach; the client data of every callback.
struct TStatementEvents {
  TQDBQuery* Query = nullptr;
  // These pointers refer to the query's own event members and stay null until ConnectCallbacks
  // registers the matching relay, which is why the relays use them unchecked.
  const TQDBDataSet::TProgressEvent* Progress = nullptr;
  const TQDBDataSet::TSteppedProgressEvent* SteppedProgress = nullptr;
  const TQDBDataSet::TLogEvent* Log = nullptr;
};

namespace {

bool IsBlankText(const std::string& text) {
  // Spaces and control characters count as blank, and so does an empty text. The cast matters for
  // UTF-8: byte 0xC3 would be -61 as a signed char and pass as blank, but is 195 here.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

bool ProgressRelay(void* clientData, uint16_t percentDone) {
  auto* events = static_cast<TStatementEvents*>(clientData);
  (*events->Progress)(events->Query, percentDone);
  return true;
}

bool SteppedProgressRelay(void* clientData, const std::string& step, uint16_t percentDone) {
  auto* events = static_cast<TStatementEvents*>(clientData);
  (*events->SteppedProgress)(events->Query, FromEngineText(step), percentDone);
  return true;
}

bool LogRelay(void* clientData, const std::string& logMessage) {
  auto* events = static_cast<TStatementEvents*>(clientData);
  (*events->Log)(events->Query, FromEngineText(logMessage));
  return true;
}

// The handler answers through the two references, which go straight back to the engine.
void DataLostRelay(void* clientData, TDataLossCause cause, const std::string& contextInfo,
                   bool& continueOn, bool& stopAsking) {
  auto* events = static_cast<TStatementEvents*>(clientData);
  events->Query->OnDataLost(events->Query, cause, FromEngineText(contextInfo), continueOn,
                            stopAsking);
}

void AbortProgressRelay(void* clientData, uint16_t percentDone, bool& abort) {
  auto* events = static_cast<TStatementEvents*>(clientData);
  events->Query->OnQueryProgress(events->Query, percentDone, abort);
}

bool SaveProgressRelay(void* clientData, uint16_t percentDone) {
  auto* events = static_cast<TStatementEvents*>(clientData);
  events->Query->OnSaveProgress(events->Query, percentDone);
  return true;
}

// Takes every callback off the statement when the statement's run ends, however it ends.
class TCallbackReset {
 public:
  explicit TCallbackReset(TQueryStatement* statement) : statement_(statement) {}
  ~TCallbackReset() {
    // A null statement is accepted and leaves nothing to reset.
    if (statement_ == nullptr) return;
    statement_->SetAbortProgressCallback(nullptr, nullptr);
    statement_->SetProgressCallback(nullptr, nullptr);
    statement_->SetSteppedProgressCallback(nullptr, nullptr);
    statement_->SetDataLostCallback(nullptr, nullptr);
    statement_->SetLogCallback(nullptr, nullptr);
  }
  // A copy would take the callbacks off when it died, while the statement might still be running.
  TCallbackReset(const TCallbackReset&) = delete;
  TCallbackReset& operator=(const TCallbackReset&) = delete;

 private:
  TQueryStatement* statement_;
};

}  // namespace

// ---- Scanning ----

int32_t TQDBQuery::ScriptLength() const { return static_cast<int32_t>(sql_->Text().size()); }

void TQDBQuery::ScanNextStatement(bool createParams) {
  // Kept for aaRetry, which puts position_ back here so that the same statement is scanned again.
  saved_ = position_;
  // Pos counts from 1 and the scanner from 0: Pos 1 is offset 0, and a scanner stopping at offset
  // 20 gives Pos 21.
  TStatementScanner scanner(sql_->Text(), static_cast<size_t>(position_.Pos - 1), position_.Line,
                            position_.Column);
  TScannedStatement statement;
  if (createParams) {
    TQDBParams fresh(this);
    statement = scanner.Next(&fresh);
    // Values are carried over by name before the old list is cleared. If the old text had :A and
    // :B and the new one has :B and :C, then B keeps its value, C starts empty and A is gone.
    fresh.AssignValues(*params_);
    params_->Clear();
    params_->Assign(&fresh);
  } else {
    statement = scanner.Next(nullptr);
  }
  position_.Pos = static_cast<int32_t>(scanner.Position()) + 1;
  position_.Line = scanner.Line();
  position_.Column = scanner.Column();
  // Where this statement starts in the whole script; PrepareStatement hands it to the engine so
  // that error positions fit the script.
  position_.LastLine = statement.StartLine;
  position_.LastColumn = statement.StartColumn;
  text_ = std::move(statement.Text);
}

// ---- Preparing ----

void TQDBQuery::Prepare() {
  CheckInactive();
  // The flag comes first because preparing needs the database's directory. On failure it is
  // cleared only if this call had set it.
  const bool wasSet = SetDBFlag(kPreparedFlag, true);
  try {
    SetPreparedState(true);
  } catch (...) {
    if (!wasSet) SetDBFlag(kPreparedFlag, false);
    throw;
  }
}

void TQDBQuery::UnPrepare() {
  CheckInactive();
  // The statement is freed while the flag still holds the database.
  SetPreparedState(false);
  SetDBFlag(kPreparedFlag, false);
}

void TQDBQuery::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

void TQDBQuery::SetPreparedState(bool value) {
  // Asking for the present state does nothing, so RunScript can call this for a statement already
  // prepared.
  if (value == prepared_) return;
  if (value) {
    PrepareStatement();
  } else if (statement_ != nullptr) {
    FreeStatement();
  }
  // Reached only when nothing raised, so a failed preparation leaves prepared_ false.
  prepared_ = value;
}

void TQDBQuery::PrepareStatement() {
  if (text_.empty()) DatabaseError(msg::kNoSQLStatement, this);
  TDataDirectory* directory = DBHandle();
  if (directory == nullptr) DatabaseError(dbmsg::kNotConnected, this);
  // Refused before the engine sees anything when a character has no Windows-1252 form.
  const std::string engineText = ToEngineText(text_);
  TEngineCall::Run([&] {
    statement_ = TQueryStatement::Create(*directory);
    try {
      statement_->WantLiveResult = requestLive_;
      statement_->SetMaxNumOfRows(maxRowCount_);
      statement_->PrepareStatement(engineText, position_.LastLine, position_.LastColumn);
    } catch (...) {
      // Without this, statement_ would stay set while prepared_ is false, and the next preparation
      // would overwrite the pointer and lose the statement.
      FreeStatement();
      throw;
    }
  });
}

void TQDBQuery::FreeStatement() {
  // The members are cleared before the engine call, so an error in it leaves no dangling pointer
  // and a second call does nothing.
  TQueryStatement* statement = statement_;
  statement_ = nullptr;
  prepared_ = false;
  if (statement != nullptr) {
    TEngineCall::Run([&] { statement->DataDirectory().FreeQueryStatement(statement); });
  }
}

void TQDBQuery::Disconnect() {
  // The cursor belongs to the statement, so the dataset must be closed before the statement is
  // freed.
  Close();
  if (prepared_ || DBFlag(kPreparedFlag)) {
    SetPreparedState(false);
    SetDBFlag(kPreparedFlag, false);
  }
}

bool TQDBQuery::SetDBFlag(int flag, bool value) {
  if (!value && DBFlag(flag)) {
    bool othersSet = false;
    // The statement lives on the database, so it is freed just before the last flag goes. With
    // flags 0 and 1 set, clearing 0 keeps it prepared, and clearing 1 afterwards frees it.
    for (int other = 0; other < 16; ++other) othersSet |= other != flag && DBFlag(other);
    if (!othersSet) SetPreparedState(false);
  }
  return TQDBDBDataSet::SetDBFlag(flag, value);
}

// ---- Running ----

TDataCursor* TQDBQuery::CreateHandle() {
  // ExecSQL has already run the script and set the cursor; running it again here would repeat its
  // changes.
  if (useExistingHandle_) return Handle();
  return RunScript();
}

void TQDBQuery::ExecSQL() {
  CheckInactive();
  SetDBFlag(kCursorOpenFlag, true);
  try {
    TDataCursor* result = RunScript();
    // After a script, statement_ is the last one prepared, so only a final SELECT opens the
    // dataset. Its cursor flag then stays set for as long as the dataset is open.
    if (statement_ != nullptr && statement_->StatementType == skSelect) {
      useExistingHandle_ = true;
      SetHandle(result);
      try {
        Open();
      } catch (...) {
        useExistingHandle_ = false;
        if (!Active()) SetHandle(nullptr);
        throw;
      }
      useExistingHandle_ = false;
    } else {
      // Unless the query was prepared explicitly, this also frees the statement, through
      // SetDBFlag.
      SetDBFlag(kCursorOpenFlag, false);
    }
  } catch (...) {
    try {
      SetDBFlag(kCursorOpenFlag, false);
    } catch (...) {
      // The run's own error is the one to report.
    }
    throw;
  }
}

TDataCursor* TQDBQuery::RunScript() {
  if (sql_->Count() == 0) DatabaseError(msg::kNoSQLStatement, this);
  const int32_t length = ScriptLength();
  // With text left after the first statement, the prepared statement may be the last one of an
  // earlier run, so it is dropped. A single statement that ends the text stays prepared and is
  // reused.
  if (prepared_ && position_.Pos < length) SetPreparedState(false);
  TDataCursor* result = nullptr;
  rowsAffected_ = 0;
  executionTime_ = 0;
  TAbortAction action = aaContinue;
  bool script = false;
  bool ownTransaction = false;
  // After a script, Text, Params and the positions go back to the first statement, on success and
  // on error alike, so that the next run starts there.
  auto showFirstStatement = [&] {
    if (!script) return;
    position_ = {};
    ScanNextStatement(CreatingParams());
  };
  try {
    do {
      try {
        try {
          SetPreparedState(true);
        } catch (...) {
          // Noted before the error is handled, because aaRetry moves position_. Once true it stays
          // true, although the last statement ends at the script's length.
          script = script || position_.Pos < length;
          throw;
        }
        script = script || position_.Pos < length;
        TStatementEvents events{this};
        // Declared after events and so destroyed before it: the engine never holds a pointer to
        // events that are gone. Both are gone before the catch block below runs.
        TCallbackReset reset(statement_);
        ConnectCallbacks(events, ownTransaction);
        if (BeforeExecute) BeforeExecute(this);
        ExecuteCurrent(result);
      } catch (const Exception& error) {
        // The variable may still hold the cursor of an earlier statement, which was freed along
        // with that statement.
        result = nullptr;
        HandleRunError(error, action, ownTransaction);
      }
      // Also runs after an error the handler answered with aaContinue or aaRetry, but not when the
      // error goes on.
      if (AfterExecute) AfterExecute(this);
      if (position_.Pos >= length) break;
      // Takes the next statement, or the same one after aaRetry has put position_ back.
      ScanNextStatement(CreatingParams());
      // Blank text after the last ";" ends the run before the statement is freed, so a final
      // SELECT keeps its cursor.
      if (IsBlankText(text_)) break;
      SetPreparedState(false);
    } while (action != aaAbort);
    // GetCanModify then refuses changes to the result.
    if (result != nullptr && result->ReadOnly()) readOnly_ = true;
  } catch (...) {
    showFirstStatement();
    throw;
  }
  showFirstStatement();
  return result;
}

void TQDBQuery::ConnectCallbacks(TStatementEvents& events, bool& ownTransaction) {
  TQueryStatement& statement = *statement_;
  auto progress = [&](const TProgressEvent& event) {
    if (!event) return;
    events.Progress = &event;
    statement.SetProgressCallback(&events, ProgressRelay);
  };
  auto stepped = [&](const TSteppedProgressEvent& event, const TLogEvent& log) {
    if (event) {
      events.SteppedProgress = &event;
      statement.SetSteppedProgressCallback(&events, SteppedProgressRelay);
    }
    if (log) {
      events.Log = &log;
      statement.SetLogCallback(&events, LogRelay);
    }
  };
  auto dataLost = [&] {
    if (OnDataLost) statement.SetDataLostCallback(&events, DataLostRelay);
  };
  switch (statement.StatementType) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      if (OnQueryProgress) statement.SetAbortProgressCallback(&events, AbortProgressRelay);
      // The handler comes before the master, so a parameter it binds is not overwritten by
      // TakeMasterParams.
      if (params_->Count() > 0 && OnGetParams) OnGetParams(this);
      if (DataSource() != nullptr) TakeMasterParams();
      break;
    case skAlterTable:
      progress(OnAlterProgress);
      dataLost();
      break;
    case skOptimizeTable:
      progress(OnOptimizeProgress);
      break;
    case skExportTable:
      progress(OnExportProgress);
      break;
    case skImportTable:
      progress(OnImportProgress);
      break;
    case skVerifyTable:
      stepped(OnVerifyProgress, OnVerifyLog);
      break;
    case skRepairTable:
      stepped(OnRepairProgress, OnRepairLog);
      break;
    case skUpgradeTable:
      stepped(OnUpgradeProgress, OnUpgradeLog);
      break;
    case skCreateIndex:
      progress(OnIndexProgress);
      dataLost();
      break;
    case skStartTransaction:
      // RunScript keeps this mark across statements: in START TRANSACTION, UPDATE, INSERT, an
      // INSERT that fails still finds it set and the UPDATE is rolled back.
      ownTransaction = true;
      break;
    case skRollback:
    case skCommit:
      ownTransaction = false;
      break;
    default:
      break;
  }
}

void TQDBQuery::ExecuteCurrent(TDataCursor*& result) {
  // Cleared first, so a statement that fails does not show the plan of the one before.
  plan_->Clear();
  std::string planText;
  // The values are spans into this form, so it has to live until ExecuteStatement returns.
  const TEngineParamForm form(*params_);
  const TStatementParameterValues values{
      std::span<const TFieldDefinition* const>(form.Definitions(),
                                               static_cast<size_t>(form.Count())),
      std::span<const uint8_t>(form.Record())};
  TDataCursor* cursor = nullptr;
  TEngineCall::Run([&] { statement_->ExecuteStatement(cursor, values, generatePlan_, planText); });
  result = cursor;
  // Sums over the script: an UPDATE of 3 rows and a DELETE of 5 give 8. The plan, in contrast, is
  // that of the latest statement.
  rowsAffected_ += statement_->RowsAffected;
  executionTime_ += statement_->ExecutionTime;
  plan_->SetText(FromEngineText(planText));
}

void TQDBQuery::HandleRunError(const Exception& error, TAbortAction& action,
                               bool ownTransaction) {
  auto rollBackOwnTransaction = [&] {
    TQDBDatabase* database = Database();
    // A transaction begun outside the script, with no START TRANSACTION in it, is left to whoever
    // began it.
    if (database == nullptr || !ownTransaction || !database->InTransaction()) return;
    try {
      database->Rollback();
    } catch (...) {
      // The statement's error is the one to report.
    }
  };
  if (!OnQueryError || ComponentState().Contains(csDesigning)) {
    rollBackOwnTransaction();
    // Throws the error being handled once more, so this method may be called only from within a
    // catch block.
    throw;
  }
  OnQueryError(this, error, action);
  if (action == aaAbort) {
    rollBackOwnTransaction();
    // The handler has already seen the error, so the caller gets EAbort in its place.
    throw EAbort();
  }
  if (action == aaRetry) position_ = saved_;
}

// ---- The result as a new table ----

void TQDBQuery::SaveToTable(const std::string& newDatabaseName, const std::string& newTableName) {
  if (statement_ == nullptr || !Active() || Handle() == nullptr) return;
  // Names are converted before any callback is connected, so one that cannot be converted raises
  // with the statement unchanged.
  const std::string databaseName = ToEnginePath(newDatabaseName);
  const std::string tableName = ToEngineText(newTableName);
  TStatementEvents events{this};
  // Takes the progress callback off again even when saving raises, as the statement lives on after
  // this call.
  TCallbackReset reset(statement_);
  if (OnSaveProgress) statement_->SetProgressCallback(&events, SaveProgressRelay);
  TEngineCall::Run([&] {
    statement_->SaveResultToTable(databaseName, tableName, static_cast<bool>(OnSaveProgress));
  });
}

}  // namespace qdb

// The engine's triggers: record, error, transaction and SQL hooks of the host, and its server
// procedures.
//
// While a hook runs, its session is marked as inside the engine, so that the password callback of
// the session is set aside and a server session acts as a local one; the mark is cleared again
// afterwards when it was clear before, also when the hook raises. The hook's own scans are the
// host's: no stop of the statement that fired it cuts them.
#include "engine/base/scan_stop.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace qdb {

namespace {

class TInsideEngine {
 public:
  explicit TInsideEngine(TDataSession* session)
      : FSession(session), FWasInside(session != nullptr && session->InsideEngine()) {
    if (FSession != nullptr) FSession->SetInsideEngine(true);
  }
  ~TInsideEngine() {
    if (FSession != nullptr && !FWasInside) FSession->SetInsideEngine(false);
  }
  TInsideEngine(const TInsideEngine&) = delete;
  TInsideEngine& operator=(const TInsideEngine&) = delete;

 private:
  TDataSession* FSession;
  bool FWasInside;
  const TScanStop FHostScans = TScanStop::None();
};

}  // namespace

void TDataEngine::Trigger(uint8_t TriggerType, TDataSession* DataSession,
                          TDataDirectory* DataDirectory, TDataCursor* DataCursor,
                          int32_t RecordNumber, void* RecordBuffer, void* OldRecordBuffer) const {
  if (!hooks_.Trigger) return;
  TInsideEngine inside(DataSession);
  hooks_.Trigger(TriggerType, DataSession, DataDirectory, DataCursor, RecordNumber, RecordBuffer,
                 OldRecordBuffer);
}

void TDataEngine::Error(uint8_t ErrorType, TDataSession* DataSession, TDataDirectory* DataDirectory,
                        TDataCursor* DataCursor, int32_t RecordNumber, void* RecordBuffer,
                        const std::exception& E, uint8_t& Response) const {
  if (!hooks_.Error) return;
  TInsideEngine inside(DataSession);
  hooks_.Error(ErrorType, DataSession, DataDirectory, DataCursor, RecordNumber, RecordBuffer, E,
               Response);
}

void TDataEngine::TransactionTrigger(uint8_t TriggerType, TDataSession* DataSession,
                                     TDataDirectory* DataDirectory,
                                     const std::vector<std::string>* Tables) const {
  if (!hooks_.TransactionTrigger) return;
  TInsideEngine inside(DataSession);
  hooks_.TransactionTrigger(TriggerType, DataSession, DataDirectory, Tables);
}

void TDataEngine::SQLTrigger(TDataSession* DataSession, TDataDirectory* DataDirectory,
                             uint8_t StatementType, const std::string& SQL, double ExecutionTime,
                             int32_t RowsAffected) const {
  if (!hooks_.SQLTrigger) return;
  TInsideEngine inside(DataSession);
  hooks_.SQLTrigger(DataSession, DataDirectory, StatementType, SQL, ExecutionTime, RowsAffected);
}

void TDataEngine::ServerProcedure(TDataSession* DataSession, const std::string& ProcedureName,
                                  uint16_t InParamCount,
                                  TFieldDefinition* const* InParamDefinitions,
                                  const void* InRecordBuffer, uint16_t& OutParamCount,
                                  TFieldDefinition**& OutParamDefinitions, void*& OutRecordBuffer,
                                  uint16_t& OutBlobCount, void**& OutBlobBuffers) const {
  OutParamCount = 0;
  OutRecordBuffer = nullptr;
  OutBlobCount = 0;
  if (!IsServer || !hooks_.ServerProcedure) return;
  TInsideEngine inside(DataSession);
  hooks_.ServerProcedure(DataSession, ProcedureName, InParamCount, InParamDefinitions,
                         InRecordBuffer, OutParamCount, OutParamDefinitions, OutRecordBuffer,
                         OutBlobCount, OutBlobBuffers);
}

}  // namespace qdb

// The holder's adapter for the database server's procedures: a client's call runs
// OnServerProcedure with the session wrapper of the client's engine session, whose RemoteParams
// hold the call's in-parameters; what the handler leaves there goes back as the out-parameters.
//
// The out-parameters are handed to the server as it frees them (server/session_requests.cpp):
// arrays and buffers made with new[], each BLOB's bytes a buffer of its own that the record's
// descriptor reaches through a parameter-data handle, which the server gives back with the bytes.
#include <cstring>
#include <memory>
#include <vector>

#include "components/engine_param_form.h"
#include "components/engine_text.h"
#include "components/engine_wrappers.h"
#include "components/qdb_engine_instance.h"
#include "components/qdb_params.h"
#include "components/qdb_session.h"
#include "engine/base/field_definition.h"
#include "engine/expr/param_data_handles.h"
#include "engine/base/engine_error.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// The out-parameters while they are built; handed over whole, or freed whole when building fails.
struct TProcedureOutputs {
  uint16_t Count = 0;
  std::unique_ptr<TFieldDefinition*[]> Definitions;
  std::unique_ptr<uint8_t[]> Record;
  uint16_t BlobCount = 0;
  std::unique_ptr<void*[]> Blobs;
  std::vector<uint32_t> Handles;

  ~TProcedureOutputs() {
    for (uint32_t handle : Handles) ParamDataHandles::Release(handle);
    for (uint16_t i = 0; Definitions && i < Count; ++i) delete Definitions[i];
    for (uint16_t i = 0; Blobs && i < BlobCount; ++i) delete[] static_cast<uint8_t*>(Blobs[i]);
  }
};

void PackOutputs(const TQDBParams& params, uint16_t& outCount, TFieldDefinition**& outDefinitions,
                 void*& outRecord, uint16_t& outBlobCount, void**& outBlobs) {
  const TEngineParamForm form(params);
  if (form.Count() == 0) return;
  TProcedureOutputs outputs;
  const auto count = static_cast<uint16_t>(form.Count());
  outputs.Definitions = std::make_unique<TFieldDefinition*[]>(count);
  for (; outputs.Count < count; ++outputs.Count)
    outputs.Definitions[outputs.Count] = new TFieldDefinition(form.Definition(outputs.Count));
  const std::vector<uint8_t>& record = form.Record();
  outputs.Record = std::make_unique<uint8_t[]>(record.size());
  std::memcpy(outputs.Record.get(), record.data(), record.size());
  outputs.Blobs = std::make_unique<void*[]>(count);
  for (int i = 0; i < form.Count(); ++i) {
    const TFieldDefinition& definition = form.Definition(i);
    uint8_t* slot = outputs.Record.get() + definition.Offset;
    if (definition.DataType != kTypeBlob) continue;
    if (slot[0] == 0) {
      // Nothing of the form's may stay in the record the server reads after the form is gone.
      WriteParamDescriptor(slot + 1, 0, 0);
      continue;
    }
    // The form's copy goes with the form: the server gets a copy of its own.
    uint32_t length = 0, handle = 0;
    ReadParamDescriptor(slot + 1, length, handle);
    auto* bytes = new uint8_t[length > 0 ? length : 1];
    outputs.Blobs[outputs.BlobCount++] = bytes;
    if (length > 0) std::memcpy(bytes, ParamDataHandles::Resolve(handle), length);
    outputs.Handles.push_back(ParamDataHandles::Acquire(bytes));
    WriteParamDescriptor(slot + 1, length, outputs.Handles.back());
  }
  outCount = outputs.Count;
  outDefinitions = outputs.Definitions.release();
  outRecord = outputs.Record.release();
  outBlobCount = outputs.BlobCount;
  outBlobs = outputs.Blobs.release();
  outputs.Count = 0;
  outputs.BlobCount = 0;
  outputs.Handles.clear();
}

bool ServerProcedureAdapter(void* clientData, TDataSession* dataSession,
                            const std::string& procedureName, uint16_t inParamCount,
                            TFieldDefinition* const* inParamDefinitions,
                            const void* inRecordBuffer, uint16_t& outParamCount,
                            TFieldDefinition**& outParamDefinitions, void*& outRecordBuffer,
                            uint16_t& outBlobCount, void**& outBlobBuffers) {
  auto& holder = *static_cast<TQDBEngineInstance*>(clientData);
  if (!holder.OnServerProcedure || dataSession == nullptr) return true;
  TQDBSession& session = SessionWrapper(*dataSession);
  TQDBParams& params = session.RemoteParams();
  // The parameters stay with the wrapper only for the call: a large value is not kept between
  // calls.
  struct TClearAfter {
    TQDBParams& Params;
    ~TClearAfter() { Params.Clear(); }
  } clearAfter{params};
  LoadEngineParamForm(params, inParamCount, inParamDefinitions,
                      static_cast<const uint8_t*>(inRecordBuffer));
  try {
    holder.OnServerProcedure(&holder, &session, FromEngineText(procedureName));
  } catch (const EQDBEngineError&) {
    throw;
  } catch (const Exception& error) {
    // The server sends the message as it stands, in the engine's code page.
    throw Exception(ToEngineTextOrMark(error.Message()));
  } catch (const std::exception& error) {
    throw Exception(ToEngineTextOrMark(error.what()));
  }
  PackOutputs(params, outParamCount, outParamDefinitions, outRecordBuffer, outBlobCount,
              outBlobBuffers);
  return true;
}

}  // namespace

void TQDBEngineInstance::SetProcedureAdapter(bool registered) {
  engine_.SetServerProcedureCallback(registered ? this : nullptr,
                                     registered ? ServerProcedureAdapter : nullptr);
}

}  // namespace qdb

// The requests on the session as a whole: its settings, its table passwords, the in-memory
// tables of its computer, the user's own password and rights, the server's name and clock, and
// the server procedures.
//
// In-memory tables of a computer: an in-memory database's folder is its client's process text
// (the computer name followed by the process id) marked with its user
// (TServerSession::MemoryFolder), so the server deletes the files under every folder of this
// user that begins with the name sent. Only the session's own computer may be named: the name
// must be the start of the session's process text with nothing but digits after it there, and
// may hold no wildcard or path delimiter, so no client reaches another computer's tables, nor
// another user's.
#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/os_process.h"
#include "engine/base/path_routines.h"
#include "engine/expr/param_data_handles.h"
#include "engine/remote/parameter_block.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/string_utils.h"
#include "server/data_server.h"
#include "server/main_requests.h"
#include "server/request_items.h"
#include "server/server_session.h"
#include "server/server_thread.h"

namespace qdb {

namespace {

void ReplyEmpty(TServerThread& thread) { thread.ReplyResult(0); }

bool IsComputerOfSession(const std::string& name, const std::string& process) {
  if (name.empty() || name.find_first_of("*?/\\") != std::string::npos) return false;
  if (name.size() > process.size() ||
      !SameText(name, std::string_view(process).substr(0, name.size())))
    return false;
  const std::string_view rest = std::string_view(process).substr(name.size());
  return std::all_of(rest.begin(), rest.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

void SessionParams(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataSession& data = session.DataSession();
  data.SetForceBufferFlush(items.Boolean());
  data.SetStrictChangeDetection(items.Boolean());
  data.SetLockRetries(items.Byte());
  data.SetLockWait(items.Word());
  data.SetLockProtocol(items.Byte() != 0 ? lpOptimistic : lpPessimistic);
  data.SetProgress(items.Word());
  ReplyEmpty(thread);
}

void DeleteMemoryTables(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const std::string computer = items.String();
  if (!IsComputerOfSession(computer, session.UserProcess))
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  const TDataEngine& engine = thread.Server().Engine();
  const std::string extensions[] = {
      engine.DataExtension,       engine.DataTempExtension,  engine.DataUpgradeExtension,
      engine.DataBackupExtension, engine.IndexExtension,     engine.IndexTempExtension,
      engine.IndexUpgradeExtension, engine.IndexBackupExtension, engine.BlobExtension,
      engine.BlobTempExtension,   engine.BlobUpgradeExtension, engine.BlobBackupExtension};
  TFileRegistry& files = thread.Server().Engine().Files(true);
  for (const std::string& extension : extensions) {
    std::vector<std::string> names;
    files.GetFileNames(computer + "*" + kPathDelimiter + "*" + extension,
                       {.IncludePath = true, .IncludeExtensions = true}, names);
    for (const auto& name : names) {
      // The mask's first "*" may also span a delimiter: only the folders named for this
      // computer's processes are taken.
      const size_t delimiter = name.find(kPathDelimiter);
      if (delimiter == std::string::npos) continue;
      const std::string folder = name.substr(0, delimiter);
      const size_t mark = folder.rfind(TServerSession::kMemoryUserMark);
      if (mark == std::string::npos) continue;
      const std::string process = folder.substr(0, mark);
      if (!IsComputerOfSession(computer, process) || folder != session.MemoryFolder(process))
        continue;
      files.DeleteFile(name);
    }
  }
  ReplyEmpty(thread);
}

void AddPassword(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  session.DataSession().AddPassword(items.String());
  ReplyEmpty(thread);
}

void DeletePassword(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  session.DataSession().DeletePassword(items.String());
  ReplyEmpty(thread);
}

void DeleteAllPasswords(TServerThread& thread, TServerSession& session, TRequestItems&) {
  session.DataSession().DeleteAllPasswords();
  ReplyEmpty(thread);
}

void ModifyOwnPassword(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const std::string user = items.String();
  const std::string password = items.String();
  if (!SameText(user, session.UserName) ||
      !thread.Server().Configuration().ModifyUserPassword(user, password))
    RaiseError(QDB_REMOTENOUSER, {.UserName = user});
  ReplyEmpty(thread);
}

void DatabaseNames(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  std::vector<std::string> names;
  thread.Server().Configuration().GetDatabaseList(session.UserName, true, names);
  ReplyWith(thread, [&] { items.PutStrings(names); });
}

void ProcedureNames(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  std::vector<std::string> names;
  thread.Server().Configuration().GetProcedureList(session.UserName, true, names);
  ReplyWith(thread, [&] { items.PutStrings(names); });
}

void DatabaseUser(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const std::string database = items.String();
  const std::string user = items.String();
  TConfiguration& config = thread.Server().Configuration();
  if (!SameText(user, session.UserName))
    RaiseError(QDB_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  std::string description;
  std::string path;
  if (!config.GetDatabase(database, description, path))
    RaiseError(QDB_REMOTENODB, {.DatabaseName = database});
  uint32_t rights = 0;
  if (!config.GetDatabaseUser(database, user, rights))
    RaiseError(QDB_REMOTENODBUSER, {.UserName = user, .DatabaseName = database});
  ReplyWith(thread, [&] { items.PutInteger(static_cast<int32_t>(rights)); });
}

void ServerName(TServerThread& thread, TServerSession&, TRequestItems& items) {
  ReplyWith(thread, [&] { items.Put(thread.Server().Name()); });
}

void ServerDescription(TServerThread& thread, TServerSession&, TRequestItems& items) {
  ReplyWith(thread, [&] { items.Put(thread.Server().Description()); });
}

void ServerDateTime(TServerThread& thread, TServerSession&, TRequestItems& items) {
  ReplyWith(thread, [&] { items.PutDateTime(SystemDateTime(TClockZone::Local)); });
}

void ServerUTCDateTime(TServerThread& thread, TServerSession&, TRequestItems& items) {
  ReplyWith(thread, [&] { items.PutDateTime(SystemDateTime(TClockZone::UTC)); });
}

// What a server procedure hands back: allocated by the host's hook with new[] (the definitions
// as an array of pointers to single definitions), freed here once the reply is built, also when
// building it fails. A BLOB slot's descriptor reaches its buffer through a parameter-data handle,
// given back here with the buffer.
struct TProcedureOutput {
  uint16_t ParamCount = 0;
  TFieldDefinition** Definitions = nullptr;
  void* RecordBuffer = nullptr;
  uint16_t BlobCount = 0;
  void** BlobBuffers = nullptr;

  ~TProcedureOutput() {
    if (Definitions != nullptr) {
      for (uint16_t i = 0; i < ParamCount; ++i) {
        const TFieldDefinition* definition = Definitions[i];
        if (definition != nullptr && definition->DataType == kTypeBlob && RecordBuffer != nullptr) {
          uint32_t length = 0, handle = 0;
          ReadParamDescriptor(static_cast<const uint8_t*>(RecordBuffer) + definition->Offset + 1,
                              length, handle);
          ParamDataHandles::Release(handle);
        }
        delete definition;
      }
      delete[] Definitions;
    }
    delete[] static_cast<uint8_t*>(RecordBuffer);
    if (BlobBuffers != nullptr) {
      for (uint16_t i = 0; i < BlobCount; ++i) delete[] static_cast<uint8_t*>(BlobBuffers[i]);
      delete[] BlobBuffers;
    }
  }
};

void Procedure(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const std::string name = items.String();
  if (!thread.Server().Configuration().CheckForProcedure(session.UserName, name))
    RaiseError(QDB_PROCEDURENOTFOUND, {.ProcedureName = name});
  const TParameterBlock in = UnpackParameters(thread.Codec());
  std::vector<TFieldDefinition*> inDefinitions;
  for (const TFieldDefinition& definition : in.Definitions)
    inDefinitions.push_back(const_cast<TFieldDefinition*>(&definition));
  TProcedureOutput out;
  thread.Server().Engine().ServerProcedure(
      &session.DataSession(), name, static_cast<uint16_t>(in.Definitions.size()),
      inDefinitions.data(), in.RecordBuffer.data(), out.ParamCount, out.Definitions,
      out.RecordBuffer, out.BlobCount, out.BlobBuffers);
  std::vector<TFieldDefinition> definitions;
  size_t recordSize = 0;
  for (uint16_t i = 0; out.Definitions != nullptr && i < out.ParamCount; ++i) {
    const TFieldDefinition& definition = *out.Definitions[i];
    definitions.push_back(definition);
    const size_t slot = definition.DataType == kTypeBlob ? kBlobSlotSize : definition.DataSize;
    recordSize = std::max(recordSize, size_t{definition.Offset} + 1 + slot);
  }
  const std::span<const uint8_t> record(static_cast<const uint8_t*>(out.RecordBuffer),
                                        out.RecordBuffer != nullptr ? recordSize : 0);
  ReplyWith(thread, [&] { PackParameters(thread.Codec(), definitions, record); });
}

// The requests that make a cursor, a statement or a BLOB buffer, or grow one, and those that
// can write rows or tables (into an in-memory database among others).
bool CanHoldMore(uint16_t code) {
  switch (code) {
    case REQUEST_CREATECURSOR:
    case REQUEST_OPENCURSOR:
    case REQUEST_CREATESTMT:
    case REQUEST_PREPARESTMT:
    case REQUEST_EXECUTESTMT:
    case REQUEST_SAVERESULT:
    case REQUEST_OPENBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
    case REQUEST_CREATETABLE:
    case REQUEST_ALTERTABLE:
    case REQUEST_COPYTABLE:
    case REQUEST_IMPORTTABLE:
    case REQUEST_LOADFROMSTREAM:
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
      return true;
    default:
      return false;
  }
}

}  // namespace

// What the session holds is measured after every request, whatever it answered, for the memory
// budget of the user's other sessions.
void RegisterMainRequest(TDataServer& server, uint16_t code, TMainRequest handler) {
  const bool holdsMore = CanHoldMore(code);
  const auto serve = [handler, holdsMore](TServerThread& thread, TServerSession& session) {
    if (holdsMore) session.CheckMemoryBudget();
    TRequestItems items(thread.Codec());
    try {
      handler(thread, session, items);
    } catch (...) {
      session.NoteMemoryHeld();
      throw;
    }
    session.NoteMemoryHeld();
  };
  server.RegisterMainHandler(code, serve);
}

void RegisterSessionRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_SESSIONPARAMS, SessionParams);
  RegisterMainRequest(server, REQUEST_DELALLMEMTABLES, DeleteMemoryTables);
  RegisterMainRequest(server, REQUEST_ADDPASSWORD, AddPassword);
  RegisterMainRequest(server, REQUEST_DELPASSWORD, DeletePassword);
  RegisterMainRequest(server, REQUEST_DELALLPASSWORDS, DeleteAllPasswords);
  RegisterMainRequest(server, kRequestModifyOwnPassword, ModifyOwnPassword);
  RegisterMainRequest(server, REQUEST_GETDBNAMES, DatabaseNames);
  RegisterMainRequest(server, REQUEST_GETPROCNAMES, ProcedureNames);
  RegisterMainRequest(server, REQUEST_GETDBUSER, DatabaseUser);
  RegisterMainRequest(server, REQUEST_GETSERVERNAME, ServerName);
  RegisterMainRequest(server, REQUEST_GETSERVERDESC, ServerDescription);
  RegisterMainRequest(server, REQUEST_GETDATETIME, ServerDateTime);
  RegisterMainRequest(server, REQUEST_GETUTCDATETIME, ServerUTCDateTime);
  RegisterMainRequest(server, REQUEST_PROCEDURE, Procedure);
}

}  // namespace qdb

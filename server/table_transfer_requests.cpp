// The requests that move a table's records in and out for a client (delimited-text import and
// export, table streams) and that add and drop its indexes. Each carries the client's position,
// to which the cursor comes before the work, and answers the cursor's position block.
//
// Import and export files are files of the server's machine: they pass the server's rule for the
// names clients give (client_path.h), and a plain name lies in the cursor's database folder. An
// export writes no file of the engine's own and needs the create right where it writes into a
// database folder (export_target.h).
// Loading a stream of changes (mode 2) appends, changes and deletes, so it needs the insert,
// update and delete rights all three.
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/text_transfer.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_definition.h"
#include "server/client_path.h"
#include "server/cursor_request_items.h"
#include "server/data_server.h"
#include "server/engine_callbacks.h"
#include "server/export_target.h"
#include "server/main_requests.h"
#include "server/server_session.h"

namespace qdb {

namespace {

constexpr int64_t kVersionStreamModes = 41700;
constexpr int64_t kVersionIndexDataLost = 42500;

using TStreamMode = TDataCursor::TStreamMode;

std::string TransferFileName(TServerThread& thread, TServerSession& session,
                             const TDataDirectory& directory, const std::string& name) {
  if (!ClientPathAllowed(name, thread.Server().PathPolicy()))
    RaiseError(QDB_REMOTEINVREQUEST, {.UserName = session.UserName});
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return name;
  return directory.Directory() + name;
}

// What import and export send after the client position.
struct TTextTransfer {
  std::string FileName;
  TTextFieldList Fields;
  TTextTransferFormat Format;
};

// The columns come as field definitions; each stands for the cursor's own definition of its
// field number (0: an empty column), so that no size or type from the wire reaches the records.
TTextTransfer ReadTextTransfer(TMessageCodec& codec, TRequestItems& items,
                               const TDataCursor& cursor) {
  TTextTransfer transfer;
  transfer.FileName = items.String();
  transfer.Format.Delimiter = static_cast<char>(items.Byte());
  const uint16_t count = items.Word();
  for (uint16_t i = 0; i < count; ++i) {
    const TFieldDefinition sent =
        DecodeFieldDefinition(ReadFixed(codec, kFieldDefinitionSize).data(), true);
    transfer.Fields.push_back(
        sent.FieldNum == 0 ? nullptr
                           : std::make_unique<TFieldDefinition>(
                                 cursor.GetFieldDefinition(sent.FieldNum)));
  }
  transfer.Format.DateFormat = items.String();
  transfer.Format.TimeFormat = items.String();
  transfer.Format.DecSeparator = static_cast<char>(items.Byte());
  transfer.Format.Headers = items.Boolean();
  return transfer;
}

TStreamMode ReadStreamMode(TServerThread& thread, TRequestItems& items) {
  if (thread.ClientVersion() < kVersionStreamModes) return TStreamMode::Records;
  const uint8_t mode = items.Byte();
  if (mode > static_cast<uint8_t>(TStreamMode::Changes)) RaiseError(QDB_UNCOMPRESS);
  return static_cast<TStreamMode>(mode);
}

// The open cursor of the request, its database holding `right` (none for nullopt), and the
// client's position read after it.
struct TPositionedCursor {
  TCursorTarget Target;
  TClientPosition Position;
};

TPositionedCursor ReadPositioned(TServerThread& thread, TServerSession& session,
                                 std::optional<TDatabaseRight> right) {
  TCursorTarget target = ReadOpenCursor(session, thread.Codec());
  if (right) session.CheckRight(target.Directory, *right);
  return {target, ReadClientPosition(thread.Codec(), target.Cursor)};
}

void ReplyPosition(TServerThread& thread, TDataCursor& cursor) {
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}

// An import (into the table, which needs the insert right) or an export of a text file.
void TransferText(TServerThread& thread, TServerSession& session, TRequestItems& items,
                  bool import) {
  TPositionedCursor request =
      ReadPositioned(thread, session, import ? std::optional(drInsert) : std::nullopt);
  TDataCursor& cursor = request.Target.Cursor;
  TTextTransfer transfer = ReadTextTransfer(thread.Codec(), items, cursor);
  const bool sendProgress = items.Boolean();
  const std::string file =
      TransferFileName(thread, session, request.Target.Directory, transfer.FileName);
  if (!import) CheckExportFile(session, request.Target.Directory, file);
  if (sendProgress) cursor.SetProgressCallback(CallbackData(thread), ForwardProgress);
  ApplyClientPosition(cursor, request.Position);
  if (import)
    cursor.ImportTable(file, transfer.Fields, transfer.Format);
  else
    cursor.ExportTable(file, transfer.Fields, transfer.Format);
  ReplyPosition(thread, cursor);
}

void ImportTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TransferText(thread, session, items, true);
}

void ExportTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TransferText(thread, session, items, false);
}

void LoadFromStream(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TPositionedCursor request = ReadPositioned(thread, session, drInsert);
  TDataCursor& cursor = request.Target.Cursor;
  const int32_t size = items.Integer();
  const std::vector<uint8_t> stream = ReadFixed(thread.Codec(), size);
  const TStreamMode mode = ReadStreamMode(thread, items);
  const bool sendProgress = items.Boolean();
  const bool sendErrors = thread.ClientVersion() >= kVersionStreamModes ? items.Boolean() : false;
  if (mode == TStreamMode::Changes) {
    session.CheckUpdate(request.Target.Directory);
    session.CheckDelete(request.Target.Directory);
  }
  if (sendProgress) cursor.SetProgressCallback(CallbackData(thread), ForwardProgress);
  if (mode == TStreamMode::Changes && sendErrors)
    cursor.SetCacheErrorCallback(CallbackData(thread), ForwardCacheError);
  ApplyClientPosition(cursor, request.Position);
  cursor.LoadFromStream(stream, mode);
  ReplyPosition(thread, cursor);
}

void SaveToStream(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TPositionedCursor request = ReadPositioned(thread, session, std::nullopt);
  TDataCursor& cursor = request.Target.Cursor;
  const TStreamMode mode = ReadStreamMode(thread, items);
  const bool sendProgress = items.Boolean();
  if (sendProgress) cursor.SetProgressCallback(CallbackData(thread), ForwardProgress);
  ApplyClientPosition(cursor, request.Position);
  const std::vector<uint8_t> stream = cursor.SaveToStream(mode);
  ReplyWith(thread, [&] {
    items.PutInteger(static_cast<int32_t>(stream.size()));
    thread.Codec().Pack(stream.data(), static_cast<int32_t>(stream.size()));
    PutPosition(thread.Codec(), cursor);
  });
}

// 600 and 610: the definition, then progress and data-lost callbacks set or cleared.
template <bool Primary>
void AddIndex(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TPositionedCursor request = ReadPositioned(thread, session, drCreate);
  TDataCursor& cursor = request.Target.Cursor;
  const TIndexDefinition definition =
      DecodeIndexDefinition(ReadFixed(thread.Codec(), kFieldDefinitionSize).data());
  const bool sendProgress = items.Boolean();
  const bool sendDataLost =
      thread.ClientVersion() >= kVersionIndexDataLost ? items.Boolean() : false;
  cursor.SetProgressCallback(sendProgress ? CallbackData(thread) : nullptr,
                             sendProgress ? ForwardProgress : nullptr);
  cursor.SetDataLostCallback(sendDataLost ? CallbackData(thread) : nullptr,
                             sendDataLost ? ForwardDataLost : nullptr);
  ApplyClientPosition(cursor, request.Position);
  if (Primary) {
    cursor.AddPrimaryIndex(definition, {});
  } else {
    cursor.AddSecondaryIndex(definition, {});
  }
  ReplyPosition(thread, cursor);
}

void DeleteIndex(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TPositionedCursor request = ReadPositioned(thread, session, drDrop);
  const std::string name = items.String();
  ApplyClientPosition(request.Target.Cursor, request.Position);
  request.Target.Cursor.DeleteIndex(name);
  ReplyPosition(thread, request.Target.Cursor);
}

void DeleteAllIndexes(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TPositionedCursor request = ReadPositioned(thread, session, drDrop);
  ApplyClientPosition(request.Target.Cursor, request.Position);
  request.Target.Cursor.DeleteAllIndexes();
  ReplyPosition(thread, request.Target.Cursor);
}

}  // namespace

void RegisterTableTransferRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_IMPORTTABLE, ImportTable);
  RegisterMainRequest(server, REQUEST_EXPORTTABLE, ExportTable);
  RegisterMainRequest(server, REQUEST_LOADFROMSTREAM, LoadFromStream);
  RegisterMainRequest(server, REQUEST_SAVETOSTREAM, SaveToStream);
  RegisterMainRequest(server, REQUEST_ADDPRIMARYINDEX, AddIndex<true>);
  RegisterMainRequest(server, REQUEST_ADDSECONDARYINDEX, AddIndex<false>);
  RegisterMainRequest(server, REQUEST_DELETEINDEX, DeleteIndex);
  RegisterMainRequest(server, REQUEST_DELETEALLINDEXES, DeleteAllIndexes);
}

}  // namespace qdb

// The record transfers and index changes of a cursor of a remote database: delimited-text import
// and export (files of the server's machine), table streams, and indexes added and deleted. Each
// carries the cursor's position, and the server's position comes back with the reply.
//
// An index change alters the definitions the client took when the table opened, so the table is
// opened again on the server afterwards, which sends them anew.
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/request_code_values.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_link.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/cursor/remote_table_work.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_definition.h"

namespace qdb {

namespace {

constexpr int64_t kVersionStreamModes = 41700;
constexpr int64_t kVersionIndexDataLost = 42500;

using TStreamMode = TDataCursor::TStreamMode;

}  // namespace

int32_t TRemoteTableWork::TransferText(uint16_t Code, const std::string& FileName,
                                       const TTextFieldList& FieldDefinitions,
                                       const TTextTransferFormat& Format) {
  if (Code == REQUEST_EXPORTTABLE && FieldDefinitions.empty())
    FCursor.RaiseCursorError(QDB_EXPORTERROR, {.Message = "No fields specified for export data"});
  if (FieldDefinitions.size() > kMaxFieldCount) FCursor.RaiseCursorError(QDB_OUTOFRANGE);
  TRemoteCursorLink& link = WorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(Code);
    link.PackClientPosition();
    link.PackString(FileName);
    link.PackByte(static_cast<uint8_t>(Format.Delimiter));
    link.PackWord(static_cast<uint16_t>(FieldDefinitions.size()));
    std::vector<uint8_t> image(kFieldDefinitionSize);
    // An empty column travels as an empty definition (field number 0).
    const TFieldDefinition none{};
    for (const auto& field : FieldDefinitions) {
      EncodeFieldDefinition(field ? *field : none, image.data());
      link.Pack(image.data(), static_cast<int32_t>(image.size()));
    }
    link.PackString(Format.DateFormat);
    link.PackString(Format.TimeFormat);
    link.PackByte(static_cast<uint8_t>(Format.DecSeparator));
    link.PackByte(Format.Headers ? 1 : 0);
    link.PackByte(Format.SendProgress ? 1 : 0);
    Send(link);
    link.UnpackCursorInfo();
  }
  FCursor.TakeRemotePosition();
  // The server does not tell how many records it moved.
  return 0;
}

int32_t TRemoteTableWork::ImportTable(const std::string& FileToImport,
                                      TTextFieldList& FieldDefinitions,
                                      const TTextTransferFormat& Format) {
  return TransferText(REQUEST_IMPORTTABLE, FileToImport, FieldDefinitions, Format);
}

int32_t TRemoteTableWork::ExportTable(const std::string& ExportToFile,
                                      const TTextFieldList& FieldDefinitions,
                                      const TTextTransferFormat& Format) {
  return TransferText(REQUEST_EXPORTTABLE, ExportToFile, FieldDefinitions, Format);
}

std::vector<uint8_t> TRemoteTableWork::SaveToStream(TDataCursor::TStreamMode Mode) {
  TRemoteCursorLink& link = WorkLink();
  std::vector<uint8_t> stream;
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_SAVETOSTREAM);
    link.PackClientPosition();
    if (link.Session().RemoteEngineVersion() >= kVersionStreamModes)
      link.PackByte(static_cast<uint8_t>(Mode));
    link.PackByte(FCursor.FProgressCallback != nullptr ? 1 : 0);
    Send(link);
    // The size must be what the next item holds, and the item within the reply.
    const int32_t size = link.UnpackInteger();
    if (size < 0 || size > link.Session().Channel().RemainingSize()) RaiseError(QDB_UNCOMPRESS);
    stream.resize(static_cast<size_t>(size));
    link.UnpackExactly(stream.data(), size);
    link.UnpackCursorInfo();
  }
  FCursor.TakeRemotePosition();
  return stream;
}

void TRemoteTableWork::LoadFromStream(std::span<const uint8_t> Source,
                                      TDataCursor::TStreamMode Mode) {
  TRemoteCursorLink& link = WorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(REQUEST_LOADFROMSTREAM);
    link.PackClientPosition();
    link.PackInteger(static_cast<int32_t>(Source.size()));
    link.Pack(Source.data(), static_cast<int32_t>(Source.size()));
    const bool modes = link.Session().RemoteEngineVersion() >= kVersionStreamModes;
    if (modes) link.PackByte(static_cast<uint8_t>(Mode));
    link.PackByte(FCursor.FProgressCallback != nullptr ? 1 : 0);
    // The records an apply cannot write come back to this cursor's cache-error callback.
    if (modes)
      link.PackByte(Mode == TStreamMode::Changes && FCursor.FCacheErrorCallback != nullptr ? 1 : 0);
    Send(link);
    link.UnpackCursorInfo();
  }
  FCursor.TakeRemotePosition();
}

void TRemoteTableWork::AddIndex(TIndexDefinition& Definition, bool Primary,
                                const TIndexBuildOptions& Options) {
  CheckOpenTableWork();
  if (Primary) Definition.KeyUnique = true;
  // The key size and field count are the client's to fill in.
  CheckIndexKey(FCursor.DefinitionNames(), FCursor.IndexPageSize(),
                FCursor.FDataTable->DataFile()->FieldDefinitions(), Definition, Primary ? 0 : 1);
  const std::string formerIndex = FCursor.CurrentIndexName();
  TRemoteCursorLink& link = WorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX);
    link.PackClientPosition();
    std::vector<uint8_t> image(kFieldDefinitionSize);
    EncodeIndexDefinition(Definition, image.data());
    link.Pack(image.data(), static_cast<int32_t>(image.size()));
    link.PackByte(Options.SendProgress ? 1 : 0);
    if (link.Session().RemoteEngineVersion() >= kVersionIndexDataLost)
      link.PackByte(Options.SendDataLost ? 1 : 0);
    Send(link);
    link.UnpackCursorInfo();
  }
  FCursor.RemoteReopenTable(formerIndex);
}

void TRemoteTableWork::DeleteIndex(const std::string* DeleteIndexName) {
  CheckOpenTableWork();
  TRemoteCursorLink& link = WorkLink();
  {
    TRemoteCursorLink::TRequest request(link);
    link.Begin(DeleteIndexName != nullptr ? REQUEST_DELETEINDEX : REQUEST_DELETEALLINDEXES);
    link.PackClientPosition();
    if (DeleteIndexName != nullptr) link.PackString(*DeleteIndexName);
    Send(link);
    link.UnpackCursorInfo();
  }
  FCursor.RemoteReopenTable({});
}

void TRemoteTableWork::GetClosedDataHeader(TDataHeader& Header, std::string& Password) {
  FCursor.EnsureRemote().GetDataHeader(FCursor.TableName(), Header, Password);
}

}  // namespace qdb

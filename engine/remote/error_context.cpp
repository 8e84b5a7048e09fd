/*
 * Writes an error's context into a reply body and, on the receiving side, reads it back and raises
 * it as an engine error. Packing and unpacking walk the same member table and make the same
 * version test, so both sides agree on the sequence of items. The result code travels in the
 * message header, apart from the context.
 */
#include "engine/remote/error_context.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/path_routines.h"
#include "engine/remote/protocol_versions.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

// The eight string items in their order.
constexpr std::string TErrorNames::*kContextTexts[] = {
    &TErrorNames::UserName,      &TErrorNames::DatabaseName, &TErrorNames::TableName,
    &TErrorNames::FieldName,     &TErrorNames::IndexName,    &TErrorNames::Message,
    &TErrorNames::ProcedureName, &TErrorNames::EventName};

void PackContext(TMessageCodec& codec, const TErrorNames& names) {
  // Items carry no names here, only their position: reordering the table would make a peer built
  // with the old order read one name as another.
  for (const auto text : kContextTexts) codec.PackString(names.*text);
  if (codec.PeerVersion() >= kVersionErrorPosition) {
    codec.PackInteger(names.Line);
    codec.PackInteger(names.Column);
  }
}

}  // namespace

std::string TableNameForPeer(std::string_view tableName, std::string_view dataExtension) {
  return ExtractBaseName(tableName, dataExtension);
}

// Appends items only; beginning the message with its result code and ending it are left to the
// caller, unlike in PackInvalidRequestReply.
void PackException(TMessageCodec& codec, const std::exception& error,
                   std::string_view dataExtension) {
  TErrorNames names;
  if (const auto* engineError = dynamic_cast<const EQDBEngineError*>(&error)) {
    names.UserName = engineError->ErrorUserName();
    names.DatabaseName = engineError->ErrorDatabaseName();
    names.TableName = TableNameForPeer(engineError->ErrorTableName(), dataExtension);
    names.FieldName = engineError->ErrorFieldName();
    names.IndexName = engineError->ErrorIndexName();
    names.Message = engineError->ErrorMessage();
    names.ProcedureName = engineError->ErrorProcedureName();
    names.EventName = engineError->ErrorEventName();
    names.Line = engineError->ErrorLine();
    names.Column = engineError->ErrorColumn();
  } else if (const auto* plain = dynamic_cast<const Exception*>(&error)) {
    names.Message = plain->Message();
  } else {
    names.Message = error.what();
  }
  PackContext(codec, names);
}

void PackInvalidRequestReply(TMessageCodec& codec) {
  codec.BeginPack(QDB_REMOTEINVREQUEST);
  PackContext(codec, {});
  codec.EndPack();
}

void UnpackException(TMessageCodec& codec, const std::string& remoteName) {
  TErrorNames names;
  // The remote name is not among the unpacked items; the receiver supplies it.
  names.RemoteName = remoteName;
  for (const auto text : kContextTexts) codec.UnpackString(names.*text);
  if (codec.PeerVersion() >= kVersionErrorPosition) {
    names.Line = codec.UnpackInteger();
    names.Column = codec.UnpackInteger();
  }
  // Raised only after the whole context is read, so the error carries every name and, from newer
  // peers, the position.
  RaiseError(codec.UnpackHeader().Code, names);
}

void CheckForException(TMessageCodec& codec, const std::string& remoteName) {
  // On success nothing is unpacked from the body, which stays for the caller to read.
  if (codec.UnpackHeader().Code != QDB_NONE) UnpackException(codec, remoteName);
}

}  // namespace qdb

#include "engine/remote/error_context.h"

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/base/path_routines.h"
#include "engine/remote/protocol_versions.h"
#include "platform/rtl/exceptions.h"

namespace qdb {

namespace {

void PackContext(TMessageCodec& codec, const TErrorNames& names) {
  codec.PackString(names.UserName);
  codec.PackString(names.DatabaseName);
  codec.PackString(names.TableName);
  codec.PackString(names.FieldName);
  codec.PackString(names.IndexName);
  codec.PackString(names.Message);
  codec.PackString(names.ProcedureName);
  codec.PackString(names.EventName);
  if (codec.PeerVersion() >= kVersionErrorPosition) {
    codec.PackInteger(names.Line);
    codec.PackInteger(names.Column);
  }
}

}  // namespace

std::string TableNameForPeer(std::string_view tableName, std::string_view dataExtension) {
  return ExtractBaseName(tableName, dataExtension);
}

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
  names.RemoteName = remoteName;
  codec.UnpackString(names.UserName);
  codec.UnpackString(names.DatabaseName);
  codec.UnpackString(names.TableName);
  codec.UnpackString(names.FieldName);
  codec.UnpackString(names.IndexName);
  codec.UnpackString(names.Message);
  codec.UnpackString(names.ProcedureName);
  codec.UnpackString(names.EventName);
  if (codec.PeerVersion() >= kVersionErrorPosition) {
    names.Line = codec.UnpackInteger();
    names.Column = codec.UnpackInteger();
  }
  RaiseError(codec.UnpackHeader().Code, names);
}

void CheckForException(TMessageCodec& codec, const std::string& remoteName) {
  if (codec.UnpackHeader().Code != QDB_NONE) UnpackException(codec, remoteName);
}

}  // namespace qdb

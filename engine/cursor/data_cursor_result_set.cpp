// A statement's result set on a remote database, as a TDataCursor: the server's statement made
// and owns the result cursor, and its prepare reply describes it. The cursor here stands for it
// through a TRemoteTableCursor that is never opened, closed or freed by a request of its own;
// everything read from the reply is checked before use (15002 otherwise).
//
// Cursor description block: the server's handle of the result cursor (4), the table's name
// (string), then Exclusive, Temporary, ResultSet and SourceTable (1 byte each).
// Result field block: the field count (2), then per field its 768-byte definition image and, for
// a computed field, the packed tree's size (4) and the packed tree.
#include <cstring>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/field_expressions.h"
#include "engine/cursor/remote_table_cursor.h"
#include "engine/expr/expression_packing.h"
#include "engine/storage/data_header.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/remote_session.h"

namespace qdb {

void TDataCursor::UnpackResultSetInfo() {
  auto remote = std::make_unique<TRemoteTableCursor>(FDataDirectory, 0);
  TRemoteCursorLink& link = remote->Link();
  const int32_t handle = link.UnpackInteger();
  const std::string tableName = link.UnpackString();
  const bool exclusive = link.UnpackBoolean();
  const bool temporary = link.UnpackBoolean();
  link.UnpackBoolean();
  const bool sourceTable = link.UnpackBoolean();
  if (handle <= 0 || tableName.empty()) RaiseError(QDB_UNCOMPRESS);
  link.SetRemoteID(handle);
  link.SetRecordsToRead(FRecordsToRead);
  FRemote = std::move(remote);
  FTableName = tableName;
  FErrorTableName = tableName;
  FExclusive = exclusive;
  FTemporary = temporary;
  // Whatever the server's flags: the statement owns this cursor, so no dataset frees it.
  FResultSet = true;
  FSourceTable = sourceTable;
}

void TDataCursor::UnpackResultSetFields() {
  TRemoteCursorLink& link = FRemote->Link();
  const uint16_t count = link.UnpackWord();
  if (count == 0 || count > kMaxFieldCount) RaiseError(QDB_UNCOMPRESS);
  std::vector<TFieldDefinition> fields;
  TFieldExpressions expressions;
  std::vector<uint8_t> image(kFieldDefinitionSize);
  std::vector<uint8_t> packed;
  const int64_t version = link.Session().RemoteEngineVersion();
  for (uint16_t i = 0; i < count; ++i) {
    link.UnpackExactly(image.data(), static_cast<int32_t>(image.size()));
    TFieldDefinition field = DecodeFieldDefinition(image.data(), true);
    field.ExpressionTokens = 0;
    if (field.ExpressionField) {
      const int32_t size = link.UnpackInteger();
      if (size <= 0 || size > link.Session().Channel().RemainingSize()) RaiseError(QDB_UNCOMPRESS);
      packed.assign(static_cast<size_t>(size), 0);
      link.UnpackExactly(packed.data(), size);
      field.ExpressionTokens = expressions.Own(UnpackPeerExpression(packed, version));
    }
    fields.push_back(std::move(field));
  }
  SetFieldMapping(fields, std::move(expressions));
}

void TDataCursor::UnpackResultSetCursorInfo() {
  if (!FRemote) RaiseError(QDB_UNCOMPRESS);
  FreeAllBlobs(true, true);
  FreeFilters();
  FRangeInEffect = false;
  FRemote->Link().ResizeLocalReceiveBuffer(0);
  FRemote->Link().UnpackCursorInfo();
  FRemote->Link().MarkFreshBegin();
  TakeRemotePosition();
}

}  // namespace qdb

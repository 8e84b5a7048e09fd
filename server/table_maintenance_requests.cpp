// The requests that make, change and remove whole tables for a client: create, alter, repair,
// upgrade, empty, delete, rename, optimize and copy. Each starts with a cursor handle; the right
// it needs is checked on the cursor's database before anything else of the request is read
// (11288). The requests that name their table make the cursor exclusive and writable on it first,
// and that state stays on the cursor.
//
// Progress, log lines and data-lost questions reach the client through the cursor's callbacks,
// which a request's flags install (engine_callbacks.h); once installed they stay on the cursor
// for its later operations. The engine itself is always asked not to send anything.
//
// The table structure of create and alter: a field count (Word) and that many 768-byte field
// definitions; an index count (Byte) and the definitions of positions 0 to that count; the
// definition of slot 31 (the full-text index). Every definition is read into a copy of its own.
#include <string>
#include <vector>

#include "engine/base/char_classes.h"
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_image.h"
#include "engine/storage/index_definition.h"
#include "server/cursor_request_items.h"
#include "server/engine_callbacks.h"
#include "server/main_requests.h"
#include "server/server_session.h"

namespace qdb {

namespace {

constexpr int64_t kVersionCopyData = 43500;

struct TTableStructure {
  std::vector<TFieldDefinition> Fields;
  uint8_t IndexCount = 0;
  TIndexDefinitionSlots Indexes{};
};

// The full-text parameters: a stop-word count (-1: no list, so the engine's defaults apply) and
// the words, then the space and include characters as the strings of their members.
struct TTextParameters {
  bool HasStopWords = false;
  std::vector<std::string> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

TTextParameters ReadTextParameters(TMessageCodec& codec, TRequestItems& items) {
  TTextParameters text;
  const int32_t count = items.Integer();
  if (count != -1) {
    // Each word is an item of at least its four-byte length.
    if (count < 0 || count > codec.RemainingSize() / 4) RaiseError(QDB_UNCOMPRESS);
    text.HasStopWords = true;
    for (int32_t i = 0; i < count; ++i) text.StopWords.push_back(items.String());
  }
  text.SpaceChars = StrToCharSet(items.String());
  text.IncludeChars = StrToCharSet(items.String());
  return text;
}

TTableStructure ReadStructure(TMessageCodec& codec, TRequestItems& items) {
  TTableStructure structure;
  const uint16_t fieldCount = items.Word();
  // Only what a table stores: the memory-only part (computed fields, their expression handles)
  // has no meaning for a table's files.
  for (uint16_t i = 0; i < fieldCount; ++i)
    structure.Fields.push_back(
        DecodeFieldDefinition(ReadFixed(codec, kFieldDefinitionSize).data(), false));
  structure.IndexCount = items.Byte();
  if (structure.IndexCount >= kTextIndexSlot) RaiseError(QDB_UNCOMPRESS);
  for (uint8_t position = 0; position <= structure.IndexCount; ++position)
    structure.Indexes[position] =
        DecodeIndexDefinition(ReadFixed(codec, kFieldDefinitionSize).data());
  structure.Indexes[kTextIndexSlot] =
      DecodeIndexDefinition(ReadFixed(codec, kFieldDefinitionSize).data());
  return structure;
}

// The settings both create and alter send, from NewLocaleID to NewLastAutoIncID.
TNewTableSettings ReadSettings(TRequestItems& items) {
  TNewTableSettings settings;
  settings.LocaleID = items.Integer();
  settings.UserMajorVersion = items.Word();
  settings.UserMinorVersion = items.Word();
  settings.Encrypted = items.Boolean();
  settings.Password = items.String();
  settings.Description = items.String();
  settings.IndexPageSize = items.Integer();
  settings.BlobBlockSize = items.Integer();
  settings.LastAutoIncID = items.Integer();
  return settings;
}

void ApplyTextParameters(TNewTableSettings& settings, const TTextParameters& text) {
  settings.TextIndexStopWords = text.HasStopWords ? &text.StopWords : nullptr;
  settings.TextIndexSpaceChars = text.SpaceChars;
  settings.TextIndexIncludeChars = text.IncludeChars;
}

// The table a request names becomes the cursor's, exclusive and writable.
void TakeTable(TDataCursor& cursor, const std::string& tableName) {
  cursor.SetTableName(tableName);
  cursor.SetExclusive(true);
  cursor.SetReadOnly(false);
}

// The cursor of the request, its database holding `right`.
TCursorTarget ReadCursorWith(TServerThread& thread, TServerSession& session,
                             TDatabaseRight right) {
  TCursorTarget target = ReadCursor(session, thread.Codec());
  session.CheckRight(target.Directory, right);
  return target;
}

void CreateTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  const TCursorTarget target = ReadCursorWith(thread, session, drCreate);
  TDataCursor& cursor = target.Cursor;
  const std::string tableName = items.String();
  const bool temporary = items.Boolean();
  TNewTableSettings settings = ReadSettings(items);
  const TTextParameters text = ReadTextParameters(codec, items);
  settings.OverwriteExisting = items.Boolean();
  const TTableStructure structure = ReadStructure(codec, items);
  ApplyTextParameters(settings, text);
  settings.LeaveOpen = false;
  if (settings.OverwriteExisting) session.CheckReplace(target.Directory, tableName, temporary);
  TakeTable(cursor, tableName);
  cursor.SetTemporary(temporary);
  cursor.CreateTable(settings, structure.Fields, structure.IndexCount, structure.Indexes);
  ReplyWith(thread, [] {});
}

void AlterTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TMessageCodec& codec = thread.Codec();
  TDataCursor& cursor = ReadCursorWith(thread, session, drAlter).Cursor;
  const std::string tableName = items.String();
  TNewTableSettings settings = ReadSettings(items);
  const TTextParameters text = ReadTextParameters(codec, items);
  TDataCursor::TAlterOptions options;
  options.SuppressBackups = items.Boolean();
  const bool sendProgress = items.Boolean();
  const bool sendDataLost = items.Boolean();
  const TTableStructure structure = ReadStructure(codec, items);
  ApplyTextParameters(settings, text);
  if (sendProgress) cursor.SetProgressCallback(CallbackData(thread), ForwardProgress);
  if (sendDataLost) cursor.SetDataLostCallback(CallbackData(thread), ForwardDataLost);
  TakeTable(cursor, tableName);
  cursor.AlterTable(settings, options, structure.Fields, structure.IndexCount,
                    structure.Indexes);
  ReplyWith(thread, [] {});
}

// The stepped-progress and log callbacks of repair and upgrade, set when asked.
void SetRepairCallbacks(TServerThread& thread, TDataCursor& cursor, bool sendProgress,
                        bool sendLog) {
  if (sendProgress) cursor.SetSteppedProgressCallback(CallbackData(thread), ForwardSteppedProgress);
  if (sendLog) cursor.SetLogCallback(CallbackData(thread), ForwardLog);
}

void RepairTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadCursorWith(thread, session, drMaintain).Cursor;
  const std::string tableName = items.String();
  TDataCursor::TRepairOptions options;
  options.VerifyOnly = items.Boolean();
  options.FixBlobSignatures = items.Boolean();
  const bool sendProgress = items.Boolean();
  const bool sendLog = items.Boolean();
  options.ForceIndexRebuild = items.Boolean();
  SetRepairCallbacks(thread, cursor, sendProgress, sendLog);
  TakeTable(cursor, tableName);
  const bool result = cursor.RepairTable(options);
  ReplyWith(thread, [&] { items.PutBoolean(result); });
}

void UpgradeTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadCursorWith(thread, session, drMaintain).Cursor;
  const std::string tableName = items.String();
  const bool sendProgress = items.Boolean();
  const bool sendLog = items.Boolean();
  SetRepairCallbacks(thread, cursor, sendProgress, sendLog);
  TakeTable(cursor, tableName);
  cursor.UpgradeTable(false, false);
  ReplyWith(thread, [] {});
}

void EmptyTable(TServerThread& thread, TServerSession& session, TRequestItems&) {
  TDataCursor& cursor = ReadCursorWith(thread, session, drDelete).Cursor;
  cursor.EmptyTable();
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}

void DeleteTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadCursorWith(thread, session, drDrop).Cursor;
  TakeTable(cursor, items.String());
  cursor.DeleteTable();
  ReplyWith(thread, [] {});
}

void RenameTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadCursorWith(thread, session, drRename).Cursor;
  const std::string tableName = items.String();
  const std::string newName = items.String();
  TakeTable(cursor, tableName);
  cursor.RenameTable(newName);
  ReplyWith(thread, [] {});
}

void OptimizeTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadCursorWith(thread, session, drMaintain).Cursor;
  const std::string tableName = items.String();
  const std::string indexName = items.String();
  const bool suppressBackups = items.Boolean();
  const bool sendProgress = items.Boolean();
  if (sendProgress) cursor.SetProgressCallback(CallbackData(thread), ForwardProgress);
  TakeTable(cursor, tableName);
  cursor.OptimizeTable(indexName, suppressBackups, false);
  ReplyWith(thread, [] {});
}

void CopyTable(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadCursorWith(thread, session, drCreate).Cursor;
  const std::string database = items.String();
  const std::string tableName = items.String();
  TDataCursor::TCopyTableOptions options;
  options.CopyIndexes = items.Boolean();
  const bool sendProgress = items.Boolean();
  options.CopyData = thread.ClientVersion() >= kVersionCopyData ? items.Boolean() : true;
  cursor.SetProgressCallback(sendProgress ? CallbackData(thread) : nullptr,
                             sendProgress ? ForwardProgress : nullptr);
  cursor.CopyTable(database, tableName, options);
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), cursor); });
}

}  // namespace

void RegisterTableMaintenanceRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_CREATETABLE, CreateTable);
  RegisterMainRequest(server, REQUEST_ALTERTABLE, AlterTable);
  RegisterMainRequest(server, REQUEST_REPAIRTABLE, RepairTable);
  RegisterMainRequest(server, REQUEST_UPGRADETABLE, UpgradeTable);
  RegisterMainRequest(server, REQUEST_EMPTYTABLE, EmptyTable);
  RegisterMainRequest(server, REQUEST_DELETETABLE, DeleteTable);
  RegisterMainRequest(server, REQUEST_RENAMETABLE, RenameTable);
  RegisterMainRequest(server, REQUEST_OPTIMIZETABLE, OptimizeTable);
  RegisterMainRequest(server, REQUEST_COPYTABLE, CopyTable);
}

}  // namespace qdb

// The filter requests on a client's cursor: an expression filter whose packed tree the server
// rebuilds and evaluates, a callback filter whose records the client judges one by one, and
// dropping, activating and deactivating them (handle 0: every filter of the cursor).
//
// A packed tree comes from the client, which typed and prepared it against its own copy of the
// table's definitions. Before the cursor takes it, every column node must name a stored field of
// the table with that field's type and size, so that no value is read into a node too small for
// it; a tree that fails leaves the cursor's other filters as they were.
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expression_packing.h"
#include "engine/remote/protocol_versions.h"
#include "engine/remote/request_codes.h"
#include "server/base_thread.h"
#include "server/cursor_request_items.h"
#include "server/main_requests.h"
#include "server/server_session.h"

namespace qdb {

namespace {

constexpr int64_t kVersionNoSpareFilterByte = 41100;
constexpr int64_t kVersionFilterTime = 40600;

// The options of an add-filter request: UseExisting, a spare byte from clients before 4.11,
// CalculateCosts.
TFilterOptions ReadFilterOptions(TServerThread& thread, TRequestItems& items) {
  TFilterOptions options;
  options.UseExisting = items.Boolean();
  if (thread.ClientVersion() < kVersionNoSpareFilterByte) items.Byte();
  options.CalculateCosts = items.Boolean();
  return options;
}

[[noreturn]] void InvalidFilter(const TDataCursor& cursor) {
  RaiseError(QDB_INVALIDFILTER, {.TableName = cursor.ProperTableName(),
                                 .Message = "invalid filter specified"});
}

// Every column node of the tree names a stored field of the cursor's table, typed and sized as
// that field is.
void CheckColumns(const TDataCursor& cursor, TExpToken& tree) {
  std::vector<TExpToken*> pending{&tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node->TokenType == etFIELD) {
      const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByNumber(node->FieldNumber);
      if (field == nullptr || field->FieldNum == 0 || field->DataType != node->DataType ||
          field->SubType != node->SubType || field->DataSize != node->DataSize())
        InvalidFilter(cursor);
    }
    if (node->Left() != nullptr) pending.push_back(node->Left());
    if (node->Right() != nullptr) pending.push_back(node->Right());
    for (const TExpTokenPtr& argument : node->ArgumentExpTokens)
      if (argument) pending.push_back(argument.get());
  }
}

// The callback filter's question to the client: the record, its number and, to clients of 4.40
// on, the handle of the server cursor. The session is the client data, so that the question
// reaches the connection serving it now; no answer keeps nothing.
bool AskClientAboutRecord(void* clientData, TDataCursor& cursor, int32_t recordSize,
                          const uint8_t* recordBuffer, int32_t recordNumber) {
  auto& session = *static_cast<TServerSession*>(clientData);
  TBaseThread* thread = session.Thread();
  if (thread == nullptr) return false;
  const int32_t cursorHandle = session.Handles().CursorHandleOf(cursor);
  const bool answered = thread->Callback(
      TCallbackType::ctFilterRecord,
      [&](TMessageCodec& codec) {
        codec.Pack(recordBuffer, recordSize);
        codec.PackInteger(recordNumber);
        if (thread->ClientVersion() >= kVersionFilterCursor) codec.PackInteger(cursorHandle);
      },
      true);
  if (!answered) return false;
  uint8_t passes = 0;
  thread->Codec().Unpack(&passes, 1);
  return passes != 0;
}

void AddExpressionFilter(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const int32_t size = items.Integer();
  const std::vector<uint8_t> packed = ReadFixed(thread.Codec(), size);
  items.Boolean();  // FreeTokens: the rebuilt tree is always the filter's own
  const TFilterOptions options = ReadFilterOptions(thread, items);
  TExpTokenPtr tree = UnpackPeerExpression(packed, thread.ClientVersion());
  if (!tree) InvalidFilter(cursor);
  CheckColumns(cursor, *tree);
  const int32_t handle = cursor.AddFilter({.OwnedTree = std::move(tree)}, options);
  const TOptimizeLevel level = cursor.FindFilter(handle).OptimizeLevel();
  ReplyWith(thread, [&] {
    items.PutInteger(handle);
    items.PutByte(level);
  });
}

void AddCallbackFilter(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const TFilterOptions options = ReadFilterOptions(thread, items);
  const int32_t handle =
      cursor.AddFilter({.Callback = AskClientAboutRecord, .ClientData = &session}, options);
  ReplyWith(thread, [&] { items.PutInteger(handle); });
}

// The position and filter handle the three requests below share.
struct TFilterTarget {
  TDataCursor& Cursor;
  int32_t Handle;
};

TFilterTarget ReadFilterTarget(TServerThread& thread, TServerSession& session,
                               TRequestItems& items) {
  TDataCursor& cursor = ReadOpenCursor(session, thread.Codec()).Cursor;
  const TClientPosition position = ReadClientPosition(thread.Codec(), cursor);
  const int32_t handle = items.Integer();
  ApplyClientPosition(cursor, position);
  return {cursor, handle};
}

void DropFilter(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const TFilterTarget target = ReadFilterTarget(thread, session, items);
  target.Cursor.DropFilter(target.Handle);
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), target.Cursor); });
}

void ActivateFilter(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const TFilterTarget target = ReadFilterTarget(thread, session, items);
  target.Cursor.ActivateFilter(target.Handle);
  ReplyWith(thread, [&] {
    if (thread.ClientVersion() >= kVersionFilterTime) {
      const double seconds = target.Cursor.FilterExecutionTime();
      thread.Codec().Pack(&seconds, sizeof seconds);
    }
    PutPosition(thread.Codec(), target.Cursor);
  });
}

void DeactivateFilter(TServerThread& thread, TServerSession& session, TRequestItems& items) {
  const TFilterTarget target = ReadFilterTarget(thread, session, items);
  target.Cursor.DeactivateFilter(target.Handle);
  ReplyWith(thread, [&] { PutPosition(thread.Codec(), target.Cursor); });
}

}  // namespace

void RegisterFilterRequests(TDataServer& server) {
  RegisterMainRequest(server, REQUEST_ADDEXPRFILTER, AddExpressionFilter);
  RegisterMainRequest(server, REQUEST_ADDCALLBACKFILTER, AddCallbackFilter);
  RegisterMainRequest(server, REQUEST_DROPFILTER, DropFilter);
  RegisterMainRequest(server, REQUEST_ACTIVATEFILTER, ActivateFilter);
  RegisterMainRequest(server, REQUEST_DEACTIVATEFILTER, DeactivateFilter);
}

}  // namespace qdb

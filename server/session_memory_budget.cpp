// The memory budget of a server session and of its user's sessions together (TServerSession).
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "server/data_server.h"
#include "server/server_session.h"

namespace qdb {

namespace {

// The memory a statement's canned result holds in its files' caches. The index of a result is
// kept whole in memory while the result lives, so an ordered result of many rows holds far more
// than a statement's fixed charge, and grows with every row the run adds. A live result is a
// cursor on a table the statement does not own, whose caches are the table's; a result in an
// in-memory database is counted with that database's folder.
int64_t ResultBytes(const TDirectoryMember& member) {
  const auto* statement = dynamic_cast<const TQueryStatement*>(&member);
  const TDataQuery* query = statement != nullptr ? statement->DataQuery() : nullptr;
  if (query == nullptr || query->IsLiveResult || query->ResultTable == nullptr) return 0;
  const TDataTable* table = query->ResultTable->DataTable();
  if (table == nullptr) return 0;
  int64_t bytes = 0;
  const TBufferedFile* files[] = {table->DataFile(), table->IndexFile(), table->BlobFile()};
  for (const TBufferedFile* file : files)
    if (file != nullptr && !file->InMemory()) bytes += file->CachedBytes();
  return bytes;
}

}  // namespace

void TServerSession::MeasureResult(int32_t handle, const TDirectoryMember& statement) {
  handles_.SetStatementHeld(handle, ResultBytes(statement));
}

int64_t TServerSession::MeasureHeldBytes() const {
  int64_t held = kStatementCharge * handles_.StatementCount() + handles_.StatementsHeld();
  handles_.ForEachCursor([&](TDirectoryCursor& member) {
    held += kCursorCharge;
    const auto* cursor = dynamic_cast<const TDataCursor*>(&member);
    if (cursor == nullptr) return;
    // Handles are given lowest first, so the open ones lie among the first handles.
    const int32_t open = cursor->OpenBlobCount();
    for (int32_t handle = 1, found = 0; found < open && handle <= kMaxBlobBuffers; ++handle) {
      const TBlobBuffer* buffer = cursor->FindBlobBuffer(handle);
      if (buffer == nullptr) continue;
      ++found;
      held += static_cast<int64_t>(buffer->Buffer().capacity() + buffer->OldBuffer().capacity());
    }
  });
  return held;
}

void TServerSession::NoteMemoryHeld() {
  const int64_t held = MeasureHeldBytes();
  const std::string user = Sharing().User;
  TMemoryLedger& ledger = Server().MemoryLedger();
  if (held != heldBytes_ || user != heldBy_) {
    if (heldBytes_ != 0) ledger.Change(heldBy_, -heldBytes_);
    if (held != 0) ledger.Change(user, held);
    heldBytes_ = held;
    heldBy_ = user;
  }
  TFileRegistry& files = Server().Engine().Files(true);
  for (const std::string& folder : memoryFolders_)
    ledger.SetFolder(folder, user, files.MemoryBytes(MemoryFolderMask(folder)));
}

bool TServerSession::PastMemoryBudget(int64_t held) {
  const TDataServerOptions& options = Server().Options();
  if (options.SessionMemoryBudget > 0 && held > options.SessionMemoryBudget) return true;
  if (options.UserMemoryBudget <= 0) return false;
  // The ledger holds the session's last report; the measure stands in for it.
  return Server().MemoryLedger().Held(heldBy_) - heldBytes_ + held > options.UserMemoryBudget;
}

bool TServerSession::PastMemoryBudget(int32_t handle, const TDirectoryMember& running) {
  return PastMemoryBudget(MeasureHeldBytes() - handles_.StatementHeld(handle) +
                          ResultBytes(running));
}

void TServerSession::CheckMemoryBudget() {
  NoteMemoryHeld();
  if (PastMemoryBudget(heldBytes_)) RefuseMemory();
}

void TServerSession::RefuseMemory() {
  if (!budgetRefusalLogged_) {
    budgetRefusalLogged_ = true;
    Server().LogEvent(lcWarning, leNone,
                      "Memory budget reached: requests that would hold more are refused (11016) "
                      "until the user's cursors, statements, BLOBs or in-memory tables go",
                      {.User = UserName, .Session = Handle()});
  }
  RaiseError(QDB_OSENOMEM, {.UserName = UserName});
}

}  // namespace qdb

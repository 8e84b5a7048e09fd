// The memory budget of a server session and of its user's sessions together (TServerSession).
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "server/data_server.h"
#include "server/server_session.h"

namespace qdb {

int64_t TServerSession::MeasureHeldBytes() const {
  int64_t held = kStatementCharge * handles_.StatementCount();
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

void TServerSession::CheckMemoryBudget() {
  NoteMemoryHeld();
  const TDataServerOptions& options = Server().Options();
  const bool over = (options.SessionMemoryBudget > 0 && heldBytes_ > options.SessionMemoryBudget) ||
                    (options.UserMemoryBudget > 0 &&
                     Server().MemoryLedger().Held(heldBy_) > options.UserMemoryBudget);
  if (!over) return;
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

// The memory budget of a server session and of its user's sessions together (TServerSession).
#include "engine/base/engine_error.h"
#include "engine/base/error_codes.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "platform/rtl/string_utils.h"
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

void TServerSession::CheckMemoryBudget() {
  NoteMemoryHeld();
  const TDataServerOptions& options = Server().Options();
  const int64_t mine = heldBytes_;
  bool over = options.SessionMemoryBudget > 0 && mine > options.SessionMemoryBudget;
  if (!over && options.UserMemoryBudget > 0) {
    const std::string user = Sharing().User;
    int64_t users = 0;
    Server().Sessions().Scan([&](TBaseSession& other) {
      auto* server = dynamic_cast<TServerSession*>(&other);
      if (server != nullptr && SameText(server->Sharing().User, user)) users += server->heldBytes_;
    });
    over = users > options.UserMemoryBudget;
  }
  if (!over) return;
  if (!budgetRefusalLogged_) {
    budgetRefusalLogged_ = true;
    Server().LogEvent(lcWarning, leNone,
                      "Memory budget reached: requests that would hold more are refused (11016) "
                      "until the user's cursors, statements or BLOBs are freed",
                      {.User = UserName, .Session = Handle()});
  }
  RaiseError(QDB_OSENOMEM, {.UserName = UserName});
}

}  // namespace qdb

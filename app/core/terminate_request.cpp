#include "app/core/terminate_request.h"

#include <QCoreApplication>
#include <atomic>

namespace {
std::atomic<bool> terminate_requested{false};
bool loop_running = false;
}  // namespace

void RequestTerminate() {
  terminate_requested = true;
  // Not quit(): that asks every window to close, and a window that keeps itself open (the main
  // window hides when it closes) would cancel the end.
  if (loop_running) QCoreApplication::exit(0);
}

bool TerminateRequested() { return terminate_requested; }

void ClearTerminateRequest() { terminate_requested = false; }

int RunEventLoop() {
  if (terminate_requested) return 0;
  loop_running = true;
  const int status = QCoreApplication::exec();
  loop_running = false;
  return status;
}

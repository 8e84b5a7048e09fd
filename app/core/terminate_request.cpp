#include "app/core/terminate_request.h"

#include <QCoreApplication>
#include <atomic>

namespace {
std::atomic<bool> terminate_requested{false};
}

void RequestTerminate() {
  terminate_requested = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

bool TerminateRequested() { return terminate_requested; }

void ClearTerminateRequest() { terminate_requested = false; }

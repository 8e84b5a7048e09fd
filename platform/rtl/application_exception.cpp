/*
 * Keeps one process-wide handler and routes exceptions to it, falling back to the standard error
 * stream while none is set.
 */
#include "platform/rtl/application_exception.h"

#include <cstdio>
#include <stdexcept>

namespace {

ApplicationExceptionHandler& Handler() {
  static ApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

void SetApplicationExceptionHandler(ApplicationExceptionHandler handler) {
  Handler() = std::move(handler);
}

void HandleApplicationException(const std::exception& error) {
  if (Handler())
    Handler()(error);
  else
    std::fprintf(stderr, "%s\n", error.what());
}

void HandleCurrentException() {
  try {
    // Rethrows the exception being handled to recover its type; with none in flight, a bare throw
    // ends the program.
    throw;
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  } catch (...) {
    HandleApplicationException(std::runtime_error("Unknown exception"));
  }
}

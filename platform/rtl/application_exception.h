// The application's standard exception handler: where an exception goes that must not travel
// further (raised inside a filter callback, a stream's destruction, a data link's notification).
// The user interface installs a handler that shows the message; until then the message is
// written to the standard error stream.
#pragma once

#include <exception>
#include <functional>

using ApplicationExceptionHandler = std::function<void(const std::exception&)>;

void SetApplicationExceptionHandler(ApplicationExceptionHandler handler);
void HandleApplicationException(const std::exception& error);
// For use inside a catch block: hands the exception being handled to the handler.
void HandleCurrentException();

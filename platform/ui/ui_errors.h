// The widget kit's errors and the one place its event handlers' exceptions go.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "platform/rtl/exceptions.h"

// A window operation that its state does not allow (showing a visible window modally).
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

void HandleEventException();

// Runs an event handler; an exception it raises goes to the application's exception handler,
// since it must not travel up through Qt's event dispatch.
template <typename F, typename... A>
void FireEvent(const F& handler, A&&... args) {
  if constexpr (std::is_constructible_v<bool, const F&>) {
    if (!handler) return;
  }
  try {
    handler(std::forward<A>(args)...);
  } catch (...) {
    HandleEventException();
  }
}


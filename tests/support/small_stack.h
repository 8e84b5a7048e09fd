// Runs a piece of a test on a thread with a small stack, so that a walk whose depth grows with its
// input fails there for certain instead of only when the input is large enough for the default
// stack. Exceptions thrown by the piece are carried back to the caller.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>

namespace qdb::test_support {

inline void RunWithStack(size_t stackBytes, const std::function<void()>& action) {
  struct TWork {
    const std::function<void()>* action;
    std::exception_ptr failure;
  } work{&action, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  const auto body = [](void* argument) -> void* {
    auto* work = static_cast<TWork*>(argument);
    try {
      (*work->action)();
    } catch (...) {
      work->failure = std::current_exception();
    }
    return nullptr;
  };
  const int started = pthread_create(&thread, &attributes, body, &work);
  pthread_attr_destroy(&attributes);
  if (started != 0) throw std::runtime_error("cannot start the test thread");
  pthread_join(thread, nullptr);
  if (work.failure) std::rethrow_exception(work.failure);
}

}  // namespace qdb::test_support

// The one crossing between the UTF-8 text of the layers above and the engine's Windows-1252.
//
// Names, paths, passwords, parameter values and SQL text pass through ToEngineText on the way
// down: a character Windows-1252 cannot hold raises EConvertError naming it, before any engine
// call, so nothing is written. Engine text coming back (names, descriptions, error messages)
// passes through FromEngineText. Paths take "\" or "/" and keep "/".
//
// TEngineCall marks a public operation of a component: an engine error leaving the outermost one
// has its message turned into UTF-8 once, however deeply component calls nest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qdb {

std::string ToEngineText(std::string_view utf8);
std::string FromEngineText(std::string_view ansi);
// The first `room` bytes (at most) of FromEngineText(ansi) written to `out`; how many.
size_t FromEngineTextInto(std::string_view ansi, char* out, size_t room);
// For texts that must not fail on the way down (a handler's error message, a log line): a
// character the code page cannot hold reads as "?".
std::string ToEngineTextOrMark(std::string_view utf8);
// Every "\" becomes "/", then the text is converted.
std::string ToEnginePath(std::string_view utf8);
// A path as the components keep it: every "\" becomes "/".
std::string NormalizedPath(std::string_view path);

class TEngineCall {
 public:
  TEngineCall();
  ~TEngineCall();
  TEngineCall(const TEngineCall&) = delete;
  TEngineCall& operator=(const TEngineCall&) = delete;

  // Runs f; an engine error leaving the outermost call reads as UTF-8.
  template <typename F>
  static auto Run(F&& f) -> decltype(f()) {
    TEngineCall scope;
    try {
      return f();
    } catch (...) {
      scope.ConvertPendingError();
      throw;
    }
  }

 private:
  void ConvertPendingError() const;
  bool outermost_;
};

}  // namespace qdb

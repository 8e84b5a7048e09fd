/*
 * Converts text and paths between UTF-8 and the engine's code page, and counts nested engine calls
 * per thread so that error messages are converted at one level only.
 */
#include "components/engine_text.h"

#include <exception>

#include "engine/base/code_page.h"
#include "engine/base/engine_error.h"
#include "engine/base/path_routines.h"

namespace qdb {

namespace {
thread_local int engineCallDepth = 0;
}  // namespace

std::string ToEngineText(std::string_view utf8) {
  return Utf8ToAnsi(utf8);
}

std::string FromEngineText(std::string_view ansi) {
  return AnsiToUtf8(ansi);
}

size_t FromEngineTextInto(std::string_view ansi, char* out, size_t room) {
  return AnsiToUtf8Into(ansi, out, room);
}

std::string ToEngineTextOrMark(std::string_view utf8) {
  std::string text;
  if (TryUtf8ToAnsi(utf8, text)) return text;
  text.clear();
  // One "?" stands for a whole character: its lead byte adds the mark and its continuation bytes
  // (10xxxxxx) add nothing, so a three-byte character gives a single "?".
  for (unsigned char c : utf8)
    if (c < 0x80)
      text.push_back(static_cast<char>(c));
    else if ((c & 0xC0) != 0x80)
      text.push_back('?');
  return text;
}

std::string NormalizedPath(std::string_view path) {
  return NormalizePathDelimiters(path);
}

std::string ToEnginePath(std::string_view utf8) {
  return ToEngineText(NormalizedPath(utf8));
}

TEngineCall::TEngineCall() : outermost_(engineCallDepth == 0) {
  ++engineCallDepth;
}

TEngineCall::~TEngineCall() {
  --engineCallDepth;
}

void TEngineCall::ConvertPendingError() const {
  // Inner levels leave the message alone, since a second conversion would garble it: "é" would
  // come out as "Ã©".
  if (!outermost_) return;
  try {
    // Rethrows the exception being handled to find its type, so this must run inside a catch
    // block.
    throw;
  } catch (EQDBEngineError& e) {
    // Caught by reference, so the change stays in the exception that Run rethrows.
    e.SetMessage(FromEngineText(e.Message()));
  } catch (...) {
    // Only the engine's errors carry engine text; the caller's rethrow passes any other on.
  }
}

}  // namespace qdb

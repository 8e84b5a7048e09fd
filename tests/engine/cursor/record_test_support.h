// What the record-writing tests share: a cursor open on a table of their own fields, a record
// buffer of its size, and the message of the engine error an action raises.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "tests/engine/cursor/cursor_test_support.h"

namespace qdb::cursor_testing {

// "code: message" of the engine error the action raises, "" when it raises none.
inline std::string EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQDBEngineError& e) {
    return std::to_string(e.ErrorCode()) + ": " + e.what();
  }
  return "";
}

class RecordTest : public CursorTest {
 protected:
  // Creates "Livros" with the fields and opens a cursor on it.
  void Open(std::vector<TFieldDefinition> fields, TNewTableSettings settings = {}) {
    CreateTable("Livros", settings, Numbered(std::move(fields)));
    cursor_ = &NewCursor("Livros");
    cursor_->OpenCursor();
    record_.assign(cursor_->RecordSize(), 0);
  }
  const TFieldDefinition& Def(uint16_t field) const {
    return cursor_->GetFieldDefinitionByPos(field);
  }
  template <typename T>
  void Put(uint16_t field, T value) {
    cursor_->PutField(field, record_.data(), &value, false, false);
  }
  void PutText(uint16_t field, const char* text) {
    cursor_->PutField(field, record_.data(), text, false, false);
  }
  void PutNull(uint16_t field) { cursor_->PutField(field, record_.data(), nullptr, false, false); }
  // The value bytes of a field, after its null byte.
  const uint8_t* ValueOf(uint16_t field) const { return record_.data() + Def(field).Offset + 1; }
  bool IsNull(uint16_t field) const { return record_[Def(field).Offset] == 0; }

  TDataCursor* cursor_ = nullptr;
  std::vector<uint8_t> record_;
};

}  // namespace qdb::cursor_testing
